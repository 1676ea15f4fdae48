// Paths, special folders and folder listings.
#include "platform/win/paths.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/ground/no_case.h"

namespace win {
namespace {

// Builds paths from names and environment settings and asks the file system about them. The
// per-user folders rest on one another: homeDir feeds xdgHome, which gives the config, data and
// cache folders, and the temporary and Windows folders are placed below those. Both listing
// functions and resolveNoCase read folders through forEachEntry and sort what they gathered,
// because readdir promises no order. Nothing is cached, so a changed environment variable takes
// effect at the next call.
std::string envOr(const char* name, std::string_view fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : std::string(fallback);
}

// An XDG base folder: the variable when it holds an absolute path, else the home-relative default.
std::string xdgHome(const char* name, std::string_view homeRelative) {
    const char* value = std::getenv(name);
    // A relative value is ignored, as the XDG rules ask. An empty value fails the same test, since
    // its first character is the terminator.
    if (value && value[0] == '/') {
        return value;
    }
    return joinPath(homeDir(), homeRelative);
}

// Lets unique_ptr close the folder on every way out, also when take throws.
struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// Calls take(name) for every entry of a folder but "." and "..". Returns 0 or an errno value.
template <typename Take>
int forEachEntry(const std::string& dir, Take take) {
    // An empty dir means the current folder, in step with joinPath, which gives the bare name for
    // an empty dir.
    std::unique_ptr<DIR, DirCloser> handle(opendir(dir.empty() ? "." : dir.c_str()));
    if (!handle) {
        return errno;
    }
    while (const dirent* entry = readdir(handle.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            // The next readdir may overwrite the entry, so take gets a string of its own, which it
            // may move from.
            take(std::string(name));
        }
    }
    return 0;
}

// Creates a private folder when missing and checks that it is a folder of ours that nobody else may enter.
int privateFolder(const std::string& path) {
    // EEXIST is no failure here: whatever already has the name must pass the checks below.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return errno;
    }
    struct stat info {};
    // lstat does not follow a symbolic link, so a link under this name fails S_ISDIR even when it
    // leads to a proper folder.
    if (lstat(path.c_str(), &info) != 0) {
        return errno;
    }
    // The mask 077 covers all group and other bits: mode 0700 leaves 0 and passes, 0750 leaves 050
    // and gives EACCES.
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
        return EACCES;
    }
    return 0;
}

}  // namespace

std::string joinPath(std::string_view dir, std::string_view name) {
    if (dir.empty() || (!name.empty() && name.front() == '/')) {
        return std::string(name);
    }
    std::string out(dir);
    if (name.empty()) {
        return out;
    }
    // out cannot be empty here, so back() is valid. "/x" and "/x/" joined with "a" both give
    // "/x/a".
    if (out.back() != '/') {
        out += '/';
    }
    out += name;
    return out;
}

std::string nativePath(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

namespace {

// Whether the bytes are UTF-8 as the file system takes them (no overlong form, no surrogate).
bool isUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte tells the length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is 14, so three.
        // A continuation byte in lead position, such as 0x80, gets 0 and is refused.
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
        // for four. E2 82 AC thus grows from 0x2 over 0x82 to 0x20AC.
        std::uint32_t code = length == 1 ? c : c & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next >> 6) != 2) return false;
            code = code << 6 | (next & 0x3F);
        }
        // Indexed by length: the smallest code that needs that many bytes. C0 80 decodes to 0,
        // which is below 0x80, and is refused as overlong.
        static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// Writes at most three bytes, so code must stay below 0x10000. Single bytes and the values of
// kCp1252High do.
void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The characters of the bytes 0x80 to 0x9F; the five the code page leaves free stay as they are.
constexpr std::uint16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                           0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::string fileNameOfText(std::string_view text) {
    std::string raw(text);
    // Plain ASCII is valid UTF-8 and returns here without a look at the disk; pathExists is asked
    // only about other texts.
    if (isUtf8(text) || pathExists(raw)) return raw;
    std::string out;
    out.reserve(text.size() * 2);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // From 0xA0 up the byte value is the character code, so only 0x80 to 0x9F need the table.
        // 0xE9 becomes C3 A9, and 0x80 becomes 0x20AC, written as E2 82 AC.
        appendUtf8(out, c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c);
    }
    return out;
}

std::string dirName(std::string_view path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return {};
    }
    std::string_view dir = path.substr(0, slash);
    // Repeated separators go too: "a//b" gives "a". The size test keeps the last "/" of "//a",
    // which is the root.
    while (dir.size() > 1 && dir.back() == '/') {
        dir.remove_suffix(1);
    }
    return dir.empty() ? std::string("/") : std::string(dir);
}

std::string baseName(std::string_view path) {
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// stat follows links, so a link to a missing target counts as absent, as does a path whose folders
// may not be searched.
bool pathExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isRegularFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

int makeDirectories(const std::string& path, mode_t mode) {
    if (path.empty()) {
        return ENOENT;
    }
    if (isDirectory(path)) {
        return 0;
    }
    const std::string parent = dirName(path);
    // An empty parent is the current folder, and only a root is its own parent; both end the
    // recursion, which creates the outermost missing folder first.
    if (!parent.empty() && parent != path) {
        if (const int error = makeDirectories(parent, mode)) {
            return error;
        }
    }
    // The name may exist by now: another process may have made it, or path is "a/b/", whose parent
    // "a/b" the recursion has just created.
    if (mkdir(path.c_str(), mode) != 0 && !(errno == EEXIST && isDirectory(path))) {
        return errno;
    }
    return 0;
}

std::string programPath() {
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // readlink writes no terminator, so the length it returned sets the end of the string.
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

std::string programDir() { return dirName(programPath()); }

std::string homeDir() {
    const char* home = std::getenv("HOME");
    if (home && *home) {
        return home;
    }
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) {
        return entry->pw_dir;
    }
    return "/";
}

std::string configHome() { return xdgHome("XDG_CONFIG_HOME", ".config"); }

std::string dataHome() { return xdgHome("XDG_DATA_HOME", ".local/share"); }

std::string cacheHome() { return xdgHome("XDG_CACHE_HOME", ".cache"); }

std::string appDataDir() { return dataHome(); }

std::string tempDir() {
    const std::string base = joinPath(cacheHome(), "kolvane");
    const std::string dir = joinPath(base, "tmp");
    makeDirectories(base, 0700);
    mkdir(dir.c_str(), 0700);
    return dir;
}

std::string windowsDir() { return envOr("KOLV_WINDOWS_DIR", joinPath(configHome(), "kolvane")); }

std::string userRuntimeDirPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // The effective user id keeps the folders of different users apart under /tmp and is the same
    // id that privateFolder expects as owner.
    return runtime && runtime[0] == '/' ? joinPath(runtime, "kolvane") : "/tmp/kolvane-" + std::to_string(geteuid());
}

int userRuntimeDir(std::string& out) {
    const std::string dir = userRuntimeDirPath();
    if (const int error = privateFolder(dir)) {
        return error;
    }
    // out is written only after the check has passed, so on an error the caller's string is
    // unchanged.
    out = dir;
    return 0;
}

int userRuntimeSubdir(std::string_view name, std::string& out) {
    std::string runtime;
    // The runtime folder must come first, because privateFolder creates just the last component.
    if (const int error = userRuntimeDir(runtime)) {
        return error;
    }
    const std::string dir = joinPath(runtime, name);
    if (const int error = privateFolder(dir)) {
        return error;
    }
    out = dir;
    return 0;
}

bool matchPattern(std::string_view pattern, std::string_view name) {
    // Matched literally, "*.*" would demand a dot in the name, so it is answered here.
    if (pattern == "*.*" || pattern == "*") {
        return true;
    }
    // Greedy matching with one backtrack point for the last "*".
    size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            // Remembers the star and first lets it match nothing. This test comes before the
            // letter comparison, so that a "*" in the name cannot use up the pattern's star as a
            // plain letter.
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || ground::lowerAscii(pattern[p]) == ground::lowerAscii(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            // On a mismatch the last star takes one more character and matching restarts behind
            // it. For "*ab" and "aab", the "b" fails at index 1, the star takes the first "a", and
            // the rest matches.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left over match nothing, so "a*" accepts "a".
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

int listFiles(const std::string& dir, std::string_view pattern, std::vector<std::string>& names) {
    names.clear();
    const int error = forEachEntry(dir, [&](std::string name) {
        // The tests on the name come first, so that only matching names cost a stat call.
        if (name[0] != '.' && matchPattern(pattern, name) && isRegularFile(joinPath(dir, name))) {
            names.push_back(std::move(name));
        }
    });
    std::sort(names.begin(), names.end(), ground::lessNoCaseStable);
    return error;
}

int listDirectories(const std::string& dir, std::vector<std::string>& names) {
    names.clear();
    const int error = forEachEntry(dir, [&](std::string name) {
        if (name[0] != '.' && isDirectory(joinPath(dir, name))) {
            names.push_back(std::move(name));
        }
    });
    std::sort(names.begin(), names.end(), ground::lessNoCaseStable);
    return error;
}

std::string resolveNoCase(std::string_view path) {
    const std::string whole(path);
    if (path.empty() || pathExists(whole)) {
        return whole;
    }
    std::string out = path.front() == '/' ? "/" : "";
    size_t pos = 0;
    while (pos < path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view part = path.substr(pos, end - pos);
        // At the last component this steps past the end of path, which ends the loop.
        pos = end + 1;
        if (part.empty()) {
            continue;
        }
        std::string next = joinPath(out, part);
        // A component that exists as spelled is kept, even when other entries differ from it only
        // in case.
        if (!pathExists(next)) {
            std::vector<std::string> candidates;
            forEachEntry(out.empty() ? "." : out, [&](std::string name) {
                if (ground::equalsNoCase(name, part)) {
                    candidates.push_back(std::move(name));
                }
            });
            if (!candidates.empty()) {
                // Byte order makes the choice independent of the folder's own order: of "data" and
                // "Data", "Data" is taken.
                std::sort(candidates.begin(), candidates.end());
                next = joinPath(out, candidates.front());
            }
        }
        // After a component without a match, the folder in out cannot be opened, so the components
        // behind it are appended as given.
        out = std::move(next);
    }
    return out;
}

}  // namespace win
