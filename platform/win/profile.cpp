// Profile file reading.
#include "platform/win/profile.h"

#include <algorithm>
#include <cstring>

#include "platform/ground/no_case.h"
#include "platform/win/atomic_file.h"
#include "platform/win/paths.h"
#include "platform/win/text.h"

namespace win {
namespace {

// Looks up one key of a profile file by reading the whole file and scanning it line by line.
// getPrivateProfileString has profilePath find the file and readProfileValue search it, then falls
// back to the default and cuts the text to the caller's buffer. No state is kept between calls, so
// an edited file counts at the next lookup.
std::string_view unquote(std::string_view value) {
    if (value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\'')) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace

std::string profilePath(std::string_view fileName) {
    const bool bare = fileName.find_first_of("/\\") == std::string_view::npos;
    const std::string path = bare ? joinPath(windowsDir(), fileName) : nativePath(fileName);
    return resolveNoCase(path);
}

std::optional<std::string> readProfileValue(const std::string& path, std::string_view section, std::string_view key) {
    std::string content;
    if (readFileLimited(path, kMaxProfileFileSize, content) != 0) {
        return std::nullopt;
    }
    std::string_view text = content;
    // A UTF-8 byte order mark would otherwise stick to the first line and hide a section header
    // there.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    bool inSection = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = trimBlanks(text.substr(0, end));
        // A last line without a line feed uses up the rest of the text, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == ';') {
            continue;
        }
        if (line.front() == '[') {
            const size_t close = line.find(']');
            // For "[Main] x" the bracket is at 5, so four characters from index 1 give "Main".
            // Without a closing bracket the rest of the line is the name.
            const std::string_view name = line.substr(1, close == std::string_view::npos ? close : close - 1);
            // A section that appears again is searched again, so its parts act as one and the
            // first matching key wins.
            inSection = ground::equalsNoCase(trimBlanks(name), section);
            continue;
        }
        if (!inSection) {
            continue;
        }
        const size_t equals = line.find('=');
        const std::string_view name = trimBlanks(line.substr(0, equals));
        if (!ground::equalsNoCase(name, key)) {
            continue;
        }
        if (equals == std::string_view::npos) {
            // A key without "=" is present but empty, so the caller's default does not apply.
            return std::string();
        }
        // Trimming comes before unquoting, so blanks inside the quotes survive.
        return std::string(unquote(trimBlanks(line.substr(equals + 1))));
    }
    return std::nullopt;
}

uint32_t getPrivateProfileString(const char* section, const char* key, const char* defaultText, char* buffer,
                                 uint32_t size, const char* fileName) {
    if (!buffer || size == 0) {
        return 0;
    }
    std::string text;
    if (section && key) {
        const auto value = readProfileValue(profilePath(fileName ? fileName : ""), section, key);
        if (value) {
            text = *value;
        } else if (defaultText) {
            std::string_view fallback = defaultText;
            while (!fallback.empty() && fallback.back() == ' ') {
                fallback.remove_suffix(1);
            }
            text = fallback;
        }
    }
    // size is at least 1 here, so size - 1 cannot wrap. With size 4, "hello" is cut to "hel" and 3
    // is returned.
    const size_t copied = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), copied);
    buffer[copied] = '\0';
    return static_cast<uint32_t>(copied);
}

}  // namespace win
