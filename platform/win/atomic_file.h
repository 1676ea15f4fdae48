// Whole-file reads with a size limit, atomic replacement of a file (a temporary file in the same
// folder, flushed and renamed into place) and advisory locks on lock files.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace win {

// Reads a whole file of at most maxBytes. Returns 0, an errno value, or EFBIG when it is longer.
int readFileLimited(const std::string& path, size_t maxBytes, std::string& out);

// Replaces the file with data: writes a temporary file beside it, flushes it to disk, closes it
// (every step checked) and renames it over the old one. Returns 0 or an errno value; on failure the
// temporary file is removed and the old file is left exactly as it was.
int writeFileAtomic(const std::string& path, std::string_view data, mode_t mode = 0644);

// Opens (creating) a lock file, close-on-exec so that a started program never inherits a lock.
// Returns the descriptor or -errno.
int openLockFile(const std::string& path, mode_t mode = 0600);

// An exclusive flock held for the object's lifetime.
class FileLock {
public:
    FileLock() = default;
    ~FileLock() { unlock(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Waits until the lock is held. Returns 0 or an errno value.
    int lock(const std::string& path, mode_t mode = 0600);
    void unlock();

private:
    int fd_ = -1;
};

}  // namespace win
