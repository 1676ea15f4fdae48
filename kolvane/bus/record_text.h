// Small helpers for the texts of an item record: the 63-character message text and the file name
// a record names.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "kolv/data_library.h"

namespace kolv {

// A file name taken from a record's name keeps at most this many characters.
inline constexpr std::size_t kRecordNameMax = 259;

// Puts text into the record's message text, cut to 63 characters.
inline void setRecordText(ItemRecord* record, std::string_view text) {
    const std::size_t count = std::min(text.size(), static_cast<std::size_t>(ITEM_TEXT_SIZE - 1));
    std::memcpy(record->text, text.data(), count);
    record->text[count] = '\0';
}

inline bool recordTextEmpty(const ItemRecord* record) { return record->text[0] == '\0'; }

// The file a record names: its name (at most 259 characters) when it has one, else its message
// text (at most 63).
inline std::string recordFileName(const ItemRecord* record) {
    if (record->name != nullptr && record->name[0] != '\0') {
        return std::string(record->name, strnlen(record->name, kRecordNameMax));
    }
    return std::string(record->text, strnlen(record->text, ITEM_TEXT_SIZE - 1));
}

}  // namespace kolv
