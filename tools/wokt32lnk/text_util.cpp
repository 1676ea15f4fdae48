// Text utilities shared by the parsers and the writer.
#include "tools/wokt32lnk/text_util.h"

#include "platform/ground/no_case.h"
#include "tools/wokt32lnk/link_error.h"
#include "tools/wokt32lnk/tolm_write.h"

namespace wokt32lnk {
namespace {

// Converts numbers to hexadecimal text and back, strips character sets from strings, and writes a
// line through a buffered writer. Formatting takes its digits from this table, while parsing uses
// the lookup in the header and accepts either case. The functions keep no state between calls;
// they return new strings or fill the caller's variables.
constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

void throwByteSizeError(const std::string& digits, int n) {
    throw LinkError("num2byteStr: '" + digits + "' exceeds maximum size for representation w/ " + std::to_string(n) +
                    " byte(s)");
}

// For example 300 with n = 2 has the digits "12c", is padded to "012c" and with blanks gives "01
// 2c". -1 has eight digits and therefore needs n = 4.
std::string num2byteStr(std::int32_t value, int n, bool blanks) {
    std::uint32_t v = static_cast<std::uint32_t>(value);
    std::string digits;
    // The body runs at least once, so 0 gives "0"; with n = 0 even that is too long and throws.
    do {
        digits.insert(digits.begin(), kHexDigits[v & 0xF]);
        v >>= 4;
    } while (v != 0);
    const std::size_t width = 2 * static_cast<std::size_t>(n < 0 ? 0 : n);
    if (digits.size() > width) throwByteSizeError(digits, n);
    digits.insert(0, width - digits.size(), '0');
    if (!blanks) return digits;
    std::string spaced;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        if (i > 0) spaced += ' ';
        spaced.append(digits, i, 2);
    }
    return spaced;
}

std::string trimLeft(std::string_view text, std::string_view set) {
    const std::size_t first = text.find_first_not_of(set);
    return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

std::string trimRight(std::string_view text, std::string_view set) {
    const std::size_t last = text.find_last_not_of(set);
    return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

std::string trim(std::string_view text, std::string_view set) {
    const std::size_t first = text.find_first_not_of(set);
    // Nothing but characters of set, or no text at all; past this check last is at least first.
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(set);
    return std::string(text.substr(first, last - first + 1));
}

std::string removeChars(std::string_view text, std::string_view set) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (set.find(c) == std::string_view::npos) out += c;
    return out;
}

void writeTextLine(CTOLM_WriteBuffer& writer, std::string_view text) {
    if (!text.empty()) writer.write(text);
    writer.writeLineEnd();
}

std::size_t parseHexPrefix(std::string_view text, std::uint64_t& value, bool& overflow) {
    value = 0;
    overflow = false;
    std::size_t i = 0;
    // The prefix is skipped only when a digit follows: "0x1f" gives 31 and uses 4 characters, but
    // "0xg" is read as 0 with 1 character used.
    if (text.size() > 2 && text[0] == '0' && ground::lowerAscii(text[1]) == 'x' && hexDigitValue(text[2]) >= 0) i = 2;
    const std::size_t start = i;
    for (; i < text.size(); ++i) {
        const int d = hexDigitValue(text[i]);
        if (d < 0) break;
        // Another digit would push out the top four bits if any is set. Leading zeros do not count
        // towards this, and the remaining digits are still consumed after an overflow.
        if (value >> 60) overflow = true;
        value = overflow ? UINT64_MAX : value << 4 | static_cast<std::uint64_t>(d);
    }
    return i == start ? 0 : i;
}

}  // namespace wokt32lnk
