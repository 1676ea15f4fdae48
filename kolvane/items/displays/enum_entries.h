// The entries of an enumeration value as the choice kinds list them. A named enumeration's value
// buffer holds the u32 index in its first pointer-sized word and one name pointer per entry in the
// words after it: the library says how many with the entry count, and only that many are read
// (never what the allocation may hold beyond them). A null name is shown by its number.
#pragma once

#include <cstdint>
#include <string>

#include "kolvane/items/model/display_record.h"

namespace kolv::EnumEntries {

// The entry count of an enumeration value (valueFormat bits 0 to 15); 0 for other kinds.
std::int32_t count(const WatchRecord* record);
// Whether the value is an enumeration carrying names (valueFormat bit 23).
bool named(const WatchRecord* record);
// Entry i's text: its name when the buffer holds a non-null one, else "%d" of i.
std::string text(const WatchRecord* record, std::int32_t i);

}  // namespace kolv::EnumEntries
