// An output file of the image tools. A regular file is written under a temporary name beside it
// and renamed into place only when complete, so that a failed run never leaves half a file; it
// keeps the mode (and, where allowed, the owner) of the file it replaces. A symbolic link is
// followed to its target, which is replaced the same way; a FIFO or character device is written
// directly; any other kind of file is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kolv::image {

// An error of open() beyond the errno values: the name is neither a regular file, a FIFO nor a
// character device (a socket, a block device).
inline constexpr int kErrorNotWritableKind = 0x10000;

// The text of an error returned by OutputFile or commitAll (errno values and the one above).
std::string outputErrorText(int error);

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes the temporary file unless it was committed.
    ~OutputFile();

    // Creates the file. With replace, a regular file (or a new one) is written under a temporary
    // sibling until commit(); without, a regular file is created or emptied in place. FIFOs and
    // character devices are always written directly. Returns 0 or an error.
    int open(const std::string& path, bool replace = true);
    bool isOpen() const { return fd_ >= 0; }
    // The name as given, and the name written: the final target when path is a link.
    const std::string& path() const { return path_; }
    const std::string& target() const { return target_; }
    // Where the bytes go until commit; empty when they go to the target directly.
    const std::string& temporaryPath() const { return tempPath_; }

    // Writes all n bytes; returns 0 or errno.
    int write(const void* bytes, std::size_t n);
    // Positions the file at offset, or moves it by distance; return 0 or errno.
    int seek(std::uint64_t offset);
    int seekRelative(std::int64_t distance);

    // Closes the descriptor; returns 0 or errno (a delayed write error shows here).
    int close();
    // 0 when the target can still take the file: absent or a regular file, as at open().
    int checkTarget() const;
    // Closes and moves the temporary file to its target; returns 0 or an error (and then the
    // temporary file is gone and the target untouched).
    int commit();
    // Closes and removes the temporary file.
    void discard();

    // Commits every file or none: all are closed and their targets checked before the first
    // rename, and when a later rename fails the files replaced before it are put back. Returns 0
    // or the first error; *failed (when given) gets the index of the file it concerns.
    friend int commitAll(std::span<OutputFile* const> files, std::size_t* failed);

private:
    // Renames the temporary file over the target, keeping a replaced file under a backup name.
    int replaceKeepingOld();
    // Puts the replaced file back (or removes the new one when there was none).
    void restoreOld();
    // Forgets the replaced file.
    void dropOld();

    std::string path_;          // the name as given
    std::string target_;        // the name written (links followed)
    std::string tempPath_;      // where it is written until commit; empty when written directly
    std::string backupPath_;    // the replaced file during commitAll; empty when none
    bool replacedNew_ = false;  // commitAll created the target (nothing to put back)
    int fd_ = -1;
};

int commitAll(std::span<OutputFile* const> files, std::size_t* failed = nullptr);

}  // namespace kolv::image
