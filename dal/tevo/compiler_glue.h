// tevo.dal's build of the wini compiler: the hooks that run every generated I2C line at once
// through the host's transfer callbacks and send diagnostics and trace lines to the host callback,
// the import of a wini file named by an item, symbol files and folders of type 21, the compiler
// symbols of bound items, and the symbolic command line of an item.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "dal/tevo/library.h"
#include "wini/wini.h"

namespace tevo {

// The host's transfer callbacks, taken by the first import and never replaced; until then generated
// lines, counts and raw lines are not sent.
extern I2CTransferFn gDalI2CRead;
extern I2CTransferFn gDalI2CWrite;
// The last non-null host callback seen in an item; never cleared.
extern HostCallbackFn gDalHostCallback;
// The item of the running import (also the first symbol-file item); it receives the per-line
// comments and its offline flag governs the ready poll. Cleared when that item is released.
extern ItemRecord* gDalCurrentItem;

// Forgets the latched callbacks, the current item, the symbol sources and every compiler symbol.
void resetCompilerGlue();
// Makes the compiler call this library's hooks (idempotent).
void installCompilerHooks();
// Keeps the item's host callback in gDalHostCallback when it has one.
void latchHostCallback(const ItemRecord* item);

// Compiles the file named by the item's name, performing its I2C lines as they come. 0 when the
// compile printed no error and every transfer succeeded; 100 without a name; 2010 when the file
// cannot be opened or the compile printed errors (the item's text says which); the code of the
// first failed transfer otherwise.
std::int16_t importWiniFile(I2CTransferFn read, I2CTransferFn write, ItemRecord* item);

// The batch announcement of count lines through the latched write callback. Returns 0.
std::int16_t winiSendLineCount(std::int32_t count);
// Performs one generated line (device byte b0, sub-address b1, data b2-b5) through the latched
// write callback, printing it first to the stream when one is given; appends "    // text: comment"
// to its log line. Returns the transfer's code.
std::int16_t winiExecuteLine(std::FILE* stream, std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3,
                             std::uint8_t b4, std::uint8_t b5, const char* text, const char* comment);
// Splits a source line at its comment and sends both parts as a log line (trace lines on).
void winiTrace(const char* text);

// A transfer of the compile failed: an Error message, and the import's result becomes the code of
// the first such failure.
void reportTransferFailure(std::int16_t code, const char* what);

// Type 21: a symbol folder (a name ending in "\" or "/"), a symbol file, or (empty name) a fresh
// symbol folder list. 0, or the symbol loader's result for a file.
std::int16_t registerSymbolSource(ItemRecord* item);
// A bound item becomes a compiler symbol of table 1 (with its labels, ini-set entries and module).
// Returns 3 when the symbol existed, else 0.
int registerUsedItem(ItemRecord* item, std::int16_t type);
// The item's symbols stop referring to it (before it is bound again or released).
void forgetItemSymbol(const ItemRecord* item);
// The symbol the bound item was registered as; null when none.
wini::WiniSymbol* registeredSymbol(const ItemRecord* item);
// Where the command generator's lines are printed besides being performed (the ini-set export's
// command-line form); null: nowhere. Returns the stream it replaces.
std::FILE* setGeneratedLineStream(std::FILE* stream);
// The compiler's view of an item record.
wini::WiniItem toWiniItem(const ItemRecord& item);

// Latches the item's host callback and logs its symbolic command line ("WR" or "RD").
std::int16_t logItemCommand(const char* command, ItemRecord* item, std::int16_t type);
// The symbolic command line of a module item (types 9, 10, 11 and 13; other types print nothing):
// printed with its comment to the stream, or sent to the host callback as a log line. The symbol
// name is made from the item when none is given. Returns 0.
std::int16_t buildItemCommandLine(std::FILE* stream, const char* command, int output, std::int16_t type,
                                  const ItemRecord* item, const char* symbolName);
// The name of the compiler's last module definition with the id, else "m0x%x" of it (in a buffer
// that the next call overwrites).
const char* moduleNameById(std::int32_t moduleId);

}  // namespace tevo
