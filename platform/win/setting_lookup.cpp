// Setting lookup over the registry hives and a profile file.
#include "platform/win/setting_lookup.h"

#include <algorithm>
#include <cstring>

#include "platform/win/profile.h"
#include "platform/win/settings_store.h"

namespace win {

// Tries the registry, then the profile file, then the default, stopping at the first source that
// yields text; a null valueName skips the registry step.
void readSettingWithFallback(std::string_view keyPath, const char* valueName, const char* profileFile,
                             const char* profileSection, const char* defaultText, char* buffer, uint32_t size,
                             size_t maxBytes) {
    if (!buffer || size == 0) {
        return;
    }
    auto copy = [&](std::string_view text) {
        // One byte stays free for the terminator: with size 4, "abcdef" is cut to length min(6, 3)
        // = 3 and stored as "abc" plus the zero.
        const size_t length = std::min<size_t>(text.size(), size - 1);
        std::memcpy(buffer, text.data(), length);
        buffer[length] = '\0';
    };
    if (valueName) {
        if (const auto value = readNewestString(keyPath, valueName, maxBytes)) {
            copy(*value);
            return;
        }
    }
    if (getPrivateProfileString(profileSection, valueName, defaultText, buffer, size, profileFile) > 0) {
        return;
    }
    copy(defaultText ? defaultText : "");
}

}  // namespace win
