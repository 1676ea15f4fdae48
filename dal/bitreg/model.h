// bitreg.dal's register model: the device table with its register records and their bit-slice
// slots, the sorted list of slices from info files, register and slice lookup, the two transfers
// that move a register between model and device, and the whole-model actions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kolv/data_library.h"

namespace bitreg {

using kolv::I2CTransferFn;
using kolv::ItemRecord;

inline constexpr int kDeviceCount = 32;
inline constexpr std::size_t kRegistersPerDevice = 16384;
inline constexpr int kSlotCount = 32;
inline constexpr int kSliceTextSize = 32;

// Register flags.
inline constexpr std::uint16_t REG_CHANGED = 0x0002;    // written since the last clearing
inline constexpr std::uint16_t REG_BANK = 0x0004;       // first sub-address byte goes out as a bank select
inline constexpr std::uint16_t REG_STORECMD = 0x0008;   // a store command follows each write
inline constexpr std::uint16_t REG_VTAKEOVER = 0x0010;  // a take-over command follows each write
inline constexpr std::uint16_t REG_SARW = 0x0020;       // bit 0 of the first sub-address byte: 1 read, 0 write
inline constexpr std::uint16_t REG_SFR = 0x0100;        // second sub-address byte goes out as an SFR select
inline constexpr std::uint16_t REG_XRAM = 0x0200;       // a 0x01 byte follows the sub-address

// Slice flags.
inline constexpr std::uint8_t SLICE_DEFINED = 0x01;
inline constexpr std::uint8_t SLICE_CHANGED = 0x02;
inline constexpr std::uint8_t SLICE_FROM_INFO = 0x04;
inline constexpr std::uint8_t SLICE_READ_ONLY = 0x40;
inline constexpr std::uint8_t SLICE_WRITE_ONLY = 0x80;

// Value formats the library hands out.
inline constexpr std::uint32_t FORMAT_S8 = 0x01070881;
inline constexpr std::uint32_t FORMAT_S16 = 0x010F1082;
inline constexpr std::uint32_t FORMAT_S24 = 0x01171884;
inline constexpr std::uint32_t FORMAT_S32 = 0x011F2084;
inline constexpr std::uint32_t FORMAT_DOUBLE = 0x02000000;
inline constexpr std::uint32_t FORMAT_STRING = 0x03000000;
inline constexpr std::uint32_t FORMAT_BUTTON = 0x05800000;

// Register codes: 1 to 16 are s + 4 (d - 1) for s sub-address and d data bytes; 17 to 19 are
// parameters held only in the model.
inline constexpr std::uint8_t CODE_EMPTY = 0;
inline constexpr std::uint8_t CODE_INT_PARAMETER = 17;
inline constexpr std::uint8_t CODE_FLOAT_PARAMETER = 18;
inline constexpr std::uint8_t CODE_STRING_PARAMETER = 19;
inline constexpr int kCodeCount = 20;

constexpr std::uint8_t registerCode(int subBytes, int dataBytes) {
    return static_cast<std::uint8_t>(subBytes + 4 * (dataBytes - 1));
}
constexpr bool isParameterCode(std::uint8_t code) {
    return code >= CODE_INT_PARAMETER && code <= CODE_STRING_PARAMETER;
}
// Sub-address and data bytes of a code (0 for code 0, 4 and 4 for the parameters).
constexpr int codeSubBytes(std::uint8_t code) {
    if (code == 0 || code >= kCodeCount) return 0;
    return isParameterCode(code) ? 4 : (code - 1) % 4 + 1;
}
constexpr int codeDataBytes(std::uint8_t code) {
    if (code == 0 || code >= kCodeCount) return 0;
    return isParameterCode(code) ? 4 : (code - 1) / 4 + 1;
}

// The init-file word of each code.
extern const char* const kCodeNames[kCodeCount];

// A bit slice: a register's slot, and the item's copy of it in the item's value buffer (types 0 to
// 11, ItemValue), where the value as the host sees it lies in front of it.
struct SliceRecord {
    char text[kSliceTextSize];  // string parameter value
    std::uint32_t mask;         // right-aligned run of `width` one bits
    std::uint8_t shift;         // lowest bit of the slice
    std::uint8_t width;         // number of bits
    const char* name;           // the names live in the model's name pool
    const char* block;
    const char* function;
    const char* deviceName;
    const char* alias;
    std::uint8_t flags;  // SLICE_*
    union {
        std::int32_t value;  // integer value
        double real;         // float parameter value
    };
    std::uint32_t resetValue;
    std::uint32_t valueFormat;  // VF_* word
};

struct RegisterRecord {
    std::uint32_t shadow = 0;  // last known contents
    std::uint16_t flags = 0;   // REG_*
    std::uint8_t code = CODE_EMPTY;
    std::uint8_t deviceIndex = 0;
    std::uint32_t subAddress = 0;
    bool noSubAddress = false;  // bound by an address word that names the device alone
    std::uint32_t memoryAddress = 0;
    std::uint8_t memoryAddressWidth = 0;
    const char* name = nullptr;  // the word of an item that covers the whole register
    SliceRecord slots[kSlotCount] = {};
};

struct DeviceEntry {
    std::uint8_t address = 0;  // 7-bit address; 0 marks a free entry
    const char* name = nullptr;
    std::vector<std::unique_ptr<RegisterRecord>> registers;  // in order of creation
};

// One transfer under way.
struct TransferRecord {
    std::uint8_t device = 0;
    RegisterRecord* reg = nullptr;
    SliceRecord* slice = nullptr;  // none for a whole-register transfer
    std::int32_t newValue = 0;
    double newReal = 0;
    std::uint32_t composed = 0;
};

// The process-wide model.
struct Model {
    DeviceEntry devices[kDeviceCount];
    std::vector<SliceRecord*> sorted;  // info-file slices by device name, block, name
};
Model& model();

// A stable copy of the text, kept until the pool is emptied (only while no item holds a buffer).
const char* pooled(std::string_view text);
// Empties the device table and the sorted list; the name pool too when no item buffer is live.
void resetModel();
// Item buffers handed out and not yet released (the pool may not be emptied while any lives).
void noteBufferAllocated();
void noteBufferReleased();

// Writes a message into the item's text (63 characters at most, terminated).
void setMessage(ItemRecord* item, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Copies at most 31 characters and terminates.
void copySliceText(char* to, const char* from);

// Finds or creates the record; null with a message in the item when a limit is reached or the
// device address is not a 7-bit address other than 0.
RegisterRecord* FindRegister(std::uint32_t device, std::uint32_t subAddress, ItemRecord* item);
// Sets mask, shift and width of the slice from a mask of a type `bits` wide (0: the full width);
// all three 0 for a mask that is not one run of bits or is wider than the type.
void AnalyseMask(int bits, std::uint32_t mask, SliceRecord* slice);
// Fills the transfer with the device, register, slot and the slot's value; null when unknown.
RegisterRecord* FindBitslice(const char* name, TransferRecord* transfer);
// Whether the slice's format and mask cover a whole register.
bool isWholeRegisterSlice(const SliceRecord& slice);
std::uint8_t deviceAddressOf(const RegisterRecord& reg);

// Writes the composed register value (with the bank, SFR, XRAM, SARW, store and take-over steps).
// On success updates shadow, slots and change marks; on failure changes nothing and returns the
// first failed transfer's code.
std::int16_t WriteRegister(TransferRecord* transfer, I2CTransferFn write);
// Reads the register into the shadow and its named slots (offline: the shadow is kept). The
// selects go through write; a failed one ends it.
std::int16_t RefreshRegister(bool offline, TransferRecord* transfer, I2CTransferFn read, I2CTransferFn write);
// Sends the selects of a read of the register and gives the sub-address bytes the read sends;
// the failed select's code, else 0.
struct ReadAddress {
    std::uint8_t bytes[6] = {};
    int count = 0;
};
std::int16_t prepareRead(RegisterRecord& reg, I2CTransferFn write, ReadAddress* address);

std::int16_t ResetBitslices(ItemRecord* item, I2CTransferFn write);
std::int16_t RefreshAll(ItemRecord* item, I2CTransferFn read, I2CTransferFn write);
void ClearChanges();
// Waits the milliseconds on the process clock.
void Pause(std::uint32_t ms);

// The slot in which a slice with the lowest bit shift lives, and the named slots of a register's
// data width.
bool slotIsNamed(const SliceRecord& slot);
int dataSlotCount(const RegisterRecord& reg);
// Links a slot into the sorted list (after the slices it compares equal to).
void linkSorted(SliceRecord* slot);

}  // namespace bitreg
