// Reading of the tool's text inputs: lines with either line end, words, and numbers scanned the
// way the configuration and object dump formats write them.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace addmodheader {

// Reads one line without its LF or CR LF; false at the end of the stream.
bool readLine(std::istream& in, std::string& line);

// The words of a text, split at blanks and tabs.
std::vector<std::string_view> splitWords(std::string_view text);

// The text up to the first white space, after leading white space.
std::string_view firstWord(std::string_view text);

// Scans numbers from the front of a text, each after optional white space, as a C scanner does:
// every call consumes what it read and returns false (consuming nothing) when no number is there.
class NumberScanner {
public:
    explicit NumberScanner(std::string_view text) : rest_(text) {}
    // A decimal number with an optional sign.
    bool decimal(std::int64_t& value);
    // "0x" followed by at least one hexadecimal digit; the value keeps its low 32 bits.
    bool hex(std::uint32_t& value);
    // The text not yet consumed.
    std::string_view rest() const { return rest_; }

private:
    std::string_view rest_;
};

// A number of the configuration and the command line: the first word, as "0x" and hexadecimal
// digits, else as a decimal number; nothing when it is neither.
std::optional<std::int64_t> parseNumber(std::string_view text);

// True when the whole text is one or more hexadecimal digits; the value keeps its low 32 bits.
bool parseHexWord(std::string_view text, std::uint32_t& value);

}  // namespace addmodheader
