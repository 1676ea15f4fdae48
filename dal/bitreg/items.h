// bitreg.dal's item handlers: the address word of register items, binding of register and
// bit-slice items, their reads and writes, and the bit-slice lists behind checked handles.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dal/bitreg/model.h"
#include "kolv/handle.h"

namespace bitreg {

// Type indexes of the type table.
enum TypeIndex : std::int16_t {
    TYPE_REG8 = 0,
    TYPE_REG16 = 1,
    TYPE_REG24 = 2,
    TYPE_REG32 = 3,
    TYPE_SHADOW8 = 4,
    TYPE_SHADOW16 = 5,
    TYPE_SHADOW24 = 6,
    TYPE_SHADOW32 = 7,
    TYPE_INT_PARAMETER = 8,
    TYPE_FLOAT_PARAMETER = 9,
    TYPE_STRING_PARAMETER = 10,
    TYPE_BITSLICE = 11,
    TYPE_GET_BITSLICE = 12,
    TYPE_SET_BITSLICE = 13,
    TYPE_API_SET_BITSLICE = 14,
    TYPE_INIT_FILE_HIDDEN = 15,
    TYPE_INIT_FILE = 16,
    TYPE_INIT_BUTTON_HIDDEN = 17,
    TYPE_INIT_BUTTON = 18,
    TYPE_INFO_FILE = 19,
    TYPE_COUNT = 20,
};

// The room the host may fill in an item's value: a string value takes up to 255 characters and
// its terminator.
inline constexpr std::size_t kValueViewSize = 256;

// The value buffer of an item of types 0 to 11: first the value as the host reads and writes it (an
// integer, a double or a text), then the item's copy of its slice, out of reach of a long text.
struct ItemValue {
    char view[kValueViewSize];
    SliceRecord slice;
};
inline ItemValue* itemValue(const ItemRecord* item) { return static_cast<ItemValue*>(item->value); }

// Register width in bits of the register and parameter types (0 for the others).
int typeBits(std::int16_t type);

// An item's address word decoded.
struct Address {
    std::uint32_t device = 0;
    std::uint32_t subAddress = 0;
    int subBytes = 0;
};
Address decodeAddress(const ItemRecord* item);

// The first word of the item's text (its name as the host copied it).
std::string itemWord(const ItemRecord* item);

// Binding of types 0 to 10 and 11; 0 or a code with the message in the item.
std::int16_t useRegisterItem(std::int16_t type, ItemRecord* item);
std::int16_t useBitsliceItem(ItemRecord* item);

std::int16_t readRegisterItem(std::int16_t type, ItemRecord* item, I2CTransferFn read, I2CTransferFn write);
std::int16_t writeRegisterItem(std::int16_t type, ItemRecord* item, I2CTransferFn write);
std::int16_t readBitsliceItem(ItemRecord* item, I2CTransferFn read, I2CTransferFn write);
std::int16_t writeBitsliceItem(ItemRecord* item, I2CTransferFn read, I2CTransferFn write);

// A list of {name, value} pairs; the first is a header.
struct BitslicePair {
    const char* name;
    std::int32_t value;
};
struct BitsliceList {
    const BitslicePair* pairs;
    std::uint32_t size;  // pairs, the header included
};

std::int16_t GetBitslice(ItemRecord* item, I2CTransferFn read, I2CTransferFn write);
std::int16_t SetBitslice(ItemRecord* item, I2CTransferFn read, I2CTransferFn write);
// Points the item at the library's fixed list of seven names.
std::int16_t writeFixedList(ItemRecord* item);
// The handle of the fixed list (issued on first use).
kolv::Handle fixedListHandle();

// Checks v against the slice mask: 1 or more up to mask, negative down to -(mask >> 1) - 1.
bool valueInRange(std::int32_t value, std::uint32_t mask);

}  // namespace bitreg
