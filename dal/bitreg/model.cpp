// The register model: device table, register and slice lookup, the register transfers with their
// bank, SFR, XRAM, SARW, store and take-over protocols, and reset, refresh and clearing.
#include "dal/bitreg/model.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "platform/ground/no_case.h"
#include "platform/win/clock.h"

namespace bitreg {

// Keeps a process-wide picture of devices, their registers and 32 bit-slice slots per register,
// and moves register values between it and the bus through the transfer functions the caller
// passes in. FindRegister or FindBitslice yields a record, the caller puts it in a TransferRecord,
// and WriteRegister or RefreshRegister carries it out; both send the same bank and SFR selects
// before the transfer proper. The shadow is the base into which a slice write is merged, so it
// changes only once the bus steps have succeeded. Records are held by raw pointer in transfers and
// in the sorted list, and resetModel ends the life of all of them.
const char* const kCodeNames[kCodeCount] = {
    "Empty",
    "BREG1S_8Bit_Register",
    "BREG2S_8Bit_Register",
    "BREG3S_8Bit_Register",
    "BREG4S_8Bit_Register",
    "BREG1S_16Bit_Register",
    "BREG2S_16Bit_Register",
    "BREG3S_16Bit_Register",
    "BREG4S_16Bit_Register",
    "BREG1S_24Bit_Register",
    "BREG2S_24Bit_Register",
    "BREG3S_24Bit_Register",
    "BREG4S_24Bit_Register",
    "BREG1S_32Bit_Register",
    "BREG2S_32Bit_Register",
    "BREG3S_32Bit_Register",
    "BREG4S_32Bit_Register",
    "BREG_Int_Parameter",
    "BREG_Float_Parameter",
    "BREG_String_Parameter",
};

namespace {

constexpr std::uint8_t kSpecialDevice = 0x6A;

// Set nodes do not move when the set grows, so a pointer from pooled stays good until the set is
// cleared.
std::unordered_set<std::string>& pool() {
    static std::unordered_set<std::string> names;
    return names;
}
// While this is above 0, resetModel keeps the name pool, because slices in item buffers may still
// point into it.
int gLiveBuffers = 0;

// Four bytes need their own case, since shifting a 32-bit value by 32 is undefined. Two bytes give
// 0xFFFF, none give 0.
std::uint32_t dataMask(int bytes) { return bytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1; }

// The device's 32-bit value of the slot's bits.
std::int32_t sliceBits(std::uint32_t shadow, const SliceRecord& slot) {
    // The result is right-aligned and not sign-extended: shadow 0xA5 with shift 4 and mask 0xF
    // gives 10, and a 4-bit slice full of ones gives 15, not -1.
    return static_cast<std::int32_t>((shadow >> slot.shift) & slot.mask);
}

// Writing value overwrites real, which shares its storage, so this must not run on a float
// parameter; RefreshRegister returns before it for parameter codes.
void updateNamedSlots(RegisterRecord& reg) {
    for (SliceRecord& slot : reg.slots) {
        if (slotIsNamed(slot)) slot.value = sliceBits(reg.shadow, slot);
    }
}

int subAddressBytes(const RegisterRecord& reg) { return reg.noSubAddress ? 0 : codeSubBytes(reg.code); }

// The sub-address bytes of a register as the bus sees them, after the bank and SFR selects have
// taken theirs, and the bytes those selects need.
struct Addressing {
    // Four sub-address bytes at most plus the XRAM byte make five, so the array has room for the
    // longest form.
    std::uint8_t bytes[6] = {};
    int count = 0;
    // Copies of the first two bytes taken before any select removes them, so the store check in
    // WriteRegister still sees the full address.
    std::uint8_t b0 = 0, b1 = 0;
};

// Splits the sub-address most significant byte first: 0x1234 with two bytes becomes 0x12, 0x34.
void fillSubAddress(const RegisterRecord& reg, Addressing& a) {
    a.count = subAddressBytes(reg);
    for (int i = 0; i < a.count; ++i) a.bytes[i] = static_cast<std::uint8_t>(reg.subAddress >> (8 * (a.count - 1 - i)));
    a.b0 = a.count > 0 ? a.bytes[0] : 0;
    a.b1 = a.count > 1 ? a.bytes[1] : 0;
}

// An index beyond the count changes nothing, so a one-byte address keeps its byte when the SFR
// step asks to drop the second.
void dropByte(Addressing& a, int index) {
    if (index >= a.count) return;
    std::memmove(a.bytes + index, a.bytes + index + 1, static_cast<std::size_t>(a.count - index - 1));
    --a.count;
}

// Tests the original first byte. Within this range the parity of the second byte decides two
// steps: an even one leaves out the bank select, an odd one leaves out the store command.
bool inSpecialBank(std::uint8_t device, const Addressing& a) {
    return device == kSpecialDevice && a.b0 >= 32 && a.b0 <= 127;
}

// Bank select, SFR select and XRAM suffix: the steps a write and a read share. Returns the first
// failed select's code (0 when none failed); `made` tells whether any select went out.
std::int16_t selectSteps(std::uint8_t device, const RegisterRecord& reg, Addressing& a, I2CTransferFn write) {
    // The bank step comes first because it shifts the bytes the SFR step uses. With both flags,
    // 0x123456 sends 0x12 as the bank, then an SFR select at 0x34 with 0x56, and leaves 0x34 as
    // the address.
    if (reg.flags & REG_BANK) {
        if (!(inSpecialBank(device, a) && a.b1 % 2 == 0)) {
            std::uint8_t sub[1] = {0x00};
            std::uint8_t data[2] = {0x00, a.b0};
            const std::int16_t code = write(device, 1, sub, 2, data);
            if (code != 0) return code;
        }
        // The bank byte goes even when its select was left out, so the transfer carries the same
        // shortened address either way.
        dropByte(a, 0);
    }
    if (reg.flags & REG_SFR) {
        std::uint8_t sub[1] = {a.count > 0 ? a.bytes[0] : std::uint8_t{0}};
        std::uint8_t data[2] = {0xFF, a.count > 1 ? a.bytes[1] : std::uint8_t{0}};
        const std::int16_t code = write(device, 1, sub, 2, data);
        if (code != 0) return code;
        Pause(1);
        dropByte(a, 1);
    }
    // Appended last so that neither select can take it for an address byte.
    if (reg.flags & REG_XRAM) a.bytes[a.count++] = 0x01;
    return 0;
}

}  // namespace

Model& model() {
    static Model instance;
    return instance;
}

// Equal texts share one stored string, so repeated calls return the same pointer and add nothing.
const char* pooled(std::string_view text) { return pool().emplace(text).first->c_str(); }

// Destroys the register records, so pointers to records or slots from before are dead afterwards.
// The sorted list points into those slots and therefore has to be emptied in the same call.
void resetModel() {
    Model& m = model();
    for (DeviceEntry& device : m.devices) device = DeviceEntry{};
    m.sorted.clear();
    if (gLiveBuffers == 0) pool().clear();
}

void noteBufferAllocated() { ++gLiveBuffers; }
void noteBufferReleased() {
    if (gLiveBuffers > 0) --gLiveBuffers;
}

void setMessage(ItemRecord* item, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(item->text, sizeof item->text, format, args);
    va_end(args);
}

void copySliceText(char* to, const char* from) {
    std::size_t n = 0;
    if (from) {
        while (n < kSliceTextSize - 1 && from[n] != '\0') ++n;
        std::memcpy(to, from, n);
    }
    // Zeroes everything after the copied part, which both terminates the text and removes
    // leftovers of a longer one. A null source gives an all-zero text.
    std::memset(to + n, 0, kSliceTextSize - n);
}

bool slotIsNamed(const SliceRecord& slot) { return (slot.flags & SLICE_DEFINED) && slot.name != nullptr; }

// One slot per data bit, indexed by the lowest bit of the slice: a two-byte register uses 16, a
// parameter 32, and an untyped register none.
int dataSlotCount(const RegisterRecord& reg) { return std::min(8 * codeDataBytes(reg.code), kSlotCount); }

std::uint8_t deviceAddressOf(const RegisterRecord& reg) { return model().devices[reg.deviceIndex].address; }

RegisterRecord* FindRegister(std::uint32_t device, std::uint32_t subAddress, ItemRecord* item) {
    // 0 marks a free entry (and is the batch control address); the bus knows only 7-bit addresses.
    if (device == 0 || device > 0x7F) {
        if (item) setMessage(item, "bitreg: invalid device 0x%x", static_cast<unsigned>(device));
        return nullptr;
    }
    Model& m = model();
    int index = 0;
    // Entries fill from the front without gaps, so the loop stops at the matching device or at the
    // first free entry. Reaching the end means that other devices hold the whole table.
    for (; index < kDeviceCount && m.devices[index].address != 0; ++index) {
        if (m.devices[index].address == device) break;
    }
    if (index == kDeviceCount) {
        if (item) setMessage(item, "bitreg: Too many devices (%d)", kDeviceCount);
        return nullptr;
    }
    DeviceEntry& entry = m.devices[index];
    if (entry.address == 0) {
        entry.address = static_cast<std::uint8_t>(device);
        entry.name = pooled("unknown");
    }
    for (auto& reg : entry.registers) {
        if (reg->subAddress == subAddress) return reg.get();
    }
    if (entry.registers.size() >= kRegistersPerDevice) {
        if (item)
            setMessage(item, "bitreg: Too many registers (%d) for Device Add : 0x%x",
                       static_cast<int>(kRegistersPerDevice), static_cast<unsigned>(device));
        return nullptr;
    }
    // Each record has its own allocation, so pointers to it and its slots survive growth of the
    // vector.
    auto reg = std::make_unique<RegisterRecord>();
    reg->subAddress = subAddress;
    // deviceAddressOf finds the bus address through this index, so an entry must keep its place in
    // the table.
    reg->deviceIndex = static_cast<std::uint8_t>(index);
    entry.registers.push_back(std::move(reg));
    return entry.registers.back().get();
}

// Counts the one bits, builds a run of that length and looks for the shift that reproduces the
// mask. For 8 bits, 0x70 has three ones, so run 7 matches at shift 4; 0x50 has two, and run 3
// matches nowhere, which leaves all three fields 0.
void AnalyseMask(int bits, std::uint32_t mask, SliceRecord* slice) {
    const std::uint64_t full = bits >= 32 ? 0xFFFFFFFFull : (1ull << bits) - 1;
    const std::uint64_t m = mask == 0 ? full : mask;
    slice->mask = 0;
    slice->shift = 0;
    slice->width = 0;
    const int width = std::popcount(m);
    // 64-bit arithmetic keeps a width of 32 valid, where a 32-bit shift would be undefined.
    const std::uint64_t run = (1ull << width) - 1;
    if (m > full) return;
    for (int i = 0; i < 32; ++i) {
        if ((run << i) == m) {
            slice->mask = static_cast<std::uint32_t>(run);
            slice->shift = static_cast<std::uint8_t>(i);
            slice->width = static_cast<std::uint8_t>(width);
            return;
        }
    }
}

bool isWholeRegisterSlice(const SliceRecord& slice) {
    return (slice.valueFormat == FORMAT_S8 && slice.mask == 0xFF) ||
           (slice.valueFormat == FORMAT_S16 && slice.mask == 0xFFFF) ||
           (slice.valueFormat == FORMAT_S24 && slice.mask == 0xFFFFFF) ||
           (slice.valueFormat == FORMAT_S32 && slice.mask == 0xFFFFFFFF);
}

RegisterRecord* FindBitslice(const char* name, TransferRecord* transfer) {
    if (!name) return nullptr;
    std::string_view full(name);
    std::string_view devicePart, registerPart, slicePart;
    const std::size_t first = full.find('.');
    const std::size_t second = first == std::string_view::npos ? first : full.find('.', first + 1);
    // Two dots split the name into device, block or function, and slice; further dots stay in the
    // slice part. A name with fewer dots is looked up as an alias.
    if (second != std::string_view::npos) {
        devicePart = full.substr(0, first);
        registerPart = full.substr(first + 1, second - first - 1);
        slicePart = full.substr(second + 1);
    } else {
        const SliceRecord* aliased = nullptr;
        for (const SliceRecord* s : model().sorted) {
            // The alias must match in case, unlike the three name parts below, and only slices
            // linked into the sorted list are considered. The first match in list order wins.
            if (s->alias && full == s->alias) {
                aliased = s;
                break;
            }
        }
        if (!aliased) return nullptr;
        devicePart = aliased->deviceName ? aliased->deviceName : "";
        registerPart = aliased->block ? aliased->block : "";
        slicePart = aliased->name ? aliased->name : "";
    }
    for (DeviceEntry& device : model().devices) {
        if (device.address == 0) break;
        if (!device.name || !ground::equalsNoCase(device.name, devicePart)) continue;
        for (auto& reg : device.registers) {
            const int slots = dataSlotCount(*reg);
            for (int k = 0; k < slots; ++k) {
                SliceRecord& slot = reg->slots[k];
                if (!slotIsNamed(slot) || !ground::equalsNoCase(slot.name, slicePart)) continue;
                const bool byBlock = slot.block && ground::equalsNoCase(slot.block, registerPart);
                const bool byFunction = slot.function && ground::equalsNoCase(slot.function, registerPart);
                if (!byBlock && !byFunction) continue;
                transfer->device = device.address;
                transfer->reg = reg.get();
                transfer->slice = &slot;
                // Both fields come from the same storage in the slot, so the register's code
                // decides which of them has meaning.
                transfer->newValue = slot.value;
                transfer->newReal = slot.real;
                return reg.get();
            }
        }
        return nullptr;
    }
    return nullptr;
}

// With a slice, the value to send is composed here from the shadow; without one, the caller must
// have filled composed. Parameters skip the bus and only update the model.
std::int16_t WriteRegister(TransferRecord* t, I2CTransferFn write) {
    RegisterRecord& reg = *t->reg;
    const std::uint8_t device = deviceAddressOf(reg);
    Addressing a;
    fillSubAddress(reg, a);
    const int dataCount = codeDataBytes(reg.code);
    if (t->slice) {
        // Replaces just the slice's bits, the others coming from the shadow. Shadow 0xA5, shift 4,
        // mask 0xF and new value 3 clear 0xF0 and give 0x35. A stale shadow would write stale
        // neighbours back to the device.
        const std::uint32_t field = t->slice->mask << t->slice->shift;
        t->composed =
            (reg.shadow & ~field) | ((static_cast<std::uint32_t>(t->newValue) & t->slice->mask) << t->slice->shift);
    }
    if (!isParameterCode(reg.code)) {
        std::uint8_t data[4];
        for (int i = 0; i < dataCount; ++i)
            data[i] = static_cast<std::uint8_t>(t->composed >> (8 * (dataCount - 1 - i)));
        // The first failure ends the protocol: the later steps would act on the wrong bank or store
        // a value that never arrived.
        std::int16_t code = selectSteps(device, reg, a, write);
        if (code != 0) return code;
        if (reg.flags & REG_SARW) a.bytes[0] &= 0xFE;
        code = write(device, static_cast<std::int16_t>(a.count), a.bytes, static_cast<std::int16_t>(dataCount), data);
        if (code != 0) return code;
        // The condition uses the address bytes from before the selects, since a.bytes may by now
        // have lost the bank byte.
        if ((reg.flags & REG_STORECMD) && !(inSpecialBank(device, a) && a.b1 % 2 == 1)) {
            std::uint8_t sub[1] = {0xFE};
            std::uint8_t ff[2] = {0xFF, 0xFF};
            code = write(device, 1, sub, 2, ff);
            if (code != 0) return code;
        }
        if (reg.flags & REG_VTAKEOVER) {
            std::uint8_t sub[1] = {0xFF};
            std::uint8_t ff[2] = {0xFF, 0xFF};
            code = write(device, 1, sub, 2, ff);
            if (code != 0) return code;
        }
    }
    // Bits above the register's width are cut off so that the shadow holds only what was sent.
    reg.shadow = t->composed & dataMask(isParameterCode(reg.code) ? 4 : dataCount);
    reg.flags |= REG_CHANGED;
    if (t->slice) {
        // The transfer's slice may be an item's own copy, so the slot for that lowest bit is
        // looked up and both are brought up to date.
        SliceRecord& slot = reg.slots[t->slice->shift];
        if (reg.code == CODE_FLOAT_PARAMETER) {
            slot.real = t->newReal;
            t->slice->real = t->newReal;
        } else if (reg.code == CODE_STRING_PARAMETER) {
            // The new text is already in the transfer's slice. When that is the slot itself there
            // is nothing to copy, and memcpy must not be given overlapping ranges.
            if (&slot != t->slice) copySliceText(slot.text, t->slice->text);
        } else {
            slot.value = t->newValue;
            t->slice->value = t->newValue;
        }
        t->slice->flags |= SLICE_CHANGED;
        slot.flags |= SLICE_CHANGED;
    } else {
        for (SliceRecord& slot : reg.slots) {
            if (!slotIsNamed(slot)) continue;
            std::memset(slot.text, 0, sizeof slot.text);
            // real spans the whole union, so this also clears the bytes that the narrower value
            // assignment below leaves untouched.
            slot.real = 0;
            slot.value = sliceBits(reg.shadow, slot);
            slot.flags |= SLICE_CHANGED;
        }
    }
    return 0;
}

// Bit 0 is set for reading only after the selects, because a bank select may have removed the
// first byte and the mark belongs on the first byte actually sent. On failure the caller's address
// is left as it was.
std::int16_t prepareRead(RegisterRecord& reg, I2CTransferFn write, ReadAddress* address) {
    Addressing a;
    fillSubAddress(reg, a);
    const std::int16_t code = selectSteps(deviceAddressOf(reg), reg, a, write);
    if (code != 0) return code;
    if ((reg.flags & REG_SARW) && a.count > 0) a.bytes[0] |= 0x01;
    std::memcpy(address->bytes, a.bytes, sizeof a.bytes);
    address->count = a.count;
    return 0;
}

std::int16_t RefreshRegister(bool offline, TransferRecord* t, I2CTransferFn read, I2CTransferFn write) {
    RegisterRecord& reg = *t->reg;
    ReadAddress address;
    // A failed select would make the read see another bank.
    const std::int16_t selected = prepareRead(reg, write, &address);
    if (selected != 0 || isParameterCode(reg.code)) return selected;
    const int dataCount = codeDataBytes(reg.code);
    std::uint8_t data[4] = {};
    const std::int16_t code = read(deviceAddressOf(reg), static_cast<std::int16_t>(address.count), address.bytes,
                                   static_cast<std::int16_t>(dataCount), data);
    if (code != 0) return code;
    // The transfers have gone out by this point, so offline drops only the received data; a bus
    // error is still reported.
    if (!offline) {
        std::uint32_t value = 0;
        // The first byte received is the most significant: 0x12, 0x34 gives 0x1234.
        for (int i = 0; i < dataCount; ++i) value = value << 8 | data[i];
        reg.shadow = value;
        updateNamedSlots(reg);
    }
    return 0;
}

// Stops at the first failure, leaving earlier registers already reset in both device and model.
std::int16_t ResetBitslices(ItemRecord* item, I2CTransferFn write) {
    for (DeviceEntry& device : model().devices) {
        if (device.address == 0) break;
        for (auto& reg : device.registers) {
            // A register no item or file has typed yet has no width to write.
            if (reg->code == CODE_EMPTY) continue;
            TransferRecord t;
            t.device = device.address;
            t.reg = reg.get();
            const int slots = dataSlotCount(*reg);
            for (int k = 0; k < slots; ++k) {
                // Collects the register's contents from its named slots, with uncovered bits
                // staying 0: reset values 2 at shift 0 and 1 at shift 4 give 0x12.
                if (slotIsNamed(reg->slots[k])) t.composed |= reg->slots[k].resetValue << reg->slots[k].shift;
            }
            const std::int16_t code = WriteRegister(&t, write);
            if (code != 0) {
                setMessage(item, "I2CWrite error:  DA: 0x%x  SA: 0x%x", device.address, reg->subAddress);
                return code;
            }
        }
    }
    return 0;
}

std::int16_t RefreshAll(ItemRecord* item, I2CTransferFn read, I2CTransferFn write) {
    const bool offline = item->accessFlags & kolv::ACC_OFFLINE;
    for (DeviceEntry& device : model().devices) {
        if (device.address == 0) break;
        for (auto& reg : device.registers) {
            if (reg->code == CODE_EMPTY) continue;
            TransferRecord t;
            t.device = device.address;
            t.reg = reg.get();
            // The transfer's own code is replaced by ERR_DAL, whereas ResetBitslices passes it on.
            if (RefreshRegister(offline, &t, read, write) != 0) {
                setMessage(item, "I2CRead error :  DA: 0x%x  SA: 0x%x", device.address, reg->subAddress);
                return kolv::ERR_DAL;
            }
        }
    }
    return 0;
}

void ClearChanges() {
    for (DeviceEntry& device : model().devices) {
        // Free entries own no registers, so this walk needs no stop at the first one.
        for (auto& reg : device.registers) {
            reg->flags &= ~REG_CHANGED;
            for (SliceRecord& slot : reg->slots) slot.flags &= ~SLICE_CHANGED;
        }
    }
}

// Measures the elapsed time after every sleep and sleeps again for the rest, so an early wake-up
// does not shorten the wait. The clock must advance during sleepMs or the loop would not end; 0
// returns without sleeping.
void Pause(std::uint32_t ms) {
    const std::uint64_t start = win::nowMs();
    for (std::uint64_t elapsed = 0; elapsed < ms; elapsed = win::nowMs() - start) {
        win::sleepMs(static_cast<std::uint32_t>(ms - elapsed));
    }
}

// Orders without regard to case and treats a null name as empty. The names must be set before
// linking and keep their order afterwards, since the binary search relies on a sorted list.
void linkSorted(SliceRecord* slot) {
    auto less = [](const SliceRecord* a, const SliceRecord* b) {
        auto text = [](const char* s) { return std::string_view(s ? s : ""); };
        if (int c = ground::compareNoCase(text(a->deviceName), text(b->deviceName))) return c < 0;
        if (int c = ground::compareNoCase(text(a->block), text(b->block))) return c < 0;
        return ground::compareNoCase(text(a->name), text(b->name)) < 0;
    };
    auto& sorted = model().sorted;
    sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), slot, less), slot);
}

}  // namespace bitreg
