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

std::string gOutput;  // the script written so far
int gLines = 0;

void onMessage(int level, const char* message, const char* fileName, int line) {
    const char* label = wini::kWiniLevelLabels[static_cast<size_t>(level) < 3 ? level : 2];
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (fileName && *fileName) std::fprintf(stderr, "%s(%d): %s: %s\n", fileName, line, label, text.c_str());
    else
        std::fprintf(stderr, "%s: %s\n", label, text.c_str());
}

// A source text on one line: its line ends would start a new script line.
std::string oneLine(const char* text) {
    std::string out = text ? text : "";
    for (char& c : out)
        if (c == '\n' || c == '\r') c = ' ';
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The generated lines, as dov's I2C log shows them: the six bytes, the source line, the comment.
void onGeneratedLine(const wini::WiniGeneratedLine& line) {
    char bytes[96];
    std::snprintf(bytes, sizeof bytes, "<0x%2.2x 0x%2.2x 0x%2.2x 0x%2.2x 0x%2.2x 0x%2.2x>    ", line.bytes[0],
                  line.bytes[1], line.bytes[2], line.bytes[3], line.bytes[4], line.bytes[5]);
    const std::string source = oneLine(line.sourceLine);
    char padded[64];
    std::snprintf(padded, sizeof padded, "%-40s", source.c_str());
    gOutput += bytes;
    gOutput += " // ";
    gOutput += source.size() > 40 ? source : std::string(padded);
    gOutput += oneLine(line.comment);
    gOutput += "\n";
    ++gLines;
}

// I2C command lines written in the source pass through as the compiler rebuilt them.
void onRawLine(const char* lineText) {
    gOutput += oneLine(lineText);
    gOutput += "\n";
    ++gLines;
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

bool writeWhole(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        std::remove(temporary.c_str());
        errno = error;
        return false;
    }
    return true;
}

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

    wini::WiniHooks hooks{};
    hooks.message = onMessage;
    hooks.generatedLine = onGeneratedLine;
    hooks.rawI2CLine = onRawLine;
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

    const std::uint16_t result = wini::winiCompileFile(input.c_str());
    if (result == 1) return 1;
    const int errors = symbolErrors + wini::gWiniMessageCounts[wini::WINI_ERROR];
    const int warnings = wini::gWiniMessageCounts[wini::WINI_WARNING];
    if (errors > 0) {
        std::fprintf(stderr, "wini_i2c: %s has %d errors and %d warnings: nothing written\n", input.c_str(), errors,
                     warnings);
        return 2;
    }
    if (!writeWhole(output, gOutput)) {
        std::fprintf(stderr, "wini_i2c: cannot write %s: %s\n", output.c_str(), std::strerror(errno));
        return 3;
    }
    std::fprintf(stderr, "wini_i2c: %d I2C lines written to %s (%d warnings)\n", gLines, output.c_str(), warnings);
    return 0;
}
