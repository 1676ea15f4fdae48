// Kolvane's settings by section and key: read from the section's key under HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE (the one written last wins), else from "kolv.ini", else the default; written
// to HKEY_CURRENT_USER only. Callers pass "none" as the default to recognise a value that is not set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kolv/interface_library.h"

namespace kolv {

// The key of every section: this path, "\" and the section name.
inline constexpr const char* kSettingsKeyPath = KOLV_SETTINGS_KEY_PATH;
// The profile file read when neither registry key holds a value.
inline constexpr const char* kSettingsProfile = "kolv.ini";
// A stored value counts only up to this many bytes, terminator included.
inline constexpr std::size_t kMaxSettingBytes = 1000;

// Fills buffer with the value of the key: REG_SZ or REG_EXPAND_SZ (never expanded), terminated and
// at most 1000 bytes, from the newer of the two keys (equal times keep HKEY_CURRENT_USER); else the
// profile's value when it is not empty; else the default. At most size - 1 characters, terminated;
// nothing for a null buffer or a size below 1. Never reports an error.
void readSetting(const char* section, const char* key, const char* defaultText, char* buffer, std::int32_t size);

// The same, as a string.
std::string readSettingText(const char* section, const char* key, const char* defaultText);

// Stores the value as REG_SZ with its terminator in the section's key under HKEY_CURRENT_USER
// (created when missing). Returns 0, 13 for a null value (nothing written), or the store's errno
// value.
std::int32_t writeSetting(const char* section, const char* key, const char* value);

// Stores several keys of one section in one write of its key (one write time for all): 0, or the
// store's errno value, and then none of them is stored.
std::int32_t writeSettings(const char* section, const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace kolv
