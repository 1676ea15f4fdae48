// Line, word and number scanning of the module header tool.
#include "tools/wokt32_add_mod_header/text_scan.h"

#include <limits>

#include "platform/ground/no_case.h"

namespace addmodheader {
namespace {

// Plain comparisons, unlike std::isspace, do not depend on the locale and stay valid for negative
// char values.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// One call both tests and converts: 'b' gives 11, while 'g' gives -1, which callers take as the
// end of the digits or as a failure.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view skipBlanks(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    return text.substr(i);
}

}  // namespace

bool readLine(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    // std::getline has already dropped the LF, so "a\r\n" arrives here as "a\r". The empty check
    // must come first because back() on an empty string is undefined.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

std::vector<std::string_view> splitWords(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlank(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !isBlank(text[i])) ++i;
        // Trailing blanks leave start equal to i at the end of the text, and this test keeps them
        // from adding an empty word. The words are views, so the scanned characters must outlive
        // them.
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

std::string_view firstWord(std::string_view text) {
    text = skipBlanks(text);
    std::size_t end = 0;
    while (end < text.size() && !isBlank(text[end])) ++end;
    return text.substr(0, end);
}

bool NumberScanner::decimal(std::int64_t& value) {
    std::string_view s = skipBlanks(rest_);
    std::size_t i = 0;
    const bool negative = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    const std::size_t digits = i;
    std::uint64_t magnitude = 0;
    constexpr std::uint64_t kLimit = std::numeric_limits<std::int64_t>::max();
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(s[i] - '0');
        if (magnitude > kLimit) magnitude = kLimit;  // saturates; every caller range-checks the result
        ++i;
    }
    // A lone sign is no number; returning here leaves value and rest_ untouched.
    if (i == digits) return false;
    value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    rest_ = s.substr(i);
    return true;
}

bool NumberScanner::hex(std::uint32_t& value) {
    std::string_view s = skipBlanks(rest_);
    if (s.size() < 3 || s[0] != '0' || ground::lowerAscii(s[1]) != 'x' || hexDigit(s[2]) < 0) return false;
    std::uint32_t v = 0;
    std::size_t i = 2;
    // Each digit shifts in four bits and the oldest fall off the top, so "0x123456789" yields
    // 0x23456789.
    for (; i < s.size() && hexDigit(s[i]) >= 0; ++i) v = (v << 4) | static_cast<std::uint32_t>(hexDigit(s[i]));
    value = v;
    rest_ = s.substr(i);
    return true;
}

std::optional<std::int64_t> parseNumber(std::string_view text) {
    const std::string_view word = firstWord(text);
    NumberScanner scan(word);
    // Hexadecimal must be tried first, since decimal() would take the leading 0 of "0x1F" and
    // return 0. A failed hex() consumes nothing, so decimal() starts at the same character.
    if (std::uint32_t h = 0; scan.hex(h)) return std::int64_t{h};
    if (std::int64_t d = 0; scan.decimal(d)) return d;
    return std::nullopt;
}

bool parseHexWord(std::string_view text, std::uint32_t& value) {
    if (text.empty()) return false;
    std::uint32_t v = 0;
    for (char c : text) {
        const int d = hexDigit(c);
        // A "0x" prefix fails here at the 'x', and value keeps its old content.
        if (d < 0) return false;
        v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    value = v;
    return true;
}

}  // namespace addmodheader
