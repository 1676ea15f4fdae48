// Temporary-then-rename output files.
#include "tools/image/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>
#include <cerrno>

namespace kolv::image {
namespace {

// A name beside path that no other run picks: ".<name>.<random hex>.tmp".
std::string temporarySibling(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::uint64_t token = 0;
    if (getrandom(&token, sizeof token, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof token))
        token ^= static_cast<std::uint64_t>(getpid()) << 20 ^ reinterpret_cast<std::uintptr_t>(&token);
    static const char digits[] = "0123456789abcdef";
    std::string suffix;
    for (int i = 0; i < 12; ++i, token >>= 4) suffix += digits[token & 0xF];
    return dir + "." + name + "." + suffix + ".tmp";
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

int OutputFile::open(const std::string& path, bool replace) {
    discard();
    path_ = path;
    if (!replace) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        return fd_ < 0 ? errno : 0;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        tempPath_ = temporarySibling(path);
        fd_ = ::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) return 0;
        if (errno != EEXIST) break;
    }
    const int error = errno;
    tempPath_.clear();
    return error;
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

int OutputFile::commit() {
    if (const int error = close()) return error;
    if (tempPath_.empty()) return 0;
    if (::rename(tempPath_.c_str(), path_.c_str()) != 0) return errno;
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

}  // namespace kolv::image
