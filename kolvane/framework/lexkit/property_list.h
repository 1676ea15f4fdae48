// Comma-separated property lists ("key:value, labels:{on,off}"), as item records, user menus and
// plot plug-ins store their settings: one entry step, and the value of a key.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kolv {

// One entry of a list: skips leading blanks (or, with a blank separator, leading separators), takes
// characters up to the separator, a line feed or the end, where a "{" opens a group (groups nest)
// inside which the separator does not separate; drops trailing blanks and steps over the separator
// when it stopped at one. Gives the number of characters taken (0 for none) and advances cursor.
std::size_t nextListToken(std::string_view& cursor, char separator, std::string& out);

// The value of the first entry whose key (before its first colon outside braces) equals key without
// case: leading white space removed and, when it starts with "{" and holds a "}", that brace and the
// last "}" removed. An empty entry ends the search; entries without a key are skipped.
std::optional<std::string> findListValue(std::string_view list, std::string_view key);

}  // namespace kolv
