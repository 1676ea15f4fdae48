// Buffered writing of wokt32lnk's outputs: a 16 KiB write buffer and the file writer over it.
#pragma once

#include "tools/image/output_file.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wokt32lnk {

// Writing base class: bytes collect in a 16 KiB buffer that the derived class flushes.
class CTOLM_WriteBuffer {
public:
    static constexpr std::size_t bufferSize = 16384;
    static constexpr std::int32_t noBuffer = -9;

    explicit CTOLM_WriteBuffer(bool lfOnly);
    CTOLM_WriteBuffer(const CTOLM_WriteBuffer&) = delete;
    CTOLM_WriteBuffer& operator=(const CTOLM_WriteBuffer&) = delete;
    virtual ~CTOLM_WriteBuffer();

    // Writes the buffered bytes out; the buffer is empty afterwards. Returns errorCode.
    virtual std::int32_t flush() = 0;
    // Empties the buffer without writing it.
    virtual void reset();
    // Returns errorCode and clears it; text gets its message (empty for 0).
    virtual std::int32_t getError(std::string& text);

    // Appends n bytes, flushing whenever the buffer is full.
    void write(const void* bytes, std::size_t n) {
        if (n < bufferSize - writePos_) {  // the common case: room to spare, no flush
            std::memcpy(buffer_.data() + writePos_, bytes, n);
            writePos_ += n;
            return;
        }
        writeSlow(bytes, n);
    }
    void write(std::string_view text) { write(text.data(), text.size()); }
    // Appends the line end: "\n", or "\r\n" unless lfOnly.
    void writeLineEnd();

    bool lfOnly() const { return lfOnly_; }
    std::int32_t errorCode() const { return errorCode_; }

protected:
    void writeSlow(const void* bytes, std::size_t n);

    std::vector<std::uint8_t> buffer_;
    std::size_t writePos_ = 0;    // bytes held in buffer_
    bool lfOnly_;                 // lines end with "\n" rather than "\r\n"
    std::int32_t errorCode_ = 0;  // 0 or minus the system error number
};

// A file written through the buffer. By default the file is written under a temporary name
// and appears under its own name only when close() succeeds; a writer destroyed before that
// leaves nothing behind.
class CTOLM_FileWrite : public CTOLM_WriteBuffer {
public:
    // Creates fileName (emptied when it exists; with replace, only at close()).
    explicit CTOLM_FileWrite(const std::string& fileName, bool lfOnly = true, bool replace = true);
    ~CTOLM_FileWrite() override;

    std::int32_t flush() override;
    // Goes back to offset 0 and empties the buffer.
    void reset() override;

    virtual bool isOpen() const { return file_.isOpen(); }
    // Bytes written so far, buffered ones included.
    virtual std::uint64_t size() const { return flushedBytes_ + writePos_; }
    // Flushes and positions the file at offset.
    virtual std::int32_t seek(std::uint64_t offset);
    // Moves the file position without flushing or counting.
    virtual std::int32_t seekRelative(std::int64_t distance);

    // Writes out everything still held (an encrypting writer also ends its encryption) without
    // closing. Returns 0 or the first failure since creation (minus the error number).
    virtual std::int32_t finish();
    // Finishes, closes and gives the file its name. Returns 0, or minus the error number of the
    // first failure since creation, in which case the file is removed.
    virtual std::int32_t close();
    // Drops the file unfinished.
    void discard();

    // Closes several writers as one: each is finished, then every file gets its name or none
    // does (a file already replaced is put back when a later one fails). Returns 0 or minus the
    // error number of the first failure; *failed gets the index of the writer it concerns.
    static std::int32_t closeAll(std::span<CTOLM_FileWrite* const> files, std::size_t* failed = nullptr);

    const std::string& fileName() const { return fileName_; }
    // The first write failure (minus errno), kept when getError clears errorCode.
    std::int32_t firstError() const { return firstError_; }

protected:
    // Records a failure in errorCode and, the first time, in firstError.
    void fail(int error);
    bool closed() const { return closed_; }

private:
    std::string fileName_;
    kolv::image::OutputFile file_;
    std::uint64_t flushedBytes_ = 0;
    std::int32_t firstError_ = 0;
    bool replace_;
    bool closed_ = false;
};

}  // namespace wokt32lnk
