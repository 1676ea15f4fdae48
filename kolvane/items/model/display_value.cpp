// Element access, ranges and sign extension of an item's value.
#include "kolvane/items/model/display_value.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace kolv {

// Reads and writes the elements of an item's value and works out the range it may take. Integers
// are handled as little-endian bytes, and their access goes through elementAt, which checks the
// index against the element count and the element size. An enumeration is a single 32-bit index at
// the start of the value, whatever index is asked for. Unusable elements read as 0 and are not
// written. The step range starts from the type's range and is narrowed by the display state.
std::uint32_t elementCount(const ItemRecord& record) {
    if ((record.valueFormat & VF_ARRAY) == 0 || record.toField == 0 || record.fromField == record.toField ||
        record.toField < record.fromField) {
        return 1;
    }
    // Both ends count: fields 2 to 5 make 4 elements.
    return record.toField - record.fromField + 1;
}

namespace DisplayValue {
namespace {

bool isKind(const WatchRecord* r, std::uint32_t kind) { return valueKind(r->item.valueFormat) == kind; }

// A display setting decides this: the same integer bytes are taken as an IEEE float once the
// item's number format is float.
bool floatView(const WatchRecord* r) {
    return isKind(r, VALUE_KIND_INTEGER) && r->display.numberFormat == kFormatFloat;
}

bool validIndex(const WatchRecord* r, std::int32_t index) {
    // The negative test must come first, since the cast would turn -1 into a huge index.
    return index >= 0 && static_cast<std::uint32_t>(index) < elementCount(r->item);
}

// The element's address, or null when the index or the element size is not usable.
unsigned char* elementAt(const WatchRecord* r, std::int32_t index, std::uint32_t size) {
    // A size of 0 is refused, as all elements would otherwise share one address.
    if (r->item.value == nullptr || size == 0 || !validIndex(r, index)) {
        return nullptr;
    }
    return static_cast<unsigned char*>(r->item.value) + static_cast<std::size_t>(index) * size;
}

// Up to 8 low bytes of an integer element, little-endian, in a zeroed word.
bool readRaw(const WatchRecord* r, std::int32_t index, std::uint64_t* out) {
    // The bytes 34 12 give 0x1234. Of an element longer than 8 bytes only the low 8 are read. On
    // failure the output is left untouched.
    const std::uint32_t bytes = valueBytes(r->item.valueFormat);
    const unsigned char* p = elementAt(r, index, bytes);
    if (p == nullptr) {
        return false;
    }
    std::uint64_t v = 0;
    for (std::uint32_t i = 0; i < bytes && i < 8; ++i) {
        // The byte is widened before the shift; as a plain int it could not be shifted by 32 bits
        // or more.
        v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    }
    *out = v;
    return true;
}

void writeRaw(WatchRecord* r, std::int32_t index, std::uint64_t value) {
    const std::uint32_t bytes = valueBytes(r->item.valueFormat);
    // Longer elements are refused whole, where readRaw would still read their low part.
    if (bytes > 8) {
        return;
    }
    unsigned char* p = elementAt(r, index, bytes);
    if (p == nullptr) {
        return;
    }
    for (std::uint32_t i = 0; i < bytes; ++i) {
        // Bits above the element's size are dropped: 0x12345 written to 2 bytes is stored as 45
        // 23.
        p[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// The float view's 32 bits: at most the element's own bytes.
bool readFloatBits(const WatchRecord* r, std::int32_t index, std::uint32_t* out) {
    const std::uint32_t bytes = valueBytes(r->item.valueFormat);
    const unsigned char* p = elementAt(r, index, bytes);
    if (p == nullptr) {
        return false;
    }
    std::uint32_t v = 0;
    // An element shorter than 4 bytes leaves the upper bits zero, and its neighbour's bytes are
    // not read.
    for (std::uint32_t i = 0; i < bytes && i < 4; ++i) {
        v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    }
    *out = v;
    return true;
}

std::uint32_t enumCount(const WatchRecord* r) { return r->item.valueFormat & VF_ENUM_COUNT_MASK; }

void storeEnum(WatchRecord* r, std::int64_t value) {
    if (r->item.value == nullptr) {
        return;
    }
    // Widened to signed before the subtraction, so a count of 0 gives -1 and the index stays 0
    // instead of wrapping. With 5 entries, 9 is stored as 4 and -3 as 0.
    const std::int64_t last = static_cast<std::int64_t>(enumCount(r)) - 1;
    std::uint32_t index = 0;
    if (value > 0 && last > 0) {
        index = static_cast<std::uint32_t>(value > last ? last : value);
    }
    std::memcpy(r->item.value, &index, sizeof index);
}

}  // namespace

std::uint64_t maskToWidth(std::uint64_t value, std::uint32_t width) {
    // Width 0 means no known width and passes the value through. At 64 there is nothing to mask,
    // and a shift by 64 would be undefined. Width 4 turns 0xAB into 0xB.
    if (width == 0 || width >= 64) {
        return value;
    }
    return value & ((std::uint64_t{1} << width) - 1);
}

std::int64_t signExtendFrom(std::int64_t value, std::uint32_t width) {
    if (width == 0 || width >= 64) {
        return value;
    }
    const unsigned shift = 64 - width;
    // Moves the value's top bit to bit 63 and shifts back with copies of it: for width 8, 0xF0
    // goes up by 56 bits and returns as -16. The left shift is done unsigned to avoid signed
    // overflow.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(value) << shift) >> shift;
}

std::int64_t signExtend(const WatchRecord* record, std::int64_t value) {
    if (record == nullptr) {
        return value;
    }
    // The format's signed flag is not consulted, so the caller decides whether the value is
    // signed.
    return signExtendFrom(value, valueWidth(record->item.valueFormat));
}

std::int64_t saturatingInt64(double value) {
    // Converting a NaN or an out-of-range double to an integer is undefined, so those cases are
    // settled before the cast.
    if (std::isnan(value)) {
        return 0;
    }
    const double t = std::trunc(value);
    // The limit is 2^63, which a double holds exactly while the largest int64 is not
    // representable; hence >= here. The lower limit -2^63 is itself a valid result, hence the
    // strict < below.
    if (t >= 9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (t < -9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(t);
}

std::int64_t getInt64(const WatchRecord* record, std::int32_t index) {
    if (record == nullptr || record->item.value == nullptr) {
        return 0;
    }
    const std::uint32_t format = record->item.valueFormat;
    if (floatView(record)) {
        std::uint32_t bits = 0;
        // Gives the float's bit pattern, not its number: 1.0 comes back as 1065353216. getDouble
        // gives the number.
        return readFloatBits(record, index, &bits) ? static_cast<std::int32_t>(bits) : 0;
    }
    if (isKind(record, VALUE_KIND_INTEGER)) {
        std::uint64_t raw = 0;
        if (!readRaw(record, index, &raw)) {
            return 0;
        }
        const std::uint32_t width = valueWidth(format);
        if (width <= 32) {
            // A 12-bit 0xFFF reads as -1 when signed and as 4095 when not.
            return (format & VF_SIGNED) != 0 ? signExtendFrom(static_cast<std::int64_t>(raw), width)
                                             : static_cast<std::int64_t>(maskToWidth(raw, width));
        }
        return static_cast<std::int64_t>(raw);
    }
    if (isKind(record, VALUE_KIND_ENUMERATION)) {
        std::uint32_t v = 0;
        std::memcpy(&v, record->item.value, sizeof v);
        return v;
    }
    return 0;
}

double getDouble(const WatchRecord* record, std::int32_t index) {
    if (record == nullptr || record->item.value == nullptr) {
        return 0;
    }
    const std::uint32_t format = record->item.valueFormat;
    if (isKind(record, VALUE_KIND_DOUBLE)) {
        // The size of a double is fixed at 8 here and not taken from the format.
        const unsigned char* p = elementAt(record, index, 8);
        double d = 0;
        if (p != nullptr) {
            std::memcpy(&d, p, sizeof d);
        }
        return d;
    }
    if (floatView(record)) {
        std::uint32_t bits = 0;
        float f = 0;
        if (readFloatBits(record, index, &bits)) {
            std::memcpy(&f, &bits, sizeof f);
        }
        return f;
    }
    if (isKind(record, VALUE_KIND_INTEGER)) {
        std::uint64_t raw = 0;
        if (!readRaw(record, index, &raw)) {
            return 0;
        }
        const std::uint32_t bytes = valueBytes(format) < 8 ? valueBytes(format) : 8;
        std::uint32_t width = valueWidth(format);
        // A missing width, or one beyond the bytes actually read, becomes the full size of those
        // bytes: a 2-byte element without a width counts as 16 bits.
        if (width == 0 || width > bytes * 8) {
            width = bytes * 8;
        }
        if ((format & VF_SIGNED) != 0) {
            return static_cast<double>(signExtendFrom(static_cast<std::int64_t>(raw), width));
        }
        return static_cast<double>(maskToWidth(raw, width));
    }
    if (isKind(record, VALUE_KIND_ENUMERATION)) {
        std::uint32_t v = 0;
        std::memcpy(&v, record->item.value, sizeof v);
        return v;
    }
    return 0;
}

void setInt64(WatchRecord* record, std::int32_t index, std::int64_t value) {
    if (record == nullptr) {
        return;
    }
    if (isKind(record, VALUE_KIND_INTEGER)) {
        // In the float view this stores the given bits as they are, the counterpart of what
        // getInt64 returns there.
        writeRaw(record, index, static_cast<std::uint64_t>(value));
    } else if (isKind(record, VALUE_KIND_ENUMERATION)) {
        storeEnum(record, value);
    }
}

void setDouble(WatchRecord* record, double value) {
    if (record == nullptr) {
        return;
    }
    // The fraction is cut towards zero, so -2.7 is stored as -2 in an integer.
    const std::int64_t integer = saturatingInt64(value);
    if (floatView(record)) {
        // Four bytes are copied below, so a shorter element would be overrun.
        if (valueBytes(record->item.valueFormat) < 4) {
            return;
        }
        unsigned char* p = elementAt(record, 0, valueBytes(record->item.valueFormat));
        if (p != nullptr) {
            const float f = static_cast<float>(value);
            std::memcpy(p, &f, sizeof f);
        }
    } else if (isKind(record, VALUE_KIND_INTEGER)) {
        // The value was limited to 64 bits only, and writeRaw keeps the low bytes: 70000 in a
        // 2-byte element becomes 4464. Callers have to apply the range first.
        writeRaw(record, 0, static_cast<std::uint64_t>(integer));
    } else if (isKind(record, VALUE_KIND_ENUMERATION)) {
        storeEnum(record, integer);
    }
}

double typeMaximum(const WatchRecord* record) {
    if (record == nullptr) {
        return 1.0;
    }
    const std::uint32_t format = record->item.valueFormat;
    if (floatView(record) || isKind(record, VALUE_KIND_DOUBLE)) {
        return kDoubleLimit;
    }
    if (isKind(record, VALUE_KIND_INTEGER)) {
        const std::uint32_t width = valueWidth(format) > 64 ? 64 : valueWidth(format);
        if (width == 0) {
            return 255;
        }
        const bool isSigned = (format & VF_SIGNED) != 0;
        // 8 bits give 255 unsigned and 127 signed. At 64 bits a double cannot hold the -1, so the
        // result is 2^64 or 2^63.
        return std::ldexp(1.0, static_cast<int>(isSigned ? width - 1 : width)) - 1;
    }
    if (isKind(record, VALUE_KIND_ENUMERATION)) {
        const std::uint32_t count = format & 0x007FFFFF;
        // The count is unsigned, so 0 is handled apart to keep the subtraction from wrapping.
        return count == 0 ? 0.0 : static_cast<double>(count - 1);
    }
    return 1.0;
}

double typeMinimum(const WatchRecord* record) {
    if (record == nullptr) {
        return 0;
    }
    const bool isSigned = (record->item.valueFormat & VF_SIGNED) != 0;
    if (isKind(record, VALUE_KIND_ENUMERATION)) {
        return 0;
    }
    if (isKind(record, VALUE_KIND_DOUBLE)) {
        return -kDoubleLimit;
    }
    if (isKind(record, VALUE_KIND_INTEGER)) {
        // Two's complement reaches one further down than up: a maximum of 127 gives -128.
        return isSigned ? -(typeMaximum(record) + 1) : 0;
    }
    return isSigned ? -typeMaximum(record) : 0;
}

void getStepRange(const WatchRecord* record, double* minimum, double* maximum) {
    if (record == nullptr) {
        return;
    }
    double lo = typeMinimum(record);
    double hi = typeMaximum(record);
    const void* state = record->display.displayState;
    if (state != nullptr) {
        // Every state record begins with its tag, so the tag is read through the short head before
        // the pointer is taken as a longer one.
        const auto* head = static_cast<const DisplayStateHead*>(state);
        if (head->tag == kStateRadio || head->tag == kStatePopupMenu) {
            const auto* choice = static_cast<const ChoiceStateHead*>(state);
            lo = lo < 0 ? 0 : lo;
            const double last = static_cast<double>(choice->entryCount) - 1;
            // A menu of 4 entries on a byte item steps from 0 to 3, not to 255. With no entries
            // the maximum is -1, below the minimum.
            hi = hi > last ? last : hi;
        } else if (head->tag == kStateScrollbar) {
            const auto* bar = static_cast<const ScrollStateHead*>(state);
            // Equal ends count as no range of its own, and the type's range stays. Otherwise the
            // bar can only narrow it: -10 to 500 on an unsigned byte still gives 0 to 255.
            if (bar->scrollMinimum != bar->scrollMaximum) {
                lo = lo < bar->scrollMinimum ? bar->scrollMinimum : lo;
                hi = hi > bar->scrollMaximum ? bar->scrollMaximum : hi;
            }
        }
    }
    // Either output may be null when the caller needs only one end.
    if (minimum != nullptr) {
        *minimum = lo;
    }
    if (maximum != nullptr) {
        *maximum = hi;
    }
}

}  // namespace DisplayValue
}  // namespace kolv
