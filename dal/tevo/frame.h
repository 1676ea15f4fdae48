// The library frame's own operations behind the exports: value formats from masks, the types
// that go through the register table, and the file and settings actions Write runs itself.
#pragma once

#include <cstdint>

#include "dal/tevo/library.h"

namespace tevo {

// The integer format word for a field of the mask within width 16 or 32 bits (0x011F2004, or
// 0x011F2084 signed, for the mask 0).
std::uint32_t computeValueFormat(int width, std::uint32_t mask, bool isSigned);

// The types that bind to a register entry and go to the read and write engines.
constexpr bool isRegisterType(std::int16_t type) {
    return (type >= 0 && type <= 4) || (type >= 6 && type <= 12) || type == 15 || type == 16;
}

// Type 5: the base pointer word to the item's device. Its transfer's code, 0 with OPT_IGNORE_ERRORS.
std::int16_t writeBasePointer(I2CTransferFn write, ItemRecord* item);
// Type 19, sideField 0: a ".wini" file is compiled, any other is loaded as transfer lines.
std::int16_t loadInitFile(I2CTransferFn read, I2CTransferFn write, ItemRecord* item);
// Type 20, sideField 2: compiles the export file named by the item.
std::int16_t importIniSets(I2CTransferFn read, I2CTransferFn write, ItemRecord* item);
// Type 255: runs the jingle generator with the settings item's fields.
std::int16_t writeSettings(ItemRecord* item);
// The jingle flash size in bits for the settings item's fromField.
std::uint32_t jingleFlashBits(std::uint32_t selector);

// Puts the library back into the state it is loaded in: no host version, no registers or bound
// items, no latched callbacks, an empty compiler.
void resetLibraryState();

}  // namespace tevo
