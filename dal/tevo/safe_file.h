// Files the library writes for the user (saved init files, ini-set exports): a new file is written
// under a temporary name beside its target and takes the target's place only after every write and
// the close succeeded, so that a full disk or a failed run never leaves a cut-off file in place of
// the old one; an appended file has every write checked.
#pragma once

#include <cstdio>
#include <string>

namespace tevo {

class SafeFile {
public:
    SafeFile() = default;
    ~SafeFile();  // an uncommitted new file is removed, the target left as it was
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    // Opens the file to replace (append false) or to extend (append true). False when it cannot be
    // opened or created.
    bool open(const std::string& path, bool append);
    // The stream to write to; null when not open.
    std::FILE* stream() const { return stream_; }
    // Flushes and closes; a new file then replaces the target. False when any write, the close or
    // the rename failed (a new file is removed then).
    bool commit();

private:
    void discard();

    std::FILE* stream_ = nullptr;
    std::string target_;
    std::string temporary_;  // empty in append mode
};

}  // namespace tevo
