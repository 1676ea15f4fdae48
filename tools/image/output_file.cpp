// Output files: links followed, FIFOs and devices written directly, regular files replaced by
// rename with their mode kept, and sets of files committed all or none.
#include "tools/image/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kolv::image {
namespace {

constexpr int kMaxLinkHops = 40;  // as the kernel allows before ELOOP

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A name beside path that no other run picks: ".<name>.<random hex><suffix>".
std::string siblingName(const std::string& path, const char* suffix) {
    const std::string dir = folderOf(path);
    const std::string name = path.substr(dir.size());
    std::uint64_t token = 0;
    if (getrandom(&token, sizeof token, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof token))
        token ^= static_cast<std::uint64_t>(getpid()) << 20 ^ reinterpret_cast<std::uintptr_t>(&token);
    static const char digits[] = "0123456789abcdef";
    std::string random;
    for (int i = 0; i < 12; ++i, token >>= 4) random += digits[token & 0xF];
    return dir + "." + name + "." + random + suffix;
}

// The name a path leads to through symbolic links (a dangling link's target included); the path
// itself when it is no link. 0 or errno.
int followLinks(const std::string& path, std::string& target) {
    std::string current = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            target = current;
            return 0;
        }
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
        const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
        if (n < 0) return errno;
        link.resize(static_cast<std::size_t>(n));
        current = !link.empty() && link[0] == '/' ? link : folderOf(current) + link;
    }
    return ELOOP;
}

// 0 when a file of this kind may be replaced by rename: a regular file.
int replaceableKind(mode_t mode) {
    if (S_ISREG(mode)) return 0;
    return S_ISDIR(mode) ? EISDIR : kErrorNotWritableKind;
}

}  // namespace

std::string outputErrorText(int error) {
    if (error == kErrorNotWritableKind) return "not a regular file, FIFO or character device";
    return std::strerror(error);
}

OutputFile::~OutputFile() { discard(); }

int OutputFile::open(const std::string& path, bool replace) {
    discard();
    path_ = path;
    target_.clear();
    if (const int error = followLinks(path, target_)) return error;

    struct stat old {};
    const bool exists = ::lstat(target_.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) return errno;
    if (exists && (S_ISFIFO(old.st_mode) || S_ISCHR(old.st_mode))) {
        // A pipe or device takes the bytes as they come; renaming over it would destroy it.
        fd_ = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        return fd_ < 0 ? errno : 0;
    }
    if (exists) {
        if (const int error = replaceableKind(old.st_mode)) return error;
    }
    if (!replace) {
        fd_ = ::open(target_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
        return fd_ < 0 ? errno : 0;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        tempPath_ = siblingName(target_, ".tmp");
        fd_ = ::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) break;
        if (errno != EEXIST) break;
    }
    if (fd_ < 0) {
        const int error = errno;
        tempPath_.clear();
        return error;
    }
    if (exists) {
        // The replacement keeps the permissions of the file it replaces, without set-id bits,
        // and its owner where the system allows.
        ::fchmod(fd_, old.st_mode & 0777);
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            if (::fchown(fd_, old.st_uid, old.st_gid) != 0) {
                // Not allowed for a user who does not own the file: it becomes theirs.
            }
        }
    }
    return 0;
}

int OutputFile::write(const void* bytes, std::size_t n) {
    if (fd_ < 0) return EBADF;
    const char* p = static_cast<const char*>(bytes);
    while (n > 0) {
        const ssize_t done = ::write(fd_, p, n);
        if (done < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (done == 0) return ENOSPC;
        p += done;
        n -= static_cast<std::size_t>(done);
    }
    return 0;
}

int OutputFile::seek(std::uint64_t offset) {
    if (fd_ < 0) return EBADF;
    return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

int OutputFile::seekRelative(std::int64_t distance) {
    if (fd_ < 0) return EBADF;
    return ::lseek(fd_, static_cast<off_t>(distance), SEEK_CUR) < 0 ? errno : 0;
}

int OutputFile::close() {
    if (fd_ < 0) return 0;
    const int result = ::close(fd_);
    fd_ = -1;
    return result < 0 && errno != EINTR ? errno : 0;
}

int OutputFile::checkTarget() const {
    if (tempPath_.empty()) return 0;
    struct stat st {};
    if (::lstat(target_.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    return replaceableKind(st.st_mode);
}

int OutputFile::commit() {
    int error = close();
    if (error == 0) error = checkTarget();
    if (error == 0 && !tempPath_.empty() && ::rename(tempPath_.c_str(), target_.c_str()) != 0) error = errno;
    if (error != 0) {
        discard();
        return error;
    }
    tempPath_.clear();
    return 0;
}

void OutputFile::discard() {
    close();
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

int OutputFile::replaceKeepingOld() {
    backupPath_.clear();
    replacedNew_ = false;
    if (tempPath_.empty()) return 0;
    struct stat st {};
    if (::lstat(target_.c_str(), &st) == 0) {
        // A second name for the old file; where the file system has no hard links it is moved
        // aside instead, and put back at once should the rename fail.
        backupPath_ = siblingName(target_, ".old");
        bool moved = false;
        if (::link(target_.c_str(), backupPath_.c_str()) != 0) {
            if (::rename(target_.c_str(), backupPath_.c_str()) != 0) {
                const int error = errno;
                backupPath_.clear();
                return error;
            }
            moved = true;
        }
        if (::rename(tempPath_.c_str(), target_.c_str()) != 0) {
            const int error = errno;
            if (moved) ::rename(backupPath_.c_str(), target_.c_str());
            else
                ::unlink(backupPath_.c_str());
            backupPath_.clear();
            return error;
        }
    } else {
        if (errno != ENOENT) return errno;
        if (::rename(tempPath_.c_str(), target_.c_str()) != 0) return errno;
        replacedNew_ = true;
    }
    tempPath_.clear();
    return 0;
}

void OutputFile::restoreOld() {
    if (!backupPath_.empty()) {
        ::rename(backupPath_.c_str(), target_.c_str());
        backupPath_.clear();
    } else if (replacedNew_) {
        ::unlink(target_.c_str());
    }
    replacedNew_ = false;
}

void OutputFile::dropOld() {
    if (!backupPath_.empty()) ::unlink(backupPath_.c_str());
    backupPath_.clear();
    replacedNew_ = false;
}

int commitAll(std::span<OutputFile* const> files, std::size_t* failed) {
    const auto fail = [&](std::size_t index, int error) {
        if (failed) *failed = index;
        for (OutputFile* file : files) file->discard();
        return error;
    };
    for (std::size_t i = 0; i < files.size(); ++i)
        if (const int error = files[i]->close()) return fail(i, error);
    for (std::size_t i = 0; i < files.size(); ++i)
        if (const int error = files[i]->checkTarget()) return fail(i, error);
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (const int error = files[i]->replaceKeepingOld()) {
            for (std::size_t j = i; j > 0; --j) files[j - 1]->restoreOld();
            return fail(i, error);
        }
    }
    for (OutputFile* file : files) file->dropOld();
    return 0;
}

}  // namespace kolv::image
