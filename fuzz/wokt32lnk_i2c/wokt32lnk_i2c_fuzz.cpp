// Any bytes as an I2C command script (".i2c") for wokt32lnk's script parser, read once without a
// limit and once with half its byte total as the limit. The parser reads by file name, so the
// bytes are handed to it as an anonymous file in memory named through /proc/self/fd.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/support/memory_file.h"
#include "tools/wokt32lnk/link_error.h"
#include "tools/wokt32lnk/parser.h"

namespace {

bool isHexPair(const std::string& text, std::size_t at) {
    const auto digit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    return at + 1 < text.size() && digit(text[at]) && digit(text[at + 1]);
}

struct Script {
    std::uint32_t total = 0;
    std::vector<std::pair<std::string, std::string>> lines;  // data text, comment
};

// Reads the script with a limit; the lines must be what the writer takes: lowercase pairs of
// hexadecimal digits separated by single blanks, whose count adds up to the total.
bool readScript(const std::string& name, std::uint32_t maxBytes, Script& script) {
    try {
        wokt32lnk::ParserI2C parser(name, maxBytes);
        script.total = parser.totalBytes();
        std::uint64_t counted = 0;
        while (!parser.atEndOfData()) {
            std::string comment;
            const std::string data = parser.nextLine(comment);
            if (data.empty() || data.size() % 3 != 2) std::abort();
            for (std::size_t i = 0; i < data.size(); i += 3)
                if (!isHexPair(data, i) || (i + 2 < data.size() && data[i + 2] != ' ')) std::abort();
            counted += (data.size() + 1) / 3;
            script.lines.emplace_back(data, comment);
        }
        if (counted != script.total || parser.size() != script.total) std::abort();
        return true;
    } catch (const wokt32lnk::LinkError&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzsupport::MemoryFile file(data, size);
    Script whole;
    if (!readScript(file.name(), 0, whole) || whole.total < 2) return 0;
    // A limit stops after the line that crosses it: the lines read are a prefix of all lines.
    Script limited;
    const std::uint32_t limit = whole.total / 2;
    if (!readScript(file.name(), limit, limited)) std::abort();
    if (limited.total <= limit || limited.lines.size() > whole.lines.size()) std::abort();
    for (std::size_t i = 0; i < limited.lines.size(); ++i)
        if (limited.lines[i] != whole.lines[i]) std::abort();
    return 0;
}
