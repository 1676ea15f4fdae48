// Names compared without regard to case, as the Windows services and the stored files compare them:
// ASCII letters fold, every other byte stands as it is, whatever the locale.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ground {

constexpr char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

// Below, at or above zero as a comes before, equals or follows b, bytes compared unsigned after
// folding (the C library's caseless compare in the "C" locale).
constexpr int compareNoCase(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(lowerAscii(a[i]));
        const auto cb = static_cast<unsigned char>(lowerAscii(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

constexpr bool lessNoCase(std::string_view a, std::string_view b) { return compareNoCase(a, b) < 0; }

// The caseless order with names that differ only in case kept apart by their bytes, so that a
// sorted listing comes out the same every time.
constexpr bool lessNoCaseStable(std::string_view a, std::string_view b) {
    const int order = compareNoCase(a, b);
    return order != 0 ? order < 0 : a < b;
}

constexpr bool startsWithNoCase(std::string_view text, std::string_view head) {
    return text.size() >= head.size() && equalsNoCase(text.substr(0, head.size()), head);
}

constexpr bool endsWithNoCase(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && equalsNoCase(text.substr(text.size() - tail.size()), tail);
}

inline std::string toLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lowerAscii(c);
    return out;
}

// Where needle first stands in haystack without regard to case, or npos.
constexpr std::size_t findNoCase(std::string_view haystack, std::string_view needle) {
    if (needle.size() > haystack.size()) return std::string_view::npos;
    for (std::size_t at = 0; at + needle.size() <= haystack.size(); ++at)
        if (equalsNoCase(haystack.substr(at, needle.size()), needle)) return at;
    return std::string_view::npos;
}

}  // namespace ground
