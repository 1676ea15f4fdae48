// Small text utilities of wokt32lnk: the hexadecimal byte formatter, trimming of character sets
// and the line writer of the listing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace wokt32lnk {

class CTOLM_WriteBuffer;

inline constexpr std::string_view kWhiteSpace = " \t\r\n";

// Value of each character as a hexadecimal digit (either case), 0xFF for any other.
inline constexpr std::array<std::uint8_t, 256> kHexDigitValue = [] {
    std::array<std::uint8_t, 256> t{};
    t.fill(0xFF);
    for (int c = 0; c < 10; ++c) t['0' + c] = static_cast<std::uint8_t>(c);
    for (int c = 0; c < 6; ++c) t['a' + c] = t['A' + c] = static_cast<std::uint8_t>(10 + c);
    return t;
}();

// c as a hexadecimal digit, -1 when it is none.
inline int hexDigitValue(char c) {
    const std::uint8_t v = kHexDigitValue[static_cast<std::uint8_t>(c)];
    return v == 0xFF ? -1 : v;
}

inline constexpr std::string_view kCommentChars = "/*!";

// value as exactly 2n lowercase hexadecimal digits (negative values as their 32-bit two's
// complement); with blanks, a blank after every second digit but the last. Throws LinkError
// when the value needs more digits.
std::string num2byteStr(std::int32_t value, int n, bool blanks);

// The error of num2byteStr for a value written as digits.
[[noreturn]] void throwByteSizeError(const std::string& digits, int n);

std::string trimLeft(std::string_view text, std::string_view set);
std::string trimRight(std::string_view text, std::string_view set);
std::string trim(std::string_view text, std::string_view set);
// text without any character of set.
std::string removeChars(std::string_view text, std::string_view set);

// Writes text when it is not empty, then the writer's line end.
void writeTextLine(CTOLM_WriteBuffer& writer, std::string_view text);

// Reads a hexadecimal number at the start of text ("0x" allowed, either case) into value.
// Returns the characters used, 0 when there is no digit; a number of more than 64 bits
// saturates value and sets overflow.
std::size_t parseHexPrefix(std::string_view text, std::uint64_t& value, bool& overflow);

}  // namespace wokt32lnk
