// An output file of the image tools: written under a temporary name in its destination folder
// and renamed into place only when complete, so that a failed run never leaves half a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kolv::image {

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes the temporary file unless it was committed.
    ~OutputFile();

    // Creates the file. With replace, bytes go to a temporary sibling until commit(); without,
    // the named file itself is created or emptied (for devices and pipes). Returns 0 or errno.
    int open(const std::string& path, bool replace = true);
    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

    // Writes all n bytes; returns 0 or errno.
    int write(const void* bytes, std::size_t n);
    // Positions the file at offset, or moves it by distance; return 0 or errno.
    int seek(std::uint64_t offset);
    int seekRelative(std::int64_t distance);

    // Closes the descriptor; returns 0 or errno (a delayed write error shows here).
    int close();
    // Closes and moves the temporary file to its name; returns 0 or errno.
    int commit();
    // Closes and removes the temporary file.
    void discard();

private:
    std::string path_;      // the name the file gets
    std::string tempPath_;  // where it is written until commit; empty without replace
    int fd_ = -1;
};

}  // namespace kolv::image
