// The settings store over the registry hives and "kolv.ini".
#include "kolvane/framework/services/settings.h"

#include <cerrno>

#include "platform/win/setting_lookup.h"
#include "platform/win/settings_store.h"

namespace kolv {
namespace {

// Reads and writes text settings addressed by section and key. Both directions build the registry
// key here, so a read looks under the same path that a write used. readSettingText goes through
// readSetting, and writeSetting passes its single pair to writeSettings.
std::string sectionKey(const char* section) { return std::string(kSettingsKeyPath) + "\\" + section; }

}  // namespace

void readSetting(const char* section, const char* key, const char* defaultText, char* buffer, std::int32_t size) {
    if (!buffer || size < 1) {
        return;
    }
    // Without a section there is no key to read; only the default remains.
    win::readSettingWithFallback(section ? sectionKey(section) : std::string(), section ? key : nullptr,
                                 kSettingsProfile, section, defaultText, buffer, static_cast<std::uint32_t>(size),
                                 kMaxSettingBytes);
}

std::string readSettingText(const char* section, const char* key, const char* defaultText) {
    char buffer[kMaxSettingBytes];
    readSetting(section, key, defaultText, buffer, sizeof buffer);
    return buffer;
}

std::int32_t writeSetting(const char* section, const char* key, const char* value) {
    if (!value) {
        return 13;
    }
    // A null key becomes the empty name, because a std::string cannot be built from a null
    // pointer.
    return writeSettings(section, {{key ? key : "", value}});
}

std::int32_t writeSettings(const char* section, const std::vector<std::pair<std::string, std::string>>& values) {
    // Has to come before sectionKey, which appends the section to a string and cannot take null.
    if (!section) {
        return EINVAL;
    }
    win::RegKey handle;
    if (const int error = win::RegKey::create(win::Hive::CurrentUser, sectionKey(section), handle)) {
        return error;
    }
    return handle.setStrings(values);
}

}  // namespace kolv
