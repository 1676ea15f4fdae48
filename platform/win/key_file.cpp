// Reading and writing the text of a key file.
#include "platform/win/key_file.h"

#include <array>
#include <charconv>
#include <optional>
#include <unordered_set>

#include "platform/ground/no_case.h"
#include "platform/win/text.h"

namespace win {
namespace {

// Turns a registry key into lines of tab-separated fields and back. Escaping keeps tabs and line
// feeds out of the fields, so parseKeyFile can cut the text into lines, then fields, and only then
// undo the escapes. Parsing is strict: the first departure from the form ends it with false, and
// out may then be partly filled.
constexpr std::string_view kMagic = "KOLVREG 1";

// "%" is left out because it starts an escape; a raw one would be read back as something else.
constexpr bool keptLiteral(unsigned char c) { return c >= 0x20 && c < 0x7f && c != '%'; }

std::string escapeField(std::string_view bytes) { return percentEscape(bytes, keptLiteral); }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Gives nothing for a bad escape, a raw byte that should have been escaped, or a result longer
// than limit bytes. Limits count decoded bytes, so "%00" counts as one.
std::optional<std::string> unescapeField(std::string_view text, size_t limit) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            // Both digits must be there: in "%4" at i = 0, 2 >= 2 fails, while "%41" has size 3
            // and passes.
            if (i + 2 >= text.size()) {
                return std::nullopt;
            }
            const int high = hexDigit(text[i + 1]);
            const int low = hexDigit(text[i + 2]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else if (keptLiteral(c)) {
            out += static_cast<char>(c);
        } else {
            return std::nullopt;
        }
        if (out.size() > limit) {
            return std::nullopt;
        }
    }
    return out;
}

template <typename Number>
bool parseNumber(std::string_view text, Number& out) {
    if (text.empty()) {
        return false;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    // from_chars stops at the first character that does not fit and still reports success, so
    // "12x" is caught only by the end check. A number too large for the type sets error.
    return error == std::errc() && end == text.data() + text.size();
}

// Splits a line at its tabs into exactly N fields; false for any other number of fields.
template <size_t N>
bool splitTabs(std::string_view line, std::array<std::string_view, N>& fields) {
    size_t start = 0;
    for (size_t i = 0; i < N; ++i) {
        const size_t tab = line.find('\t', start);
        // A tab must follow every field but the last. With N = 2, "path" fails at the first field
        // and "path<TAB>a<TAB>b" at the second.
        if ((tab == std::string_view::npos) != (i + 1 == N)) {
            return false;
        }
        fields[i] = line.substr(start, tab == std::string_view::npos ? tab : tab - start);
        start = tab + 1;
    }
    return true;
}

// Takes the next line (without its LF) off the front of text; false when no LF is left.
bool nextLine(std::string_view& text, std::string_view& line) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) {
        return false;
    }
    line = text.substr(0, end);
    text.remove_prefix(end + 1);
    return true;
}

}  // namespace

bool parseKeyFile(std::string_view text, KeyFile& out) {
    out = KeyFile{};
    std::string_view line;
    std::array<std::string_view, 2> path;
    std::array<std::string_view, 2> time;
    // The tests run left to right and reuse line for each row. The fields in path stay valid after
    // line moves on, because they point into the caller's text.
    if (!nextLine(text, line) || line != kMagic || !nextLine(text, line) || !splitTabs(line, path) ||
        path[0] != "path" || !nextLine(text, line) || !splitTabs(line, time) || time[0] != "time" ||
        !parseNumber(time[1], out.time)) {
        return false;
    }
    auto pathText = unescapeField(path[1], kMaxKeyDepth * (kMaxKeyNameLength + 1));
    if (!pathText) {
        return false;
    }
    out.path = std::move(*pathText);
    // Names seen so far, folded, so that a long key costs no more than its length to check.
    std::unordered_set<std::string> names;
    for (;;) {
        if (!nextLine(text, line)) {
            return false;
        }
        if (line == "end") {
            // Text after "end" makes the file corrupt, and a file cut short before "end" fails in
            // nextLine above.
            return text.empty();
        }
        std::array<std::string_view, 4> fields;
        uint32_t type = 0;
        if (!splitTabs(line, fields) || fields[0] != "value" || !parseNumber(fields[1], type) ||
            out.values.size() >= kMaxValuesPerKey) {
            return false;
        }
        auto name = unescapeField(fields[2], kMaxValueNameLength);
        auto data = unescapeField(fields[3], kMaxValueSize);
        // Names that differ only in ASCII case, such as "I2C" and "i2c", count as duplicates.
        if (!name || !data || !names.insert(ground::toLowerAscii(*name)).second) {
            return false;
        }
        out.values.push_back(
            RegValue{std::move(*name), static_cast<ValueType>(type), std::vector<uint8_t>(data->begin(), data->end())});
    }
}

std::string serializeKeyFile(const KeyFile& key) {
    std::string out;
    out += kMagic;
    out += "\npath\t" + escapeField(key.path) + "\ntime\t" + std::to_string(key.time) + "\n";
    for (const RegValue& value : key.values) {
        // The type is written as its number, so the parser casts back even values that have no
        // enumerator.
        out += "value\t" + std::to_string(static_cast<uint32_t>(value.type)) + "\t" + escapeField(value.name) + "\t" +
               escapeField(std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size())) +
               "\n";
    }
    out += "end\n";
    return out;
}

}  // namespace win
