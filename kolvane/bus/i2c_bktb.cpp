// The USB adapter interface: finding the adapter in sysfs, its driver library, memory and VOKT
// word requests with one reopen, I2C transfers with their wait and status polls, error texts and
// the bus supply.
#include "kolvane/bus/i2c_bktb.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <type_traits>
#include <vector>

#include "kolvane/bus/adapter_table.h"
#include "kolvane/bus/driver_library.h"
#include "kolvane/framework/services/error_codes.h"
#include "kolvane/framework/services/settings.h"
#include "platform/ground/no_case.h"
#include "platform/win/clock.h"
#include "platform/win/last_error.h"

namespace kolv {
namespace {

constexpr const char* kSection = "I2CBusDriver32";
// Every text stored in errorText_ is cut to this length. The buffer in setLastErrorText is one
// byte longer, for the terminator.
constexpr std::size_t kErrorTextMax = 511;
constexpr std::size_t kNameMax = 127;
// With a pause between polls but none after the last, ten polls and nine pauses of 10 ms give a
// transfer about 90 ms beyond its computed wait before it counts as timed out.
constexpr int kStatusPolls = 10;
constexpr std::uint32_t kPollMs = 10;
// Repeats after the first try, so one request goes out at most seven times.
constexpr int kDataErrorRetries = 6;
// Bytes a second of a transfer at the two speeds.
constexpr std::uint32_t kRate400 = 51200;
constexpr std::uint32_t kRate100 = 12800;

// The status bytes that end the polling in runTransfer. Any other value counts as still busy and
// is asked for again.
constexpr std::uint8_t kStatusNoAck = 1;
constexpr std::uint8_t kStatusDone = 0x80;
constexpr std::uint8_t kStatusDoneToo = 0xFF;

// The first line of a small sysfs file, without its line end; empty when it cannot be read.
std::string sysfsValue(const std::filesystem::path& file) {
    // A file that cannot be opened leaves the stream failed, so getline adds nothing and the
    // result is empty instead of an exception.
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
        line.pop_back();
    }
    return line;
}

// The adapter's device node from the bus and device numbers, else its sysfs folder.
std::string devicePath(const std::filesystem::path& folder) {
    const std::string bus = sysfsValue(folder / "busnum");
    const std::string device = sysfsValue(folder / "devnum");
    int busNumber = 0;
    int deviceNumber = 0;
    // Both numbers must parse and lie between 1 and 999, which keeps each field at three digits
    // and the path within its buffer. Bus "1" and device "7" give "/dev/bus/usb/001/007".
    if (std::sscanf(bus.c_str(), "%d", &busNumber) == 1 && std::sscanf(device.c_str(), "%d", &deviceNumber) == 1 &&
        busNumber > 0 && busNumber < 1000 && deviceNumber > 0 && deviceNumber < 1000) {
        char path[32];
        std::snprintf(path, sizeof path, "/dev/bus/usb/%03d/%03d", busNumber, deviceNumber);
        return path;
    }
    return folder.string();
}

// Only "on" and "true" are compared without case. Other words, "yes" among them, mean off.
bool switchesOn(const std::string& text) {
    return ground::equalsNoCase(text, "on") || ground::equalsNoCase(text, "true") || text == "1";
}

// Builds the input of a memory request: the address low byte first, then the data. Address 0xB010
// with the single byte 0x02 gives 10 B0 02. With length 0 the data pointer is not touched and may
// be null, which is how reads use it.
std::string withAddress(std::uint16_t address, const std::uint8_t* data, std::size_t length) {
    std::string input{static_cast<char>(address & 0xFF), static_cast<char>(address >> 8)};
    if (length > 0) {
        input.append(reinterpret_cast<const char*>(data), length);
    }
    return input;
}

}  // namespace

// The block is the address byte with the read flag in bit 0, the data length high byte first, the
// sub-address length, the sub-address, two 0xFF bytes and, for a write, the data. Writing 12 34 to
// device 0x40 at sub-address 05 gives 80 00 02 01 05 FF FF 12 34. Reading two bytes from there
// gives 81 00 02 01 05 FF FF.
std::string usbRequestBlock(std::uint8_t address, bool read, const std::uint8_t* sub, std::size_t subLength,
                            const std::uint8_t* data, std::size_t dataLength) {
    // The sub-address length has one byte in the block and the data length two, so longer ones
    // cannot be expressed.
    if (subLength > 255 || dataLength > 0xFFFF) {
        return {};
    }
    std::string block;
    block.reserve(6 + subLength + (read ? 0 : dataLength));
    block.push_back(static_cast<char>(address * 2 + (read ? 1 : 0)));
    block.push_back(static_cast<char>(dataLength >> 8));
    block.push_back(static_cast<char>(dataLength & 0xFF));
    block.push_back(static_cast<char>(subLength));
    if (subLength > 0) {
        block.append(reinterpret_cast<const char*>(sub), subLength);
    }
    block.append("\xFF\xFF", 2);
    if (!read && dataLength > 0) {
        block.append(reinterpret_cast<const char*>(data), dataLength);
    }
    return block;
}

bool usbAdapterName(const std::uint8_t* record, std::size_t size, std::string& name) {
    if (record == nullptr || size < 2 || record[0] < 2) {
        return false;
    }
    // The record's length byte counts itself and the byte after it, hence the 2 taken off. The
    // smallest of the three limits wins, so a length byte larger than the buffer does not read
    // past its end: a length byte of 10 in a 10-byte record gives 8 characters, and 200 in a
    // 200-byte record gives 127.
    const std::size_t length = std::min<std::size_t>({static_cast<std::size_t>(record[0]) - 2, kNameMax, size - 2});
    const char* text = reinterpret_cast<const char*>(record + 2);
    // A zero byte inside the field ends the name early.
    name.assign(text, std::find(text, text + length, '\0'));
    return true;
}

I2CBKTB::I2CBKTB(UsbSeam seam) : seam_(std::move(seam)) {
    // The speed must be settled before the power setting is applied, because setPower opens the
    // adapter and the set-up done on that open writes speed_ to it. Only a value that parses as
    // 400 selects the fast speed. Any other text except "none" selects 100, and "none" keeps the
    // default.
    const std::string speed = readSettingText(kSection, "I2CUSBSPEED", "none");
    if (speed != "none") {
        int value = 0;
        speed_ = std::sscanf(speed.c_str(), "%d", &value) == 1 && value == 400 ? kUsbSpeed400 : kUsbSpeed100;
    }
    const std::string power = readSettingText(kSection, "I2CUSBPOWER", "none");
    if (power != "none") {
        setPower(power);
    }
}

I2CBKTB::~I2CBKTB() {
    // The adapter is closed through a function inside the driver library, so the library has to
    // stay loaded until this is done.
    closeAdapter();
    module_.unload();
}

bool I2CBKTB::loadDriver(const std::string& path) {
    // ioControl_ doubles as the mark that the library is loaded. It is set only together with the
    // other four functions, and the library then stays loaded across closing and reopening the
    // adapter.
    if (ioControl_ != nullptr) {
        return true;
    }
    if (loadDriverLibrary(module_, seam_.driverFile) != ERR_NONE) {
        errorText_ = ("Can't open I2C USB Adapter: no driver library " + seam_.driverFile + " for " + path + " (" +
                      win::lastErrorMessage() + ")")
                         .substr(0, kErrorTextMax);
        return false;
    }
    const char* missing = nullptr;
    // Looks up one function and casts it to the type of the member it is stored in. Only the first
    // missing name is kept, for the error text.
    auto resolve = [&](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(module_.exactSymbol(name));
        if (slot == nullptr && missing == nullptr) {
            missing = name;
        }
    };
    resolve(open_, "BktbDrvOpen");
    resolve(close_, "BktbDrvClose");
    resolve(ioControl_, "BktbDrvIoControl");
    resolve(lastError_, "BktbDrvGetLastError");
    resolve(errorTextOf_, "BktbDrvGetErrorText");
    if (missing != nullptr) {
        errorText_ = ("Can't open I2C USB Adapter: the driver library " + seam_.driverFile + " has no " + missing)
                         .substr(0, kErrorTextMax);
        // Some of the functions may have been found. All five are reset before the library goes,
        // since they would point into unloaded code and other methods test them against null. The
        // next call then starts the load again.
        open_ = nullptr;
        close_ = nullptr;
        ioControl_ = nullptr;
        lastError_ = nullptr;
        errorTextOf_ = nullptr;
        module_.unload();
        return false;
    }
    return true;
}

// Lists the adapters in sysfs and opens the first that opens; a failure to open one is kept as
// the error text and the search goes on.
bool I2CBKTB::findAdapter() {
    namespace fs = std::filesystem;
    // The error code form keeps a missing or unreadable sysfs folder from throwing. The list then
    // ends early or stays empty.
    std::error_code error;
    std::vector<fs::path> folders;
    for (fs::directory_iterator it(seam_.sysfsDevices, error), end; !error && it != end; it.increment(error)) {
        folders.push_back(it->path());
    }
    // Directory order is not specified. Sorting makes the choice repeatable when several adapters
    // are plugged in.
    std::sort(folders.begin(), folders.end());
    for (const fs::path& folder : folders) {
        // Entries without these id files read as empty strings and so drop out here too.
        if (sysfsValue(folder / "idVendor") != kUsbVendorId || sysfsValue(folder / "idProduct") != kUsbProductId) {
            continue;
        }
        const std::string path = devicePath(folder);
        if (!loadDriver(path)) {
            continue;
        }
        if (void* device = open_(path.c_str())) {
            device_ = device;
            return true;
        }
        // Has to follow the failed open directly, because it asks the driver for its last error.
        setLastErrorText("Can't open I2C USB Adapter: ");
    }
    return false;
}

// Closes what is open, looks for an adapter afresh and, when reconfigure_ is set, puts its
// registers into the starting state. The answer tells whether an adapter is open; the outcome of
// the set-up steps does not change it.
bool I2CBKTB::openAdapter() {
    closeAdapter();
    errorText_.clear();
    if (!findAdapter()) {
        // A found adapter that could not be opened keeps its own reason.
        if (errorText_.empty()) {
            errorText_ = "No I2C USB adapter found";
        }
        return false;
    }
    if (reconfigure_ != 0) {
        // Bit 0 is clear in 0x0C, so this write leaves the bus supply off. A caller that wants it
        // on, such as setPower, writes the register after the open.
        const std::uint8_t supplyOff = 0x0C;
        const std::string off = withAddress(kUsbPowerRegister, &supplyOff, 1);
        std::uint8_t config = 0;
        const std::string at = withAddress(kUsbConfigRegister, nullptr, 0);
        // These steps call request directly. writeMemory and readMemory would answer a failure by
        // calling openAdapter again from inside itself.
        if (request(kUsbWriteMemory, off.data(), off.size(), nullptr, 0) &&
            request(kUsbReadMemory, at.data(), at.size(), &config, 1)) {
            // Clears bits 2 and 3 and keeps the others, for example 0x3F becomes 0x33.
            config = static_cast<std::uint8_t>(config & ~0x0C);
            const std::string back = withAddress(kUsbConfigRegister, &config, 1);
            if (request(kUsbWriteMemory, back.data(), back.size(), nullptr, 0)) {
                applySpeed();
            }
        }
        reconfigure_ = 0;
    }
    return true;
}

void I2CBKTB::closeAdapter() {
    // close_ is null while no driver library is loaded. Clearing device_ afterwards lets this be
    // called again without closing the same adapter twice.
    if (device_ != nullptr && close_ != nullptr) {
        close_(device_);
    }
    device_ = nullptr;
}

bool I2CBKTB::request(std::uint32_t code, const void* input, std::size_t inputLength, void* output,
                      std::size_t outputLength) {
    if (device_ == nullptr || ioControl_ == nullptr) {
        return false;
    }
    std::uint32_t returned = 0;
    const bool done = ioControl_(device_, code, input, static_cast<std::uint32_t>(inputLength), output,
                                 static_cast<std::uint32_t>(outputLength), &returned) != 0;
    // An answer shorter than the output buffer is a failure, so callers never take a partly filled
    // buffer for data. Writes pass an output length of 0, and there the driver's result alone
    // decides.
    return done && returned >= outputLength;
}

// Builds the text as prefix, driver message and error number. Call it before any other driver
// request, as the number is whatever the driver reports last. Error 31 ends the text with "
// (0x0000001f)".
void I2CBKTB::setLastErrorText(const std::string& prefix) {
    const std::int32_t error = lastError_ != nullptr ? lastError_() : 0;
    std::vector<char> message(kErrorTextMax + 1, '\0');
    if (errorTextOf_ != nullptr) {
        errorTextOf_(error, message.data(), static_cast<std::int32_t>(message.size()));
        // Makes sure the buffer is terminated even if the driver filled it to the end.
        message.back() = '\0';
    }
    std::string text = message.data();
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    char number[24];
    std::snprintf(number, sizeof number, " (0x%8.8lx)", static_cast<unsigned long>(static_cast<std::uint32_t>(error)));
    errorText_ = (prefix + text + number).substr(0, kErrorTextMax);
}

template <typename Request>
ErrorCode I2CBKTB::withReopen(Request run, const char* failure) {
    // Runs the request on the open adapter and, if that fails or none is open, reopens once and
    // runs it again. The request can therefore execute twice, so run must be repeatable with the
    // same effect, as reading or writing a fixed address is. I2C transfers do not go through here.
    if (device_ != nullptr && run()) {
        return ERR_NONE;
    }
    closeAdapter();
    // The text openAdapter left says why there is no adapter, so it is not replaced by the failure
    // text.
    if (!openAdapter()) {
        return ERR_USB_INTERFACE;
    }
    if (run()) {
        return ERR_NONE;
    }
    setLastErrorText(failure);
    return ERR_USB_INTERFACE;
}

ErrorCode I2CBKTB::readMemory(std::uint16_t address, std::uint8_t* data, std::size_t length) {
    const std::string input = withAddress(address, nullptr, 0);
    return withReopen([&] { return request(kUsbReadMemory, input.data(), input.size(), data, length); },
                      "Can't read BKT memory: ");
}

ErrorCode I2CBKTB::writeMemory(std::uint16_t address, const std::uint8_t* data, std::size_t length) {
    // The input is built once, outside the lambda, so both tries send the same bytes.
    const std::string input = withAddress(address, data, length);
    return withReopen([&] { return request(kUsbWriteMemory, input.data(), input.size(), nullptr, 0); },
                      "Can't write BKT memory: ");
}

ErrorCode I2CBKTB::readDspMemory(std::uint16_t address, std::uint32_t& value) {
    const std::string input = withAddress(address, nullptr, 0);
    std::uint8_t word[4] = {};
    const ErrorCode result =
        withReopen([&] { return request(kUsbReadDspWord, input.data(), input.size(), word, sizeof word); },
                   "Can't read BKT VOKT memory: ");
    if (result == ERR_NONE) {
        // The word arrives low byte first: 78 56 34 12 becomes 0x12345678. On failure the caller's
        // value keeps what it held.
        value = static_cast<std::uint32_t>(word[0]) | static_cast<std::uint32_t>(word[1]) << 8 |
                static_cast<std::uint32_t>(word[2]) << 16 | static_cast<std::uint32_t>(word[3]) << 24;
    }
    return result;
}

ErrorCode I2CBKTB::writeDspMemory(std::uint16_t address, std::uint32_t value) {
    const std::uint8_t word[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                  static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    const std::string input = withAddress(address, word, sizeof word);
    return withReopen([&] { return request(kUsbWriteDspWord, input.data(), input.size(), nullptr, 0); },
                      "Can't write BKT VOKT memory: ");
}

// Changes only bit 1 of the speed byte, so it has to read the register first: 0x05 becomes 0x07
// for 400 and 0x07 becomes 0x05 for 100. It uses request and not readMemory because openAdapter
// calls it, and a reopen from here would nest.
ErrorCode I2CBKTB::applySpeed() {
    if (device_ == nullptr) {
        // Leaves the speed to the set-up that runs on the next open.
        reconfigure_ = 1;
        return ERR_USB_INTERFACE;
    }
    const std::string at = withAddress(kUsbSpeedRegister, nullptr, 0);
    std::uint8_t value = 0;
    if (!request(kUsbReadMemory, at.data(), at.size(), &value, 1)) {
        setLastErrorText("Can't read BKT memory: ");
        return ERR_USB_INTERFACE;
    }
    if (speed_ == kUsbSpeed100) {
        value = static_cast<std::uint8_t>(value & ~0x02);
    } else if (speed_ == kUsbSpeed400) {
        value = static_cast<std::uint8_t>(value | 0x02);
    } else {
        // A speed code other than the two known ones leaves the registers as they are.
        return ERR_NONE;
    }
    for (const std::uint16_t address : {kUsbSpeedRegister, kUsbSpeedMirror}) {
        const std::string input = withAddress(address, &value, 1);
        if (!request(kUsbWriteMemory, input.data(), input.size(), nullptr, 0)) {
            setLastErrorText("Can't write BKT memory: ");
            return ERR_USB_INTERFACE;
        }
    }
    return ERR_NONE;
}

// Only a request the adapter answered with a data error is repeated: one that went through must
// not reach the device a second time.
ErrorCode I2CBKTB::transferRequest(std::uint32_t code, const void* input, std::size_t inputLength, void* output,
                                   std::size_t outputLength, const char* cannot, const char* failed) {
    if (request(code, input, inputLength, output, outputLength)) {
        return ERR_NONE;
    }
    // An error other than a data error is reported with the "cannot" text and not repeated. Once
    // repeats have begun, the "failed" text is used whatever ends them.
    if (lastError_ == nullptr || lastError_() != kUsbDataError) {
        setLastErrorText(cannot);
        return ERR_USB_INTERFACE;
    }
    for (int retry = 0; retry < kDataErrorRetries; ++retry) {
        if (request(code, input, inputLength, output, outputLength)) {
            return ERR_NONE;
        }
        // The error is asked for after each try, so a repeat that fails in another way ends the
        // loop at once.
        if (lastError_() != kUsbDataError) {
            break;
        }
    }
    setLastErrorText(failed);
    return ERR_USB_INTERFACE;
}

// Requests the transfer, waits for the bytes to cross the bus and polls its status.
ErrorCode I2CBKTB::runTransfer(const std::string& block, std::int16_t dataLength) {
    if (const ErrorCode requested = transferRequest(kUsbRequestTransfer, block.data(), block.size(), nullptr, 0,
                                                    "Can't request I2C write: ", "I2C Write failed: ");
        requested != ERR_NONE) {
        return requested;
    }
    const std::uint32_t rate = speed_ == kUsbSpeed400 ? kRate400 : kRate100;
    // The wait is the data length divided by the byte rate, plus 1 ms since the division rounds
    // down. For 512 bytes that is 41 ms at 100 kbit/s and 11 ms at 400. The length must not be
    // negative, which read and write check beforehand; the largest, 32767, times 1000 still fits
    // 32 bits.
    win::sleepMs(static_cast<std::uint32_t>(dataLength) * 1000u / rate + 1);
    for (int poll = 0; poll < kStatusPolls; ++poll) {
        std::uint8_t status = 0;
        if (const ErrorCode asked = transferRequest(kUsbTransferStatus, nullptr, 0, &status, 1,
                                                    "Can't request I2C status: ", "Get I2C status failed: ");
            asked != ERR_NONE) {
            return asked;
        }
        // A device that does not acknowledge ends the polling at once. This is a failure of the
        // addressed device and not of the adapter, so it has its own code and finish does not ask
        // for a new set-up.
        if (status == kStatusNoAck) {
            return ERR_INTERFACE_NO_ACK;
        }
        if (status == kStatusDone || status == kStatusDoneToo) {
            return ERR_NONE;
        }
        if (poll + 1 < kStatusPolls) {
            win::sleepMs(kPollMs);
        }
    }
    // Still busy, or nothing happened: the transfer did not finish.
    return ERR_INTERFACE_TIMEOUT;
}

ErrorCode I2CBKTB::finish(ErrorCode result) {
    // After an adapter failure its registers may no longer hold the set-up, so the next open
    // writes them again. Other codes pass through unchanged.
    if (result == ERR_USB_INTERFACE) {
        reconfigure_ = 1;
    }
    return result;
}

ErrorCode I2CBKTB::write(std::uint8_t deviceAddress, std::int16_t subAddressLength, std::uint8_t* subAddress,
                         std::int16_t dataLength, std::uint8_t* data) {
    errorText_.clear();
    // Parameters are checked before an adapter is opened. A null pointer is accepted only with a
    // length of 0.
    if (subAddressLength < 0 || dataLength < 0 || (subAddressLength > 0 && subAddress == nullptr) ||
        (dataLength > 0 && data == nullptr)) {
        return ERR_INVALID_PARAMETER;
    }
    if (device_ == nullptr && !openAdapter()) {
        return finish(ERR_USB_INTERFACE);
    }
    // Device addresses 0 and 1 stand for the adapter's own memory and its VOKT words. They are
    // handled here and never go out as I2C transfers.
    if (deviceAddress == 0 || deviceAddress == 1) {
        if (subAddressLength != 2) {
            return ERR_INVALID_PARAMETER;
        }
        // The sub-address is the memory address, low byte first: 10 B0 means 0xB010.
        const auto address = static_cast<std::uint16_t>(subAddress[0] + 256 * subAddress[1]);
        if (deviceAddress == 0) {
            return finish(writeMemory(address, data, static_cast<std::size_t>(dataLength)));
        }
        std::uint32_t value = 0;
        if (dataLength == 4) {
            value = static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
                    static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
        } else if (dataLength == 3) {
            // The three-byte form packs an 18-bit value: the first byte goes to bits 10 to 17, the
            // second to bits 2 to 9, and only bit 1 of the third is kept. 12 34 02 gives 0x4800 +
            // 0xD0 + 2 = 0x48D2.
            value =
                static_cast<std::uint32_t>(data[0]) << 10 | static_cast<std::uint32_t>(data[1]) << 2 | (data[2] & 2u);
        } else {
            return ERR_INVALID_INTERFACE_MODE;
        }
        return finish(writeDspMemory(address, value));
    }
    // Checked here because usbRequestBlock would answer with an empty block, which must not be
    // sent as a transfer.
    if (subAddressLength > 255) {
        return ERR_INVALID_PARAMETER;
    }
    const std::string block =
        usbRequestBlock(deviceAddress, false, subAddress, static_cast<std::size_t>(subAddressLength), data,
                        static_cast<std::size_t>(dataLength));
    return finish(runTransfer(block, dataLength));
}

ErrorCode I2CBKTB::read(std::uint8_t deviceAddress, std::int16_t subAddressLength, std::uint8_t* subAddress,
                        std::int16_t dataLength, std::uint8_t* data) {
    errorText_.clear();
    if (subAddressLength < 0 || dataLength < 0 || (subAddressLength > 0 && subAddress == nullptr) ||
        (dataLength > 0 && data == nullptr)) {
        return ERR_INVALID_PARAMETER;
    }
    if (device_ == nullptr && !openAdapter()) {
        return finish(ERR_USB_INTERFACE);
    }
    if (deviceAddress == 0 || deviceAddress == 1) {
        if (subAddressLength != 2) {
            return ERR_INVALID_PARAMETER;
        }
        const auto address = static_cast<std::uint16_t>(subAddress[0] + 256 * subAddress[1]);
        if (deviceAddress == 0) {
            return finish(readMemory(address, data, static_cast<std::size_t>(dataLength)));
        }
        // The length is checked before the request, so a wrong one causes no adapter access.
        if (dataLength != 3 && dataLength != 4) {
            return ERR_INVALID_INTERFACE_MODE;
        }
        std::uint32_t value = 0;
        if (const ErrorCode result = readDspMemory(address, value); result != ERR_NONE) {
            return finish(result);
        }
        if (dataLength == 4) {
            for (int i = 0; i < 4; ++i) {
                data[i] = static_cast<std::uint8_t>(value >> (8 * i));
            }
        } else {
            // Undoes the packing that write uses for three bytes: 0x48D2 gives 12 34 02. Bits 18
            // and up, and bit 0, are not returned.
            data[0] = static_cast<std::uint8_t>(value >> 10);
            data[1] = static_cast<std::uint8_t>((value >> 2) & 0xFF);
            data[2] = static_cast<std::uint8_t>(value & 2);
        }
        return ERR_NONE;
    }
    if (subAddressLength > 255) {
        return ERR_INVALID_PARAMETER;
    }
    const std::string block =
        usbRequestBlock(deviceAddress, true, subAddress, static_cast<std::size_t>(subAddressLength), nullptr,
                        static_cast<std::size_t>(dataLength));
    // An I2C read takes two stages. The transfer makes the adapter read the device, and only after
    // its status says done are the bytes fetched with a second request. If the transfer fails, the
    // caller's buffer is not written.
    if (const ErrorCode result = runTransfer(block, dataLength); result != ERR_NONE) {
        return finish(result);
    }
    return finish(transferRequest(kUsbFetchReadData, nullptr, 0, data, static_cast<std::size_t>(dataLength),
                                  "Can't request I2C read: ", "I2C read failed: "));
}

void I2CBKTB::getErrorText(char* buffer, std::int16_t size) {
    // No acknowledge and timeout are told by their error code alone; runTransfer stores no text
    // for them.
    if (!errorText_.empty()) {
        copyErrorText(errorText_.c_str(), buffer, size);
    } else {
        copyErrorText(device_ == nullptr ? "BKTB not connected" : "no BKTB error", buffer, size);
    }
}

ErrorCode I2CBKTB::setPower(const std::string& text) {
    // The wish is stored before the adapter is touched, so it is kept when none is there and
    // onDeviceRemoved can apply it later.
    power_ = switchesOn(text) ? 1 : 0;
    std::uint8_t value = 0;
    if (const ErrorCode result = readMemory(kUsbPowerRegister, &value, 1); result != ERR_NONE) {
        return result;
    }
    // Changes bit 0 only: 0x0C becomes 0x0D for on, and 0x0D becomes 0x0C for off.
    value = static_cast<std::uint8_t>(power_ != 0 ? value | 1 : value & ~1);
    return writeMemory(kUsbPowerRegister, &value, 1);
}

std::string I2CBKTB::getPower() {
    std::uint8_t value = 0;
    // The register is preferred over the flag. This read may open an adapter if none is open.
    if (readMemory(kUsbPowerRegister, &value, 1) == ERR_NONE) {
        return (value & 1) != 0 ? "on" : "off";
    }
    return power_ != 0 ? "on" : "off";
}

void I2CBKTB::onDeviceRemoved() {
    // The old handle has to go first, so that the register access in setPower looks for an adapter
    // afresh. With none there, setPower fails and the flag stays for later.
    closeAdapter();
    setPower(power_ != 0 ? "on" : "off");
}

std::string I2CBKTB::readAdapterName() {
    // Remembered so that an adapter opened only for this query is closed again at the end, while
    // one already in use stays open.
    const bool wasOpen = device_ != nullptr;
    if (!wasOpen && !openAdapter()) {
        return {};
    }
    std::string name;
    std::uint8_t pointer[2] = {};
    std::uint8_t length = 0;
    if (readMemory(kUsbNamePointer, pointer, sizeof pointer) == ERR_NONE) {
        // This pointer is stored high byte first, unlike the addresses sent in requests: 12 34
        // means 0x1234.
        const auto address = static_cast<std::uint16_t>(pointer[0] << 8 | pointer[1]);
        std::vector<std::uint8_t> record;
        // The record's first byte is its whole length, so it is read alone to size the buffer and
        // the record is then read again from its start. A length below 2 has no room for the two
        // leading bytes, and the name stays empty.
        if (readMemory(address, &length, 1) == ERR_NONE && length >= 2) {
            record.resize(length);
            if (readMemory(address, record.data(), record.size()) != ERR_NONE ||
                !usbAdapterName(record.data(), record.size(), name)) {
                name.clear();
            }
        }
    }
    if (!wasOpen) {
        closeAdapter();
    }
    return name;
}

// No device-change source on this system: I2CBKTB::onDeviceRemoved is called by whoever learns of
// a removal.
std::unique_ptr<Interface> makeUsbAdapter(void*) { return std::make_unique<I2CBKTB>(); }

}  // namespace kolv
