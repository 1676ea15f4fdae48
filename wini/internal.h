// Private state and glue shared by the wini scanner, parser, generator and entries.
#pragma once

#include "wini/wini.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace wini::detail {

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Semantic value of a token or grammar symbol. Bison's C parser copies these bytewise, so it stays
// trivially copyable: texts live in the string slots of the compile.
struct ParseValue {
    double d;            // expression value
    std::int32_t i;      // INUM value, WINI_LINE 0 (WR) / 1 (RD), WINI_WITEM instance
    std::int32_t flag;   // expression: 1 when integer
    WiniSymbol* symbol;  // WINI_WITEM
    std::uint32_t str;   // TSTRING: string slot
};

// The open conditional sections, innermost last, each on or off. The number of sections that are
// off is kept beside them, so that asking whether any (outer) section is off costs the same at
// every depth and a nest of n sections is read in time linear in n.
class ConditionalStack {
public:
    void open(bool off) {
        off_.push_back(off);
        offCount_ += off ? 1 : 0;
    }
    // Removes the innermost section; nothing when none is open.
    void close() {
        if (off_.empty()) return;
        offCount_ -= off_.back() ? 1 : 0;
        off_.pop_back();
    }
    // Switches the innermost section (#else); nothing when none is open.
    void setInnermost(bool off) {
        if (off_.empty()) return;
        offCount_ += (off ? 1 : 0) - (off_.back() ? 1 : 0);
        off_.back() = off;
    }
    bool empty() const { return off_.empty(); }
    std::size_t depth() const { return off_.size(); }
    bool innermostOff() const { return !off_.empty() && off_.back(); }
    bool anyOff() const { return offCount_ > 0; }

private:
    std::vector<bool> off_;     // per open section, innermost last
    std::size_t offCount_ = 0;  // sections of off_ that are off
};

// State of the compile that runs (one at a time per process).
struct Compile {
    bool running = false;
    std::vector<std::string>* includeDirs = nullptr;
    std::vector<std::string>* symbolDirs = nullptr;
    std::string lastWatchItem;  // label context: the last name after <WR / <RD
    bool includePending = false;
    std::string pendingInclude;
    bool fileNameFlag = false;  // the next word follows #include
    bool skipping = false;
    ConditionalStack conditionals;            // the open conditional sections
    std::string curPath, curFolder, curBase;  // current include context
    std::string i2cText;                      // canonical text of the I2C line being parsed
    std::vector<std::string> strings;         // string slots of TSTRING values
    std::vector<std::uint32_t> freeStrings;
    bool fatal = false;          // an unrecoverable scanner error ended the compile
    bool atEof = false;          // the outermost input is read
    bool stackOverflow = false;  // the parser gave up on its stack
};
extern Compile gCompile;

// String slots.
std::uint32_t newString(const char* text, std::size_t length);
std::string& stringAt(std::uint32_t slot);
void freeString(std::uint32_t slot);

// Reads a text as "0x%x", else as "%d"; false when it is neither.
bool readNumber(const std::string& text, std::int32_t* number);

// Removes double quotes, expands %NAME% from the environment, reads "\" as a folder separator.
std::string expandPath(const std::string& text);
// dir and name joined by one "/"; the empty dir gives the name as given.
std::string joinPath(const std::string& dir, const std::string& name);
// Folder part of a path (up to, not including, the last "/" or "\\"; "/" for a file of the root);
// empty when there is none.
std::string folderOf(const std::string& path);
// Opens name along the directories ("" = the name as given); the path opened goes to *path.
FilePtr openAlong(const std::vector<std::string>& dirs, const std::string& name, std::string* path);
// The name under which a file or folder is reached: the path itself, or under a confinement
// (winiConfineFiles) its resolved form; false when the confinement hides it.
bool reachablePath(const std::string& path, std::string* reached);

// Conversion of an expression value to a 32-bit integer: truncation toward zero, modulo 2^32;
// a value that is no finite number gives 0.
std::int32_t toInt32(double value);

// Expression values: a double and a flag that is 1 for integers.
enum class BinaryOp { Add, Sub, Mul, Div, Pow, BitOr, BitAnd, BitXor, LogAnd, LogOr, Eq, Neq, Gte, Leq, Gt, Lt };
enum class Function { Cos, Sin, Tan, Int, Log, Log2, Log10, Floor, Ceil };
ParseValue exprInteger(std::int32_t value);
ParseValue exprFloat(double value);
ParseValue exprBinary(BinaryOp op, const ParseValue& a, const ParseValue& b);
ParseValue exprNegate(const ParseValue& a);
ParseValue exprComplement(const ParseValue& a);
ParseValue exprFunction(Function function, const ParseValue& a);

// Called by the parser: open a conditional section, return the scanner to INITIAL after a
// #define, run the line-end routine after a #define line.
void scannerOpenConditional(int skip);
void scannerDefineDone();
void scannerLineEnd();

// Scanner lifetime for one compile.
void* scannerCreate(std::FILE* input);
void scannerDestroy(void* scanner);
// Tokens the scanner has handed to the parser in this compile.
long scannerTokens();

// Hook calls.
void emitGeneratedLine(const WiniGeneratedLine& line);
void emitInstruction(std::int32_t moduleId, std::int32_t instance, std::int32_t address, std::uint32_t code,
                     std::int32_t mask, std::int32_t data);
void emitRawLine(const char* text);
void emitTrace(WiniTraceKind kind, const char* command, const WiniSymbol* symbol, std::int32_t value);
void emitSymbolDefined(WiniSymbol& symbol, bool existed);

// Symbol state reset (tables, modules).
void resetSymbols();

}  // namespace wini::detail

// The parser entry that bison generates.
int winiparse(void* scanner);
