// Property lists: entries split by a separator outside brace groups, keys compared without case.
#include "kolvane/framework/lexkit/property_list.h"

#include "platform/ground/no_case.h"
#include "platform/win/text.h"

namespace kolv {

namespace {

// Walks a property list one entry at a time and looks up a value by its key. findListValue drives
// nextListToken with a comma, and each call shortens the view passed as cursor, so the position in
// the list is the view itself. Both functions count brace depth the same way, so a comma or colon
// inside a group neither splits an entry nor ends a key.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmedRight(std::string_view text) {
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

std::size_t nextListToken(std::string_view& cursor, char separator, std::string& out) {
    out.clear();
    std::size_t at = 0;
    while (at < cursor.size() && (isBlank(cursor[at]) || (isBlank(separator) && cursor[at] == separator))) ++at;
    const std::size_t start = at;
    int depth = 0;
    for (; at < cursor.size(); ++at) {
        const char c = cursor[at];
        // A line feed ends the entry even inside braces and stays in cursor, so the next call
        // stops on it at once and returns 0.
        if (c == '\n' || (c == separator && depth == 0)) break;
        if (c == '{') {
            ++depth;
        } else if (c == '}' && depth > 0) {
            --depth;
        }
    }
    out.assign(trimmedRight(cursor.substr(start, at - start)));
    if (at < cursor.size() && cursor[at] == separator) ++at;
    cursor.remove_prefix(at);
    return out.size();
}

std::optional<std::string> findListValue(std::string_view list, std::string_view key) {
    std::string entry;
    while (nextListToken(list, ',', entry) > 0) {
        std::size_t colon = std::string_view::npos;
        int depth = 0;
        for (std::size_t i = 0; i < entry.size() && colon == std::string_view::npos; ++i) {
            if (entry[i] == '{') {
                ++depth;
            } else if (entry[i] == '}' && depth > 0) {
                --depth;
            } else if (entry[i] == ':' && depth == 0) {
                colon = i;
            }
        }
        // A colon at 0 means an empty key, so looking up "" finds nothing.
        if (colon == std::string_view::npos || colon == 0) continue;
        const std::string_view entryKey = trimmedRight(std::string_view(entry).substr(0, colon));
        if (!ground::equalsNoCase(entryKey, key)) continue;
        std::string_view value = std::string_view(entry).substr(colon + 1);
        while (!value.empty() && (isBlank(value.front()) || value.front() == '\r' || value.front() == '\n')) {
            value.remove_prefix(1);
        }
        // For "{1,2}x" close is 4, and joining "1,2" with "x" gives "1,2x".
        const std::size_t close = value.rfind('}');
        if (!value.empty() && value.front() == '{' && close != std::string_view::npos && close > 0) {
            return std::string(value.substr(1, close - 1)) + std::string(value.substr(close + 1));
        }
        return std::string(value);
    }
    return std::nullopt;
}

}  // namespace kolv
