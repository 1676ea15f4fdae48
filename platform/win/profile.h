// Private profile files ("kolv.ini", "i2cdll.ini"): reading a key of a section with the Windows
// semantics. Sections and keys compare without case, lines end in CR LF or LF, blanks around names
// and values are trimmed, and a value in matching quotes loses them. A file that is missing,
// unreadable or larger than kMaxProfileFileSize has no values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace win {

inline constexpr size_t kMaxProfileFileSize = 1024 * 1024;

// The file a profile name stands for: a bare file name (no "/" or "\") in the Windows folder
// (windowsDir()), any other name with "\" read as "/"; the file is found without case.
std::string profilePath(std::string_view fileName);

// The value of key in section, or nothing.
std::optional<std::string> readProfileValue(const std::string& path, std::string_view section, std::string_view key);

// Copies the value (or, when there is none, the default without its trailing blanks; a null
// default is empty) into buffer, at most size - 1 characters and terminated, and returns the number
// of characters copied. A null buffer or a size of 0 copies nothing; a null section or key (the
// listing forms) gives the empty text.
uint32_t getPrivateProfileString(const char* section, const char* key, const char* defaultText, char* buffer,
                                 uint32_t size, const char* fileName);

}  // namespace win
