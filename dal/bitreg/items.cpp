// Item handlers of bitreg.dal: binding, reading and writing register, parameter and bit-slice
// items, and the bit-slice lists, which items reach through checked handles.
#include "dal/bitreg/items.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kolv/error_codes.h"
#include "kolv/handle_table.h"

namespace bitreg {

namespace {

// Binds items to registers and bit slices held in a shared model, then moves values between an
// item's view, the model and the I2C bus through the transfer functions the caller passes in. The
// use functions come first: they allocate the ItemValue that reading and writing later take for
// granted. Register items are found by their address word and keep a slice of their own beside the
// register's slot; bit-slice items are looked up by name at each use, read and write. The list
// functions run the same refresh and write steps over a table reached through a handle.
constexpr std::size_t kNameLimit = 255;

using ListTable = kolv::HandleTable<const BitsliceList, kolv::HandleKind::BitsliceList>;

// A function-local static is built on first call, so the table exists whenever a handle is issued
// or looked up.
ListTable& lists() {
    static ListTable table;
    return table;
}

// walkList starts at index 1, so entry 0 just holds the place and the seven pairs after it are the
// ones handled.
constexpr BitslicePair kFixedPairs[] = {
    {"", 0},
    {"FE1.Analog_Input.VINSEL1", 1},
    {"FE1.Analog_Input.VINSEL2", 2},
    {"FE1.Analog_Input.VINSEL3", 3},
    {"DP_HIPRED", 4},
    {"DP_HICROPR", 5},
    {"DP_HICROPL", 6},
    {"DP_HiCropL", 7},
};
constexpr BitsliceList kFixedList = {kFixedPairs, sizeof kFixedPairs / sizeof kFixedPairs[0]};

// Finds the word anywhere in the text, and neighbours may share an underscore: "_BANK_SARW_"
// contains both "_BANK_" and "_SARW_". An item without the text has no words.
bool hasWord(const ItemRecord* item, const char* word) {
    return item->extra2FieldText && std::strstr(item->extra2FieldText, word);
}

// The item's name as a slice name (at most 255 characters).
std::string sliceName(const ItemRecord* item) {
    if (!item->name) return {};
    // strnlen stops at the limit, so a name with no terminator in its first 255 characters is cut
    // there.
    return std::string(item->name, strnlen(item->name, kNameLimit));
}

// The value format of a register slice w bits wide, signed when s is 1; 0 for width 0.
std::uint32_t boundFormat(int w, int s) {
    if (w == 0) return 0;
    const std::uint32_t bytes = static_cast<std::uint32_t>((w + 7) / 8);
    // From the top: the constant, the value bits without sign, the width, the sign bit, the byte
    // count. A signed slice of 8 bits gives 0x01070881. The constant keeps the result nonzero for
    // a real width, which leaves 0 free to mean "no format".
    return static_cast<std::uint32_t>(w - s) << 16 | 0x01000000u | static_cast<std::uint32_t>(w) << 8 |
           static_cast<std::uint32_t>(s) << 7 | bytes;
}

// memcpy lets the integer sit in a char buffer without breaking alignment or aliasing rules; the
// bytes are in host order.
void storeInt(char* view, std::int32_t value) { std::memcpy(view, &value, sizeof value); }
std::int32_t loadInt(const char* view) {
    std::int32_t value;
    std::memcpy(&value, view, sizeof value);
    return value;
}

// The register an address word names; null with a message (2010 for the caller).
RegisterRecord* registerOf(ItemRecord* item, Address* address) {
    *address = decodeAddress(item);
    // The address is filled in even when the lookup fails; useRegisterItem relies on that to
    // choose its message.
    return FindRegister(address->device, address->subAddress, item);
}

// Mask is right-aligned, so half of it is the largest positive value. With mask 0xFF, 0xF0 becomes
// 240 - 255 - 1 = -16. The 64-bit step keeps a full 32-bit mask from wrapping.
std::int32_t signedValue(std::uint32_t value, std::uint32_t mask, bool isSigned) {
    if (isSigned && value > (mask >> 1)) return static_cast<std::int32_t>(static_cast<std::int64_t>(value) - mask - 1);
    return static_cast<std::int32_t>(value);
}

}  // namespace

// For register and shadow types the remainder by 4 selects one to four bytes, so the result
// depends on how the type codes are numbered. Parameters count as 32 bits, and any other type
// yields 0.
int typeBits(std::int16_t type) {
    if (type >= TYPE_REG8 && type <= TYPE_SHADOW32) return 8 * (type % 4 + 1);
    if (type >= TYPE_INT_PARAMETER && type <= TYPE_STRING_PARAMETER) return 32;
    return 0;
}

Address decodeAddress(const ItemRecord* item) {
    Address a;
    const std::uint32_t word = item->fromField;
    // With either word the whole address word is the sub-address, so the device has to come from
    // the other field. This test precedes the size tests because such a word can have any
    // magnitude.
    if (hasWord(item, "_SUB32_") || hasWord(item, "_XRAM_")) {
        a.device = item->extra1Field & 0xFF;
        a.subAddress = word;
        a.subBytes = 4;
    } else if (word >= 0x01000000) {
        // The highest nonzero byte is the device and the bytes below it are the sub-address:
        // 0x12345678 gives device 0x12 with 0x345678 in 3 bytes, and 0x1234 gives device 0x12 with
        // 0x34 in 1 byte.
        a = {word >> 24, word & 0xFFFFFF, 3};
    } else if (word >= 0x00010000) {
        a = {word >> 16 & 0xFF, word & 0xFFFF, 2};
    } else if (word >= 0x00000100) {
        a = {word >> 8 & 0xFF, word & 0xFF, 1};
    } else {
        a = {word, 0, 0};
    }
    return a;
}

std::string itemWord(const ItemRecord* item) {
    // The length is bounded by the array, so text that fills it without a terminator is still read
    // within bounds.
    const std::size_t length = strnlen(item->text, sizeof item->text);
    std::size_t begin = 0;
    while (begin < length && (item->text[begin] == ' ' || item->text[begin] == '\t')) ++begin;
    std::size_t end = begin;
    while (end < length && item->text[end] != ' ' && item->text[end] != '\t' && item->text[end] != '\n') ++end;
    // Text of blanks alone gives an empty word, as does a newline straight after the leading
    // blanks.
    return std::string(item->text + begin, end - begin);
}

// Accepts both the signed and the unsigned range of the width. With mask 0xFF, -128 tests 127
// against 127 and passes, -129 tests 128 and fails, and 255 passes. Adding 1 in 64 bits before
// negating keeps the lowest 32-bit value from overflowing.
bool valueInRange(std::int32_t value, std::uint32_t mask) {
    if (value >= 1) return static_cast<std::uint32_t>(value) <= mask;
    if (value < 0) return -(static_cast<std::int64_t>(value) + 1) <= static_cast<std::int64_t>(mask >> 1);
    return true;
}

std::int16_t useRegisterItem(std::int16_t type, ItemRecord* item) {
    // Take the word before anything can fail: messages are written into the item's text and would
    // replace it.
    const std::string word = itemWord(item);
    auto* value = static_cast<ItemValue*>(std::calloc(1, sizeof(ItemValue)));
    if (!value) {
        setMessage(item, "use: memory allocation failed");
        return kolv::ERR_DAL;
    }
    // The item holds the block from here on, including on the error returns below.
    item->value = value;
    SliceRecord* buffer = &value->slice;
    char* view = value->view;
    noteBufferAllocated();

    Address address;
    RegisterRecord* reg = registerOf(item, &address);
    if (!reg) {
        // An address outside the 7-bit range keeps its own message.
        if (address.device != 0 && address.device <= 0x7F)
            setMessage(item, "bitreg: register %s not found", word.c_str());
        return kolv::ERR_DAL;
    }
    const int bits = typeBits(type);
    // Sets the width, shift and right-aligned mask in buffer that the format, the slot choice and
    // the value extraction below depend on.
    AnalyseMask(bits, item->toField, buffer);
    std::uint32_t format;
    if (type == TYPE_INT_PARAMETER) {
        format = FORMAT_S32;
    } else if (type == TYPE_FLOAT_PARAMETER) {
        format = FORMAT_DOUBLE;
    } else if (type == TYPE_STRING_PARAMETER) {
        format = FORMAT_STRING;
    } else {
        format = boundFormat(buffer->width, item->sideField != 0 ? 1 : 0);
    }
    item->valueFormat = format;
    // A register mask that selects no bits has width 0, for which boundFormat returns 0, so it
    // ends here.
    if (format == 0) {
        setMessage(item, "bitreg: unknown data type %s", word.c_str());
        return kolv::ERR_DAL;
    }
    // An item covering the full width lends its word to the register as a name; a partial slice
    // names just its slot.
    if (buffer->width == bits) reg->name = pooled(word);

    // Without this text the register's flags stay as earlier items left them. With it, the bank,
    // store-command and takeover flags follow the text both ways, while the other flags are added
    // and not cleared here.
    if (item->extra2FieldText) {
        if (hasWord(item, "_SARW_")) reg->flags |= REG_SARW;
        if (hasWord(item, "_BANK_")) {
            // An address word such as 0x1234 has one sub-address byte and is refused; "_XRAM_" and
            // "_SUB32_" addresses have four and pass.
            if (address.subBytes < 2) {
                setMessage(item, "bitreg: subaddr size must be > 1 when BANK is used ");
                return kolv::ERR_DAL;
            }
            reg->flags |= REG_BANK;
        } else {
            reg->flags &= ~REG_BANK;
        }
        reg->flags = hasWord(item, "_STORECMD_") ? reg->flags | REG_STORECMD : reg->flags & ~REG_STORECMD;
        reg->flags = hasWord(item, "_VTAKEOVER_") ? reg->flags | REG_VTAKEOVER : reg->flags & ~REG_VTAKEOVER;
        if (hasWord(item, "_SFR_")) reg->flags |= REG_SARW | REG_SFR;
        if (hasWord(item, "_XRAM_")) reg->flags |= REG_SARW | REG_XRAM;
    }

    // Slots are indexed by the slice's lowest bit, so items whose slices start at the same bit
    // meet in one slot.
    SliceRecord& slot = reg->slots[buffer->shift];
    // A slot that is already defined is left unchanged; the item takes its current value from it.
    if (slot.flags & SLICE_DEFINED) {
        if (type == TYPE_FLOAT_PARAMETER) {
            std::memcpy(view, &slot.real, sizeof slot.real);
        } else if (type == TYPE_STRING_PARAMETER) {
            copySliceText(view, slot.text);
        } else {
            if (slot.mask == buffer->mask) *buffer = slot;
            storeInt(view, slot.value);
        }
        return 0;
    }
    if (type >= TYPE_INT_PARAMETER) {
        // The parameter codes have to follow the same order as the parameter types, since the code
        // is found by offset.
        reg->code = static_cast<std::uint8_t>(CODE_INT_PARAMETER + (type - TYPE_INT_PARAMETER));
        reg->noSubAddress = false;
        buffer->value = 0;
    } else {
        // A word that names the device alone still gets a code; the transfers send no sub-address.
        reg->code = registerCode(std::max(address.subBytes, 1), bits / 8);
        reg->noSubAddress = address.subBytes == 0;
        // The starting value comes from the shadow, without a bus transfer: shadow 0xA5 with shift
        // 4 and mask 0xF gives 0xA.
        buffer->value = static_cast<std::int32_t>((reg->shadow >> buffer->shift) & buffer->mask);
        storeInt(view, buffer->value);
    }
    buffer->flags = SLICE_DEFINED;
    // The item's access rights become slice flags, which readBitsliceItem and writeBitsliceItem
    // check when the same slice is reached by name.
    if (!(item->accessFlags & kolv::ACC_WRITEABLE)) buffer->flags |= SLICE_READ_ONLY;
    if (!(item->accessFlags & kolv::ACC_READABLE)) buffer->flags |= SLICE_WRITE_ONLY;
    buffer->valueFormat = item->valueFormat;
    buffer->resetValue = 0;
    buffer->name = pooled(word);
    buffer->block = buffer->function = buffer->deviceName = buffer->alias = pooled("unknown");
    // The slot is filled last, from a complete buffer. It is a copy, so item and slot can differ
    // afterwards until a read or write brings them together.
    slot = *buffer;
    return 0;
}

std::int16_t useBitsliceItem(ItemRecord* item) {
    auto* value = static_cast<ItemValue*>(std::calloc(1, sizeof(ItemValue)));
    if (!value) return kolv::ERR_OUT_OF_MEMORY;
    item->value = value;
    noteBufferAllocated();
    TransferRecord t;
    const std::string name = sliceName(item);
    // The slice must already be in the model; binding by name does not create one.
    if (!FindBitslice(name.c_str(), &t)) {
        setMessage(item, "use: bitslice unknown");
        return kolv::ERR_DAL;
    }
    storeInt(value->view, t.slice->value);
    return 0;
}

std::int16_t readRegisterItem(std::int16_t type, ItemRecord* item, I2CTransferFn read, I2CTransferFn write) {
    const int bytes = type >= TYPE_INT_PARAMETER ? 4 : typeBits(type) / 8;
    if (bytes > 4 && type != TYPE_FLOAT_PARAMETER && type != TYPE_STRING_PARAMETER) {
        setMessage(item, "bitreg: Too many read bytes requested");
        return kolv::ERR_BITREG;
    }
    Address address;
    RegisterRecord* reg = registerOf(item, &address);
    if (!reg) return kolv::ERR_DAL;
    SliceRecord* buffer = &itemValue(item)->slice;
    char* view = itemValue(item)->view;
    SliceRecord& slot = reg->slots[buffer->shift];
    const std::uint32_t flags = item->accessFlags;
    std::uint32_t value;
    // These cases are answered from the shadow and cause no bus traffic.
    if ((flags & (kolv::ACC_READ_FOR_WRITE | kolv::ACC_READ_ALL)) || type >= TYPE_SHADOW8) {
        value = reg->shadow;
    } else {
        ReadAddress sub;
        const std::uint8_t device = deviceAddressOf(*reg);
        // Needs the write function as well as the register, and fills in the sub-address that the
        // read sends; if it fails, the read is skipped.
        std::int16_t code = prepareRead(*reg, write, &sub);
        std::uint8_t data[4] = {};
        if (code == 0)
            code =
                read(device, static_cast<std::int16_t>(sub.count), sub.bytes, static_cast<std::int16_t>(bytes), data);
        if (code != 0) {
            setMessage(item, "I2CRead error:  DA: 0x%x  SA: 0x%x", device, reg->subAddress);
            return code;
        }
        // Offline, the read call has still been made, but its bytes are dropped and the shadow
        // stays as it was.
        if (flags & kolv::ACC_OFFLINE) {
            value = reg->shadow;
        } else {
            value = 0;
            // The first byte received is the most significant: 0x12 then 0x34 gives 0x1234.
            for (int i = 0; i < bytes; ++i) value = value << 8 | data[i];
            reg->shadow = value;
        }
    }
    if (type == TYPE_INT_PARAMETER) {
        storeInt(view, slot.value);
        return 0;
    }
    if (type == TYPE_FLOAT_PARAMETER) {
        std::memcpy(view, &slot.real, sizeof slot.real);
        return 0;
    }
    if (type == TYPE_STRING_PARAMETER) {
        copySliceText(view, slot.text);
        return 0;
    }
    std::int32_t shown = static_cast<std::int32_t>(value);
    // A read for write leaves the whole register value in shown and does not touch the slot.
    // Otherwise the slice is cut out first: 0xF5 with shift 4 and mask 0xF gives 15, or -1 when
    // signed.
    if (!(flags & kolv::ACC_READ_FOR_WRITE)) {
        shown = signedValue((value >> buffer->shift) & buffer->mask, buffer->mask, item->sideField != 0);
        slot.value = shown;
    }
    if (buffer->mask == slot.mask) *buffer = slot;
    std::uint8_t out[4];
    // The view gets the low byte first whatever the host order, and just as many bytes as the type
    // has; the rest of the view is untouched.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(shown) >> (8 * i));
    std::memcpy(view, out, static_cast<std::size_t>(bytes));
    return 0;
}

std::int16_t writeRegisterItem(std::int16_t type, ItemRecord* item, I2CTransferFn write) {
    Address address;
    RegisterRecord* reg = registerOf(item, &address);
    if (!reg) return kolv::ERR_DAL;
    SliceRecord* buffer = &itemValue(item)->slice;
    char* view = itemValue(item)->view;
    // The model keeps a string parameter's first 31 characters; the item shows what was kept.
    if (type == TYPE_STRING_PARAMETER) {
        copySliceText(buffer->text, view);
        copySliceText(view, buffer->text);
    }
    TransferRecord t;
    t.device = deviceAddressOf(*reg);
    t.reg = reg;
    // The transfer works on the item's own slice. The slot is updated from it below, after the
    // write has succeeded.
    t.slice = buffer;
    // Excess bits are cut off, not refused as in writeBitsliceItem: 0x1FF with mask 0xFF is
    // written as 0xFF.
    t.newValue =
        signedValue(static_cast<std::uint32_t>(loadInt(view)) & buffer->mask, buffer->mask, item->sideField != 0);
    // The same view bytes are also taken as a double, so the transfer carries both readings
    // whatever the type.
    std::memcpy(&t.newReal, view, sizeof t.newReal);
    const std::int16_t code = WriteRegister(&t, write);
    if (code != 0) {
        setMessage(item, "I2CWrite error:  DA: 0x%x  SA: 0x%x", t.device, reg->subAddress);
        return code;
    }
    SliceRecord& slot = reg->slots[buffer->shift];
    // A slice that came from an info file keeps its own record instead of being replaced by the
    // item's.
    if (!(slot.flags & SLICE_FROM_INFO)) slot = *buffer;
    return 0;
}

std::int16_t readBitsliceItem(ItemRecord* item, I2CTransferFn read, I2CTransferFn write) {
    TransferRecord t;
    const std::string name = sliceName(item);
    if (!FindBitslice(name.c_str(), &t)) {
        setMessage(item, "rd: bitslice unknown");
        return kolv::ERR_DAL;
    }
    if (t.slice->flags & SLICE_WRITE_ONLY) {
        setMessage(item, "bitslice not readable");
        return kolv::ERR_DAL;
    }
    const std::int16_t code = RefreshRegister(item->accessFlags & kolv::ACC_OFFLINE, &t, read, write);
    if (code != 0) {
        setMessage(item, "I2CRead error:  DA: 0x%x  SA: 0x%x", t.device, t.reg->subAddress);
        return code;
    }
    char* view = itemValue(item)->view;
    // The slice's format decides which of its three value fields is shown, because the item's type
    // is not known here.
    if (t.slice->valueFormat == FORMAT_DOUBLE) {
        std::memcpy(view, &t.slice->real, sizeof t.slice->real);
    } else if (t.slice->valueFormat == FORMAT_STRING) {
        copySliceText(view, t.slice->text);
    } else {
        storeInt(view, t.slice->value);
    }
    return 0;
}

std::int16_t writeBitsliceItem(ItemRecord* item, I2CTransferFn read, I2CTransferFn write) {
    TransferRecord t;
    const std::string name = sliceName(item);
    if (!FindBitslice(name.c_str(), &t)) {
        setMessage(item, "wr: bitslice unknown %s", name.c_str());
        return kolv::ERR_DAL;
    }
    if (t.slice->flags & SLICE_READ_ONLY) {
        setMessage(item, "bitslice not writeable %s", name.c_str());
        return kolv::ERR_DAL;
    }
    const std::int32_t v = loadInt(itemValue(item)->view);
    // Checked before the refresh, so a refused value causes no bus traffic.
    if (!valueInRange(v, t.slice->mask)) {
        setMessage(item, "%s=%d out of range", name.c_str(), v);
        return kolv::ERR_DAL;
    }
    // Writing part of a register also sends the neighbouring bits, so they must be current first.
    // A slice that fills the register has no neighbours and skips the read.
    if (!isWholeRegisterSlice(*t.slice)) {
        const std::int16_t code = RefreshRegister(item->accessFlags & kolv::ACC_OFFLINE, &t, read, write);
        if (code != 0) {
            setMessage(item, "I2CRead error:  DA: 0x%x  SA: 0x%x", t.device, t.reg->subAddress);
            return code;
        }
    }
    t.newValue = v;
    // The view is taken as an integer here, so the slice's present real value is passed on
    // unchanged.
    t.newReal = t.slice->real;
    const std::int16_t code = WriteRegister(&t, write);
    if (code != 0) setMessage(item, "I2CWrite error:  DA: 0x%x  SA: 0x%x", t.device, t.reg->subAddress);
    return code;
}

// The static is initialised once, so repeated calls return the same handle and the list is added a
// single time.
kolv::Handle fixedListHandle() {
    static const kolv::Handle handle = lists().add(&kFixedList);
    return handle;
}

namespace {

// The pairs an item's list fields name: null with the result when there is nothing to walk.
const BitsliceList* itemList(ItemRecord* item, const char* who, std::uint32_t* count, std::int16_t* result) {
    *result = 0;
    // The result stays 0, so an empty table leaves a message but is not an error to the caller.
    if (item->extra1Field == 0 || item->extra2Field == 0) {
        setMessage(item, "%s: empty bitslice table", who);
        return nullptr;
    }
    // Issue the fixed list's handle first, so that a handle kept from an earlier run of the
    // library still finds it.
    fixedListHandle();
    const BitsliceList* list = lists().lookup(item->extra1Field);
    if (!list) {
        setMessage(item, "%s: unknown list", who);
        *result = kolv::ERR_INVALID_PARAMETER;
        return nullptr;
    }
    *count = std::min(item->extra2Field, list->size - 1);
    // The count is capped at the last index: the fixed list has 8 entries, so a request for 100
    // walks 1 to 7.
    return list;
}

std::int16_t walkList(ItemRecord* item, I2CTransferFn read, I2CTransferFn write, bool set) {
    const char* who = set ? "SetBitslice" : "GetBitslice";
    std::uint32_t count = 0;
    std::int16_t result = 0;
    const BitsliceList* list = itemList(item, who, &count, &result);
    if (!list) return result;
    const bool offline = item->accessFlags & kolv::ACC_OFFLINE;
    for (std::uint32_t i = 1; i <= count; ++i) {
        const BitslicePair& pair = list->pairs[i];
        TransferRecord t;
        if (!FindBitslice(pair.name, &t)) {
            setMessage(item, "%s: unknown %s", who, pair.name);
            result = kolv::ERR_INVALID_PARAMETER;
            // A pair that fails does not end the walk; the pairs after it are still handled, and
            // result takes the code of the pair handled last.
            continue;
        }
        // Getting refreshes the register for each pair it finds, while setting does so just for
        // slices that share their register with other bits.
        if (!set || !isWholeRegisterSlice(*t.slice)) {
            result = RefreshRegister(offline, &t, read, write);
            if (result != 0) {
                setMessage(item, "I2CRead error:  DA: 0x%x  SA: 0x%x", t.device, t.reg->subAddress);
                continue;
            }
        }
        if (!set) continue;
        t.newValue = pair.value;
        t.newReal = t.slice->real;
        result = WriteRegister(&t, write);
        if (result != 0) setMessage(item, "I2CWrite error:  DA: 0x%x  SA: 0x%x", t.device, t.reg->subAddress);
    }
    return result;
}

}  // namespace

// Brings the model up to date for the listed slices; their values are not copied into the item.
std::int16_t GetBitslice(ItemRecord* item, I2CTransferFn read, I2CTransferFn write) {
    return walkList(item, read, write, false);
}

std::int16_t SetBitslice(ItemRecord* item, I2CTransferFn read, I2CTransferFn write) {
    return walkList(item, read, write, true);
}

// Supplies the two fields that itemList expects, the handle and the count of 7, so the item can be
// passed on to GetBitslice or SetBitslice.
std::int16_t writeFixedList(ItemRecord* item) {
    item->extra1Field = fixedListHandle();
    item->extra2Field = static_cast<std::uint32_t>(kFixedList.size - 1);
    return 0;
}

}  // namespace bitreg
