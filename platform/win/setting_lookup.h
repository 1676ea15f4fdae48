// A setting as the programs look it up: the newer of the two registry hives, then a profile file,
// then the caller's default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace win {

// Copies into buffer (at most size - 1 characters, terminated; nothing for a null buffer or a size
// of 0): the text value valueName of keyPath under HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE, whichever
// key was written last (see readNewestString; at most maxBytes with its terminator); when neither
// holds it, the profile file's value of profileSection when it is not empty; otherwise the default
// (null: empty).
void readSettingWithFallback(std::string_view keyPath, const char* valueName, const char* profileFile,
                             const char* profileSection, const char* defaultText, char* buffer, uint32_t size,
                             size_t maxBytes);

}  // namespace win
