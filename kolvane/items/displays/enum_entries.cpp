// Enumeration entries read within the value buffer.
#include "kolvane/items/displays/enum_entries.h"

#include <cstdio>
#include <cstring>

namespace kolv::EnumEntries {

namespace {
// Names are cut to what a list entry can usefully show.
constexpr std::size_t kNameLimit = 255;
}  // namespace

// Any record that is not an enumeration gives 0, so the functions below need no null test of their
// own: named() and text() read the record only behind this count.
std::int32_t count(const WatchRecord* record) {
    if (record == nullptr || valueKind(record->item.valueFormat) != VALUE_KIND_ENUMERATION) return 0;
    return static_cast<std::int32_t>(record->item.valueFormat & VF_ENUM_COUNT_MASK);
}

bool named(const WatchRecord* record) { return count(record) > 0 && (record->item.valueFormat & VF_NAMED) != 0; }

std::string text(const WatchRecord* record, std::int32_t i) {
    if (i >= 0 && i < count(record) && named(record) && record->item.value != nullptr) {
        const char* name = nullptr;
        // Word 0 is the index, so entry i lies in word i + 1: with 8-byte pointers entry 2 starts
        // at byte 24. Copying the bytes asks no alignment of the buffer.
        std::memcpy(&name,
                    static_cast<const char*>(record->item.value) + (static_cast<std::size_t>(i) + 1) * sizeof name,
                    sizeof name);
        if (name != nullptr) return std::string(name, strnlen(name, kNameLimit));
    }
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d", i);
    return buffer;
}

}  // namespace kolv::EnumEntries
