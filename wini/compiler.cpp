// The compiler's entries, parse loop, message printer, hook table and directory lists.
#include "wini/internal.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdlib>
#include <optional>

namespace wini {

// Compiles a file or a text and reports through process-wide state and a replaceable hook table.
// Both entries run startEntry, choose the sinks for their kind of input and call winiCompile,
// which resets gCompile and calls winiparse. The emit functions pass results to the hooks in
// gHooks, and the default hooks hand them to the sinks. Because this state is shared, one compile
// must end before the next begins.
std::array<int, 3> gWiniMessageCounts{};
bool gWiniHadMessages = false;
std::string gWiniMessageText;
std::string gWiniFileName;
int gWiniLineNumber = 0;
std::string gWiniSourceLine;
WiniInstructionSink gWiniInstructionSink = nullptr;
WiniInstructionSink gWiniOwnerSink = nullptr;
WiniLineSink gWiniLineSink = nullptr;

namespace {

// Until an owner installs its own, the dov build's.
const WiniHooks* gHooks = &kWiniDovHooks;

// Has no value until first asked for and again after winiReset; winiSymbolDirectories then creates
// it with one empty entry.
std::optional<std::vector<std::string>> gSymbolDirs;
std::string gFileRoot;  // resolved folder every file must lie in; empty: no confinement
// The owner's handlers are kept apart from the active sinks: the entries copy them from here, and
// winiReset leaves them in place.
WiniInstructionSink gOwnerInstruction = nullptr;
WiniLineSink gOwnerLine = nullptr;

// The resets of both dov entries.
std::vector<std::string> startEntry() {
    winiSymbolDirectories();
    gWiniMessageText.clear();
    gWiniLineState = WiniLineState{};
    // Only the warning and error counts restart with each entry; the third runs on until
    // winiReset.
    gWiniMessageCounts[WINI_WARNING] = 0;
    gWiniMessageCounts[WINI_ERROR] = 0;
    gWiniHadMessages = false;
    gWiniFileName.clear();  // a message before the compile names no stale file
    gWiniLineNumber = 0;
    // The empty entry makes openAlong try the name just as it was given.
    return std::vector<std::string>{std::string()};
}

}  // namespace

// dov's message output: one line per message on standard output and in the collected text.
void WiniDovHooks::message(int level, const char* message, const char* fileName, int line) const {
    // level is used as an index without a check; winiMessage has already brought it into range.
    const char* label = kWiniLevelLabels[static_cast<std::size_t>(level)];
    std::string text;
    const int needed = fileName ? std::snprintf(nullptr, 0, "%s(%d): %s: %s", fileName, line, label, message)
                                : std::snprintf(nullptr, 0, "%s: %s", label, message);
    // needed leaves out the terminating zero. The second call writes it over the string's own
    // terminator, hence size() + 1.
    text.resize(static_cast<std::size_t>(needed));
    if (fileName) std::snprintf(text.data(), text.size() + 1, "%s(%d): %s: %s", fileName, line, label, message);
    else
        std::snprintf(text.data(), text.size() + 1, "%s: %s", label, message);
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    gWiniMessageText += text;
    gWiniMessageText += "\r\n";
}

void WiniDovHooks::generatedLine(const WiniGeneratedLine& line) const {
    if (gWiniLineSink)
        gWiniLineSink(line.bytes[0], line.bytes[1], line.bytes[2], line.bytes[3], line.bytes[4], line.bytes[5],
                      line.sourceLine, line.comment);
}

void WiniDovHooks::instruction(std::int32_t moduleId, std::int32_t instance, std::int32_t address, std::uint32_t code,
                               std::int32_t mask, std::int32_t data) const {
    if (gWiniInstructionSink) gWiniInstructionSink(moduleId, instance, address, code, mask, data);
}

void WiniDovHooks::rawI2CLine(const char* lineText) const { winiRunI2CLine(lineText); }

const WiniDovHooks kWiniDovHooks;

const WiniHooks& winiSetHooks(const WiniHooks& hooks) {
    const WiniHooks& replaced = *gHooks;
    // Only the address is kept, so the hooks object must live as long as it is installed. The
    // returned reference lets the caller put the former one back.
    gHooks = &hooks;
    return replaced;
}

const WiniHooks& winiHooks() { return *gHooks; }

void winiMessage(int level, const char* format, ...) {
    char buffer[1000];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 999 characters and the terminating zero.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // An unknown level counts as an error, which also keeps the index below within the array.
    if (level < WINI_INFO || level > WINI_ERROR) level = WINI_ERROR;
    ++gWiniMessageCounts[static_cast<std::size_t>(level)];
    // Set for every level, so even a message of level WINI_INFO makes the entries return 0xFFFF.
    gWiniHadMessages = true;
    gHooks->message(level, buffer, gWiniFileName.empty() ? nullptr : gWiniFileName.c_str(), gWiniLineNumber);
}

void forwardWiniInstruction(std::int32_t moduleId, std::int32_t instance, std::int32_t address, std::uint32_t code,
                            std::int32_t mask, std::int32_t data) {
    // The second of two stages: the default hook calls gWiniInstructionSink, which winiCompileFile
    // sets to this function, and from here the call goes to the owner's handler, if there is one.
    if (gWiniOwnerSink) gWiniOwnerSink(moduleId, instance, address, code, mask, data);
}

void winiSetOwnerHandlers(WiniInstructionSink onInstruction, WiniLineSink onLine) {
    gOwnerInstruction = onInstruction;
    gOwnerLine = onLine;
}

std::vector<std::string>& winiSymbolDirectories() {
    // The returned reference is valid until winiReset destroys the list.
    if (!gSymbolDirs) gSymbolDirs.emplace(1, std::string());
    return *gSymbolDirs;
}

void winiAddDirectory(std::vector<std::string>& list, const std::string& text) {
    std::string folder = detail::expandPath(text);
    // Compares the expanded text only, so "a" and "a/" are two entries. The search order is the
    // order of first adding.
    for (const std::string& entry : list)
        if (entry == folder) return;
    list.push_back(std::move(folder));
}

void winiCompile(const char* nameOrText, std::FILE* input, std::vector<std::string>& includeDirs,
                 std::vector<std::string>& symbolDirs) {
    using detail::gCompile;
    const std::string name = nameOrText ? nameOrText : "";
    gCompile = detail::Compile{};
    gCompile.running = true;
    // Held as pointers: both lists belong to the caller and must live until the compile ends.
    gCompile.includeDirs = &includeDirs;
    gCompile.symbolDirs = &symbolDirs;
    gWiniFileName = name;
    gWiniLineNumber = 1;
    gWiniDeviceFamily = 1;
    gWiniSourceLine.clear();

    detail::FilePtr textFile;
    std::string text;
    const bool fromFile = input != nullptr;
    if (fromFile) {
        gCompile.curPath = name;
        gCompile.curFolder = detail::folderOf(name);
        // "src/a.b" gives the folder "src" and the base "a.b"; a name without a separator is its
        // own base.
        const std::size_t cut = name.find_last_of("/\\");
        gCompile.curBase = cut == std::string::npos ? name : name.substr(cut + 1);
    } else {
        // The text is read through a stream of its own so that the scanner has room to push back.
        text = name.empty() ? std::string("\n") : name;
        // The stream reads from text itself, so text must stay unchanged during the parse. An
        // empty input was made "\n" above, so the size is never 0.
        textFile.reset(::fmemopen(text.data(), text.size(), "r"));
        input = textFile.get();
    }

    if (input) {
        void* scanner = detail::scannerCreate(input);
        if (scanner) {
            long before = -1;
            // winiparse may return before the input is used up and is then called again. The token
            // count must have grown since the last round, or the loop would repeat forever at the
            // same place; -1 lets the first round through. A text is parsed only once.
            while (!gCompile.fatal && !gCompile.atEof && !gCompile.stackOverflow && detail::scannerTokens() != before) {
                before = detail::scannerTokens();
                winiparse(scanner);
                if (!fromFile) break;
            }
        }
        detail::scannerDestroy(scanner);
    }
    // Both lists are emptied together: a free slot number left without its string would send
    // newString outside the vector.
    gCompile.strings.clear();
    gCompile.freeStrings.clear();
    gCompile.running = false;
}

std::uint16_t winiCompileFile(const char* path) {
    std::vector<std::string> includeDirs = startEntry();
    const std::string name = path ? path : "";
    const std::string folder = detail::folderOf(name);
    if (!folder.empty()) {
        winiAddDirectory(includeDirs, folder);
        // Unlike includeDirs, this list outlives the call, so the folder stays known to later
        // compiles.
        winiAddDirectory(winiSymbolDirectories(), folder);
    }
    gWiniInstructionSink = forwardWiniInstruction;
    gWiniOwnerSink = gOwnerInstruction;
    gWiniLineSink = nullptr;
    std::string opened;
    // For "src/a.b" the list is "" and "src", so "src/a.b" is tried first and then "src/src/a.b".
    detail::FilePtr file = detail::openAlong(includeDirs, name, &opened);
    if (!file) {
        winiMessage(WINI_ERROR, "cannot open input file <%s>\n", name.c_str());
        // Tells a file that could not be opened from a compile that produced messages, which
        // returns 0xFFFF.
        return 1;
    }
    winiCompile(name.c_str(), file.get(), includeDirs, winiSymbolDirectories());
    return gWiniHadMessages ? 0xFFFF : 0;
}

std::uint16_t winiCompileText(const char* text) {
    std::vector<std::string> includeDirs = startEntry();
    // gWiniInstructionSink may still be forwardWiniInstruction from an earlier file compile;
    // without an owner sink it drops what it gets.
    gWiniOwnerSink = nullptr;
    gWiniLineSink = gOwnerLine;
    winiCompile(text ? text : "", nullptr, includeDirs, winiSymbolDirectories());
    return gWiniHadMessages ? 0xFFFF : 0;
}

std::uint16_t winiAddSymbolDir(const char* folder) {
    std::vector<std::string>& dirs = winiSymbolDirectories();
    const std::string name = folder ? folder : "";
    winiAddDirectory(dirs, name);
    // Expanded again because winiAddDirectory keeps its expanded copy to itself. The files are
    // loaded even when the folder was already listed.
    loadSymbolFiles(detail::joinPath(detail::expandPath(name), "*.kolv"));
    return 0;
}

bool winiConfineFiles(const std::string& folder) {
    if (folder.empty()) {
        gFileRoot.clear();
        return true;
    }
    // The folder must exist. It is stored resolved, since reachablePath compares it with resolved
    // paths; on failure the former root stays in force.
    char* resolved = ::realpath(folder.c_str(), nullptr);
    if (!resolved) return false;
    gFileRoot = resolved;
    std::free(resolved);
    return true;
}

// The installed hooks, the owner's handlers and the folder set by winiConfineFiles survive a
// reset.
void winiReset() {
    detail::resetSymbols();
    gSymbolDirs.reset();
    gWiniMessageCounts = {};
    gWiniHadMessages = false;
    gWiniMessageText.clear();
    gWiniFileName.clear();
    gWiniLineNumber = 0;
    gWiniSourceLine.clear();
    gWiniInstructionSink = nullptr;
    gWiniOwnerSink = nullptr;
    gWiniLineSink = nullptr;
    gWiniLineState = WiniLineState{};
    // A reset called from within a compile must leave the state that the parse is still using.
    if (!detail::gCompile.running) detail::gCompile = detail::Compile{};
}

namespace detail {

Compile gCompile;

void emitGeneratedLine(const WiniGeneratedLine& line) { gHooks->generatedLine(line); }

void emitInstruction(std::int32_t moduleId, std::int32_t instance, std::int32_t address, std::uint32_t code,
                     std::int32_t mask, std::int32_t data) {
    gHooks->instruction(moduleId, instance, address, code, mask, data);
}

void emitRawLine(const char* text) { gHooks->rawI2CLine(text); }

void emitTrace(WiniTraceKind kind, const char* command, const WiniSymbol* symbol, std::int32_t value) {
    gHooks->trace(WiniTraceEvent{kind, gWiniSourceLine.c_str(), command, symbol, value});
}

void emitSymbolDefined(WiniSymbol& symbol, bool existed) { gHooks->symbolDefined(symbol, existed); }

// Strings are known by slot number, which stays good when the vector grows and moves them; a
// reference from stringAt does not. The slot freed last is reused first: after freeing 2 and then
// 5, the next string gets 5.
std::uint32_t newString(const char* text, std::size_t length) {
    std::uint32_t slot;
    if (!gCompile.freeStrings.empty()) {
        slot = gCompile.freeStrings.back();
        gCompile.freeStrings.pop_back();
    } else {
        slot = static_cast<std::uint32_t>(gCompile.strings.size());
        gCompile.strings.emplace_back();
    }
    gCompile.strings[slot].assign(text, length);
    return slot;
}

// A slot outside the vector throws std::out_of_range, but a freed one still yields its emptied
// string.
std::string& stringAt(std::uint32_t slot) { return gCompile.strings.at(slot); }

// Free a slot only once: listed twice, it would be given to two strings at the same time.
void freeString(std::uint32_t slot) {
    if (slot >= gCompile.strings.size()) return;
    gCompile.strings[slot].clear();
    gCompile.freeStrings.push_back(slot);
}

bool readNumber(const std::string& text, std::int32_t* number) {
    unsigned int hex = 0;
    // Hexadecimal is tried first, because "%d" would take the 0 of "0x1F" and stop at the x.
    // "0xFFFFFFFF" becomes -1.
    if (std::sscanf(text.c_str(), "0x%x", &hex) == 1) {
        *number = static_cast<std::int32_t>(hex);
        return true;
    }
    int decimal = 0;
    // Text behind the digits is ignored, so "12ab" gives 12. Without any number, *number stays
    // untouched.
    if (std::sscanf(text.c_str(), "%d", &decimal) == 1) {
        *number = decimal;
        return true;
    }
    return false;
}

// Drops quotes, turns backslashes into slashes and puts in environment variables: with ROOT set to
// "/opt", "%ROOT%\inc" becomes "/opt/inc". A variable's value is copied as it is and not scanned
// again.
std::string expandPath(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        if (c == '"') continue;
        if (c == '%') {
            const std::size_t close = text.find('%', k + 1);
            // For "%%", a missing closing sign or an unset variable, the first '%' stays as plain
            // text and the scan goes on right behind it.
            if (close != std::string::npos && close > k + 1) {
                const std::string variable = text.substr(k + 1, close - k - 1);
                if (const char* value = std::getenv(variable.c_str())) {
                    out += value;
                    k = close;
                    continue;
                }
            }
        }
        out += c == '\\' ? '/' : c;
    }
    return out;
}

std::string joinPath(const std::string& dir, const std::string& name) {
    // This is how an empty list entry comes to mean the name as given.
    if (dir.empty()) return name;
    const char last = dir.back();
    return (last == '/' || last == '\\') ? dir + name : dir + "/" + name;
}

std::string folderOf(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos) return std::string();
    // "/a" keeps "/" as its folder, because an empty result means that the path names no folder.
    return cut == 0 ? path.substr(0, 1) : path.substr(0, cut);
}

bool reachablePath(const std::string& path, std::string* reached) {
    if (gFileRoot.empty()) {
        *reached = path;
        return true;
    }
    // Under confinement a relative path starts at gFileRoot, not at the working directory.
    const std::string full = !path.empty() && path[0] == '/' ? path : joinPath(gFileRoot, path.empty() ? "." : path);
    char* resolved = ::realpath(full.c_str(), nullptr);
    if (!resolved) return false;
    *reached = resolved;
    std::free(resolved);
    const std::string& root = gFileRoot;
    // The character behind the root must be a slash: with root "/data", "/data/x" passes but
    // "/database" does not. The root "/" already ends in one. *reached is filled before this test,
    // so use it only when the result is true.
    return *reached == root ||
           (reached->compare(0, root.size(), root) == 0 && (root == "/" || (*reached)[root.size()] == '/'));
}

FilePtr openAlong(const std::vector<std::string>& dirs, const std::string& name, std::string* path) {
    for (const std::string& dir : dirs) {
        const std::string candidate = expandPath(joinPath(dir, name));
        std::string reached;
        if (!reachablePath(candidate, &reached)) continue;
        // Opens the resolved path that was just tested, while *path gets the unresolved candidate.
        FilePtr file{std::fopen(reached.c_str(), "rb")};
        struct stat info {};
        // fopen can succeed on a directory, so the type is checked and the search goes on to the
        // next entry.
        if (file && ::fstat(::fileno(file.get()), &info) == 0 && !S_ISDIR(info.st_mode)) {
            *path = candidate;
            return file;
        }
    }
    return nullptr;
}

}  // namespace detail

}  // namespace wini
