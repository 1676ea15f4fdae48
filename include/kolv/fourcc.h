// Four-character codes: four ASCII characters kept in reading order in a little-endian 32-bit word.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kolv {

// The first character lands in the lowest byte, so the word's bytes in memory read as the text.
constexpr std::uint32_t fourcc(char c0, char c1, char c2, char c3) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(c0)) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c1)) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c2)) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c3)) << 24;
}

// fourcc("STDD"): only a literal of exactly four characters compiles.
constexpr std::uint32_t fourcc(const char (&text)[5]) { return fourcc(text[0], text[1], text[2], text[3]); }

// A code read from a document or a setting; false (and *code untouched) unless the text has
// exactly four characters.
constexpr bool fourccFromText(std::string_view text, std::uint32_t* code) {
    if (text.size() != 4 || code == nullptr) {
        return false;
    }
    *code = fourcc(text[0], text[1], text[2], text[3]);
    return true;
}

// The four characters of a code and a terminator.
constexpr std::array<char, 5> fourccText(std::uint32_t code) {
    return {static_cast<char>(code & 0xFF), static_cast<char>((code >> 8) & 0xFF),
            static_cast<char>((code >> 16) & 0xFF), static_cast<char>((code >> 24) & 0xFF), '\0'};
}

// "****" matches every type or display kind where a code is compared as a pattern.
inline constexpr std::uint32_t FOURCC_ANY = fourcc("****");

}  // namespace kolv
