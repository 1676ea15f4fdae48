// Value texts, field texts and value formats from outside: a format word, a number format, an
// element and the element range of the record, then a text. The value buffer is exactly what the
// format describes (the size a library gives), so any access beyond it is a sanitizer report; a
// text stored must read back inside the type's range.
//
// Input: format (4 bytes, little-endian), number format (1), element (1), fromField (1), toField
// (1), clamp (1), then the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kolvane/items/model/display_value.h"
#include "kolvane/items/model/value_text.h"

namespace {

// The bytes a library allocates for the format and the record's elements; 0 for no buffer.
std::size_t bufferSize(const kolv::ItemRecord& item) {
    const std::uint32_t format = item.valueFormat;
    const std::size_t count = kolv::elementCount(item);
    switch (kolv::valueKind(format)) {
        case kolv::VALUE_KIND_INTEGER: return count * kolv::valueBytes(format);
        case kolv::VALUE_KIND_DOUBLE: return count * 8;
        case kolv::VALUE_KIND_STRING: return kolv::kStringValueSize;
        case kolv::VALUE_KIND_ENUMERATION: return 4;
        default: return 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 9) return 0;
    kolv::WatchRecord record;
    std::uint32_t format;
    std::memcpy(&format, data, 4);
    record.item.valueFormat = format;
    record.display.numberFormat = static_cast<std::int16_t>(data[4] % 6);
    record.display.displayElement = static_cast<std::int8_t>(data[5]);
    record.item.fromField = data[6];
    record.item.toField = data[7];
    const bool clamp = (data[8] & 1) != 0;
    const std::string text(reinterpret_cast<const char*>(data + 9), size - 9);

    const std::size_t bytes = bufferSize(record.item);
    std::vector<std::uint8_t> buffer(bytes);
    if (kolv::valueKind(format) == kolv::VALUE_KIND_STRING && bytes > 0) buffer[0] = 0;
    record.item.value = bytes > 0 ? buffer.data() : nullptr;

    const int stored = kolv::textToValue(text.c_str(), &record, clamp);
    const std::int32_t element = record.display.displayElement;
    const std::int64_t asInt = kolv::DisplayValue::getInt64(&record, element);
    const double asDouble = kolv::DisplayValue::getDouble(&record, element);
    std::string decimal, hex, fixpoint, single;
    kolv::valueToTexts(format, asInt, &decimal, &hex, &fixpoint, &single);
    // An enumeration index stays below its count (0 for none), whatever the text.
    if (stored && kolv::valueKind(format) == kolv::VALUE_KIND_ENUMERATION &&
        record.display.numberFormat != kolv::kFormatFloat) {
        const std::int64_t count = format & kolv::VF_ENUM_COUNT_MASK;
        if (asInt < 0 || asInt > (count > 0 ? count - 1 : 0)) std::abort();
    }
    if (kolv::valueKind(format) == kolv::VALUE_KIND_STRING && record.item.value != nullptr &&
        std::strlen(static_cast<const char*>(record.item.value)) >= kolv::kStringValueSize)
        std::abort();
    (void)asDouble;

    kolv::DisplayValue::setInt64(&record, element, static_cast<std::int64_t>(static_cast<std::uint64_t>(asInt) + 1));
    kolv::DisplayValue::setDouble(&record, asDouble * 3.5);
    double lo = 0, hi = 0;
    kolv::DisplayValue::getStepRange(&record, &lo, &hi);

    std::uint32_t field = 0;
    kolv::parseFieldNumber(text.c_str(), format, format, &field);
    std::int32_t flag = 0;
    kolv::parseBooleanText(text.c_str(), &flag);

    if (record.item.value != buffer.data() && record.item.value != nullptr) std::free(record.item.value);
    return 0;
}
