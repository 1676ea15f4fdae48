// For fuzz targets whose parser opens its input by name: the input as an anonymous file in memory,
// named through /proc/self/fd, so that nothing lands on disk.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace fuzzsupport {

// A file in memory holding the bytes; closed with the object.
class MemoryFile {
public:
    MemoryFile(const void* data, std::size_t size) {
        fd_ = ::memfd_create("fuzz-input", MFD_CLOEXEC);
        if (fd_ < 0) std::abort();
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        for (std::size_t done = 0; done < size;) {
            const ssize_t n = ::write(fd_, bytes + done, size - done);
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    // A name that opens the file afresh, from its first byte.
    std::string name() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_ = -1;
};

}  // namespace fuzzsupport
