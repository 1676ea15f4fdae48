// The registry as files: one folder per key (names folded to lower case and escaped), holding the
// key's values and write time in a text file "key.reg" (key_file.h). A file that cannot be read as
// a key file reads as a missing key.
#include "platform/win/settings_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>

#include "platform/ground/no_case.h"
#include "platform/win/atomic_file.h"
#include "platform/win/key_file.h"
#include "platform/win/paths.h"
#include "platform/win/text.h"

namespace win {
namespace {

// Maps a hive and a key path to a folder below the hive's root and keeps the key's values in one
// text file there, loaded whole for a query and rewritten whole for a change. Reads take no lock
// and rest on the file being replaced atomically. Changes go through lockedRewrite or, in create,
// straight to rewriteKey, and one lock file per hive serialises them. A RegKey holds paths, not
// contents, so its queries see what other holders have written since. It must be opened or created
// first, or its queries and changes answer EBADF.
constexpr std::string_view kKeyFile = "key.reg";
constexpr std::string_view kLockFile = ".lock";
// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr uint64_t kEpochOffset = 116444736000000000ull;

// The result points into the vector, so it must not be used after the vector grows or is moved
// from.
RegValue* findValue(std::vector<RegValue>& values, std::string_view name) {
    for (RegValue& value : values) {
        if (ground::equalsNoCase(value.name, name)) {
            return &value;
        }
    }
    return nullptr;
}

bool valueFits(std::string_view name, size_t size) {
    return name.size() <= kMaxValueNameLength && size <= kMaxValueSize;
}

// Replaces or adds a value of a loaded key. ENOSPC when the key holds as many values as it may.
int storeValue(KeyFile& key, std::string_view name, ValueType type, std::vector<uint8_t> data) {
    // Replacing keeps the name's first spelling and comes before the count check, so a full key
    // can still have its existing values changed.
    if (RegValue* existing = findValue(key.values, name)) {
        existing->type = type;
        existing->data = std::move(data);
        return 0;
    }
    if (key.values.size() >= kMaxValuesPerKey) {
        return ENOSPC;
    }
    key.values.push_back(RegValue{std::string(name), type, std::move(data)});
    return 0;
}

// 0, ENOENT when missing, EBADMSG when corrupt or too large, else the read's errno.
int loadKeyFile(const std::string& file, KeyFile& out) {
    out = KeyFile{};
    std::string text;
    const int error = readFileLimited(file, kMaxKeyFileSize, text);
    // An oversized file counts as corrupt, so rewriteKey sets it aside instead of failing on each
    // later change.
    if (error == EFBIG) {
        return EBADMSG;
    }
    if (error != 0) {
        return error;
    }
    if (!parseKeyFile(text, out)) {
        out = KeyFile{};
        return EBADMSG;
    }
    return 0;
}

// A name of a key path as a folder name: folded to lower case, everything but letters, digits,
// blanks, "_" and "-" escaped, so "." and ".." never occur and nothing collides with "key.reg".
std::string folderName(std::string_view name) {
    // Folding comes before escaping, so spellings that differ in ASCII case share one folder. The
    // escaped dot also keeps a key named ".lock" apart from the hive's lock file.
    return percentEscape(ground::toLowerAscii(name), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '_' || c == '-';
    });
}

// Splits a key path at "\" (empty names skipped) and checks the limits. 0 or EINVAL/ENAMETOOLONG.
int splitKeyPath(std::string_view path, std::vector<std::string>& names) {
    names.clear();
    size_t start = 0;
    // The <= lets the last name, or an empty path, go through the loop once. "A\B" ends its names
    // at 1 and 3, then start becomes 4 and the loop stops. An empty path leaves names empty, which
    // stands for the hive's root key.
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view name = path.substr(start, end - start);
        if (!name.empty()) {
            if (name.size() > kMaxKeyNameLength || names.size() >= kMaxKeyDepth) {
                return EINVAL;
            }
            // Escaping can make a name longer than the key name limit allows for, so the folder
            // name is measured as well; 255 bytes is the usual file system limit for one name.
            if (folderName(name).size() > 255) {
                return ENAMETOOLONG;
            }
            names.emplace_back(name);
        }
        start = end + 1;
    }
    return 0;
}

// Uses the first depth names; depth 0 gives the hive's root folder itself.
std::string keyFolder(const std::string& root, const std::vector<std::string>& names, size_t depth) {
    std::string dir = root;
    for (size_t i = 0; i < depth; ++i) {
        dir = joinPath(dir, folderName(names[i]));
    }
    return dir;
}

// Rebuilds the path without empty names: {"A", "B"} gives "A\B" at depth 2, "A" at depth 1 and an
// empty text at depth 0.
std::string joinKeyPath(const std::vector<std::string>& names, size_t depth) {
    std::string path;
    for (size_t i = 0; i < depth; ++i) {
        if (i) path += '\\';
        path += names[i];
    }
    return path;
}

// The user's hive is open to its owner alone, while the machine hive can be read by other accounts
// but written by its owner only.
mode_t folderMode(Hive hive) { return hive == Hive::CurrentUser ? 0700 : 0755; }

mode_t fileMode(Hive hive) { return hive == Hive::CurrentUser ? 0600 : 0644; }

// Rewrites one key's file under the hive lock, held by the caller. change() edits the loaded key
// (an empty one when the file is missing; a corrupt file is set aside first) and answers 0 to go
// on, or an error. The key's time becomes now, later than before, unless change() set keepTime.
int rewriteKey(Hive hive, const std::string& dir, const std::string& displayPath,
               const std::function<int(KeyFile&, bool& keepTime)>& change) {
    const std::string file = joinPath(dir, kKeyFile);
    KeyFile key;
    int error = loadKeyFile(file, key);
    if (error == EBADMSG) {
        // The damaged file stays beside the key for inspection, replacing an earlier ".corrupt"
        // one, and the key starts again empty.
        rename(file.c_str(), (file + ".corrupt").c_str());
        key = KeyFile{};
    } else if (error == ENOENT) {
        key = KeyFile{};
    } else if (error != 0) {
        return error;
    }
    // A path already in the file is kept, so a later caller's different spelling does not change
    // it.
    if (key.path.empty()) {
        key.path = displayPath;
    }
    bool keepTime = false;
    // An error from change() leaves before anything is written, so edits made so far to the loaded
    // copy are dropped and the file stays as it was.
    if ((error = change(key, keepTime)) != 0) {
        return error;
    }
    if (!keepTime) {
        // Guards against a system clock that was set back: with a stored time of 500 and a clock
        // reading of 400, the key gets 501.
        key.time = std::max(currentWriteTime(), key.time + 1);
    }
    const std::string text = serializeKeyFile(key);
    // A larger file would be refused by loadKeyFile and the key would then read as missing, so it
    // must not reach the disk.
    if (text.size() > kMaxKeyFileSize) {
        return EFBIG;
    }
    return writeFileAtomic(file, text, fileMode(hive));
}

// rewriteKey under the hive's lock. mustExist: a key whose file cannot be read is not changed
// (ENOENT); otherwise its folder is made again when it has gone (a hive cleared underneath).
int lockedRewrite(Hive hive, const std::string& root, const std::string& dir, const std::string& displayPath,
                  bool mustExist, const std::function<int(KeyFile&, bool& keepTime)>& change) {
    // The lock covers both the load and the write; without that, two writers could load the same
    // contents and the later one would undo the other's change.
    FileLock lock;
    if (const int error = lock.lock(joinPath(root, kLockFile), fileMode(hive))) {
        return error;
    }
    // rewriteKey treats a missing or corrupt file as an empty key, so this check keeps a deletion
    // or a time change from bringing a key into being.
    if (mustExist) {
        KeyFile current;
        if (loadKeyFile(joinPath(dir, kKeyFile), current) != 0) {
            return ENOENT;
        }
    } else if (const int error = makeDirectories(dir, folderMode(hive))) {
        return error;
    }
    return rewriteKey(hive, dir, displayPath, change);
}

// An unset variable and an empty one both give an empty text, which hiveRoot takes as a reason to
// use its default folder.
std::string envPath(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : std::string();
}

}  // namespace

std::string hiveRoot(Hive hive) {
    if (hive == Hive::CurrentUser) {
        const std::string moved = envPath("KOLV_HKCU_DIR");
        return moved.empty() ? joinPath(configHome(), "kolvane/registry") : moved;
    }
    const std::string moved = envPath("KOLV_HKLM_DIR");
    return moved.empty() ? std::string("/etc/kolvane/registry") : moved;
}

// Counts 100 ns units of wall-clock time: 1 s and 500 ns after the 1970 epoch gives kEpochOffset +
// 10000000 + 5.
uint64_t currentWriteTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return kEpochOffset + static_cast<uint64_t>(now.tv_sec) * 10000000ull + static_cast<uint64_t>(now.tv_nsec) / 100;
}

// The key is closed first and filled in last, so a failed open leaves it closed even if it was
// open before.
int RegKey::open(Hive hive, std::string_view path, RegKey& key) {
    key.close();
    std::vector<std::string> names;
    if (const int error = splitKeyPath(path, names)) {
        return error;
    }
    const std::string root = hiveRoot(hive);
    const std::string dir = keyFolder(root, names, names.size());
    KeyFile file;
    if (loadKeyFile(joinPath(dir, kKeyFile), file) != 0) {
        return ENOENT;
    }
    key.hive_ = hive;
    key.path_ = std::string(path);
    key.root_ = root;
    key.dir_ = dir;
    key.names_ = std::move(names);
    return 0;
}

int RegKey::create(Hive hive, std::string_view path, RegKey& key) {
    key.close();
    std::vector<std::string> names;
    if (const int error = splitKeyPath(path, names)) {
        return error;
    }
    const std::string root = hiveRoot(hive);
    // The root folder has to exist before the lock, because the lock file lives in it.
    if (const int error = makeDirectories(root, folderMode(hive))) {
        return error;
    }
    FileLock lock;
    if (const int error = lock.lock(joinPath(root, kLockFile), fileMode(hive))) {
        return error;
    }
    // Every level of the path becomes a key of its own, as the registry makes them.
    for (size_t depth = 0; depth <= names.size(); ++depth) {
        const std::string dir = keyFolder(root, names, depth);
        if (mkdir(dir.c_str(), folderMode(hive)) != 0 && errno != EEXIST) {
            return errno;
        }
        KeyFile existing;
        // A readable key is left untouched, so creating an existing key does not move its
        // last-write time.
        if (loadKeyFile(joinPath(dir, kKeyFile), existing) == 0) {
            continue;
        }
        // The empty change still writes a file with a fresh time. rewriteKey is called directly
        // since this function already holds the lock that lockedRewrite would take.
        const int error = rewriteKey(hive, dir, joinKeyPath(names, depth), [](KeyFile&, bool&) { return 0; });
        if (error != 0) {
            return error;
        }
    }
    key.hive_ = hive;
    key.path_ = std::string(path);
    key.root_ = root;
    key.dir_ = keyFolder(root, names, names.size());
    key.names_ = std::move(names);
    return 0;
}

int RegKey::values(std::vector<RegValue>& values) const {
    values.clear();
    if (!isOpen()) {
        return EBADF;
    }
    KeyFile file;
    if (loadKeyFile(joinPath(dir_, kKeyFile), file) != 0) {
        return ENOENT;
    }
    values = std::move(file.values);
    return 0;
}

// Loads the whole key file on each call; value is changed only on success.
int RegKey::queryValue(std::string_view name, RegValue& value) const {
    std::vector<RegValue> all;
    if (const int error = values(all)) {
        return error;
    }
    RegValue* found = findValue(all, name);
    if (!found) {
        return ENOENT;
    }
    value = std::move(*found);
    return 0;
}

int RegKey::queryValue(std::string_view name, ValueType* type, void* data, uint32_t* size) const {
    RegValue value;
    if (const int error = queryValue(name, value)) {
        return error;
    }
    if (type) {
        *type = value.type;
    }
    // Without a size there is no way to tell how much data can hold, so a buffer is refused, while
    // a query for just the type or for existence succeeds.
    if (!size) {
        return data ? EINVAL : 0;
    }
    // The caller's room is saved before *size is overwritten. For a 10-byte value and *size 4,
    // *size becomes 10, ERANGE is returned and data stays untouched; a null data with the same
    // value gives 0 and the size 10.
    const auto needed = static_cast<uint32_t>(value.data.size());
    const uint32_t room = *size;
    *size = needed;
    if (!data) {
        return 0;
    }
    if (needed > room) {
        return ERANGE;
    }
    if (needed) {
        std::memcpy(data, value.data.data(), needed);
    }
    return 0;
}

int RegKey::lastWriteTime(uint64_t& time) const {
    if (!isOpen()) {
        return EBADF;
    }
    KeyFile file;
    if (loadKeyFile(joinPath(dir_, kKeyFile), file) != 0) {
        return ENOENT;
    }
    time = file.time;
    return 0;
}

int RegKey::setValue(std::string_view name, ValueType type, const void* data, size_t size) {
    if (!isOpen()) {
        return EBADF;
    }
    // Null data is accepted only with size 0, which stores an empty value.
    if (!valueFits(name, size) || (size && !data)) {
        return EINVAL;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    return lockedRewrite(hive_, root_, dir_, joinKeyPath(names_, names_.size()), false, [&](KeyFile& key, bool&) {
        return storeValue(key, name, type, std::vector<uint8_t>(bytes, bytes + size));
    });
}

// The terminator counts towards kMaxValueSize, so the longest text that fits is 1048575 bytes.
int RegKey::setString(std::string_view name, std::string_view text, ValueType type) {
    std::string stored(text);
    stored.push_back('\0');
    return setValue(name, type, stored.data(), stored.size());
}

int RegKey::setStrings(const std::vector<std::pair<std::string, std::string>>& texts, ValueType type) {
    if (!isOpen()) {
        return EBADF;
    }
    // Checks names and sizes before taking the lock. The limit on values per key depends on the
    // loaded file, so storeValue checks it later, inside the change.
    for (const auto& [name, text] : texts) {
        if (!valueFits(name, text.size() + 1)) {
            return EINVAL;
        }
    }
    return lockedRewrite(hive_, root_, dir_, joinKeyPath(names_, names_.size()), false, [&](KeyFile& key, bool&) {
        // A name given twice ends with its last text, since storeValue replaces the earlier one.
        for (const auto& [name, text] : texts) {
            std::vector<uint8_t> stored(text.begin(), text.end());
            stored.push_back(0);
            if (const int error = storeValue(key, name, type, std::move(stored))) {
                return error;
            }
        }
        return 0;
    });
}

// The bytes are laid out lowest first whatever the machine's own order: 0x01020304 is stored as 04
// 03 02 01.
int RegKey::setDword(std::string_view name, uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return setValue(name, ValueType::Dword, bytes, sizeof bytes);
}

int RegKey::deleteValue(std::string_view name) {
    if (!isOpen()) {
        return EBADF;
    }
    return lockedRewrite(hive_, root_, dir_, joinKeyPath(names_, names_.size()), true, [&](KeyFile& key, bool&) {
        const auto erased =
            std::erase_if(key.values, [&](const RegValue& value) { return ground::equalsNoCase(value.name, name); });
        // ENOENT stops rewriteKey before it writes, so a deletion that finds nothing leaves the
        // key's time alone.
        return erased ? 0 : ENOENT;
    });
}

int RegKey::setLastWriteTime(uint64_t time) {
    if (!isOpen()) {
        return EBADF;
    }
    return lockedRewrite(hive_, root_, dir_, joinKeyPath(names_, names_.size()), true,
                         [&](KeyFile& key, bool& keepTime) {
                             key.time = time;
                             // Without this flag rewriteKey would replace the given time with the
                             // current one; with it the time may also move backwards.
                             keepTime = true;
                             return 0;
                         });
}

std::optional<std::string> readStringValue(Hive hive, std::string_view keyPath, std::string_view name, size_t maxBytes,
                                           uint64_t* keyTime) {
    // One read of the key file, so that the value and the time belong to the same write.
    std::vector<std::string> names;
    KeyFile key;
    if (splitKeyPath(keyPath, names) != 0 ||
        loadKeyFile(joinPath(keyFolder(hiveRoot(hive), names, names.size()), kKeyFile), key) != 0) {
        return std::nullopt;
    }
    const RegValue* value = findValue(key.values, name);
    if (!value) {
        return std::nullopt;
    }
    const auto& data = value->data;
    // The size limit is checked on the stored bytes, terminator included: "abc" needs a maxBytes
    // of at least 4. A value of no bytes passes and yields an empty text, not a missing one.
    if ((value->type != ValueType::Sz && value->type != ValueType::ExpandSz) || data.size() > maxBytes ||
        (!data.empty() && data.back() != 0)) {
        return std::nullopt;
    }
    if (keyTime) {
        *keyTime = key.time;
    }
    const auto* text = reinterpret_cast<const char*>(data.data());
    // Text ends at the first zero byte, so the stored bytes "ab", 0, "cd", 0 give "ab".
    return data.empty() ? std::string() : std::string(text, strnlen(text, data.size()));
}

std::optional<std::string> readNewestString(std::string_view keyPath, std::string_view name, size_t maxBytes) {
    uint64_t userTime = 0;
    uint64_t machineTime = 0;
    auto user = readStringValue(Hive::CurrentUser, keyPath, name, maxBytes, &userTime);
    auto machine = readStringValue(Hive::LocalMachine, keyPath, name, maxBytes, &machineTime);
    // The times belong to whole keys, so writing another value in a key also makes this one count
    // as newer. With user time 200 and machine time 300 the machine's text wins; a hive without a
    // usable value is out whatever its key's time.
    if (user && (!machine || userTime >= machineTime)) {
        return user;
    }
    return machine;
}

}  // namespace win
