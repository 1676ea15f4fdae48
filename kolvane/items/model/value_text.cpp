// Value texts and formats of watch items.
#include "kolvane/items/model/value_text.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kolvane/items/model/display_value.h"
#include "platform/ground/no_case.h"

namespace kolv {

// Converts between item values and their texts. textToValue first checks that the record's element
// can be stored into, then reads the text as an integer, a double and a single side by side and
// writes the one that the value kind and number format call for. valueToTexts goes the other way,
// from a bare 64-bit value and a format word rather than a record. readDoubleText and
// readIntegerText do the number reading for textToValue and parseFieldNumber. The global below is
// shared state that is only defined here: parseFieldNumber receives such a format as an argument.
std::uint32_t gLastInfoFormat = VF_NEW_ITEM;

namespace {

std::string format(const char* pattern, auto... args) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, pattern, args...);
    return buffer;
}

// 1 for "true", "yes", "on", 0 for "false", "no", "off", -1 for anything else.
int booleanWord(const char* text) {
    static constexpr const char* kTrue[] = {"true", "yes", "on"};
    static constexpr const char* kFalse[] = {"false", "no", "off"};
    for (const char* w : kTrue) {
        if (ground::equalsNoCase(text, w)) return 1;
    }
    for (const char* w : kFalse) {
        if (ground::equalsNoCase(text, w)) return 0;
    }
    return -1;
}

}  // namespace

bool readDoubleText(const char* text, double* out) {
    if (text == nullptr) return false;
    char* end = nullptr;
    const double d = std::strtod(text, &end);
    // strtod leaves end at the start when it reads nothing. Characters after the number are
    // ignored, so "1.5 V" gives 1.5.
    if (end == text) return false;
    *out = d;
    return true;
}

bool readIntegerText(const char* text, std::int64_t* out) {
    if (text == nullptr) return false;
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    char* end = nullptr;
    // strtoull sets errno only on failure, so an ERANGE left by an earlier call would otherwise
    // pass for an overflow of this text.
    errno = 0;
    std::int64_t v;
    // The sign picks the reader, which is why leading blanks are skipped first. A negative text
    // below the signed range saturates at its lowest value; 0xFFFFFFFFFFFFFFFF goes through the
    // unsigned reader and becomes -1.
    if (*p == '-') {
        v = std::strtoll(p, &end, 0);
    } else {
        // Values above the signed range (a 64-bit mask) keep their bits.
        v = static_cast<std::int64_t>(std::strtoull(p, &end, 0));
        if (errno == ERANGE) v = -1;
    }
    if (end == p) return false;
    *out = v;
    return true;
}

void valueToTexts(std::uint32_t fmt, std::int64_t value, std::string* decimalText, std::string* hexText,
                  std::string* fixpointText, std::string* floatText) {
    const bool isEnum = valueKind(fmt) == VALUE_KIND_ENUMERATION;
    const std::string decimal = format("%10" PRId64, value);
    if (decimalText != nullptr) *decimalText = decimal;
    if (hexText != nullptr) {
        // Width is rounded up to whole hex digits: 12 bits give 3, so -1 prints as "0xfff". Width
        // 0 and widths above 28 take the other branch, eight digits of the low 32 bits.
        const std::uint32_t digits = isEnum ? 4 : (valueWidth(fmt) + 3) / 4;
        if (digits >= 1 && digits <= 7) {
            const std::uint64_t masked = static_cast<std::uint64_t>(value) & ((std::uint64_t{1} << (4 * digits)) - 1);
            *hexText = format("0x%0*" PRIx64, static_cast<int>(digits), masked);
        } else {
            *hexText = format("0x%8.8" PRIx32, static_cast<std::uint32_t>(value));
        }
    }
    if (fixpointText != nullptr) {
        if (isEnum) {
            *fixpointText = decimal;
        } else {
            // Dividing by 2^shift undoes the scaling done by textToValue: 384 with 8 fraction bits
            // prints as 1.50000. The mask keeps the shift within 0..31.
            const int shift = static_cast<int>(valueFractionBits(fmt) & 31);
            *fixpointText = format("%1.5f", std::ldexp(static_cast<double>(value), -shift));
        }
    }
    if (floatText != nullptr) {
        // The low 32 bits are reinterpreted, not converted: 0x3F800000 prints as 1.000000.
        const std::uint32_t bits = static_cast<std::uint32_t>(value);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        *floatText = format("%f", static_cast<double>(f));
    }
}

int textToValue(const char* text, WatchRecord* record, bool clamp) {
    if (record == nullptr) return 0;
    ItemRecord& item = record->item;
    const std::uint32_t fmt = item.valueFormat;
    const std::uint32_t kind = valueKind(fmt);

    // Strings are settled before the null test below because a null text is valid for them: it
    // empties the value.
    if (kind == VALUE_KIND_STRING) {
        if (text == nullptr || *text == '\0') {
            if (item.value != nullptr) static_cast<char*>(item.value)[0] = '\0';
            return 1;
        }
        if (item.value == nullptr) {
            // The new buffer stays with the item; coming from calloc, it has to be released with
            // free.
            item.value = std::calloc(1, kStringValueSize);
            if (item.value == nullptr) return 0;
        }
        // Cut to what every string buffer holds.
        std::snprintf(static_cast<char*>(item.value), kStringValueSize, "%s", text);
        return 1;
    }
    if (kind == VALUE_KIND_ACTION || text == nullptr) return 0;

    const bool floatFormat = record->display.numberFormat == kFormatFloat;
    const std::int32_t element = record->display.displayElement;
    // Refuse what cannot be stored inside the element the record describes.
    if (item.value == nullptr || element < 0 || static_cast<std::uint32_t>(element) >= elementCount(item)) return 0;
    const std::uint32_t bytes = valueBytes(fmt);
    const std::uint32_t width = valueWidth(fmt);
    // setInt64 stores nothing into elements of 0 or more than 8 bytes, so refusing them here keeps
    // a result of 1 meaning stored.
    if (kind == VALUE_KIND_INTEGER && (bytes == 0 || bytes > 8 || width == 0 || width > 64)) return 0;
    // The float view writes 4 bytes and would run into the next element of a narrower integer.
    if (kind == VALUE_KIND_INTEGER && floatFormat && bytes < 4) return 0;
    if (kind == VALUE_KIND_ENUMERATION && element != 0) return 0;
    if (kind != VALUE_KIND_INTEGER && kind != VALUE_KIND_ENUMERATION && kind != VALUE_KIND_DOUBLE) return 0;

    double minimum = 0;
    double maximum = 0;
    DisplayValue::getStepRange(record, &minimum, &maximum);

    std::int64_t candidate = 0;
    double doubleCandidate = 0;
    float singleCandidate = 0;
    // A full stop decides the reading: "2.0" is scaled by the fraction bits, "2" is taken as the
    // raw value. With 8 fraction bits they store 512 and 2.
    if (std::strchr(text, '.') != nullptr) {
        if (!readDoubleText(text, &doubleCandidate)) return 0;
        const int shift = static_cast<int>(valueFractionBits(fmt) & 31);
        candidate = DisplayValue::saturatingInt64(std::ldexp(doubleCandidate, shift));
        singleCandidate = static_cast<float>(doubleCandidate);
        if (floatFormat) {
            char* end = nullptr;
            // Read again straight to single, since going through double can round twice.
            singleCandidate = std::strtof(text, &end);
            if (end == text) return 0;
        }
    } else {
        if (!readIntegerText(text, &candidate)) {
            // Boolean words are tried only for texts without a full stop; "yes" stores 1.
            const int word = booleanWord(text);
            if (word < 0) return 0;
            candidate = word;
        }
        doubleCandidate = static_cast<double>(candidate);
        singleCandidate = static_cast<float>(candidate);
    }

    // Must come before the clamp: "0xFFFF" for a signed 16-bit item becomes -1, where 65535 would
    // be cut to the maximum.
    if (kind == VALUE_KIND_INTEGER && (fmt & VF_SIGNED) != 0) candidate = DisplayValue::signExtend(record, candidate);

    if ((kind == VALUE_KIND_INTEGER || kind == VALUE_KIND_ENUMERATION) && !floatFormat) {
        if (clamp) {
            if (static_cast<double>(candidate) < minimum) candidate = DisplayValue::saturatingInt64(minimum);
            if (static_cast<double>(candidate) > maximum) candidate = DisplayValue::saturatingInt64(maximum);
        }
        DisplayValue::setInt64(record, element, candidate);
        return 1;
    }
    auto* base = static_cast<unsigned char*>(item.value);
    if (kind == VALUE_KIND_DOUBLE) {
        // Doubles and the float view are limited whatever clamp says, so a text that overflows to
        // infinity ends at the range's edge.
        if (doubleCandidate < minimum) doubleCandidate = minimum;
        if (doubleCandidate > maximum) doubleCandidate = maximum;
        std::memcpy(base + static_cast<std::size_t>(element) * 8, &doubleCandidate, sizeof doubleCandidate);
        return 1;
    }
    // The float view: a single in the element's first 4 bytes.
    if (singleCandidate < minimum) singleCandidate = static_cast<float>(minimum);
    if (singleCandidate > maximum) singleCandidate = static_cast<float>(maximum);
    // Elements are stepped by their full size although only 4 bytes are written: element 2 of an
    // 8-byte integer starts at byte 16, and bytes 20 to 23 keep their content.
    const std::size_t stride = kind == VALUE_KIND_INTEGER ? bytes : 4;
    std::memcpy(base + static_cast<std::size_t>(element) * stride, &singleCandidate, sizeof singleCandidate);
    return 1;
}

int parseBooleanText(const char* text, std::int32_t* result) {
    if (result == nullptr) return 1;
    if (text != nullptr) {
        const int word = booleanWord(text);
        if (word >= 0) {
            *result = word;
            return 1;
        }
        char* end = nullptr;
        // Base 10 only, unlike readIntegerText: "0x10" stops at the x and gives 0.
        const long v = std::strtol(text, &end, 10);
        if (end != text) {
            *result = static_cast<std::int32_t>(v);
            return 1;
        }
    }
    *result = -1;
    return 0;
}

int parseFieldNumber(const char* text, std::uint32_t lastInfoFormat, std::uint32_t ownFormat, std::uint32_t* result) {
    if (text == nullptr || result == nullptr) return 0;
    // The last Info format decides whether a full stop means fixed point, but the item's own
    // format supplies the scale: "0.5" with 4 fraction bits gives 8. With a non-integer last
    // format, "2.5" falls to the integer reader and gives 2.
    if (valueKind(lastInfoFormat) == VALUE_KIND_INTEGER && std::strchr(text, '.') != nullptr) {
        double d = 0;
        if (readDoubleText(text, &d)) {
            const int shift = static_cast<int>(valueFractionBits(ownFormat) & 31);
            *result = static_cast<std::uint32_t>(DisplayValue::saturatingInt64(std::ldexp(d, shift)));
            return 1;
        }
    }
    std::int64_t v = 0;
    if (readIntegerText(text, &v)) {
        *result = static_cast<std::uint32_t>(v);
        return 1;
    }
    std::int32_t b = 0;
    // Numbers were already taken above, so only the boolean words can succeed here. On failure b
    // holds -1, but *result is left alone.
    if (parseBooleanText(text, &b) != 0) {
        *result = static_cast<std::uint32_t>(b);
        return 1;
    }
    return 0;
}

}  // namespace kolv
