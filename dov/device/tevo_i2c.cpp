// The TEVO device link: library binding, transfer windows, connect, instances, sources, bypass,
// probe, RSMX modules, and the flash and instance reads with their dumps.
#include "dov/device/tevo_i2c.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "dov/base/app_info.h"
#include "dov/base/command_line.h"
#include "dov/base/debug_log.h"
#include "kolv/interface_library.h"
#include "platform/win/dynamic_library.h"
#include "platform/win/paths.h"
#include "platform/win/setting_lookup.h"

namespace dov {

namespace {

// The interface library, bound once for the process.
struct Binding {
    // Filled by LoadI2cDll and emptied by UnloadI2cDll. The function pointers point into the
    // library, so they are valid just as long as it stays loaded.
    win::DynamicLibrary library;
    // The name from the setting, before any path is added. It is kept after a failed load so that
    // the constructor can log it.
    std::string name;
    kolv::I2cReadFn read = nullptr;
    kolv::I2cWriteFn write = nullptr;
    // Optional: LoadI2cDll accepts a library without this entry, but not one without read or
    // write.
    kolv::I2cConfigFn config = nullptr;
};

// Created at the first call, so it does not depend on the order in which static objects of other
// sources are built.
Binding& binding() {
    static Binding b;
    return b;
}

constexpr const char* kProfileFile = "i2cdll.ini";
constexpr size_t kMaxSettingBytes = 1000;
// This and kConfigDelay are the first argument of the library's config function; the second is the
// value of the setting.
constexpr int32_t kConfigMaxWaitStates = 1004;
constexpr int32_t kConfigDelay = 1005;

// The host interface's words as the 16-bit register writes send them (kolv/host_interface.h).
constexpr uint16_t kSelectWord = uint16_t{tevo::CMD_SELECT} << 8;  // plus module id bits 8-15
// The WORD_ constants are 32 bits wide and go out as one register write: the upper half here is
// the register word, and the lower half is sent as data, either zero or the low half of an
// address.
constexpr uint16_t kCreateWord = tevo::WORD_CREATE_INSTANCE >> 16;
constexpr uint16_t kRemoveWord = tevo::WORD_REMOVE_INSTANCE >> 16;
constexpr uint16_t kMemoryAddressWord = tevo::WORD_MEMORY_ADDRESS >> 16;
constexpr uint16_t kFlashReadWord = tevo::WORD_FLASH_READ_ADDRESS >> 16;
// Register access words: the flags of the first byte above the register address.
constexpr uint16_t kRegister32 = uint16_t{tevo::REG_FLAG_32BIT} << 8;
constexpr uint16_t kRegisterByte = uint16_t{tevo::REG_FLAG_BYTE} << 8;  // plus 1: the high byte
constexpr uint16_t kRegisterMasked = uint16_t{tevo::REG_FLAG_MASKED} << 8;
// The address bits that fit beside the flags in one register word. The byte and masked windows cut
// the address with it so that no address bit can change a flag.
constexpr uint16_t kRegisterAddress = uint16_t{tevo::REG_ADDRESS_HIGH_BITS} << 8 | 0xFF;

constexpr uint16_t kStatusModule = tevo::kStatusModule;
constexpr uint16_t kStatusParameter = tevo::kStatusRegister;
constexpr uint16_t kCoreModule = 0x0021;
constexpr uint16_t kSystemModule = 0x1000;
constexpr uint16_t kProbeModule = 0x230;
// These four values of access choose a transfer window of their own. ReadModuleWord and
// WriteModuleWord take every other value, such as 0x0F00, as a bit mask for the masked window.
constexpr uint32_t kAccess32 = 0xFFFFFFFF;
constexpr uint32_t kAccess16 = 0xFFFF;
constexpr uint32_t kAccessLow = 0xFF;
constexpr uint32_t kAccessHigh = 0xFF00;
constexpr int kReadyPolls = 1000;

// Numbers of the settings: decimal, 0x hexadecimal or octal with a leading zero.
int32_t settingNumber(const char* text) { return static_cast<int32_t>(std::strtol(text, nullptr, 0)); }

// A bare library name is looked for beside dov first, as the system's loader would.
std::string libraryPath(const std::string& setting) {
    // A setting with a directory in it is used as it stands. A bare name without a file beside dov
    // is returned unchanged, which leaves the search to the load.
    const std::string path = win::nativePath(setting);
    if (path.find('/') != std::string::npos) return path;
    const std::string beside = win::joinPath(win::programDir(), path);
    return win::isRegularFile(beside) ? beside : path;
}

const DeviceBoxes kNoBoxes;
// Not null at any time: SetBoxes puts kNoBoxes back when it is given null, so callers use it
// unchecked.
const DeviceBoxes* gBoxes = &kNoBoxes;
DeviceViewSide gNoViewSide;

bool ask(const std::string& text, const std::string& caption, DeviceButtons buttons) {
    return gBoxes->Show(text, caption, buttons);
}

}  // namespace

std::function<void(int)> CTevoI2c::sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };

// Gives null when the defaults were installed, so the result can be passed back in to restore the
// earlier state. Just the pointer is kept: the boxes must live until they are replaced.
const DeviceBoxes* CTevoI2c::SetBoxes(const DeviceBoxes* boxes) {
    const DeviceBoxes* replaced = gBoxes == &kNoBoxes ? nullptr : gBoxes;
    gBoxes = boxes ? boxes : &kNoBoxes;
    return replaced;
}

void CTevoI2c::setViewSide(DeviceViewSide* side) { view_ = side ? side : &gNoViewSide; }

// ---- binding ---------------------------------------------------------------------------------

void CTevoI2c::ReadI2cSetting(const char* name, const char* defaultText, char* buffer, uint32_t size) {
    // Without room for even the terminator there is nothing that could be written.
    if (!buffer || size == 0) return;
    win::readSettingWithFallback(kolv::I2C_SETTINGS_KEY_PATH, name, kProfileFile, kolv::I2C_SETTINGS_SECTION,
                                 defaultText, buffer, size, kMaxSettingBytes);
    // A setting that exists but is empty counts as missing. strncpy writes no terminator when the
    // default fills the buffer, so the last byte is set by hand.
    if (buffer[0] == '\0' && defaultText) {
        std::strncpy(buffer, defaultText, size - 1);
        buffer[size - 1] = '\0';
    }
}

// Gives 1 when the library is bound and 0 when it is not. The name is stored before the load is
// tried, so a failure can still be reported with it.
int CTevoI2c::LoadI2cDll() {
    Binding& b = binding();
    char name[256];
    ReadI2cSetting(kolv::I2C_SETTINGS_KEY_LIBRARY, kDefaultI2cLibrary, name, sizeof name);
    b.name = name;
    if (b.library.load(libraryPath(b.name)) != 0) return 0;
    // Only the plain names: decorated stdcall names do not exist here.
    b.read = reinterpret_cast<kolv::I2cReadFn>(b.library.exactSymbol(kolv::I2C_EXPORT_READ));
    b.write = reinterpret_cast<kolv::I2cWriteFn>(b.library.exactSymbol(kolv::I2C_EXPORT_WRITE));
    b.config = reinterpret_cast<kolv::I2cConfigFn>(b.library.exactSymbol(kolv::I2C_EXPORT_CONFIG));
    // Both transfer entries are required. Giving up on the whole library here means that a set
    // read pointer also stands for a set write pointer, which I2cDllLoaded relies on.
    if (!b.read || !b.write) {
        // UnloadI2cDll clears the name, so a copy has to be taken first.
        const std::string keep = b.name;
        UnloadI2cDll();
        b.name = keep;  // for the error line
        return 0;
    }
    // The two settings are passed on once per load, before any transfer of this binding. Their
    // defaults are texts because settingNumber parses them like a configured value.
    if (b.config) {
        char value[64];
        ReadI2cSetting("MaxWaitStates", "32000", value, sizeof value);
        b.config(kConfigMaxWaitStates, settingNumber(value));
        ReadI2cSetting("Delay", "1", value, sizeof value);
        b.config(kConfigDelay, settingNumber(value));
    }
    return 1;
}

// Affects every link of the process: their transfers report -1 from here on, although their own
// libraryLoaded_ stays true. The pointers are cleared before the library goes, so none is left
// pointing into unloaded code.
void CTevoI2c::UnloadI2cDll() {
    Binding& b = binding();
    b.read = nullptr;
    b.write = nullptr;
    b.config = nullptr;
    b.library.unload();
    b.name.clear();
}

bool CTevoI2c::I2cDllLoaded() { return binding().read != nullptr; }

const std::string& CTevoI2c::I2cDllName() { return binding().name; }

// A second link finds the library bound and does not load it again. The link starts offline in
// either case; Connect puts it online.
CTevoI2c::CTevoI2c() : view_(&gNoViewSide) {
    if (I2cDllLoaded() || LoadI2cDll()) {
        DebugLog(1, "I2C DLL <%s> loaded\n", I2cDllName().c_str());
        libraryLoaded_ = true;
    } else {
        DebugLog(3, "Could not load DLL %s for I2C-Bus\n", I2cDllName().c_str());
    }
}

// The binding belongs to the process and not to the link, so the library stays loaded for other
// links until UnloadI2cDll.
CTevoI2c::~CTevoI2c() = default;

// ---- transfers -------------------------------------------------------------------------------

int CTevoI2c::SetBatchCount(int32_t count) {
    // The offline test comes first, so an offline link reports 0, like a success, even without a
    // library. The count covers the transfers that follow and not this call itself: a 16-bit
    // module read announces 2, the select and the read.
    if (!online_) return 0;
    if (!binding().write) return -1;
    kolv::BatchControlCall call = kolv::makeBatchControl(count);
    // The low 16 bits of the library's answer are taken as a signed number. Callers OR the results
    // of a batch together, so anything but zero means that some transfer failed.
    return static_cast<int16_t>(binding().write(kolv::CONTROL_DEVICE_ADDRESS, kolv::BATCH_CONTROL_SUB_ADDRESS_LENGTH,
                                                call.subAddress, kolv::BATCH_CONTROL_DATA_LENGTH, call.data));
}

// Sends the register word and the data word, high byte first: register 0x1234 with data 0xABCD
// goes out as 12 34 AB CD. It counts as one transfer of the current batch.
int CTevoI2c::WriteRegister(uint16_t reg, uint16_t data) {
    if (!online_) return 0;
    if (!binding().write) return -1;
    uint8_t port = kCommandPort;
    uint8_t bytes[4] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg), static_cast<uint8_t>(data >> 8),
                        static_cast<uint8_t>(data)};
    return static_cast<int16_t>(binding().write(kDeviceAddress, 1, &port, 4, bytes));
}

// The buffer is filled when the batch it belongs to is sent: it must live until the batch's
// last transfer has returned.
int CTevoI2c::ReadRegister(uint16_t reg, uint8_t* buffer) {
    // Offline the buffer is left untouched, so callers clear theirs beforehand and then read
    // zeros.
    if (!online_) return 0;
    if (!binding().read) return -1;
    // A read uses the port with its lowest bit set and carries the register word in the
    // sub-address, since the data part is the two bytes coming back.
    uint8_t sub[3] = {kCommandPort | 1, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
    return static_cast<int16_t>(binding().read(kDeviceAddress, 3, sub, 2, buffer));
}

// Packs module id and instance over both words of one register write. Module 0x0230, instance 200
// (0xC8) sends kSelectWord | 0x02 and then 0x30C8. This is the first transfer of each module batch
// and must be included in its count.
void CTevoI2c::SelectModule(uint16_t moduleId, uint8_t instance, int& result) {
    result |= WriteRegister(static_cast<uint16_t>(kSelectWord | moduleId >> 8),
                            static_cast<uint16_t>((moduleId & 0xFF) << 8 | instance));
}

// Sends one batch: select the module, then read through the window that access chooses. The two
// buffers are put together at the end, because they hold nothing reliable before the last transfer
// has returned. Offline it gives 0 without counting as failed.
uint32_t CTevoI2c::ReadModuleWord(uint16_t moduleId, uint8_t instance, uint16_t address, uint32_t access) {
    uint8_t high[2] = {}, low[2] = {};
    int result = 0;
    const bool wide = access == kAccess32;
    const bool masked = !wide && access != kAccess16 && access != kAccessLow && access != kAccessHigh;
    // The select plus two transfers for the 32-bit and masked windows, or plus one for the 16-bit
    // and byte windows. The number must match the calls below.
    result |= SetBatchCount(wide || masked ? 3 : 2);
    SelectModule(moduleId, instance, result);
    if (wide) {
        // Rounded down to a multiple of four, so 0x16 reads the word at 0x14. The first read
        // brings the upper half, and the second, with register word 0, the lower half.
        result |= ReadRegister(static_cast<uint16_t>(kRegister32 + (address & ~3u)), high);
        result |= ReadRegister(0, low);
    } else if (masked) {
        // The write names the address, and the following read carries the mask where its register
        // word would be. The field is returned as the device sends it, with no shift here:
        // RemoveInstance compares the field under 0x0F00 directly with 10 to 12.
        result |= WriteRegister(static_cast<uint16_t>(kRegisterMasked + (address & kRegisterAddress)), 0);
        result |= ReadRegister(static_cast<uint16_t>(access), low);
    } else if (access == kAccess16) {
        result |= ReadRegister(static_cast<uint16_t>(address & ~1u), low);
    } else {
        // The byte windows differ by one: the base stands for the low byte of the register, the
        // next value for the high byte.
        const uint16_t window = access == kAccessLow ? kRegisterByte : kRegisterByte + 1;
        result |= ReadRegister(static_cast<uint16_t>(window + (address & kRegisterAddress)), low);
    }
    // Tells a failed read from a register that holds zero. It describes the latest call only, so
    // WaitReady and KolvaneWriteFailed look at it straight after their read.
    readFailed_ = result != 0;
    if (result != 0) return 0;  // a failed transfer reads as zero
    // Bytes arrive high first: 12 34 in high and 56 78 in low give 0x12345678. For the narrower
    // windows high stays zero, so the result fits in 16 bits.
    return uint32_t{high[0]} << 24 | uint32_t{high[1]} << 16 | uint32_t{low[0]} << 8 | low[1];
}

// The counterpart of ReadModuleWord with the same windows and batch counts. Zero means that no
// transfer reported a failure, which is also the answer while offline. It leaves readFailed_
// alone.
int CTevoI2c::WriteModuleWord(uint16_t moduleId, uint8_t instance, uint16_t address, uint32_t access, uint32_t value) {
    int result = 0;
    const bool wide = access == kAccess32;
    const bool masked = !wide && access != kAccess16 && access != kAccessLow && access != kAccessHigh;
    result |= SetBatchCount(wide || masked ? 3 : 2);
    SelectModule(moduleId, instance, result);
    if (wide) {
        result |=
            WriteRegister(static_cast<uint16_t>(kRegister32 + (address & ~3u)), static_cast<uint16_t>(value >> 16));
        result |= WriteRegister(0, static_cast<uint16_t>(value));
    } else if (masked) {
        // The address goes first with empty data, then the mask with the value. The value is sent
        // unshifted, as the masked read also returns it.
        result |= WriteRegister(static_cast<uint16_t>(kRegisterMasked + (address & kRegisterAddress)), 0);
        result |= WriteRegister(static_cast<uint16_t>(access), static_cast<uint16_t>(value));
    } else if (access == kAccess16) {
        result |= WriteRegister(static_cast<uint16_t>(address & ~1u), static_cast<uint16_t>(value));
    } else {
        const uint16_t window = access == kAccessLow ? kRegisterByte : kRegisterByte + 1;
        result |=
            WriteRegister(static_cast<uint16_t>(window + (address & kRegisterAddress)), static_cast<uint16_t>(value));
    }
    return result;
}

void CTevoI2c::ReadInfoBlock(uint16_t* words) {
    uint8_t bytes[40] = {};
    // One select and twenty reads.
    int result = SetBatchCount(21);
    SelectModule(tevo::kInfoModule, tevo::kInfoInstance, result);
    // Word k sits at register address 2 * k. All reads write into one array that outlives the
    // batch.
    for (int k = 0; k < 20; ++k) result |= ReadRegister(static_cast<uint16_t>(2 * k), bytes + 2 * k);
    // The bytes are joined only now that the batch is complete. One failed transfer zeroes all
    // twenty words, which Connect then takes for no device.
    for (int k = 0; k < 20; ++k)
        words[k] = result != 0 ? 0 : static_cast<uint16_t>(bytes[2 * k] << 8 | bytes[2 * k + 1]);
}

// Needs no module select. The low half of the address travels as data of the write, the high half
// as the register word of the first read; the second read fetches the lower half of the value. A
// failure gives 0 and does not set readFailed_, so callers cannot tell it from a stored zero.
uint32_t CTevoI2c::ReadMemoryWord(uint32_t address) {
    uint8_t high[2] = {}, low[2] = {};
    int result = SetBatchCount(3);
    result |= WriteRegister(kMemoryAddressWord, static_cast<uint16_t>(address));
    result |= ReadRegister(static_cast<uint16_t>(address >> 16), high);
    result |= ReadRegister(0, low);
    if (result != 0) return 0;
    return uint32_t{high[0]} << 24 | uint32_t{high[1]} << 16 | uint32_t{low[0]} << 8 | low[1];
}

// Reads whole words around the range and copies the wanted part. Address 0x1002 with length 5
// reads the words at 0x1000 and 0x1004 and copies five bytes from offset 2. The 64-bit sums keep a
// range at the top of the address space from wrapping.
void CTevoI2c::ReadMemoryBlock(uint32_t address, uint32_t length, uint8_t* buffer) {
    const uint64_t first = address & ~uint64_t{3};
    const uint64_t end = (uint64_t{address} + length + 3) & ~uint64_t{3};
    std::vector<uint8_t> words;
    words.reserve(static_cast<size_t>(end - first));
    for (uint64_t at = first; at < end; at += 4) {
        const uint32_t word = ReadMemoryWord(static_cast<uint32_t>(at));
        // Memory bytes are laid out lowest first: the word 0x12345678 becomes 78 56 34 12.
        for (int k = 0; k < 4; ++k) words.push_back(static_cast<uint8_t>(word >> (8 * k)));
    }
    std::memcpy(buffer, words.data() + (address - first), length);
}

void CTevoI2c::ReadFlashBytes(uint32_t address, uint32_t length, uint8_t* buffer) {
    if (length == 0) return;
    // Flash is read in 16-bit units from an even address. For address 0x101 and length 4, first is
    // 0x100 and count is 3; the six bytes read cover the range, and the copy starts at offset 1.
    const uint64_t first = address & ~uint64_t{1};
    const uint64_t count = (uint64_t{address} + length - first + 1) / 2;
    // Sized in full before the batch starts: the reads hold pointers into it until the last
    // transfer returns, so it must not grow in between.
    std::vector<uint8_t> bytes(static_cast<size_t>(2 * count), 0);
    // Each unit takes two transfers, a write with the low address half and a read with the high
    // half, and the whole range is one batch.
    int result = SetBatchCount(static_cast<int32_t>(2 * count));
    for (uint64_t k = 0; k < count; ++k) {
        const auto at = static_cast<uint32_t>(first + 2 * k);
        result |= WriteRegister(kFlashReadWord, static_cast<uint16_t>(at));
        result |= ReadRegister(static_cast<uint16_t>(at >> 16), bytes.data() + 2 * k);
    }
    // A partly failed batch gives zeros for the whole range, not a mixture of real and missing
    // bytes.
    if (result != 0) std::fill(bytes.begin(), bytes.end(), 0);
    std::memcpy(buffer, bytes.data() + (address - first), length);
}

// ---- connect ---------------------------------------------------------------------------------

void CTevoI2c::GoOfflineTexts() {
    online_ = false;
    deviceText_ = "OFFLINE";
    softwareText_.clear();
}

// Gives 1 when a device answered with its identification and 0 otherwise. Each round reads the
// info block and the firmware word, then ends, or asks the user and starts again. Every way out of
// the loop other than success leads to GoOfflineTexts.
int CTevoI2c::Connect() {
    // Must come before the reads, since transfers are skipped while the link is offline.
    online_ = true;
    // This exit leaves the link marked online with empty texts. WriteFailed therefore tests
    // libraryLoaded_ as well.
    if (!libraryLoaded_) {
        deviceText_.clear();
        softwareText_.clear();
        return 0;
    }
    for (bool again = false;; again = true) {
        // Asked again (Retry, or after a download): a signal ends the asking, and the device gets
        // a moment, so that answers that come at once (a test seam) never make this spin.
        if (again) {
            if (gBoxes->Ending()) break;
            sleep(kRetryPauseMs);
        }
        ReadInfoBlock(info_);
        const uint32_t firmware = ReadMemoryWord(kFirmwareWord);
        // Checked before the identification, because a processor on its ROM firmware needs a
        // download first. A failed read of the word gives 0.
        if (firmware == kRomMarker) {
            const bool load =
                ask("TEVO running with ROM firmware!\nPress'OK' to load firmware to TEVO or "
                    "press 'Cancel' to continue in offline mode",
                    "Warning", DeviceButtons::OkCancel);
            if (!load) break;
            if (kolvane_)
                kolvane_->OpenDocument(win::joinPath(gAppInfo.startFolder, "tools/TEVO_flash_download_USB.kolv"),
                                       false);
            // The answer is not used: the box just waits for the user, and the next round finds
            // out whether the download worked.
            ask("When download has finished, reset TEVO and press OK", "Download", DeviceButtons::Ok);
            continue;
        }
        // The low byte of word 12 is the first character of the device name and has to be 'A'. A
        // failed info read left zeros, so it ends up at the retry box below.
        if ((info_[12] & 0xFF) == 'A') {
            // Two characters per word, the low byte first: 0x4241 in word 12 gives "AB".
            auto c = [this](int k) {
                return static_cast<char>(k % 2 == 0 ? info_[12 + k / 2] : info_[12 + k / 2] >> 8);
            };
            // One number per byte, from the top down: word 19 = 0x0102 and word 18 = 0x0304 show
            // as 1.2.3.4.
            const uint32_t version = uint32_t{info_[19]} << 16 | info_[18];
            const int v3 = static_cast<int>(version >> 24), v2 = static_cast<int>(version >> 16 & 0xFF),
                      v1 = static_cast<int>(version >> 8 & 0xFF), v0 = static_cast<int>(version & 0xFF);
            char text[128];
            std::snprintf(text, sizeof text, " Device: VESK%c%c%c%c%c%c\n", c(0), c(1), c(2), c(3), c(4), c(5));
            deviceText_ = text;
            std::snprintf(text, sizeof text, " Software: %d.%d.%d.%d\n", v3, v2, v1, v0);
            softwareText_ = text;
            if (gCmdInfo.verbose) {
                DebugPrintf("##################################################\n");
                DebugPrintf("#TEVO Version\n");
                DebugPrintf("##################################################\n");
                DebugPrintf(" Device: VESK%c%c%c%c%c%c %c%c\n", c(0), c(1), c(2), c(3), c(4), c(5), c(6), c(7));
                DebugPrintf(" SW Version: %d.%d.%d.%d\n", v3, v2, v1, v0);
            }
            return 1;
        }
        // The default boxes answer Cancel, so a link without a program to ask goes offline after
        // the first round.
        if (!ask("No TEVO connected!\nRetry or press 'Cancel' to continue in offline mode", "Warning",
                 DeviceButtons::RetryCancel))
            break;
    }
    GoOfflineTexts();
    return 0;
}

// ---- instances -------------------------------------------------------------------------------

uint16_t CTevoI2c::WaitReady() {
    // The first read comes before any pause, so a command that is already finished costs no sleep.
    // The status returned may still lack the ready bit, after a timeout or a failed read, so the
    // caller has to test it. Callers return early when offline, where the status would read 0
    // without counting as failed and every poll would be waited out.
    uint16_t status = static_cast<uint16_t>(ReadModuleWord(kStatusModule, 1, kStatusParameter, kAccess16));
    // A status that cannot be read is no busy processor: a device that went away is not waited
    // for (1000 polls would hold the GUI for ten seconds per command).
    for (int k = 0; k < kReadyPolls && !(status & 1) && !readFailed_; ++k) {
        sleep(10);
        status = static_cast<uint16_t>(ReadModuleWord(kStatusModule, 1, kStatusParameter, kAccess16));
    }
    return status;
}

// Returns 0 for success and 1 for failure; offline it also returns 0. A core above 0 is set up in
// two registers of kCoreModule before the command and cleared again after it.
int CTevoI2c::CreateInstance(int moduleId, int instance, uint32_t parameter, int core) {
    // Offline nothing reaches a device: there is no ready bit to wait for.
    if (!online_) return 0;
    const auto module = static_cast<uint16_t>(moduleId);
    int failed = 0;
    if (core > 0) {
        failed |= WriteModuleWord(kCoreModule, 1, 0x50, kAccess16, module);
        failed |= WriteModuleWord(kCoreModule, 1, 0x52, kAccess16, static_cast<uint32_t>(core));
    }
    // The create command is a batch of its own with three writes: the command word, the id and the
    // parameter. No module is selected for it.
    failed |= SetBatchCount(3);
    failed |= WriteRegister(kCreateWord, 0);
    // The instance takes the low byte and the module id the bits above it: module 0x230, instance
    // 200 gives 0x230C8, sent as the words 0x0002 and 0x30C8.
    const uint32_t id = static_cast<uint32_t>(moduleId) * 256 + static_cast<uint32_t>(instance);
    failed |= WriteRegister(static_cast<uint16_t>(id >> 16), static_cast<uint16_t>(id));
    failed |= WriteRegister(static_cast<uint16_t>(parameter >> 16), static_cast<uint16_t>(parameter));
    // Cleared even when the command failed, so that a later create without a core does not find
    // the old values.
    if (core > 0) {
        failed |= WriteModuleWord(kCoreModule, 1, 0x50, kAccess16, 0);
        failed |= WriteModuleWord(kCoreModule, 1, 0x52, kAccess16, 0);
    }
    const uint16_t status = WaitReady();
    int result = 0;
    // A command that did not reach the device leaves an earlier ready bit standing.
    if (failed != 0) {
        DebugLog(3, "Could not send the create command of module 0x%4.4x, instance %d. Instance was not created\n",
                 module, instance);
        return 1;
    }
    // The tests are independent of each other: a status with several bits set logs a line for
    // each, and any one of them makes the result 1.
    if (!(status & tevo::STATUS_READY)) {
        DebugLog(3, "Timeout while create module 0x%4.4x, instance %d. Instance was not created\n", module, instance);
        result = 1;
    }
    if (status & tevo::STATUS_INSTANCE_UNAVAILABLE) {
        DebugLog(3, "Module 0x%4.4x, instance %d not available. Instance was not created\n", module, instance);
        result = 1;
    }
    if (status & tevo::STATUS_MODULE_UNAVAILABLE) {
        DebugLog(3, "Module 0x%4.4x not available. Instance was not created\n", module);
        result = 1;
    }
    if (status & tevo::STATUS_INSTANCE_NO_MEMORY) {
        DebugLog(3, "Module 0x%4.4x, instance %d not enough memory! Instance was not created\n", module, instance);
        result = 1;
    }
    if (status & tevo::STATUS_MODULE_NO_MEMORY) {
        DebugLog(3, "Module 0x%4.4x not enough memory! Instance was not created\n", module);
        result = 1;
    }
    return result;
}

int CTevoI2c::RemoveInstance(int moduleId, int instance) {
    if (!online_) return 0;
    // For these modules a field of the system module is cleared before the removal, but only if it
    // holds the number belonging to this module: 10 for 0x300, 11 for 0x308, 12 for 0x309. A field
    // set for one of the others is left alone.
    if (instance == 1 && (moduleId == 0x300 || moduleId == 0x308 || moduleId == 0x309)) {
        const uint32_t expected = moduleId == 0x300 ? 10 : moduleId == 0x308 ? 11 : 12;
        if (ReadModuleWord(kSystemModule, 1, 0x42, 0x0F00) == expected) {
            WriteModuleWord(kSystemModule, 1, 0x42, 0x0F00, 0);
            sleep(100);
        }
    }
    // Here the field is a single bit, cleared without reading it first.
    if (instance == 1 && moduleId == 0xC02) {
        WriteModuleWord(kSystemModule, 1, 0x42, 0x1000, 0);
        sleep(100);
    }
    // Two writes, the command word and the id packed as in CreateInstance.
    SetBatchCount(2);
    const int first = WriteRegister(kRemoveWord, 0);
    const uint32_t id = static_cast<uint32_t>(moduleId) * 256 + static_cast<uint32_t>(instance);
    const int second = WriteRegister(static_cast<uint16_t>(id >> 16), static_cast<uint16_t>(id));
    WaitReady();
    // Reports only whether the two writes were sent; the status from WaitReady is not part of it.
    // The cast turns a failure of -1 into 65535, so callers should test for nonzero and not for a
    // negative value.
    return static_cast<uint16_t>(first | second);
}

// Clears both system fields whatever they hold, then sends a single remove command with the ids
// that stand for all modules and instances. The result is 0 in every case.
int CTevoI2c::RemoveAllInstances() {
    WriteModuleWord(kSystemModule, 1, 0x42, 0x0F00, 0);
    sleep(100);
    WriteModuleWord(kSystemModule, 1, 0x42, 0x1000, 0);
    sleep(100);
    RemoveInstance(tevo::kAllModules, tevo::kAllInstances);
    return 0;
}

int CTevoI2c::SourceIndexFromAddress(uint32_t address, int inputCount, int& index) {
    // Source registers start at 24 and are four bytes apart: 24 gives index 0 and 32 gives index
    // 2. An address below 24 wraps to a huge unsigned number and fails the range test.
    // SelectSource counts its inputs from 1, so its input 1 is index 0 here.
    const uint32_t candidate = (address - 24) / 4;
    if (inputCount > 0 && candidate < static_cast<uint32_t>(inputCount)) {
        index = static_cast<int>(candidate);
        return 0;
    }
    index = -1;
    return 1;
}

// Recognises a write to register 0 whose mask includes bit 1, the bit SetBypass writes. Gives 0
// when flag was set; for other writes it gives 1 and leaves flag as it was.
int CTevoI2c::BypassFromWrite(uint32_t address, uint32_t mask, uint32_t value, int& flag) {
    if (address != 0 || !(mask & 2)) return 1;
    flag = (value & 2) ? 1 : 0;
    return 0;
}

void CTevoI2c::WriteFailed(const std::string& what, const std::string& reason) {
    // Without an interface library nothing was sent; that was said when it failed to load.
    if (!online_ || !libraryLoaded_) return;
    // Going offline first makes later failures stop at the test above, so the loss is reported
    // once, and the view already finds the link offline when Lost is called.
    GoOfflineTexts();
    const std::string text = what + ": the device does not answer (" + reason + "), dov works offline now";
    DebugLog(1, "%s\n", text.c_str());
    view_->Lost(text);
}

void CTevoI2c::KolvaneWriteFailed(const std::string& what, const std::string& reason) {
    if (!online_ || !libraryLoaded_) return;
    // Kolvane also refuses writes for reasons of its own (an item its document lacks): the device
    // has gone only when dov cannot reach it either.
    ReadModuleWord(kStatusModule, 1, kStatusParameter, kAccess16);
    // The flag comes from the status read just above, which was made for this purpose; its value
    // is not needed.
    if (readFailed_) WriteFailed(what, reason);
    else
        DebugLog(1, "%s: Kolvane did not write it: %s\n", what.c_str(), reason.c_str());
}

// Writes the source to the device first and then, if there is a document and a Kolvane link, the
// same source to the document as three items. The document is updated offline as well.
void CTevoI2c::SelectSource(int moduleId, int instance, int input, uint32_t source, const std::string* document) {
    const bool wasOnline = online_;
    // Inputs count from 1 here: input 1 is at 0x18, input 2 at 0x1C.
    const int result = WriteModuleWord(static_cast<uint16_t>(moduleId), static_cast<uint8_t>(instance),
                                       static_cast<uint16_t>(0x14 + 4 * input), kAccess32, source);
    char what[64];
    std::snprintf(what, sizeof what, "Source of input %d of module 0x%4.4x, instance %d", input,
                  static_cast<unsigned>(moduleId), instance);
    if (result != 0) WriteFailed(what, "transfer result " + std::to_string(result));
    if (!document || !kolvane_) return;
    const std::string parent = "SourceSelect";
    const std::string n = std::to_string(input);
    std::string failure;
    // A failure reason is asked for only if the link was online and the device write has not just
    // taken it offline; otherwise the loss is already known.
    std::string* check = wasOnline && online_ ? &failure : nullptr;
    // The source holds the module id in bits 0-15, the instance in bits 16-23 and the channel in
    // bits 24-31: 0x03010230 is module 0x0230, instance 1, channel 3.
    bool written = kolvane_->WriteWatchItem(static_cast<int32_t>(source & 0xFFFF), "sselect_" + n + "_id", document,
                                            &parent, true, check);
    // The call stands to the left of && written so that it runs even after an earlier item failed;
    // the other way round it would be skipped.
    written = kolvane_->WriteWatchItem(static_cast<int32_t>(source >> 16 & 0xFF), "sselect_" + n + "_instance",
                                       document, &parent, true, check) &&
              written;
    written = kolvane_->WriteWatchItem(static_cast<int32_t>(source >> 24), "sselect_" + n + "_channel", document,
                                       &parent, true, check) &&
              written;
    if (!written) KolvaneWriteFailed(what, failure);
}

void CTevoI2c::SetCreateParameter(std::string& documentText, int /*unused*/, uint32_t value) {
    static const std::string from = "fromField=\"0x01";
    char to[32];
    std::snprintf(to, sizeof to, "fromField=\"0x%2.2x", value);
    // The search goes on behind the inserted text. With value 1 the replacement equals the
    // pattern, and searching from the same place again would not end.
    for (size_t at = documentText.find(from); at != std::string::npos;
         at = documentText.find(from, at + std::strlen(to)))
        documentText.replace(at, from.size(), to);
}

// Takes the lowest number from 200 to 255 that the view does not report as used, and gives 1 if
// there is none. The probe's state changes only after a successful create, so a failed start
// leaves an earlier instance number in place.
int CTevoI2c::StartProbe(uint32_t source) {
    int free = 0;
    for (int n = 200; n <= 255 && free == 0; ++n)
        if (!view_->InstanceInUse(kProbeModule, n)) free = n;
    if (free == 0) return 1;
    const int result = CreateInstance(kProbeModule, free, 0, 0);
    if (result == 0) {
        probeInstance_ = free;
        WriteModuleWord(kProbeModule, static_cast<uint8_t>(free), 0x18, kAccess32, source);
        WriteModuleWord(kProbeModule, static_cast<uint8_t>(free), 0x26, kAccessLow, 2);
        WriteModuleWord(kProbeModule, static_cast<uint8_t>(free), 0x28, kAccess16, 100);
        // Makes the next ReadProbeLevel write register 0x28 once more before it reads.
        probeActive_ = true;
    }
    return result;
}

int CTevoI2c::StopProbe() {
    RemoveInstance(kProbeModule, probeInstance_);
    probeActive_ = false;
    return 0;
}

double CTevoI2c::ReadProbeLevel() {
    const auto instance = static_cast<uint8_t>(probeInstance_);
    // Done at the first reading after StartProbe: register 0x28 goes from 100 to 6, and clearing
    // the flag keeps later readings from repeating the write.
    if (probeActive_) {
        WriteModuleWord(kProbeModule, instance, 0x28, kAccess16, 6);
        probeActive_ = false;
    }
    // The factor is 1/128, so a raw value of 384 gives 3.0. A failed read gives 0.0.
    return (ReadModuleWord(kProbeModule, instance, 0x38, kAccess16) & 0xFFFF) * 0.0078125;
}

int CTevoI2c::IsRsmxModule(int moduleId) { return moduleId >= 0x25 && moduleId <= 0x27 ? 1 : 0; }

// Gives 1 and sets mode for a write to the low byte of register 0x1C of an RSMX module; otherwise
// 0, with mode untouched. Modes are one higher than the register value: 2 becomes mode 3, and
// WriteRsmxMode takes the one off again.
int CTevoI2c::DecodeRsmxWrite(int moduleId, uint32_t address, uint32_t mask, uint32_t value, uint32_t& mode) {
    if (!IsRsmxModule(moduleId) || address != 0x1C || mask != 0xFF) return 0;
    mode = value + 1;
    return 1;
}

int CTevoI2c::RsmxModuleId(int processorIndex) {
    // Indices 0 to 2 map to modules 0x25 to 0x27. The 0 for any other index means no module, which
    // WriteRsmxMode tests for.
    return processorIndex >= 0 && processorIndex <= 2 ? 0x25 + processorIndex : 0;
}

void CTevoI2c::WriteRsmxMode(int processorIndex, int instance, const uint32_t* mode, uint32_t value) {
    const int module = RsmxModuleId(processorIndex);
    if (module == 0 || !mode) return;
    // Only the low four bits of the mode count. Mode 3 is written as 2; mode 0 would become -1 and
    // is held at 0.
    const int low = std::max(0, static_cast<int>(*mode & 0xF) - 1);
    WriteModuleWord(static_cast<uint16_t>(module), static_cast<uint8_t>(instance), 0x1C, kAccessLow,
                    static_cast<uint32_t>(low));
    // A separate write to the high byte, so value is passed unshifted and the low byte written
    // before is kept.
    WriteModuleWord(static_cast<uint16_t>(module), static_cast<uint8_t>(instance), 0x1C, kAccessHigh, value);
}

void CTevoI2c::SetBypass(int moduleId, int instance, int value, const std::string& document,
                         const std::string& instanceName) {
    char what[64];
    std::snprintf(what, sizeof what, "Bypass of %s.%d", instanceName.c_str(), instance);
    // With an open document Kolvane does the write, and nothing is sent from here. The direct
    // transfers below are for instances without one.
    if (kolvane_ && kolvane_->DocumentExists(document)) {
        const std::string parent = "General";
        std::string failure;
        if (!kolvane_->WriteWatchItem(value, "uid_config_bypass", &document, &parent, false,
                                      online_ ? &failure : nullptr))
            KolvaneWriteFailed(what, failure);
        return;
    }
    char head[300];
    std::snprintf(head, sizeof head, "<WR %s.%d.%s", instanceName.c_str(), instance, "uid_config_bypass");
    char line[400];
    // The head is padded or cut to exactly 49 characters, so the values line up in the log: value
    // 1 follows as "0x0001>".
    std::snprintf(line, sizeof line, "%-49.49s0x%4.4x>", head, static_cast<unsigned>(value) & 0xFFFF);
    if (kolvane_) kolvane_->LogMessage(line, " //Configuration Audio Bypass , Bypass=h1, Normal=h0", true);
    // The masked window spelled out: the select, register address 0, then mask 2 with the value.
    int result = SetBatchCount(3);
    SelectModule(static_cast<uint16_t>(moduleId), static_cast<uint8_t>(instance), result);
    result |= WriteRegister(kRegisterMasked, 0);
    result |= WriteRegister(2, static_cast<uint16_t>(value));
    if (result != 0) WriteFailed(what, "transfer result " + std::to_string(result));
}

// ---- the instance list -----------------------------------------------------------------------

void CTevoI2c::ReadInstances(const char* fileName) {
    // Emptied first, so the list stays empty when the listing goes to a file or that file cannot
    // be opened.
    instances_.clear();
    if (!online_) {
        // Offline the list is filled from a built-in sample listing, so the callers still have
        // instances to show.
        instances_ = ParseInstanceDump(SampleInstanceListing());
        if (gCmdInfo.verbose) DumpInstances();
        return;
    }
    if (fileName) {
        std::FILE* out = std::fopen(fileName, "w");
        if (!out) {
            DebugLog(3, "Instance dump, cannot open file <%s>", fileName);
            return;
        }
        const std::string error = WriteInstanceLog(*this, catalogue_, gCmdInfo.internal, out);
        std::fclose(out);
        if (!error.empty()) DebugLog(3, "%s\n", error.c_str());
        return;
    }
    std::vector<ChainInstance> chain;
    // The chain is collected completely before the requests of its instances are read. If the walk
    // ends with an error, the entries found up to then are still used.
    const std::string error = WalkInstanceChain(*this, [&chain](const ChainInstance& c) { chain.push_back(c); });
    if (!error.empty()) DebugLog(3, "%s\n", error.c_str());
    for (const ChainInstance& c : chain) instances_.push_back(ReadInstanceRequest(*this, c));
    if (gCmdInfo.verbose) DumpInstances();
}

void CTevoI2c::DumpInstances() {
    // The line is passed as an argument and not as the format, so a percent sign in it is printed
    // as it is.
    for (const std::string& line : InstanceDumpLines(instances_)) DebugPrintf("%s", line.c_str());
}

// ---- flash -----------------------------------------------------------------------------------

bool CTevoI2c::ReadImageRecord(std::FILE* file, kolv::image::RecordInfo& info, uint64_t& address) {
    // In both cases address ends up behind what was read, so repeated calls step through the
    // records. From a file the address passed in is not used; the file's own position counts.
    if (file) {
        kolv::image::FileRecordSource source(file);
        const bool read = kolv::image::readRecordHeader(source, info);
        address = source.position();
        return read;
    }
    FlashRecordSource source(*this, address);
    kolv::image::readRecordHeader(source, info);
    address = source.position();
    // Reading from flash reports success whatever was found, so the caller has to judge the record
    // by info.
    return true;
}

void CTevoI2c::ReadFlashModules() {
    flashModules_ = CollectFlashModules(*this);
    if (gCmdInfo.verbose) DumpFlashModules();
}

void CTevoI2c::DumpFlashModules() {
    for (const std::string& line : FlashModuleDumpLines(flashModules_)) DebugPrintf("%s", line.c_str());
}

// The result is true on failure, meaning that one of the files could not be opened. A bad record
// in the input is logged but still gives false, and the listing up to it is kept.
bool CTevoI2c::DumpFlash(const char* wbinFileName, const char* outputFileName) {
    std::FILE* in = nullptr;
    if (wbinFileName) {
        in = std::fopen(wbinFileName, "rb");
        if (!in) {
            DebugLog(3, "Flashdump, cannot open file <%s>", wbinFileName);
            return true;
        }
    }
    std::FILE* out = std::fopen(outputFileName, "w");
    if (!out) {
        DebugLog(3, "Flashdump, cannot open file <%s>", outputFileName);
        // The input is already open at this point and has to be closed on this way out too.
        if (in) std::fclose(in);
        return true;
    }
    if (in) {
        std::fprintf(out, "Filename: %s\n", wbinFileName);
        // The listing ends at the first record that is none.
        if (const auto bad = ListFileRecords(in, out))
            DebugLog(3, "ERROR in WBIN FILE at position 0x%llx\n", static_cast<unsigned long long>(*bad));
        std::fclose(in);
    } else {
        std::fprintf(out, "TEVO Flash Content\n");
        // Goes through ReadFlashBytes of this link, which delivers zeros while the link is
        // offline.
        ListFlashRecords(*this, out);
    }
    std::fclose(out);
    return false;
}

}  // namespace dov
