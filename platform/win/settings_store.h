// The settings store: the registry kept as files. A hive is a folder; a key is a path of names
// separated by "\" and compared without case; each key keeps its values (a type and the bytes as
// stored, terminator or not) and a 64-bit last-write time (100 ns units since 1601).
//
// HKEY_CURRENT_USER lives in $KOLV_HKCU_DIR, else $XDG_CONFIG_HOME/kolvane/registry, else
// ~/.config/kolvane/registry; HKEY_LOCAL_MACHINE in $KOLV_HKLM_DIR, else /etc/kolvane/registry.
// Functions return 0 or an errno value. A key file that is missing, unreadable, corrupt or over the
// size limits reads as a key that does not exist (ENOENT). Every change is a locked
// read-modify-write of the key's file, replaced atomically.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace win {

enum class Hive : uint8_t { CurrentUser, LocalMachine };

// Value types, numbered as the registry numbers them; other numbers are kept as they are.
enum class ValueType : uint32_t { None = 0, Sz = 1, ExpandSz = 2, Binary = 3, Dword = 4 };

// Limits enforced on writing and on reading a key file.
inline constexpr size_t kMaxKeyNameLength = 255;  // one name of a key path
inline constexpr size_t kMaxKeyDepth = 512;       // names in a key path
inline constexpr size_t kMaxValueNameLength = 16383;
inline constexpr size_t kMaxValueSize = 1024 * 1024;  // bytes of one value
inline constexpr size_t kMaxValuesPerKey = 16384;
inline constexpr size_t kMaxKeyFileSize = 8 * 1024 * 1024;

struct RegValue {
    std::string name;  // as first stored
    ValueType type = ValueType::None;
    std::vector<uint8_t> data;  // exactly the stored bytes
};

// The folder of a hive, as the environment names it now.
std::string hiveRoot(Hive hive);

// Now as a last-write time.
uint64_t currentWriteTime();

class RegKey {
public:
    RegKey() = default;
    RegKey(RegKey&&) noexcept = default;
    RegKey& operator=(RegKey&&) noexcept = default;

    // Opens an existing key. ENOENT when it does not exist (or cannot be read).
    static int open(Hive hive, std::string_view path, RegKey& key);
    // Opens a key, creating it and every missing key above it. EACCES and the like when the hive
    // cannot be written.
    static int create(Hive hive, std::string_view path, RegKey& key);

    bool isOpen() const { return !dir_.empty(); }
    void close() { dir_.clear(); }
    Hive hive() const { return hive_; }
    const std::string& path() const { return path_; }

    // The value of that name (compared without case). ENOENT when there is none.
    int queryValue(std::string_view name, RegValue& value) const;
    // The query in the registry's own shape: type and data may be null; *size holds the buffer's
    // size and receives the value's size. ERANGE (with the needed size) when data is too small.
    int queryValue(std::string_view name, ValueType* type, void* data, uint32_t* size) const;
    int values(std::vector<RegValue>& values) const;
    int lastWriteTime(uint64_t& time) const;

    // Stores the bytes as given (a string's terminator only when the caller includes it) and makes
    // the key's last-write time now (later than before, whatever the system clock did).
    int setValue(std::string_view name, ValueType type, const void* data, size_t size);
    // Stores text with its terminator.
    int setString(std::string_view name, std::string_view text, ValueType type = ValueType::Sz);
    // Stores several texts, each with its terminator, in one replacement of the key's file: one
    // write time for all of them, and none stored when one of them cannot be.
    int setStrings(const std::vector<std::pair<std::string, std::string>>& texts, ValueType type = ValueType::Sz);
    int setDword(std::string_view name, uint32_t value);
    // ENOENT when there is no such value.
    int deleteValue(std::string_view name);
    // Sets the key's last-write time, as a restore of saved keys does.
    int setLastWriteTime(uint64_t time);

private:
    Hive hive_ = Hive::CurrentUser;
    std::string path_;                // the key path as the caller gave it
    std::string root_;                // the hive's folder when the key was opened
    std::string dir_;                 // the key's own folder
    std::vector<std::string> names_;  // the names of the path
};

// A text value: REG_SZ or REG_EXPAND_SZ (never expanded) of at most maxBytes including its
// terminator, and either empty or ending in the terminator; the text up to the first terminator.
// Anything else, or a key or value that cannot be read, gives nothing. keyTime receives the key's
// last-write time.
std::optional<std::string> readStringValue(Hive hive, std::string_view keyPath, std::string_view name, size_t maxBytes,
                                           uint64_t* keyTime = nullptr);

// The same value from HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE: the one whose key was written last;
// HKEY_CURRENT_USER's when the times are equal or HKEY_LOCAL_MACHINE has none.
std::optional<std::string> readNewestString(std::string_view keyPath, std::string_view name, size_t maxBytes);

}  // namespace win
