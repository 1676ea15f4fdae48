// The text file a registry key is kept in ("key.reg"):
//
//   KOLVREG 1
//   path<TAB>SOFTWARE\TARVELIN\Tevo Tools\Kolvane\I2CBusDriver32
//   time<TAB>133497312000000000
//   value<TAB>1<TAB>I2C<TAB>kolvusb.so%00
//   end
//
// Fields escape every byte outside printable ASCII, and "%", as %XX, so a value keeps its exact
// bytes. A file that breaks this form in any way, or the store's limits, is corrupt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/settings_store.h"

namespace win {

struct KeyFile {
    std::string path;              // the key's path as first written (display only)
    uint64_t time = 0;             // last-write time
    std::vector<RegValue> values;  // in the order written; no two names equal without case
};

// Reads a key file's text into out. False, with out in no particular state, for anything but the
// exact form: lines ending in LF, every field well escaped, numbers in decimal, value names unique
// without case, and no more than kMaxValuesPerKey values of at most kMaxValueSize bytes.
bool parseKeyFile(std::string_view text, KeyFile& out);

// The text of a key file; parseKeyFile reads it back to the same key.
std::string serializeKeyFile(const KeyFile& key);

}  // namespace win
