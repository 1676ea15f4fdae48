// Bounded reads, atomic file replacement and lock files.
#include "platform/win/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win/paths.h"

namespace win {
namespace {

// Reads files under a size cap, replaces files in one step and takes exclusive locks. A
// replacement goes through writeAll into a hidden temporary file, is flushed and closed, and only
// then renamed over the target, so a reader opening the path finds the old content or the new.
// FileLock keeps the descriptor from openLockFile, and the lock lasts as long as that descriptor
// stays open. Failures come back as errno values, negated in openLockFile because its successes
// are descriptors.
int writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        // A write may take only part of the data, so the loop goes on with the rest.
        data.remove_prefix(static_cast<size_t>(written));
    }
    return 0;
}

// Makes a rename durable; a folder that cannot be synced loses nothing but durability.
void syncFolder(const std::string& dir) {
    const int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace

int readFileLimited(const std::string& path, size_t maxBytes, std::string& out) {
    out.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    int error = 0;
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        error = errno;
    } else if (!S_ISREG(info.st_mode)) {
        error = EISDIR;
    } else if (static_cast<unsigned long long>(info.st_size) > maxBytes) {
        error = EFBIG;
    }
    // Read to the end rather than trusting the size: the file may change underneath.
    char buffer[8192];
    while (error == 0) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno != EINTR) {
                error = errno;
            }
            continue;
        }
        if (got == 0) {
            break;
        }
        // Exactly maxBytes still passes: with a limit of 10000, reads of 8192 and 1808 bytes fit,
        // and one more byte gives EFBIG.
        if (out.size() + static_cast<size_t>(got) > maxBytes) {
            error = EFBIG;
            break;
        }
        out.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    if (error != 0) {
        out.clear();
    }
    return error;
}

int writeFileAtomic(const std::string& path, std::string_view data, mode_t mode) {
    const std::string dir = dirName(path);
    // The same folder keeps both names on one file system, which rename needs. mkostemp fills in
    // the six X's in place, so temp then holds the real name.
    std::string temp = joinPath(dir, "." + baseName(path) + ".XXXXXX");
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    int error = 0;
    // mkostemp creates the file for its owner alone; fchmod sets the wanted mode exactly, without
    // the umask.
    if (fchmod(fd, mode) != 0) {
        error = errno;
    }
    if (error == 0) {
        error = writeAll(fd, data);
    }
    if (error == 0 && fsync(fd) != 0) {
        error = errno;
    }
    // Closes even after a failure, but keeps the first error.
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && rename(temp.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        unlink(temp.c_str());
        return error;
    }
    syncFolder(dir);
    return 0;
}

int openLockFile(const std::string& path, mode_t mode) {
    const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
    return fd >= 0 ? fd : -errno;
}

int FileLock::lock(const std::string& path, mode_t mode) {
    unlock();
    const int fd = openLockFile(path, mode);
    if (fd < 0) {
        return -fd;
    }
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            // Saved first, since close may change errno.
            const int error = errno;
            close(fd);
            return error;
        }
    }
    fd_ = fd;
    return 0;
}

void FileLock::unlock() {
    if (fd_ >= 0) {
        close(fd_);  // closing the only descriptor releases the flock
        fd_ = -1;
    }
}

}  // namespace win
