// Quoting for Tcl texts sent to Kolvane and reading its replies.
#include "dov/kolvane/kolvane_text.h"

namespace dov {

// Turns values into text that Kolvane's Tcl can take and its replies back into values, keeping no
// state between calls. Quoting has to come before chunking: once QuoteTclValue has rewritten the
// "~" characters of a value, the ones ChunkText appends stand for nothing but joins.
std::string QuoteTclValue(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 8);
    for (char c : value) {
        if (c == '~') {
            out += "\\x7e";
            continue;
        }
        if (c == '\\' || c == '"' || c == '$' || c == '[') out += '\\';
        out += c;
    }
    return out;
}

std::string DocumentFileName(std::string_view path) {
    const auto last = path.find_last_of("/\\");
    if (last == std::string_view::npos || last == 0) return std::string(path);
    return std::string(path.substr(last + 1));
}

std::vector<std::string> ChunkText(std::string_view text) {
    std::vector<std::string> chunks;
    for (size_t at = 0; at < text.size(); at += 200) {
        chunks.emplace_back(text.substr(at, 200));
        // For 400 characters the first chunk gets the mark and the second, though exactly full,
        // does not, because 200 + 200 is not below 400.
        if (at + 200 < text.size()) chunks.back() += '~';
    }
    return chunks;
}

std::optional<int32_t> ParseWatchItemReply(std::string_view reply) {
    const auto quote = reply.find('"');
    if (quote == std::string_view::npos || quote == 0) return std::nullopt;
    std::string_view rest = reply.substr(quote + 1);
    bool negative = false;
    if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) {
        negative = rest[0] == '-';
        rest.remove_prefix(1);
    }
    int64_t value = 0;
    size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
        value = value * 10 + (rest[digits] - '0');
        // Tested after each digit, so a long run of digits cannot overflow the 64 bits. 2147483648
        // still passes here because it is valid after a minus sign; without one the INT32_MAX test
        // below refuses it.
        if (value > int64_t{1} << 31) return std::nullopt;
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (negative) value = -value;
    if (value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(value);
}

bool DocumentExistsFromReply(std::string_view reply, bool failed) {
    if (failed || reply.empty()) return true;
    return reply[0] != 'O';
}

}  // namespace dov
