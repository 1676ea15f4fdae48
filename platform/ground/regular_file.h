// Reading a file a user named. A name may lead to a folder, a device that never ends (/dev/zero)
// or a pipe whose open waits for a writer: only a regular file is opened, and the open never waits.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace ground {

// The reason given for a name that leads to something other than a regular file or a folder.
inline constexpr int kNotRegularFile = ENODEV;

// A descriptor of the regular file at path, open for reading and blocking again; -1 with errno
// set otherwise: EISDIR for a folder, kNotRegularFile for a device, pipe or socket.
inline int openRegularFile(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat info {};
    int error = 0;
    if (::fstat(fd, &info) != 0) error = errno;
    else if (S_ISDIR(info.st_mode))
        error = EISDIR;
    else if (!S_ISREG(info.st_mode))
        error = kNotRegularFile;
    else if (::fcntl(fd, F_SETFL, 0) != 0)
        error = errno;
    if (error == 0) return fd;
    ::close(fd);
    errno = error;
    return -1;
}

// The same as a stdio stream ("r" or "rb"); null with errno set.
inline std::FILE* openRegularStream(const char* path, const char* mode) {
    const int fd = openRegularFile(path);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, mode);
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

// The whole regular file at path into bytes: 0, or the errno of the failure (EFBIG when it holds
// more than limit bytes, EIO when it ends before the size it had when opened).
inline int readRegularFile(const char* path, std::size_t limit, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    const int fd = openRegularFile(path);
    if (fd < 0) return errno;
    struct stat info {};
    int error = ::fstat(fd, &info) != 0 ? errno : 0;
    if (error == 0 && static_cast<std::uint64_t>(info.st_size) > limit) error = EFBIG;
    if (error == 0) {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error = n < 0 ? errno : EIO;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    if (error != 0) bytes.clear();
    return error;
}

// A reason of the functions above in words.
inline std::string fileProblemText(int error) {
    if (error == kNotRegularFile) return "not a regular file";
    if (error == EFBIG) return "file too large";
    return std::strerror(error);
}

}  // namespace ground
