// wini_i2c: compiles a settings file (".wini", or an ".i2c" script) with the wini compiler and
// writes the I2C command lines it stands for as an ".i2c" script, in the form dov's log writes them.
//
//   wini_i2c [-symbols <folder or pattern>[;...]] <input> <output.i2c>
//
// Each symbol entry is a folder, or a pattern "<folder>/*.kolv" as dov's "%symboldir%" gives it;
// the "*.kolv" files of every folder are loaded before the input is compiled. Messages go to
// standard error. The output is written whole or not at all: a compile with errors writes nothing.
// Exit codes: 0 written (warnings allowed), 1 the input cannot be opened, 2 the compile has errors,
// 3 the output cannot be written, 4 a symbol folder is not there, 64 a usage error.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "wini/wini.h"

namespace {

constexpr int kUsage = 64;

// The script goes to "<output>.part" as it is made, in chunks, and becomes the output only when the
// compile has no errors, so that a large script is never held in memory.
std::FILE* gOutput = nullptr;
std::string gChunk;   // made but not yet written
int gWriteError = 0;  // errno of the first write that failed
int gLines = 0;

void flush() {
    if (gOutput && !gChunk.empty() && std::fwrite(gChunk.data(), 1, gChunk.size(), gOutput) != gChunk.size() &&
        gWriteError == 0)
        gWriteError = errno != 0 ? errno : EIO;
    gChunk.clear();
}

void lineDone() {
    gChunk += '\n';
    ++gLines;
    if (gChunk.size() >= (1u << 16)) flush();
}

void onMessage(int level, const char* message, const char* fileName, int line) {
    const char* label = wini::kWiniLevelLabels[static_cast<size_t>(level) < 3 ? level : 2];
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (fileName && *fileName) std::fprintf(stderr, "%s(%d): %s: %s\n", fileName, line, label, text.c_str());
    else
        std::fprintf(stderr, "%s: %s\n", label, text.c_str());
}

// Appends a source text on one line: its line ends would start a new script line.
void appendOneLine(const char* text) {
    if (!text) return;
    const std::size_t start = gChunk.size();
    const std::size_t clean = std::strcspn(text, "\r\n");  // most texts hold no line end
    gChunk.append(text);
    for (std::size_t k = start + clean; k < gChunk.size(); ++k)
        if (gChunk[k] == '\n' || gChunk[k] == '\r') gChunk[k] = ' ';
    while (gChunk.size() > start && gChunk.back() == ' ') gChunk.pop_back();
}

// The generated lines, as dov's I2C log shows them: the six bytes, the source line (padded to 40
// characters), the comment.
void onGeneratedLine(const wini::WiniGeneratedLine& line) {
    static const char kHex[] = "0123456789abcdef";
    char bytes[] = "<0x.. 0x.. 0x.. 0x.. 0x.. 0x..>     // ";
    for (int k = 0; k < 6; ++k) {
        bytes[3 + 5 * k] = kHex[line.bytes[static_cast<std::size_t>(k)] >> 4];
        bytes[4 + 5 * k] = kHex[line.bytes[static_cast<std::size_t>(k)] & 0xF];
    }
    gChunk.append(bytes, sizeof bytes - 1);
    const std::size_t source = gChunk.size();
    appendOneLine(line.sourceLine);
    if (gChunk.size() - source < 40) gChunk.resize(source + 40, ' ');
    appendOneLine(line.comment);
    lineDone();
}

// I2C command lines written in the source pass through as the compiler rebuilt them.
void onRawLine(const char* lineText) {
    appendOneLine(lineText);
    lineDone();
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "<folder>/*.kolv" (or any "<folder>/*<suffix>") names its folder; anything else is a folder.
std::string symbolFolder(const std::string& entry) {
    const size_t slash = entry.find_last_of('/');
    if (slash != std::string::npos && entry.compare(slash + 1, 1, "*") == 0)
        return slash == 0 ? "/" : entry.substr(0, slash);
    return entry;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find(separator, start);
        const std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty()) out.push_back(part);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// Closes the partial script and makes it the output; false with errno set when it cannot.
bool finish(std::FILE* file, const std::string& temporary, const std::string& path) {
    if (std::fclose(file) != 0 || gWriteError != 0) {
        if (gWriteError != 0) errno = gWriteError;
        return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

// Messages to standard error, generated lines and the source's own I2C lines into the script.
class ScriptHooks final : public wini::WiniHooks {
public:
    void message(int level, const char* message, const char* fileName, int line) const override {
        onMessage(level, message, fileName, line);
    }
    void generatedLine(const wini::WiniGeneratedLine& line) const override { onGeneratedLine(line); }
    void rawI2CLine(const char* text) const override { onRawLine(text); }
};

int usage() {
    std::fprintf(stderr, "usage: wini_i2c [-symbols <folder or folder/*.kolv>[;...]] <input> <output.i2c>\n");
    return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> symbols;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-symbols") {
            if (++i >= argc) return usage();
            for (const std::string& entry : split(argv[i], ';')) symbols.push_back(entry);
        } else if (argument.size() > 1 && argument[0] == '-') {
            std::fprintf(stderr, "wini_i2c: unknown option %s\n", argument.c_str());
            return usage();
        } else {
            files.push_back(argument);
        }
    }
    if (files.size() != 2) return usage();
    const std::string& input = files[0];
    const std::string& output = files[1];

    static const ScriptHooks hooks;
    wini::winiSetHooks(hooks);

    for (const std::string& entry : symbols) {
        const std::string folder = symbolFolder(entry);
        if (!isFolder(folder)) {
            std::fprintf(stderr, "wini_i2c: the symbol folder <%s> is not there\n", folder.c_str());
            return 4;
        }
        wini::winiAddSymbolDir(folder.c_str());
    }
    // Messages of the symbol files count with the compile's: winiCompileFile resets the counters.
    const int symbolErrors = wini::gWiniMessageCounts[wini::WINI_ERROR];

    const std::string temporary = output + ".part";
    gOutput = std::fopen(temporary.c_str(), "wb");
    const int openError = errno;
    std::FILE* const file = gOutput;
    const auto discard = [&] {
        if (!file) return;
        std::fclose(file);
        std::remove(temporary.c_str());
    };

    const std::uint16_t result = wini::winiCompileFile(input.c_str());
    flush();
    gOutput = nullptr;
    if (result == 1) {
        discard();
        return 1;
    }
    const int errors = symbolErrors + wini::gWiniMessageCounts[wini::WINI_ERROR];
    const int warnings = wini::gWiniMessageCounts[wini::WINI_WARNING];
    if (errors > 0) {
        discard();
        std::fprintf(stderr, "wini_i2c: %s has %d errors and %d warnings: nothing written\n", input.c_str(), errors,
                     warnings);
        return 2;
    }
    if (!file || !finish(file, temporary, output)) {
        const int error = file ? errno : openError;
        std::remove(temporary.c_str());
        std::fprintf(stderr, "wini_i2c: cannot write %s: %s\n", output.c_str(), std::strerror(error));
        return 3;
    }
    std::fprintf(stderr, "wini_i2c: %d I2C lines written to %s (%d warnings)\n", gLines, output.c_str(), warnings);
    return 0;
}
