// Files written under a temporary name and renamed into place, or appended with checked writes.
#include "dal/tevo/safe_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/win/paths.h"

namespace tevo {

namespace {

// The file a path finally names, so that replacing a link replaces what it points at.
std::string resolvedTarget(const std::string& path) {
    char resolved[PATH_MAX];
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && ::realpath(path.c_str(), resolved))
        return resolved;
    return path;
}

// The mode a file made with fopen would get: the old file's, else 0666 less the umask.
mode_t modeFor(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return info.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

SafeFile::~SafeFile() { discard(); }

bool SafeFile::open(const std::string& path, bool append) {
    discard();
    target_ = resolvedTarget(path);
    if (append) {
        stream_ = std::fopen(target_.c_str(), "ab");
        return stream_ != nullptr;
    }
    // The old file may not be a regular file (a folder, a device): fopen would fail on it too.
    struct stat info {};
    if (::stat(target_.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return false;
    std::string folder = win::dirName(target_);
    if (folder.empty()) folder = ".";
    std::string pattern = folder + "/." + win::baseName(target_) + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return false;
    ::fchmod(fd, modeFor(target_));
    stream_ = ::fdopen(fd, "wb");
    if (!stream_) {
        ::close(fd);
        ::unlink(pattern.c_str());
        return false;
    }
    temporary_ = pattern;
    return true;
}

bool SafeFile::commit() {
    if (!stream_) return false;
    bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
    if (std::fclose(stream_) != 0) ok = false;
    stream_ = nullptr;
    if (temporary_.empty()) return ok;
    if (ok && std::rename(temporary_.c_str(), target_.c_str()) != 0) ok = false;
    if (!ok) ::unlink(temporary_.c_str());
    temporary_.clear();
    return ok;
}

void SafeFile::discard() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

}  // namespace tevo
