// Readers and writers of bitreg.dal's files: register init files, bit-slice init files, Verilog
// command files and dumps, bit-slice info files and the update file of a bit-slice init file.
#include "dal/bitreg/files.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

#include "dal/bitreg/items.h"
#include "kolv/error_codes.h"
#include "platform/ground/no_case.h"
#include "platform/win/atomic_file.h"
#include "platform/win/paths.h"
#include "platform/win/text.h"

namespace bitreg {

namespace {

// Bounds how far itemFilePath scans an item's name, so a name without a terminator in the first
// 255 bytes is cut there instead of being read on.
constexpr std::size_t kPathLimit = 255;
constexpr std::size_t kInitLineLimit = 4095;
constexpr std::size_t kVerilogLineLimit = 255;
constexpr std::size_t kInfoLineLimit = 1023;
constexpr std::size_t kUpdateLineLimit = 255;
constexpr std::size_t kInfoWordLimit = 511;
constexpr std::size_t kInfoWordsMax = 16;
constexpr int kIncludeDepthMax = 32;
// Turns cycle counts into milliseconds: 27000 cycles are one millisecond, so a count of 108000
// becomes a pause of 4.
constexpr std::int32_t kCyclesPerMs = 27000;

// ---------------------------------------------------------------------------------------------
// Reading

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Reads a file line by line; a line longer than the limit is reported, never split.
class LineReader {
public:
    // The reader borrows the handle and does not close it; the caller's File must outlive the
    // reader.
    LineReader(std::FILE* file, std::size_t limit) : file_(file), limit_(limit) {}
    // False at the end of the file. The line comes without its line end.
    bool next(std::string& line) {
        line.clear();
        tooLong_ = false;
        int c;
        bool any = false;
        while ((c = std::fgetc(file_)) != EOF) {
            any = true;
            if (c == '\n') break;
            // One character more than the limit is kept and the rest is dropped. That bounds the
            // memory used and still lets the size test below see an overlong line. The extra place
            // also takes a carriage return: with a limit of 255, a line of 255 characters ending
            // in CR LF is stored as 256, loses the CR and passes.
            if (line.size() <= limit_) line.push_back(static_cast<char>(c));
        }
        // Tells an empty line from the end of the file: an empty line has at least consumed its
        // newline. A last line without a newline still counts as a line.
        if (!any) return false;
        ++number_;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > limit_) {
            // An overlong line is still returned as true, but with empty text. Callers therefore
            // have to ask tooLong() before they look at the line, or they would take it for a
            // blank one.
            tooLong_ = true;
            line.clear();
        }
        return true;
    }
    bool tooLong() const { return tooLong_; }
    int number() const { return number_; }

private:
    std::FILE* file_;
    std::size_t limit_;
    int number_ = 0;
    bool tooLong_ = false;
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Splits at runs of blanks, so leading, trailing and repeated blanks produce no empty words. An
// empty or blank line gives an empty vector, which is why callers test the size before indexing.
std::vector<std::string> splitWords(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !isBlank(line[i])) ++i;
        if (i > start) words.emplace_back(line.substr(start, i - start));
    }
    return words;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
// A '#' also marks a comment here, so the line readers have to recognise "#include" before they
// apply this test.
bool isCommentWord(const std::string& word) {
    return !word.empty() && (word[0] == '!' || word[0] == '#' || word[0] == ';' || word[0] == '/');
}

// An integer field: decimal, hexadecimal after "0x", octal after a leading 0; the low 32 bits.
bool parseInteger(const std::string& word, std::int32_t* value, int base = 0) {
    if (word.empty()) return false;
    const char* begin = word.c_str();
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(begin, &end, base);
    // A word without a leading number fails and leaves *value untouched, so callers set it
    // beforehand. Text after the number is accepted: "5;" reads as 5, which the lines written by
    // SaveBitsliceInit depend on, as they end in a semicolon. 0xFFFFFFFF comes out as -1.
    if (end == begin) return false;
    *value = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned long long>(v)));
    return true;
}

// A whole word in the base (the fields of Verilog command lines).
bool parseWholeWord(const std::string& word, int base, std::int64_t* value) {
    if (word.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(word.c_str(), &end, base);
    // Unlike parseInteger, this rejects trailing text and overflow. verilogLines relies on it to
    // stop at the first word that is not a number, such as a "//NAME" comment.
    if (*end != '\0' || errno == ERANGE) return false;
    *value = v;
    return true;
}

void waitCycles(std::int64_t cycles) {
    // The division rounds down, and counts up to 27000, zero and negative ones included, still
    // pause for 1. For example 54000 cycles give 2, while 100 give 1.
    Pause(cycles > kCyclesPerMs ? static_cast<std::uint32_t>(cycles / kCyclesPerMs) : 1);
}

void pauseMs(std::int32_t ms) {
    // Zero and negative times are skipped. Without the test, -1 would turn into a huge unsigned
    // pause.
    if (ms > 0) Pause(static_cast<std::uint32_t>(ms));
}

// ---------------------------------------------------------------------------------------------
// Loading with includes

enum class Kind { Init, Bitslice, Verilog, Info };

// One Loader is shared by a whole load, includes too: the item collects the error message, and the
// two transfer functions serve the register accesses. They are null for info files, whose reader
// makes no transfers.
struct Loader {
    ItemRecord* item;
    I2CTransferFn read;
    I2CTransferFn write;
    std::vector<std::string> chain;  // the files being read, outermost first
};

// Declared ahead because the calls form a cycle: loadFile runs a line reader, the reader calls
// include for an "#include" line, and include comes back to loadFile.
std::int16_t loadFile(Loader& loader, const std::string& path, Kind kind);

// Brings different spellings of one path, such as "a/../b.ini" and "b.ini", to the same form, so
// that the comparison in include recognises a file that is already open. If the path can't be
// resolved, it is compared as written.
std::string canonical(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : p.string();
}

// The included file's path: the include name in the folder of the including file ("\" counts as
// a separator in both).
std::string includePath(const std::string& including, std::string name) {
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    if (!name.empty() && name[0] == '/') return name;
    // Only the folder part is kept, separator included. For example "cfg\main.ini" including
    // "sub\a.ini" gives "cfg/sub/a.ini". An including path without a folder leaves the name as it
    // is.
    const std::size_t slash = including.find_last_of("/\\");
    if (slash == std::string::npos) return name;
    std::string folder = including.substr(0, slash + 1);
    for (char& c : folder) {
        if (c == '\\') c = '/';
    }
    return folder + name;
}

// Searches the entire path for the extension, case-sensitively and in this order, so "a.bsi.ini"
// counts as a bit-slice file. The kind returned with *known false is a filler that callers must
// not use.
Kind kindByExtension(const std::string& path, bool* known) {
    *known = true;
    if (path.find(".bsi") != std::string::npos) return Kind::Bitslice;
    if (path.find(".ini") != std::string::npos) return Kind::Init;
    if (path.find(".dat") != std::string::npos) return Kind::Verilog;
    *known = false;
    return Kind::Init;
}

std::int16_t loadByExtension(Loader& loader, const std::string& path) {
    bool known = false;
    const Kind kind = kindByExtension(path, &known);
    if (!known) {
        setMessage(loader.item, "bitreg: Init file type must be .ini or .bsi or .dat");
        return kolv::ERR_DAL;
    }
    return loadFile(loader, path, kind);
}

// "#include NAME" of an init, bit-slice or info file. A file already being read, or nesting too
// deep, ends the load rather than recursing without end.
std::int16_t include(Loader& loader, const std::string& including, const std::string& line, Kind kind) {
    // The 8 skips "#include" itself; callers have already matched that prefix, so the substring is
    // valid. The file name is the first word after it, so it can't contain blanks. An "#include"
    // without a name is ignored.
    const std::vector<std::string> words = splitWords(std::string_view(line).substr(8));
    if (words.empty()) return 0;
    const std::string path = includePath(including, words[0]);
    bool inChain = false;
    const std::string key = canonical(path);
    // Compares with the files now open, not with those already finished. The same file may
    // therefore be included twice in a row, but not from within itself, directly or through
    // another file.
    for (const std::string& open : loader.chain) inChain = inChain || open == key;
    std::int16_t code = 0;
    if (inChain || loader.chain.size() >= kIncludeDepthMax) {
        setMessage(loader.item, "bitreg: Can't include file %s", path.c_str());
        return kolv::ERR_DAL;
    }
    // Files included from an info file are read as info files whatever their extension. For the
    // other kinds the extension decides, so an .ini file can pull in a .bsi or .dat file.
    code = kind == Kind::Info ? loadFile(loader, path, Kind::Info) : loadByExtension(loader, path);
    if (code == 0) return 0;
    // Keeps the message of the innermost failure, which says more than this general one. This
    // works because startLoad empties the text before the load begins.
    if (loader.item->text[0] == '\0') setMessage(loader.item, "bitreg: Can't include file %s", path.c_str());
    return kolv::ERR_DAL;
}

std::int16_t lineTooLong(ItemRecord* item, int line) {
    setMessage(item, "bitreg: line %d too long", line);
    return kolv::ERR_DAL;
}

// A register whose code a file line sets or checks.
RegisterRecord* typedRegister(Loader& loader, const std::string& path, std::uint32_t device, std::uint32_t sub,
                              std::uint8_t code, std::int16_t* result) {
    // Finds the register and settles its type. The first line to use a register with an empty code
    // gives it one; later lines have to agree with that code, or the load stops. On failure the
    // result is null and *result holds the code for the caller to return.
    RegisterRecord* reg = FindRegister(device, sub, loader.item);
    if (!reg) {
        *result = kolv::ERR_DAL;
        return nullptr;
    }
    if (reg->code == CODE_EMPTY) {
        reg->code = code;
    } else if (reg->code != code) {
        setMessage(loader.item, "bitreg: Reg type mismatch in %s", path.c_str());
        *result = kolv::ERR_DAL;
        return nullptr;
    }
    return reg;
}

// Writes a full register value given through composed, where bitsliceLines passes a single slice's
// newValue instead. The format must take exactly two integers, the device address and then the
// sub-address, because it is filled in with those on failure.
std::int16_t writeWhole(Loader& loader, RegisterRecord* reg, std::uint32_t value, const char* format) {
    TransferRecord t;
    t.device = deviceAddressOf(*reg);
    t.reg = reg;
    t.composed = value;
    const std::int16_t code = WriteRegister(&t, loader.write);
    if (code != 0) setMessage(loader.item, format, t.device, reg->subAddress);
    return code;
}

// Reads lines of the form "TYPE device sub-address value". Lines that fit neither this form nor an
// include or a pause are skipped without an error, blank lines and remarks among them; type
// conflicts, failed writes, overlong lines and failed includes end the load.
std::int16_t initLines(Loader& loader, const std::string& path, std::FILE* file) {
    LineReader reader(file, kInitLineLimit);
    std::string line;
    while (reader.next(line)) {
        if (reader.tooLong()) return lineTooLong(loader.item, reader.number());
        if (startsWith(line, "#include")) {
            const std::int16_t code = include(loader, path, line, Kind::Init);
            if (code != 0) return code;
            continue;
        }
        const std::vector<std::string> words = splitWords(line);
        std::int32_t n = 0;
        if (words.size() >= 2 && words[0] == "BREG_Pause" && parseInteger(words[1], &n)) {
            pauseMs(n);
            continue;
        }
        std::int32_t device = 0, sub = 0, value = 0;
        // Needs four words, the last three starting with numbers. Further words are ignored, which
        // lets SaveInit put the register name and its slices behind the value as a remark.
        if (words.size() < 4 || !parseInteger(words[1], &device) || !parseInteger(words[2], &sub) ||
            !parseInteger(words[3], &value))
            continue;
        if (isCommentWord(words[0])) continue;
        int type = -1;
        // The index of the matching name becomes the register code. SaveInit writes
        // kCodeNames[reg->code], so the order of that table links both directions.
        for (int i = 0; i < kCodeCount; ++i) {
            if (words[0] == kCodeNames[i]) type = i;
        }
        if (type < 0) continue;
        std::int16_t result = 0;
        RegisterRecord* reg = typedRegister(loader, path, static_cast<std::uint32_t>(device),
                                            static_cast<std::uint32_t>(sub), static_cast<std::uint8_t>(type), &result);
        if (!reg) return result;
        // The flag has to be set before writeWhole, so that the register record handed to
        // WriteRegister already carries it.
        if (device == 0x6A || device == 0xD4) reg->flags |= REG_BANK;
        const std::int16_t code =
            writeWhole(loader, reg, static_cast<std::uint32_t>(value), "I2CWrite error:  DA: 0x%x  SA: 0x%x");
        if (code != 0) return code;
    }
    return 0;
}

// One assignment of a bit-slice init file: name = "text" or left side = value.
struct Assignment {
    std::string name;
    std::string valueText;
    bool quoted = false;
};

// Splits at the first '='. The name is the first word on the left, and an unquoted value is the
// first word on the right, so a remark after the value falls away: "A.B.C = 5; // note" gives the
// name A.B.C and the value text "5;". False means that the line is no assignment, and the out
// fields may then be partly filled.
bool parseAssignment(const std::string& line, Assignment* out) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    const std::vector<std::string> left = splitWords(std::string_view(line).substr(0, eq));
    if (left.empty()) return false;
    out->name = left[0];
    // The quoted form: one word, then "=", then a text in double quotes.
    std::size_t i = eq + 1;
    while (i < line.size() && isBlank(line[i])) ++i;
    // The quoted form keeps blanks inside the text. It ends at the closing quote, at the end of
    // the line or after kSliceTextSize characters, whichever comes first, so a missing closing
    // quote is accepted.
    if (left.size() == 1 && i < line.size() && line[i] == '"') {
        const std::size_t start = i + 1;
        std::size_t end = start;
        while (end < line.size() && line[end] != '"' && end - start < kSliceTextSize) ++end;
        out->valueText = line.substr(start, end - start);
        out->quoted = true;
        return true;
    }
    const std::vector<std::string> right = splitWords(std::string_view(line).substr(eq + 1));
    if (right.empty()) return false;
    out->valueText = right[0];
    out->quoted = false;
    return true;
}

// Applies the lines one by one, writing to the registers as it goes. An error therefore leaves the
// earlier lines in effect; nothing is rolled back.
std::int16_t bitsliceLines(Loader& loader, const std::string& path, std::FILE* file) {
    LineReader reader(file, kInitLineLimit);
    std::string line;
    // Unknown names don't stop the load. They are counted while the remaining lines are still
    // applied, and the load then ends with an error that gives the count and the last such name.
    int unknown = 0;
    std::string lastUnknown;
    ItemRecord* item = loader.item;
    const bool offline = item->accessFlags & kolv::ACC_OFFLINE;
    while (reader.next(line)) {
        if (reader.tooLong()) return lineTooLong(item, reader.number());
        // Only '!' and '/' are dropped here. A '#' line may be an include, so it has to get past
        // this test; other '#' lines are dropped later by isCommentWord.
        if (line.empty() || line[0] == '!' || line[0] == '/') continue;
        if (startsWith(line, "#include")) {
            const std::int16_t code = include(loader, path, line, Kind::Bitslice);
            if (code != 0) return code;
            continue;
        }
        const std::vector<std::string> words = splitWords(line);
        std::int32_t n = 0;
        if (words.size() >= 2 && words[0] == "BREG_Pause" && parseInteger(words[1], &n)) {
            pauseMs(n);
            continue;
        }
        // This pause is written like an assignment, so it has to be caught before parseAssignment,
        // or its name would be looked up as a bit slice.
        if (startsWith(line, "BREG.DAL.PAUSE")) {
            const std::size_t eq = line.find('=');
            if (eq != std::string::npos && parseInteger(line.substr(eq + 1), &n)) {
                pauseMs(n);
                continue;
            }
        }
        // The number counts cycles, unlike the two pause forms above, which give milliseconds.
        if (words.size() >= 2 && words[0] == "wait" && parseInteger(words[1], &n)) {
            waitCycles(n);
            continue;
        }
        Assignment a;
        if (!parseAssignment(line, &a) || isCommentWord(a.name)) continue;
        TransferRecord t;
        if (!FindBitslice(a.name.c_str(), &t)) {
            ++unknown;
            // Keeps the last 20 characters, since the end of a dotted name holds the slice's own
            // name. A name of 25 characters loses its first 5.
            lastUnknown = a.name.size() > 20 ? a.name.substr(a.name.size() - 20) : a.name;
            continue;
        }
        Literal literal;
        // A quoted value fills the text, integer and real forms together, because the slice's own
        // format is not consulted at this point. Text that isn't a number leaves the integer at
        // its initial value and gives 0 as the real.
        if (a.quoted) {
            literal.text = a.valueText;
            parseInteger(a.valueText, &literal.value);
            literal.real = std::strtod(a.valueText.c_str(), nullptr);
        } else if (parseLiteral(a.valueText, &literal) != 0) {
            setMessage(item, "bitreg: bad value in line %d", reader.number());
            return kolv::ERR_DAL;
        }
        if (!valueInRange(literal.value, t.slice->mask)) {
            setMessage(item, "%s=%d out of range", a.name.c_str(), literal.value);
            return kolv::ERR_DAL;
        }
        // Comes after the range check, so an out-of-range value for a read-only slice still ends
        // the load, while a valid one is passed over without a write.
        if (t.slice->flags & SLICE_READ_ONLY) continue;
        // A slice that covers part of a register is written together with its neighbours' bits, so
        // the register is refreshed first to have those bits current. A slice that fills the whole
        // register replaces all of it and needs no read.
        if (!isWholeRegisterSlice(*t.slice)) {
            const std::int16_t code = RefreshRegister(offline, &t, loader.read, loader.write);
            if (code != 0) {
                setMessage(item, "I2CRead error :  DA: 0x%x  SA: 0x%x", t.device, t.reg->subAddress);
                return code;
            }
        }
        copySliceText(t.slice->text, literal.text.c_str());
        t.newValue = literal.value;
        t.newReal = literal.real;
        const std::int16_t code = WriteRegister(&t, loader.write);
        if (code != 0) {
            setMessage(item, "I2CWrite error :  DA: 0x%x  SA: 0x%x", t.device, t.reg->subAddress);
            return code;
        }
    }
    // Replaces the success result once the file is done: the known slices have been written by
    // then, yet the caller gets ERR_DAL.
    if (unknown > 0) {
        setMessage(item, "LoadBitsliceInit: %d unknown: %s", unknown, lastUnknown.c_str());
        return kolv::ERR_DAL;
    }
    return 0;
}

std::int16_t verilogLines(Loader& loader, const std::string& path, std::FILE* file) {
    LineReader reader(file, kVerilogLineLimit);
    std::string line;
    while (reader.next(line)) {
        if (reader.tooLong()) return lineTooLong(loader.item, reader.number());
        const std::vector<std::string> words = splitWords(line);
        // A delay line: "11" and four hexadecimal bytes, highest first, that form a 32-bit cycle
        // count. For example "11 00 01 a5 e0" is 0x1A5E0, or 108000 cycles, and pauses for 4 ms.
        // If a byte doesn't parse, the line goes on to the test below, which drops it because its
        // command is not 0.
        if (words.size() >= 5 && words[0] == "11") {
            std::int64_t b[4];
            bool ok = true;
            for (int i = 0; i < 4; ++i) ok = ok && parseWholeWord(words[1 + i], 16, &b[i]);
            if (ok) {
                std::uint32_t cycles = 0;
                for (const std::int64_t byte : b) cycles = cycles << 8 | static_cast<std::uint8_t>(byte);
                waitCycles(cycles);
                continue;
            }
        }
        // command, device, s, sub-address, n, then n data bytes: the numbers read up to the first
        // word that is not one.
        static constexpr int kBases[9] = {10, 16, 10, 16, 10, 16, 16, 16, 16};
        std::int64_t f[9] = {};
        std::size_t fields = 0;
        // Each field has its own base, so "10" is ten as a count but sixteen as an address.
        // Reading stops at nine fields or at the first word that isn't wholly a number in its
        // base, which cuts off a trailing remark.
        while (fields < words.size() && fields < 9 && parseWholeWord(words[fields], kBases[fields], &f[fields]))
            ++fields;
        if (fields < 6 || f[0] != 0) continue;
        const std::int64_t s = f[2], n = f[4];
        // The number of fields must match the announced byte count exactly: five leading fields
        // plus n. For example "0 36 1 1c 2 12 34" has 7 fields with n = 2, and writes 0x1234 to
        // sub-address 0x1c of device 0x36. A line that doesn't fit is skipped.
        if (s < 1 || s > 4 || n < 1 || n > 4 || static_cast<std::int64_t>(fields) != n + 5) continue;
        std::uint32_t value = 0;
        // The data bytes come highest first: 12 and 34 build up as 0x12 and then 0x1234.
        for (int i = 0; i < n; ++i) value = value << 8 | static_cast<std::uint8_t>(f[5 + i]);
        std::int16_t result = 0;
        RegisterRecord* reg =
            typedRegister(loader, path, static_cast<std::uint32_t>(f[1]), static_cast<std::uint32_t>(f[3]),
                          registerCode(static_cast<int>(s), static_cast<int>(n)), &result);
        if (!reg) return result;
        const std::int16_t code = writeWhole(loader, reg, value, "I2CWrite error :  DA: 0x%x  SA: 0x%x");
        if (code != 0) return code;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Info files

enum Column {
    COL_BITSLICE,
    COL_DEVNAME,
    COL_DEVADDR,
    COL_SUBADDR,
    COL_MEMADDR,
    COL_MASK,
    COL_WATCHTYPE,
    COL_DIR,
    COL_RESET,
    COL_FUNCTION,
    COL_BLOCK,
    COL_ALIAS,
    COL_RANGE,
    COL_LONGNAME,
    COL_COUNT
};
constexpr const char* kColumnWords[COL_COUNT] = {"bitslice", "devname",   "devaddr", "subaddr", "memaddr",
                                                 "mask",     "watchtype", "dir",     "reset",   "function",
                                                 "block",    "alias",     "range",   "longname"};
// The columns up to and including reset, nine in all, have to be named by a format line. Function,
// block, alias and the later ones may be absent.
constexpr int kRequiredColumns = COL_RESET + 1;

// The layout of the data lines that follow. The positions have meaning only while present is true;
// -1 then marks a column that the format line doesn't name.
struct InfoFormat {
    bool present = false;
    std::size_t words = 0;
    int position[COL_COUNT];
};

struct WatchType {
    const char* word;
    int dataBytes;
    std::uint32_t format;
    std::uint8_t code;  // 0: by sub-address and data bytes
};
// SaveInfo picks entries by position: the first four by data size from the plain register codes,
// the last three by distance from CODE_INT_PARAMETER. Reordering or inserting entries would make
// it write wrong type names.
constexpr WatchType kWatchTypes[] = {
    {"BREG_8Bit_Register", 1, FORMAT_S8, 0},
    {"BREG_16Bit_Register", 2, FORMAT_S16, 0},
    {"BREG_24Bit_Register", 3, FORMAT_S24, 0},
    {"BREG_32Bit_Register", 4, FORMAT_S32, 0},
    {"BREG_Int_Parameter", 4, FORMAT_S32, CODE_INT_PARAMETER},
    {"BREG_Float_Parameter", 8, FORMAT_DOUBLE, CODE_FLOAT_PARAMETER},
    {"BREG_String_Parameter", 4, FORMAT_STRING, CODE_STRING_PARAMETER},
};

// Reads a "// Format:" line into the column positions; false with a message when it cannot serve.
bool readFormatLine(ItemRecord* item, const std::string& line, int number, InfoFormat* format) {
    // Filled in locally and copied out at the end, so a format line that is refused leaves the
    // previous layout as it was.
    InfoFormat f;
    for (int& p : f.position) p = -1;
    // Starts at the first "::", which skips the "// Format:" lead-in. Without any "::" the word
    // list is empty and the line fails the check for required columns.
    const std::size_t start = line.find("::");
    const std::vector<std::string> words =
        start == std::string::npos ? std::vector<std::string>{} : splitWords(std::string_view(line).substr(start));
    if (words.size() > kInfoWordsMax) {
        setMessage(item, "bitreg: too many words in line %d", number);
        return false;
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        for (int c = 0; c < COL_COUNT; ++c) {
            // Matches by substring, so the "::" prefix needs no stripping. Each word serves at
            // most one column, the first match in column order, and a column named twice keeps its
            // first position. Words that match nothing still count in f.words.
            if (words[i].find(kColumnWords[c]) == std::string::npos) continue;
            if (f.position[c] < 0) f.position[c] = static_cast<int>(i);
            break;
        }
    }
    // Without these nothing of a data line could be read.
    for (int c = 0; c < kRequiredColumns; ++c) {
        if (f.position[c] < 0) {
            setMessage(item, "bitreg: Format line lacks %s", kColumnWords[c]);
            return false;
        }
    }
    f.present = true;
    f.words = words.size();
    *format = f;
    return true;
}

std::int16_t formatError(ItemRecord* item) {
    setMessage(item, "bitreg: format error in info file");
    return kolv::ERR_DAL;
}

// "RW" also begins with "R", so callers have to rule it out before they test for a single
// direction.
bool dirIsBoth(const std::string& dir) { return startsWith(dir, "RW"); }

// One data line of an info file; 0 when it was used or ignored.
std::int16_t infoDataLine(ItemRecord* item, const std::vector<std::string>& words, const InfoFormat& format) {
    // With a format line the word count must match exactly; without one, at least the ten words up
    // to the function are needed. Other lines, blank ones and free text among them, are ignored
    // rather than reported.
    if (format.present ? words.size() != format.words : words.size() < kRequiredColumns + 1) return 0;
    auto column = [&](Column c) -> std::string {
        // An absent column yields an empty string. Without a format line block and alias count as
        // absent, even if the line has words in those places.
        if (format.present) return format.position[c] >= 0 ? words[static_cast<std::size_t>(format.position[c])] : "";
        return c <= COL_FUNCTION ? words[c] : "";
    };
    const std::string watch = column(COL_WATCHTYPE);
    const WatchType* type = nullptr;
    for (const WatchType& t : kWatchTypes) {
        // A substring match, because the type word can carry suffixes: "BREG_16Bit_Register_SARW"
        // finds the 16-bit entry here, and the suffixes are evaluated further down.
        if (watch.find(t.word) != std::string::npos) {
            type = &t;
            break;
        }
    }
    if (!type) return 0;
    Literal devaddr, subaddr, memaddr, mask, reset;
    if (parseLiteral(column(COL_DEVADDR), &devaddr) != 0) return 0;
    if (parseLiteral(column(COL_SUBADDR), &subaddr) != 0 || parseLiteral(column(COL_MEMADDR), &memaddr) != 0 ||
        parseLiteral(column(COL_MASK), &mask) != 0 || parseLiteral(column(COL_RESET), &reset) != 0)
        return formatError(item);
    // The number of sub-address bytes comes from the literal's width, not from its value: 16'h0010
    // gives 16 / 8 = 2 bytes although the value would fit into one.
    const int subBytes = subaddr.width / 8;
    if (subBytes < 1 || subBytes > 4) return formatError(item);
    const auto device = static_cast<std::uint32_t>(devaddr.value);
    const auto sub = static_cast<std::uint32_t>(subaddr.value);
    RegisterRecord* reg = FindRegister(device, sub, item);
    if (!reg) {
        setMessage(item, "bitreg: info file : register not found %x %x", device, sub);
        return kolv::ERR_DAL;
    }
    DeviceEntry& entry = model().devices[reg->deviceIndex];
    const std::string devname = column(COL_DEVNAME);
    // A device still called "unknown" takes its name from the first info line that reaches it.
    // After that, lines for the same device must carry the same name, compared without regard to
    // case.
    if (ground::equalsNoCase(entry.name ? entry.name : "", "unknown")) {
        // The entry keeps a pointer, so the name has to go into the pool; the local string is gone
        // when this function returns.
        entry.name = pooled(devname);
    } else if (!ground::equalsNoCase(entry.name ? entry.name : "", devname)) {
        setMessage(item, "bitreg: info file : device name mismatch for %x %x", device, sub);
        return kolv::ERR_DAL;
    }
    // Double and string parameters are exempt from the width check. A double has 8 data bytes, and
    // its 64-bit mask couldn't be written anyway, as parseLiteral refuses widths above 32.
    const bool parameterWidth = type->format == FORMAT_DOUBLE || type->format == FORMAT_STRING;
    if (!parameterWidth && mask.width != 8 * type->dataBytes) {
        setMessage(item, "bitreg: data size in mask and watchtype do not match");
        return kolv::ERR_DAL;
    }
    if ((watch.find("_BANK") != std::string::npos) && subBytes < 2) {
        setMessage(item, "bitreg: subaddr size must be > 1 when BANK is used ");
        return kolv::ERR_DAL;
    }
    SliceRecord slice{};
    // Breaks the mask into position and size. For 16'h00F0 that is shift 4, width 4 and a mask of
    // 0xF, which is kept shifted down to bit 0; code that needs the register position shifts it
    // back up. A width of 0 means that no slice could be derived.
    AnalyseMask(8 * type->dataBytes, static_cast<std::uint32_t>(mask.value), &slice);
    if (slice.width == 0) return formatError(item);

    // The checks on type, sizes and mask come before this point, so a line that fails them leaves
    // the register's code, memory address and flags alone. A type without its own code gets one
    // from the sub-address and data sizes.
    reg->code = type->code != 0 ? type->code : registerCode(subBytes, type->dataBytes);
    reg->noSubAddress = false;
    reg->memoryAddress = static_cast<std::uint32_t>(memaddr.value);
    reg->memoryAddressWidth = static_cast<std::uint8_t>(memaddr.width);
    if (watch.find("_SARW") != std::string::npos) reg->flags |= REG_SARW;
    if (watch.find("_BANK") != std::string::npos) reg->flags |= REG_BANK;
    if (watch.find("_STORECMD") != std::string::npos) reg->flags |= REG_STORECMD;
    if (watch.find("_VTAKEOVER") != std::string::npos) reg->flags |= REG_VTAKEOVER;
    // The SFR and XRAM suffixes imply SARW as well. SaveInfo relies on that when it writes just
    // the one suffix for such a register.
    if (watch.find("_SFR") != std::string::npos) reg->flags |= REG_SARW | REG_SFR;
    if (watch.find("_XRAM") != std::string::npos) reg->flags |= REG_SARW | REG_XRAM;

    const std::string function = format.present && format.position[COL_FUNCTION] < 0 ? "unknown" : column(COL_FUNCTION);
    // A missing block column takes over the function's name, while a missing alias, like a missing
    // function under a format line, becomes "unknown".
    const std::string block = format.present && format.position[COL_BLOCK] >= 0 ? column(COL_BLOCK) : function;
    const std::string alias = format.present && format.position[COL_ALIAS] >= 0 ? column(COL_ALIAS) : "unknown";
    const std::string dir = column(COL_DIR);
    slice.valueFormat = type->format;
    slice.resetValue = static_cast<std::uint32_t>(reset.value);
    slice.name = pooled(column(COL_BITSLICE));
    slice.block = pooled(block);
    slice.function = pooled(function);
    slice.deviceName = pooled(devname);
    slice.alias = pooled(alias);
    slice.flags = SLICE_DEFINED | SLICE_FROM_INFO;
    if (!dirIsBoth(dir) && startsWith(dir, "R")) slice.flags |= SLICE_READ_ONLY;
    if (!dirIsBoth(dir) && startsWith(dir, "W")) slice.flags |= SLICE_WRITE_ONLY;

    // Slots are indexed by a slice's lowest bit, so two slices of a register collide here when
    // they start at the same bit, whatever their widths.
    SliceRecord& slot = reg->slots[slice.shift];
    if (slot.flags & SLICE_DEFINED) {
        // An occupied slot has three outcomes. An entry whose block and function are both
        // "unknown" is a provisional one and gets replaced. A repeat of an earlier info line, with
        // the same device, block and name, is ignored. Anything else is a conflict that ends the
        // load.
        const bool boundByItem = slot.block && slot.function && std::strcmp(slot.block, "unknown") == 0 &&
                                 std::strcmp(slot.function, "unknown") == 0;
        const bool sameFromInfo = (slot.flags & SLICE_FROM_INFO) && slot.deviceName && slot.block && slot.name &&
                                  ground::equalsNoCase(slot.deviceName, devname) &&
                                  ground::equalsNoCase(slot.block, block) &&
                                  ground::equalsNoCase(slot.name, slice.name);
        if (sameFromInfo) return 0;
        if (!boundByItem) {
            setMessage(item, "LoadInfo: %s conflict with %s", slice.name, slot.name ? slot.name : "");
            return kolv::ERR_DAL;
        }
        // The register may already hold a value, so the slice takes its part of the shadow instead
        // of the reset value: a shadow of 0x1234 with shift 4 and mask 0xF gives 3.
        slice.value = static_cast<std::int32_t>((reg->shadow >> slice.shift) & slice.mask);
    } else {
        slice.value = reset.value;
        // A new slice puts its reset value into the shadow and leaves the other bits alone. With
        // shift 4, mask 0xF and reset 5, a shadow of 0x12F4 becomes 0x1254.
        reg->shadow = (reg->shadow & ~(slice.mask << slice.shift)) | (slice.resetValue << slice.shift);
    }
    slot = slice;
    // The sorted list holds pointers, so it must get the slot inside the register and not the
    // local slice. The slot is filled first, so that its names are there when it is sorted in.
    linkSorted(&slot);
    return 0;
}

std::int16_t infoLines(Loader& loader, const std::string& path, std::FILE* file) {
    LineReader reader(file, kInfoLineLimit);
    std::string line;
    // The layout is local to one file: an included file starts without a format line, and the one
    // it declares doesn't carry over to the file that included it.
    InfoFormat format;
    ItemRecord* item = loader.item;
    while (reader.next(line)) {
        if (reader.tooLong()) return lineTooLong(item, reader.number());
        if (startsWith(line, "#include")) {
            const std::int16_t code = include(loader, path, line, Kind::Info);
            if (code != 0) return code;
            continue;
        }
        // A format line is itself a "//" comment, so it has to be recognised before comments are
        // skipped. A later one in the same file replaces the layout for the lines after it.
        if (line.find("// Format:") != std::string::npos) {
            if (!readFormatLine(item, line, reader.number(), &format)) return kolv::ERR_DAL;
            continue;
        }
        if (startsWith(line, "//")) continue;
        const std::vector<std::string> words = splitWords(line);
        if (words.size() > kInfoWordsMax) {
            setMessage(item, "bitreg: too many words in line %d", reader.number());
            return kolv::ERR_DAL;
        }
        for (const std::string& w : words) {
            if (w.size() > kInfoWordLimit) {
                setMessage(item, "bitreg: word too long in line %d", reader.number());
                return kolv::ERR_DAL;
            }
        }
        const std::int16_t code = infoDataLine(item, words, format);
        if (code != 0) return code;
    }
    return 0;
}

std::int16_t loadFile(Loader& loader, const std::string& path, Kind kind) {
    File file(std::fopen(path.c_str(), "r"));
    if (!file) {
        setMessage(loader.item, kind == Kind::Info ? "bitreg: Can't open info file %s" : "bitreg: Can't open file %s",
                   path.c_str());
        return kolv::ERR_DAL;
    }
    // The path goes onto the chain once the file is open and comes off after the line reader
    // returns, on success and on an error code alike. The chain thus lists the files being read at
    // that moment, and its length is the nesting depth.
    loader.chain.push_back(canonical(path));
    std::int16_t code = 0;
    switch (kind) {
        case Kind::Init: code = initLines(loader, path, file.get()); break;
        case Kind::Bitslice: code = bitsliceLines(loader, path, file.get()); break;
        case Kind::Verilog: code = verilogLines(loader, path, file.get()); break;
        case Kind::Info: code = infoLines(loader, path, file.get()); break;
    }
    loader.chain.pop_back();
    return code;
}

std::int16_t startLoad(ItemRecord* item, I2CTransferFn read, I2CTransferFn write, Kind kind, bool byExtension) {
    // The path must be fetched before the text is cleared, because an item without a name carries
    // its path in that same text field, which afterwards serves for messages.
    const std::string path = itemFilePath(item);
    item->text[0] = '\0';
    Loader loader{item, read, write, {}};
    return byExtension ? loadByExtension(loader, path) : loadFile(loader, path, kind);
}

// ---------------------------------------------------------------------------------------------
// Writing

void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    // Formats twice: this pass measures the length, the second writes into the string. The first
    // pass uses up its argument list, hence the copy in again.
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        const std::size_t at = out.size();
        // Makes room for the terminator that vsnprintf adds; the resize after the second pass
        // takes it off again.
        out.resize(at + static_cast<std::size_t>(n) + 1);
        std::vsnprintf(out.data() + at, static_cast<std::size_t>(n) + 1, format, again);
        out.resize(at + static_cast<std::size_t>(n));
    }
    va_end(again);
}

// The local time as 24 characters and a newline.
std::string dateLine() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char text[64];
    // Because of the newline at the end, the file headers follow the date with "// ": the text
    // after it is already on the next line and needs its own comment mark.
    std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y\n", &tm);
    return text;
}

// Sorts error numbers into "could not be opened" and the rest. It affects the wording of the
// message, not the returned code.
bool cannotOpen(int error) {
    return error == ENOENT || error == EACCES || error == EPERM || error == EROFS || error == ENOTDIR ||
           error == EISDIR || error == ENAMETOOLONG;
}

// Puts the text in place: overwrite (side 1) replaces the file only after a complete write;
// append (side 2) appends and checks every step.
std::int16_t commitFile(ItemRecord* item, const std::string& path, const std::string& text) {
    if (item->sideField == 1) {
        const int error = win::writeFileAtomic(path, text);
        if (error == 0) return 0;
        setMessage(item, cannotOpen(error) ? "bitreg: Can't open file %s" : "bitreg: Can't write file %s",
                   path.c_str());
        return kolv::ERR_DAL;
    }
    File file(std::fopen(path.c_str(), "a"));
    if (!file) {
        setMessage(item, "bitreg: Can't open file %s", path.c_str());
        return kolv::ERR_DAL;
    }
    // Buffered data may fail to reach the disk as late as the flush or the close, so all three
    // results count. Each step runs even if an earlier one failed, which closes the file in any
    // case; release() keeps File from closing it a second time.
    const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    const bool flushed = std::fflush(file.get()) == 0;
    const bool closed = std::fclose(file.release()) == 0;
    if (written && flushed && closed) return 0;
    setMessage(item, "bitreg: Can't write file %s", path.c_str());
    return kolv::ERR_DAL;
}

// The path of a save, or empty with the open message when the side names no save.
bool savePath(ItemRecord* item, std::string* path) {
    *path = itemFilePath(item);
    item->text[0] = '\0';
    // commitFile treats any side other than 1 as append, so other values have to be stopped here.
    if (item->sideField == 1 || item->sideField == 2) return true;
    setMessage(item, "bitreg: Can't open file %s", path->c_str());
    return false;
}

bool textBegins(const char* text, const char* keyword) { return text && startsWith(text, keyword); }

// Four bytes need their own branch, since shifting a 32-bit value by 32 is undefined. For 2 bytes
// the result is 0xFFFF.
std::uint32_t dataMask(int bytes) { return bytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1; }

bool isIntegerFormat(std::uint32_t format) {
    return format == FORMAT_S32 || format == FORMAT_S8 || format == FORMAT_S16 || format == FORMAT_S24;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Public entries

std::int16_t parseLiteral(const std::string& word, Literal* out) {
    *out = Literal{};
    out->text = word.substr(0, word.find('"'));
    const std::size_t quote = word.find('\'');
    // A word without an apostrophe doesn't fail: text that isn't a number leaves the integer at
    // its initial value. Range and meaning are for the caller to check.
    if (quote == std::string::npos) {
        parseInteger(word, &out->value);
        out->real = std::strtod(word.c_str(), nullptr);
        return 0;
    }
    std::int32_t n = 0;
    // The sized form is width, apostrophe, radix letter, digits: 8'h1F gives width 8 and value 31.
    // Widths from 0 to 32 are accepted.
    if (!parseInteger(word.substr(0, quote), &n) || n < 0 || n > 32) return kolv::ERR_BITREG;
    if (quote + 1 >= word.size()) return kolv::ERR_BITREG;
    const char radix = word[quote + 1];
    const std::string digits = word.substr(quote + 2);
    std::uint32_t value = 0;
    if (radix == 'b') {
        // Binary needs at least as many digits as the width says, and digits beyond the width are
        // not looked at. For example 4'b1010 gives 10.
        if (digits.size() < static_cast<std::size_t>(n)) return kolv::ERR_BITREG;
        for (int i = 0; i < n; ++i) {
            if (digits[static_cast<std::size_t>(i)] == '0' || digits[static_cast<std::size_t>(i)] == '1')
                value = value << 1 | static_cast<std::uint32_t>(digits[static_cast<std::size_t>(i)] - '0');
        }
    } else if (radix == 'd') {
        std::int32_t v = 0;
        if (!parseInteger(digits, &v)) return kolv::ERR_BITREG;
        value = static_cast<std::uint32_t>(v);
    } else if (radix == 'h') {
        std::int32_t v = 0;
        if (!parseInteger(digits, &v, 16)) return kolv::ERR_BITREG;
        value = static_cast<std::uint32_t>(v);
    } else {
        return kolv::ERR_BITREG;
    }
    // The value is stored as signed, so 32'hFFFFFFFF reads as -1, and the real form is taken from
    // that signed value.
    out->value = static_cast<std::int32_t>(value);
    out->width = n;
    out->real = static_cast<double>(out->value);
    return 0;
}

std::string itemFilePath(const ItemRecord* item) {
    // The user typed it: the file of the letters typed, whatever bytes the host keeps them as.
    if (item->name) return win::fileNameOfText(std::string_view(item->name, strnlen(item->name, kPathLimit)));
    // An item without a name has its path in the text field. Callers must therefore take the path
    // before they clear or overwrite that field.
    return win::fileNameOfText(std::string_view(item->text, strnlen(item->text, sizeof item->text - 1)));
}

std::string updateFilePath(const std::string& source) {
    const std::size_t slash = source.find_last_of("/\\");
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // The search starts behind the folder, so dots in folder names don't count, and the file name
    // is cut at its first dot: "cfg.v2/main.a.bsi" becomes "cfg.v2/main_update.bsi".
    const std::size_t dot = source.find('.', nameStart);
    return (dot == std::string::npos ? source : source.substr(0, dot)) + "_update.bsi";
}

std::int16_t loadInitByExtension(ItemRecord* item, I2CTransferFn read, I2CTransferFn write) {
    // With byExtension true the kind passed here is not used.
    return startLoad(item, read, write, Kind::Init, true);
}
// Reads the named file as register init lines whatever its extension; files it includes are still
// chosen by theirs.
std::int16_t LoadInit(ItemRecord* item, I2CTransferFn read, I2CTransferFn write) {
    return startLoad(item, read, write, Kind::Init, false);
}
std::int16_t LoadBitsliceInit(ItemRecord* item, I2CTransferFn read, I2CTransferFn write) {
    return startLoad(item, read, write, Kind::Bitslice, false);
}
std::int16_t LoadVerilogInit(ItemRecord* item, I2CTransferFn read, I2CTransferFn write) {
    return startLoad(item, read, write, Kind::Verilog, false);
}
std::int16_t LoadInfo(ItemRecord* item) { return startLoad(item, nullptr, nullptr, Kind::Info, false); }

// Writes the registers' shadow values without reading the device. "verilog" in the to field
// selects the command format that verilogLines reads, and "increment" in the from field limits the
// output to registers flagged as changed. The text is built in memory and goes to disk in one step
// at the end.
std::int16_t SaveInit(ItemRecord* item) {
    std::string path;
    if (!savePath(item, &path)) return kolv::ERR_DAL;
    const bool verilog = textBegins(item->toFieldText, "verilog");
    const bool increment = textBegins(item->fromFieldText, "increment");
    std::string out;
    if (!verilog) {
        appendf(out, "// Init file: %s \n// \n// Created by SaveInit() of bitreg : %s\n// Creation date : %s// \n",
                path.c_str(), kVersionText, dateLine().c_str());
    }
    int entries = 0;
    for (const DeviceEntry& device : model().devices) {
        // An entry with address 0 marks the end of the devices in use.
        if (device.address == 0) break;
        for (const auto& reg : device.registers) {
            if (increment && !(reg->flags & REG_CHANGED)) continue;
            const int s = codeSubBytes(reg->code), d = codeDataBytes(reg->code);
            // Codes 1 to 16 are the plain registers, with a sub-address and data of 1 to 4 bytes
            // each. The other codes have no line form that the loaders could write back, so in the
            // init format they appear at most as a remark.
            const bool plain = reg->code >= 1 && reg->code <= 16;
            const unsigned long value = reg->shadow & dataMask(d);
            if (verilog) {
                if (!plain) continue;
                appendf(out, "0 %2.2x %d %.*lx %d", device.address, s, 2 * s,
                        static_cast<unsigned long>(reg->subAddress), d);
                // Highest byte first, as verilogLines puts them together: 0x1234 in two bytes is
                // written as "12 34".
                for (int i = d - 1; i >= 0; --i) appendf(out, " %2.2x", static_cast<unsigned>(value >> (8 * i) & 0xFF));
                if (reg->name) {
                    appendf(out, "\t//%s\t\n", reg->name);
                } else {
                    out += "\n";
                }
                ++entries;
                continue;
            }
            if (plain) {
                appendf(out, "%s 0x%2.2x 0x%.*lx 0x%.*lx", kCodeNames[reg->code], device.address, 2 * s,
                        static_cast<unsigned long>(reg->subAddress), 2 * d, value);
            }
            if (reg->code == CODE_EMPTY) continue;
            if (reg->subAddress != 0x6A) {
                if (reg->name) {
                    appendf(out, "\t!%s\t", reg->name);
                } else {
                    out += "\t!        \t";
                }
                // Goes from the highest slot down, so the slices are listed from the top bits to
                // the bottom. A slice with shift 4 and width 4 is shown as [7:4].
                for (int k = kSlotCount - 1; k >= 0; --k) {
                    const SliceRecord& slot = reg->slots[k];
                    if (!slotIsNamed(slot)) continue;
                    if (slot.width == 1) {
                        appendf(out, "[%d]=%s=%d,\t", slot.shift, slot.name, slot.value);
                    } else {
                        appendf(out, "[%d:%d]=%s=%d,\t", slot.shift + slot.width - 1, slot.shift, slot.name,
                                slot.value);
                    }
                }
            }
            out += " \n";
            ++entries;
        }
    }
    if (!verilog) appendf(out, "\n// This file contains %i entries \n", entries);
    return commitFile(item, path, out);
}

std::int16_t SaveBitsliceInit(ItemRecord* item) {
    std::string path;
    if (!savePath(item, &path)) return kolv::ERR_DAL;
    const bool append = item->sideField == 2;
    const bool increment = textBegins(item->fromFieldText, "increment");
    std::string out;
    if (append) {
        appendf(out, "\n\n// Appended by SaveBitsliceInit() of bitreg : %s\n// Append date : %s// \n", kVersionText,
                dateLine().c_str());
    } else {
        appendf(out,
                "// Init file: %s\n// \n// Created by SaveBitsliceInit() of bitreg : %s\n// Creation date : %s// \n",
                path.c_str(), kVersionText, dateLine().c_str());
    }
    int entries = 0;
    std::string previousFunction;
    for (const SliceRecord* slice : model().sorted) {
        // Read-only slices are left out; bitsliceLines would skip them on loading anyway.
        if (slice->flags & SLICE_READ_ONLY) continue;
        if (increment && !(slice->flags & SLICE_CHANGED)) continue;
        const std::string function = slice->function ? slice->function : "";
        // Separates groups by a blank line whenever the function differs from that of the slice
        // before.
        if (entries == 0 || function != previousFunction) out += "\n";
        previousFunction = function;
        const std::string full = std::string(slice->deviceName ? slice->deviceName : "") + "." + function + "." +
                                 (slice->name ? slice->name : "");
        // The slice's format decides the form of the value. Strings are written in quotes, which
        // parseAssignment needs to keep blanks inside them.
        if (isIntegerFormat(slice->valueFormat)) {
            appendf(out, "%-40s = %5d;\n", full.c_str(), slice->value);
        } else if (slice->valueFormat == FORMAT_DOUBLE) {
            appendf(out, "%-40s = %lf;\n", full.c_str(), slice->real);
        } else if (slice->valueFormat == FORMAT_STRING) {
            appendf(out, "%-40s = \"%s\";\n", full.c_str(), slice->text);
        }
        ++entries;
    }
    if (append) {
        appendf(out, "\n// %i bitslices appended \n", entries);
    } else {
        appendf(out, "\n// This file contains %i entries \n", entries);
    }
    return commitFile(item, path, out);
}

// Copies a bit-slice init file line by line, with the model's current values in place of the
// file's. Order, blank lines and remarks on their own lines are kept. The result goes to a
// separate "_update.bsi" file, so the source stays unchanged.
std::int16_t SaveBitsliceInitFromFile(ItemRecord* item) {
    const std::string source = itemFilePath(item);
    item->text[0] = '\0';
    const std::string target = updateFilePath(source);
    File in(std::fopen(source.c_str(), "r"));
    if (!in) {
        setMessage(item, "bitreg: Can't open file %s", source.c_str());
        return kolv::ERR_DAL;
    }
    std::string out;
    appendf(out,
            "// Init file: %s\n// \n// Created by SaveBitsliceInitFromFile() of bitreg : %s\n// Creation date :   %s// "
            "\n// Source file was : %s\n\n",
            target.c_str(), kVersionText, dateLine().c_str(), source.c_str());
    // The formats below print this with "%-10.10s", which cuts it to its first ten characters, so
    // the output shows "   // was " without the colon.
    static constexpr char kWas[] = "   // was : ";
    int entries = 0;
    LineReader reader(in.get(), kUpdateLineLimit);
    std::string line;
    while (reader.next(line)) {
        if (reader.tooLong()) return lineTooLong(item, reader.number());
        if (line.empty()) {
            out += "\n";
            continue;
        }
        Assignment a;
        // Whatever isn't a slice assignment is copied as it stands: includes, remarks and pauses,
        // the last because BREG.DAL.PAUSE looks like an assignment but names no slice.
        if (!parseAssignment(line, &a) || a.name.find_first_of("#!/;") != std::string::npos ||
            a.name == "BREG.DAL.PAUSE") {
            out += line + "\n";
            continue;
        }
        TransferRecord t;
        // A line for an unknown slice is kept as a comment with a warning under it, so the new
        // file still loads. It doesn't count as an entry.
        if (!FindBitslice(a.name.c_str(), &t)) {
            appendf(out, "// %s\n// WARNING: %s does not exist, check info file\n", line.c_str(), a.name.c_str());
            continue;
        }
        Literal literal;
        if (a.quoted) {
            literal.text = a.valueText;
        } else {
            parseLiteral(a.valueText, &literal);
        }
        const SliceRecord& slice = *t.slice;
        if (isIntegerFormat(slice.valueFormat)) {
            appendf(out, "%-40s = %5d;", a.name.c_str(), slice.value);
            // The old value is noted only where it differs from the current one.
            if (slice.value == literal.value) {
                out += "\n";
            } else {
                appendf(out, "%-10.10s %d\n", kWas, literal.value);
            }
        } else if (slice.valueFormat == FORMAT_DOUBLE) {
            appendf(out, "%-40s = %lf;", a.name.c_str(), slice.real);
            if (slice.real == literal.real) {
                out += "\n";
            } else {
                appendf(out, "%-10.10s %lf\n", kWas, literal.real);
            }
        } else if (slice.valueFormat == FORMAT_STRING) {
            appendf(out, "%-40s = \"%s\";", a.name.c_str(), slice.text);
            if (ground::equalsNoCase(slice.text, literal.text)) {
                out += "\n";
            } else {
                appendf(out, "%-10.10s \"%s\"\n", kWas, literal.text.c_str());
            }
        } else {
            continue;
        }
        ++entries;
    }
    appendf(out, "\n// This file contains %i entries \n", entries);
    const std::int16_t savedSide = item->sideField;
    // commitFile takes its mode from the item, so side 1 is set for this call to replace an
    // existing update file. The caller's value is put back afterwards, whether or not the write
    // succeeded.
    item->sideField = 1;
    const std::int16_t code = commitFile(item, target, out);
    item->sideField = savedSide;
    return code;
}

std::int16_t SaveInfo(ItemRecord* item) {
    std::string path;
    if (!savePath(item, &path)) return kolv::ERR_DAL;
    std::string out;
    // The format line lists the columns in the order in which the data lines below print them.
    // infoLines uses it to find the columns again, so the two must be changed together.
    appendf(out,
            "// Bitslice Info file: %s \n// \n// Created by SaveInfo() of bitreg %s \n// Creation date: %s// \n"
            "// Format: ::bitslice ::devname ::devaddr ::subaddr ::memaddr ::mask ::watchtype ::dir ::reset "
            "::function ::block ::alias \n",
            path.c_str(), kVersionText, dateLine().c_str());
    int slices = 0, readOnly = 0;
    for (const DeviceEntry& device : model().devices) {
        out += "\n";
        for (const auto& reg : device.registers) {
            out += "\n";
            const int s = codeSubBytes(reg->code), d = codeDataBytes(reg->code);
            std::string watch;
            if (reg->code >= 1 && reg->code <= 16) {
                // Plain codes come in groups of four per data size, so code 6 gives (6 - 1) / 4 =
                // 1, the 16-bit type.
                watch = kWatchTypes[(reg->code - 1) / 4].word;
            } else if (isParameterCode(reg->code)) {
                watch = kWatchTypes[4 + reg->code - CODE_INT_PARAMETER].word;
            }
            // SFR and XRAM stand alone because loading them sets SARW again.
            if (reg->flags & REG_SFR) {
                watch += "_SFR";
            } else if (reg->flags & REG_XRAM) {
                watch += "_XRAM";
            } else {
                if (reg->flags & REG_SARW) watch += "_SARW";
                if (reg->flags & REG_BANK) watch += "_BANK";
                if (reg->flags & REG_STORECMD) watch += "_STORECMD";
                if (reg->flags & REG_VTAKEOVER) watch += "_VTAKEOVER";
            }
            for (int k = kSlotCount - 1; k >= 0; --k) {
                const SliceRecord& slot = reg->slots[k];
                if (!slotIsNamed(slot)) continue;
                const std::uint8_t dirFlags = slot.flags & (SLICE_READ_ONLY | SLICE_WRITE_ONLY);
                // Both direction flags set, or neither, is written as "RW".
                const char* dir = dirFlags == SLICE_READ_ONLY ? "R" : dirFlags == SLICE_WRITE_ONLY ? "W" : "RW";
                if (dirFlags == SLICE_READ_ONLY) ++readOnly;
                // The mask goes back to its place in the register: shift 4 and mask 0xF print as
                // 16'h00f0 for a two-byte register. The widths before the apostrophes are in bits,
                // and the loader derives the sub-address size from them.
                appendf(out, "%-20s %3s 7'h%02x %2d'h%04x %2d'h%04x %2d'h%04x %28s\t%4s\t%6d\t%-12s\t%-12s\t%-12s\n",
                        slot.name, device.name ? device.name : "", device.address, 8 * s, reg->subAddress,
                        reg->memoryAddressWidth, reg->memoryAddress, 8 * d, slot.mask << slot.shift, watch.c_str(), dir,
                        static_cast<int>(slot.resetValue), slot.function ? slot.function : "",
                        slot.block ? slot.block : "", slot.alias ? slot.alias : "");
                ++slices;
            }
        }
    }
    appendf(out, "\n\n // This file contains %i bitslices including %i READ-ONLY bitslices \n", slices, readOnly);
    return commitFile(item, path, out);
}

}  // namespace bitreg
