// bitreg.dal's files: register init files (".ini"), bit-slice init files (".bsi"), Verilog
// command files (".dat") and dumps, bit-slice info files, and the sized literals they share.
#pragma once

#include <cstdint>
#include <string>

#include "dal/bitreg/model.h"

namespace bitreg {

inline constexpr char kVersionText[] = "Version 5.6.13: Thu Jan 29 16:47:53 2009";

// A number as the files write it: N'bBITS, N'dDEC, N'hHEX (N the width in bits, at most 32), or a
// plain integer field (width 16), also read as a double and as a text.
struct Literal {
    std::int32_t value = 0;
    int width = 16;
    double real = 0;
    std::string text;  // the characters up to the first double quote
};
// 0, or ERR_BITREG for a literal that is not one (unknown radix letter, N above 32, too few digits).
std::int16_t parseLiteral(const std::string& word, Literal* out);

// The file an init or info item names: its name, else its text.
std::string itemFilePath(const ItemRecord* item);

// Each empties the item's text, then returns 0 or a code with its message in the text.
std::int16_t loadInitByExtension(ItemRecord* item, I2CTransferFn read, I2CTransferFn write);
std::int16_t LoadInit(ItemRecord* item, I2CTransferFn read, I2CTransferFn write);
std::int16_t LoadBitsliceInit(ItemRecord* item, I2CTransferFn read, I2CTransferFn write);
std::int16_t LoadVerilogInit(ItemRecord* item, I2CTransferFn read, I2CTransferFn write);
std::int16_t SaveInit(ItemRecord* item);
std::int16_t SaveBitsliceInit(ItemRecord* item);
std::int16_t SaveBitsliceInitFromFile(ItemRecord* item);
std::int16_t LoadInfo(ItemRecord* item);
std::int16_t SaveInfo(ItemRecord* item);

// Where the update file of a source goes: the source cut before the first "." of its file name,
// plus "_update.bsi".
std::string updateFilePath(const std::string& source);

}  // namespace bitreg
