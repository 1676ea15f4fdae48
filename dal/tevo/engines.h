// The access engines, downloads, flash, init-file, ini-set and jingle actions that Read and Write
// hand their types to. Until an action is built its entry answers 2010 with a text that names it,
// so that a type without its action never reports success.
#pragma once

#include <cstdint>
#include <string>

#include "dal/tevo/library.h"
#include "dal/tevo/spi_engine.h"

namespace tevo {

// Reads one bound item of a register, memory, module, port, select or flash-read type (types 0-4,
// 6-12, 15, 16) through its register entry (a valid index; the item has its 4-byte buffer). On
// success the entry's shadow value and read count and the value of every item bound to it are
// updated; a failed read changes none of them and returns the first failed transfer's code. Every
// batch it announces is followed by exactly the transfers announced. Nothing is sent offline.
std::int16_t readRegister(int entry, I2CTransferFn read, I2CTransferFn write, ItemRecord* item);
// Writes one bound item of those types through its register entry, merging masked fields into the
// shadow value (re-read first when the entry's options ask for it). Every transfer of the sequence
// is made; the result is the first failed one's code, 0 when none failed. Sets the item's and, when
// the shadow value changes, the entry's written flag.
std::int16_t writeRegister(int entry, I2CTransferFn read, I2CTransferFn write, ItemRecord* item, std::int16_t type);

// Before types 14 and 17 read the firmware build: 0 when the item names a device and, when
// needsFile, a regular file of a known image kind; otherwise 2010 with the reason in its text.
std::int16_t checkImage(ItemRecord* item, bool needsFile);
// Type 14 after the firmware build check: downloads the text-block, wlnk or wbin image named by the
// item's name ("Not a valid TEVO Download File!" and 2010 for any other kind).
std::int16_t downloadImage(I2CTransferFn read, I2CTransferFn write, ItemRecord* item);
// Type 17 after the firmware build check, by sideField: 0 programs the image named by the item into
// the flash, 1 erases the flash, 2 reads it back to a file.
std::int16_t flashAccess(I2CTransferFn read, I2CTransferFn write, ItemRecord* item);

// Type 19, sideField 0, for a file of transfer lines, waits and includes (a ".wini" name is compiled
// instead, see loadInitFile).
std::int16_t loadInitLines(I2CTransferFn read, I2CTransferFn write, ItemRecord* item);
// Type 19, sideField 1 (new file) and 2 (append): the register table as an init file.
std::int16_t saveInitFile(ItemRecord* item, bool append);
// Type 20, sideField 0: the ini-set export of the item's documents.
std::int16_t exportIniSets(ItemRecord* item);

// Type 255: the jingle generator's inputs, taken from the settings item.
struct JingleRequest {
    std::string inputPath;    // the item's name, at most 511 characters
    std::uint32_t flashBits;  // flash size in bits
    std::uint32_t rateIndex;  // extra1Field bits 0-3
    bool stereo;              // extra1Field bit 4
    bool fadeOut;             // extra1Field bit 8
    int sampleWidth;          // 16 with extra1Field bit 5, else 8
    bool controlFile;         // sideField 1
    bool wideFilter;          // extra1Field bit 6
    bool topFilter;           // extra1Field bit 7
    double fadeParameter;     // 10.0
};
// 0, or 2010 with the reason in the jingle item's text; no file is left behind by a failed job.
std::int16_t generateJingle(const JingleRequest& request);
// The generator reports its progress (0 to 1) to the jingle item's host callback through this.
void reportJingleProgress(double fraction);

}  // namespace tevo
