// Init files: the loader with its includes, waits, transfer lines and the create and remove
// countdown, and the saver of the register table.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "dal/tevo/compiler_glue.h"
#include "dal/tevo/engines.h"
#include "dal/tevo/init_file.h"
#include "dal/tevo/instances.h"
#include "dal/tevo/registers.h"
#include "dal/tevo/safe_file.h"
#include "dal/tevo/type_table.h"
#include "kolv/host_interface.h"
#include "platform/win/paths.h"

namespace tevo {

namespace {

// Upper bounds for the strnlen calls in itemFilePath: a name or text without a terminator inside
// these lengths is cut there, not read further.
constexpr std::size_t kNameLimit = 255;
constexpr std::size_t kTextLimit = 63;

// One load: the callbacks, the item, the create or remove countdown (which runs on across
// includes) and the chain of files being loaded.
struct Load {
    // Both transfer functions are non-null for the life of a Load: loadInitLines refuses null
    // before it builds one, so the line handlers call them without a test.
    I2CTransferFn read;
    I2CTransferFn write;
    ItemRecord* item;
    // Write lines left before the ready poll, 0 when no sequence is under way. The line that
    // starts a sequence counts itself: a create sets 3 and polls after two further write lines, a
    // remove sets 2 and polls after one.
    int countdown = 0;
    // The outermost file comes first. loadFile pushes after a successful open and pops before it
    // returns, so the size is the current nesting depth.
    std::vector<std::filesystem::path> chain;
};

// Tells a file that would not open from a file with a failing line, since both can yield ERR_DAL.
// Callers set their "can't open" text only for No and so keep the more exact text of a failed
// line.
enum class Opened { Yes, No };

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The file's identity for the include chain: its canonical path when it exists.
std::filesystem::path identity(const std::string& path) {
    // The error_code overload does not throw. On an error it returns an empty path, and the name
    // as spelled then serves as the identity.
    std::error_code ignored;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ignored);
    return canonical.empty() ? std::filesystem::path(path) : canonical;
}

// An included name: quotes removed; a relative name is looked for beside the including file
// first, then as given.
std::string includedPath(std::string name, const std::string& including) {
    while (!name.empty() && isSeparator(name.back())) name.pop_back();
    while (!name.empty() && isSeparator(name.front())) name.erase(0, 1);
    // The size test keeps a single quote character from being taken as both the opening and the
    // closing one. One pair is removed, and blanks inside it stay.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    name = win::nativePath(name);
    // An empty name goes back as it is and fails later at the open. An absolute name is not looked
    // for beside the including file.
    if (name.empty() || name.front() == '/') return name;
    const std::string beside = win::joinPath(win::dirName(including), name);
    // The file beside the including one wins when both exist.
    return win::pathExists(beside) ? beside : name;
}

// "wait %d" or "pause %d": the count as a 16-bit signed number, in *count.
bool waitLine(const char* line, std::int16_t* count) {
    // Only the start of the line is compared and blanks before the number are optional, so
    // "wait10" and "wait 10" mean the same.
    const char* rest = nullptr;
    if (std::strncmp(line, "wait", 4) == 0) rest = line + 4;
    else if (std::strncmp(line, "pause", 5) == 0)
        rest = line + 5;
    if (!rest) return false;
    while (isSeparator(*rest)) ++rest;
    // A sign or digit must follow, so a word such as "waiting" is no wait line.
    if (!(*rest == '-' || *rest == '+' || (*rest >= '0' && *rest <= '9'))) return false;
    char* end = nullptr;
    // Parsed wide, then cut to the low 16 bits: 1000 stays 1000, 70000 becomes 4464 and 40000
    // becomes -25536.
    const long long number = std::strtoll(rest, &end, 10);
    // A sign without digits, as in "wait -", is no wait line either, and runLine then passes over
    // it.
    if (end == rest || (end == rest + 1 && (*rest == '-' || *rest == '+'))) return false;
    *count = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<unsigned long long>(number) & 0xFFFF));
    return true;
}

// Opens a regular file for reading. A device or a pipe named as an init file would stall the host
// for ever (a read that never ends or never starts), so it does not open.
std::FILE* openRegularFile(const std::string& path) {
    // O_NONBLOCK makes the open of a pipe without a writer return at once, before the type of the
    // file is known.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    // The check looks at the open descriptor, not at the path, so it judges the very file that
    // will be read. Clearing the flags afterwards gives stdio an ordinary blocking descriptor.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "rb");
    // fdopen owns the descriptor only when it succeeds. On failure it must be closed here,
    // otherwise the fclose in loadFile does it.
    if (!file) ::close(fd);
    return file;
}

// The format must take exactly one int. The non-zero result ends the line loop of this file and of
// each file that includes it.
std::int16_t refuse(Load& load, const char* format, int lineNumber) {
    setItemText(load.item, format, lineNumber);
    return kolv::ERR_DAL;
}

// Declared early because of the recursion: loadFile calls runLine, which calls includeFile, which
// calls loadFile again.
std::int16_t loadFile(Load& load, const std::string& path, Opened* opened);

std::int16_t includeFile(Load& load, const std::string& name, const std::string& including) {
    const std::string path = includedPath(name, including);
    const std::filesystem::path id = identity(path);
    // The chain already holds the including file, so at most 32 files are open at once, the
    // outermost among them.
    bool looped = static_cast<int>(load.chain.size()) >= kIncludeDepthLimit;
    // Only files still open are compared. A file may be included twice in succession, but not from
    // within itself.
    for (const std::filesystem::path& open : load.chain) looped = looped || open == id;
    Opened opened = Opened::No;
    // A loop or too deep a nesting never reaches loadFile, so opened stays No and the item gets
    // the same text as for a missing file.
    const std::int16_t result = looped ? kolv::ERR_DAL : loadFile(load, path, &opened);
    if (opened == Opened::No)
        setItemTextWithPath(load.item, "TEVO DAL: Can't include file %s", path.c_str(),
                            "TEVO DAL: Can't include file.");
    return opened == Opened::No ? kolv::ERR_DAL : result;
}

std::int16_t runTransferLine(Load& load, const char* text, int lineNumber) {
    const TransferLine line = scanTransferLine(text);
    if (line.tokenTooLong) return refuse(load, "TEVO.dal: token too long in line %d", lineNumber);
    // A line without ">" is passed over without an error and does not move the countdown.
    if (!line.closed) return 0;
    const std::vector<std::uint8_t>& b = line.bytes;
    if (b.size() < 2) return refuse(load, "TEVO.dal: line %d has fewer than two bytes", lineNumber);
    // The first byte holds the 7-bit device address above the read/write bit: 0x80 gives device
    // 0x40.
    const auto device = static_cast<std::uint8_t>((b[0] >> 1) & 0x7F);
    if (line.readPart) {
        // The first separator of the read part belongs to its address byte, so three separators
        // ask for two data bytes.
        const int count = line.readSeparators - 1;
        if (count < 1) return refuse(load, "TEVO.dal: line %d reads no data bytes", lineNumber);
        // For a read, everything after the address byte is the sub-address, whatever its length. A
        // write takes one byte for it.
        std::vector<std::uint8_t> subAddress(b.begin() + 1, b.end());
        // The request is held to the size of this buffer. The bytes read are dropped; only the
        // result code counts.
        std::uint8_t data[kInitReadLimit] = {};
        const std::int16_t code = load.read(device, static_cast<std::int16_t>(subAddress.size()), subAddress.data(),
                                            static_cast<std::int16_t>(std::min(count, kInitReadLimit)), data);
        if (code != 0) setItemText(load.item, "TEVO.dal: I2C read failed (%d) in line %d", code, lineNumber);
        return code;
    }
    if (b.size() >= 4 && b[2] == CMD_EXTENDED && (b[3] == CMD_CREATE_INSTANCE || b[3] == CMD_REMOVE_INSTANCE)) {
        const bool create = b[3] == CMD_CREATE_INSTANCE;
        callHost(load.item, create ? "/* create instance: */" : "/* remove instance: */", nullptr,
                 kolv::HCB_LOG_COMMENT);
        // Set before the write so that the step after it already counts this line. A create goes
        // from 3 to 2 here, to 1 on the second line, and polls on the third.
        load.countdown = create ? 3 : 2;
    }
    std::uint8_t subAddress = b[1];
    std::vector<std::uint8_t> data(b.begin() + 2, b.end());
    // "<0x80 0x12 0xFE 0x01>" writes the bytes FE 01 to sub-address 0x12 of device 0x40. A line of
    // two bytes writes no data and passes null for it.
    const std::int16_t code = load.write(device, 1, &subAddress, static_cast<std::int16_t>(data.size()),
                                         data.empty() ? nullptr : data.data());
    if (code != 0) {
        setItemText(load.item, "TEVO.dal: I2C write failed (%d) in line %d", code, lineNumber);
        return code;
    }
    if (load.countdown > 1) {
        --load.countdown;
    } else if (load.countdown == 1) {
        load.countdown = 0;
        callHost(load.item, "/* Wait until mcif_stat = 0x01 */", nullptr, kolv::HCB_LOG_COMMENT);
        // The lines after a create or remove may rely on the finished instance, so the load waits
        // here and stops when the poll fails.
        const std::int16_t ready = pollMcifStatusReady(load.read, load.write, load.item);
        if (ready != 0) {
            setItemText(load.item, "TEVO.dal: processor not ready after line %d", lineNumber);
            return ready;
        }
    }
    return 0;
}

std::int16_t runLine(Load& load, const std::string& line, int lineNumber, const std::string& path) {
    const char* text = line.c_str();
    if (std::strncmp(text, "#include", 8) == 0) return includeFile(load, line.substr(8), path);
    std::int16_t count = 0;
    if (waitLine(text, &count)) {
        waitMilliseconds(count);
        if (load.item->hostCallback) {
            char note[64];
            std::snprintf(note, sizeof note, "/* Wait for %d msec */", count);
            callHost(load.item, note, nullptr, kolv::HCB_LOG_COMMENT);
        }
        return 0;
    }
    // Anything else is skipped, among it the "!" and "[W]" lines that saveInitFile writes between
    // its transfer lines. The "<" must be the first character; a blank before it makes the line a
    // skipped one.
    if (text[0] != '<') return 0;
    return runTransferLine(load, text, lineNumber);
}

// Reads the next line (without its line end) into *line; false at the end of the file. A line
// longer than the limit is read whole and reported in *tooLong.
bool nextLine(std::FILE* file, std::string* line, bool* tooLong) {
    line->clear();
    *tooLong = false;
    int c = std::fgetc(file);
    // False only when nothing at all could be read, so a last line without a line end is still
    // delivered.
    if (c == EOF) return false;
    for (; c != EOF && c != '\n'; c = std::fgetc(file)) {
        // Keeps one character more than the limit, to leave room for a carriage return. With it,
        // 255 characters of text still pass once it is removed, while 256 characters of text are
        // too long.
        if (line->size() <= kInitLineLimit) line->push_back(static_cast<char>(c));
        else
            *tooLong = true;
    }
    if (!line->empty() && line->back() == '\r') line->pop_back();
    if (line->size() > kInitLineLimit) *tooLong = true;
    // A zero byte ends the line's text.
    line->resize(std::strlen(line->c_str()));
    return true;
}

std::int16_t loadFile(Load& load, const std::string& path, Opened* opened) {
    *opened = Opened::No;
    if (load.item->hostCallback) {
        // The note shows only the last 40 characters of a long path.
        const std::size_t start = path.size() > 40 ? path.size() - 40 : 0;
        const std::string note = "/* load ini-file: .." + path.substr(start) + " */";
        callHost(load.item, note.c_str(), nullptr, kolv::HCB_LOG_COMMENT);
    }
    std::FILE* file = openRegularFile(path);
    if (!file) return kolv::ERR_DAL;
    *opened = Opened::Yes;
    // From here to the pop there is no return, which keeps the chain balanced when a line fails.
    load.chain.push_back(identity(path));
    std::int16_t result = 0;
    std::string line;
    bool tooLong = false;
    // The first non-zero result ends the file. Numbers start at 1 in each file, so a reported
    // number belongs to the file being read at that moment.
    for (int lineNumber = 1; result == 0 && nextLine(file, &line, &tooLong); ++lineNumber)
        result = tooLong ? refuse(load, "TEVO.dal: line %d is longer than 255 characters", lineNumber)
                         : runLine(load, line, lineNumber, path);
    // fgetc returns EOF for a read error too, so only this test tells a broken read from the end
    // of the file. A line's earlier failure keeps its own text and code.
    if (std::ferror(file) && result == 0) {
        setItemTextWithPath(load.item, "TEVO.dal: Can't read file %s", path.c_str(), "TEVO.dal: Can't read file.");
        result = kolv::ERR_DAL;
    }
    std::fclose(file);
    load.chain.pop_back();
    callHost(load.item, "/* end of load .ini file */", nullptr, kolv::HCB_LOG_COMMENT);
    return result;
}

// The file path of an init-file item: its name, else its text; the text is emptied.
std::string itemFilePath(ItemRecord* item) {
    std::string path;
    if (item->name && item->name[0]) path.assign(item->name, ::strnlen(item->name, kNameLimit));
    else
        path.assign(item->text, ::strnlen(item->text, kTextLimit));
    // Emptied only after the path is copied, as the path may come from this very field. Error
    // texts are written to the item later.
    item->text[0] = '\0';
    return win::nativePath(path);
}

// Entries put in saved lose their written flag once the file is committed. Those left by an early
// return keep it.
void saveEntry(std::FILE* out, RegisterEntry& entry, std::vector<RegisterEntry*>& saved) {
    const char* name = entry.name;
    if (entry.type == TYPE_32BIT_REGISTER) {
        std::fprintf(out, "[W] HW_REG: 0x%8.8X Data:0x%8.8X # %s \n", entry.address, entry.value, name);
        std::fprintf(out, "<0x80 0x12 0xFF 0xF6 0x00 0x00> # %s \n", name);
        // Address and value go out as two transfers of four bytes, high byte first: 0x12345678
        // becomes 0x12 0x34 0x56 0x78. The fixed line above must come before them.
        for (const std::uint32_t word : {entry.address, entry.value}) {
            const Word32 w = bigEndian(word);
            std::fprintf(out, "<0x80 0x12 0x%2.2X 0x%2.2X 0x%2.2X 0x%2.2X> \n", w.bytes[0], w.bytes[1], w.bytes[2],
                         w.bytes[3]);
        }
        saved.push_back(&entry);
        return;
    }
    if (entry.type != TYPE_16BIT_MODULE) {
        std::fprintf(out, "[%s Type is not supported in save init] %s\n",
                     typeName(static_cast<std::int16_t>(entry.type)), name);
        return;
    }
    const std::uint32_t moduleId = entry.deviceWord & 0xFFFF;
    // The address packs the instance in bits 16 to 23 above the 16-bit register address:
    // 0x00020123 is register 0x0123 of instance 2.
    const std::uint32_t instance = (entry.address >> 16) & 0xFF;
    const std::uint32_t address = entry.address & 0xFFFF;
    const std::uint32_t value = entry.value & 0xFFFF;
    if (moduleId == 0 || instance == 0) return;
    const char* typeText = "TEVO_16bit_Module";
    if (entry.access == ACCESS_READ_ONLY) {
        std::fprintf(out, "[R] Mod: 0x%4.4X  Inst:0x%2.2X  Adr:0x%4.4x  Data:0x%4.4x  ItemType: %s # %s\n", moduleId,
                     instance, address, value, typeText, name);
    } else if (entry.access == ACCESS_WRITE_ONLY || entry.access == ACCESS_READ_WRITE) {
        std::fprintf(out,
                     entry.access == ACCESS_WRITE_ONLY
                         ? "[W] Mod: 0x%4.4x  Inst:0x%2.2X  Adr:0x%4.4x  Data:0x%4.4x  ItemType: %s # %s \n"
                         : "[RW]Mod: 0x%4.4x  Inst:0x%2.2X  Adr:0x%4.4x  Data:0x%4.4x  ItemType: %s # %s \n",
                     moduleId, instance, address, value, typeText, name);
        // This line names module and instance, the next one carries address and value. Module
        // 0x0123 with instance 1 ends in 0x01 0x23 0x01.
        std::fprintf(out, "<0x80 0x12 0xFE 0x%2.2X 0x%2.2X 0x%2.2X>  # %s \n", moduleId >> 8, moduleId & 0xFF, instance,
                     name);
        std::fprintf(out, "<0x80 0x12 0x%2.2X 0x%2.2X 0x%2.2X 0x%2.2X> \n", address >> 8, address & 0xFF, value >> 8,
                     value & 0xFF);
    } else {
        return;
    }
    saved.push_back(&entry);
}

}  // namespace

// For "<0x80 0x10 <0x81 0x00 0x00>" the result is the bytes 80 10, a read part and three
// separators, which runTransferLine turns into a read of two bytes.
TransferLine scanTransferLine(std::string_view text) {
    TransferLine line;
    int part = 0;  // 0 before the first "<", 1 write part, 2 read part
    std::string token;
    auto endToken = [&](bool separator) {
        // Base 16 takes tokens with or without "0x". Only the low byte is kept, and a token that
        // is no number gives 0.
        if (part == 1 && !token.empty())
            line.bytes.push_back(static_cast<std::uint8_t>(std::strtoul(token.c_str(), nullptr, 16)));
        // A separator counts even without a token before it, so two blanks in a row count twice.
        // What the read tokens say is not looked at.
        if (part == 2 && (separator || !token.empty())) ++line.readSeparators;
        token.clear();
    };
    for (const char c : text) {
        if (c == '\0') break;
        if (c == '<') {
            // The token must end before part moves on, so that a byte directly in front of the
            // second "<" still lands in the write part.
            endToken(false);
            if (part < 2) ++part;
        } else if (isSeparator(c)) {
            endToken(true);
        } else if (c == '>') {
            endToken(false);
            line.closed = true;
            break;
        } else if (c == '/' || c == '!' || c == '#') {
            endToken(false);
            break;
        } else if (token.size() < kInitTokenLimit) {
            token += c;
        } else {
            line.tokenTooLong = true;
            break;
        }
    }
    line.readPart = part == 2;
    return line;
}

std::int16_t loadInitLines(I2CTransferFn read, I2CTransferFn write, ItemRecord* item) {
    if (!item) return kolv::ERR_INVALID_PARAMETER;
    // Done before the function check, so the item's text is emptied even when the call is refused
    // for a missing function.
    const std::string path = itemFilePath(item);
    if (!read || !write) return kolv::ERR_INVALID_PARAMETER;
    // The countdown lives as long as this call: a sequence may run on into an included file but
    // not into the next load.
    Load load{read, write, item, 0, {}};
    Opened opened = Opened::No;
    const std::int16_t result = loadFile(load, path, &opened);
    if (opened == Opened::No)
        setItemTextWithPath(item, "TEVO.dal: Can't open file %s", path.c_str(), "TEVO.dal: Can't open file.");
    return result;
}

std::int16_t saveInitFile(ItemRecord* item, bool append) {
    if (!item) return kolv::ERR_INVALID_PARAMETER;
    const std::string path = itemFilePath(item);
    SafeFile file;
    if (path.empty() || !file.open(path, append)) {
        setItemTextWithPath(item, "QDLM.dal: Can't open file %s", path.c_str(), "QDLM.dal: Can't open file.");
        return kolv::ERR_DAL;
    }
    std::FILE* out = file.stream();
    std::fprintf(out, "!QDLM.dal: %s\n", kLibraryVersion);
    const bool itemLeavesOut = (item->extra2Field & OPT_NOT_IN_INIT_FILE) != 0;
    std::vector<RegisterEntry*> saved;
    for (std::size_t k = 0; k < registerCount(); ++k) {
        RegisterEntry& entry = registerAt(static_cast<int>(k));
        // The option, on the entry or on the item, cancels only the access as a reason to save. An
        // entry with its written flag set is saved regardless.
        const bool accessed = entry.accessCount != 0 && !(entry.options & OPT_NOT_IN_INIT_FILE) && !itemLeavesOut;
        if (accessed || entry.written) saveEntry(out, entry, saved);
    }
    std::fprintf(out, "\n\n");
    if (!file.commit()) {
        setItemTextWithPath(item, "TEVO.dal: Can't write file %s", path.c_str(), "TEVO.dal: Can't write file.");
        return kolv::ERR_DAL;
    }
    // Only a file that reached the disk counts as the save of these writes.
    for (RegisterEntry* entry : saved) entry->written = 0;
    return 0;
}

}  // namespace tevo
