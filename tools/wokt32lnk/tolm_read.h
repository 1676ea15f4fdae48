// Buffered text reading of wokt32lnk's inputs: a line reader that counts lines and columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wokt32lnk {

// Reading base class: a 16 KiB buffer refilled by the derived class.
class CTOLM_ReadBuffer {
public:
    static constexpr std::size_t bufferSize = 16384;
    static constexpr std::size_t lineBufferSize = 512;  // readLine stores at most 511 characters
    static constexpr std::int32_t endOfData = 33000;    // a refill found nothing more
    static constexpr std::int32_t noBuffer = -9;

    CTOLM_ReadBuffer();
    CTOLM_ReadBuffer(const CTOLM_ReadBuffer&) = delete;
    CTOLM_ReadBuffer& operator=(const CTOLM_ReadBuffer&) = delete;
    virtual ~CTOLM_ReadBuffer();

    // Clears counters and error and empties the buffer.
    virtual void reset();
    // Restarts the counters at offset; the base class cannot move and returns -1.
    virtual std::int32_t seek(std::uint64_t offset);
    // Returns errorCode and clears it; text gets its message (empty for 0).
    virtual std::int32_t getError(std::string& text);

    // Takes the next character; 0 while an error is set.
    int getChar();
    // Reads one line of at most 511 characters into buffer (512 bytes, zero-terminated) and
    // consumes its line end (LF, CR or CR LF). Returns the number of characters stored.
    std::size_t readLine(char* buffer);

    std::uint64_t position() const { return position_; }
    std::uint32_t line() const { return line_; }
    std::uint32_t column() const { return column_; }
    std::uint32_t lastLine() const { return lastLine_; }
    std::uint32_t lastColumn() const { return lastColumn_; }
    std::int32_t errorCode() const { return errorCode_; }
    unsigned tabWidth() const { return tabWidth_; }

protected:
    // Refills buffer_ from its start; returns the bytes read (0 at the end or on an error, which
    // the implementation records in errorCode_).
    virtual std::size_t fill() = 0;

    // The next byte without taking it, or -1 when none is left (sets endOfData).
    int peekByte();
    void restartCounters(std::uint64_t position);

    std::vector<std::uint8_t> buffer_;
    std::size_t readPos_ = 0;     // next byte in buffer_
    std::size_t validBytes_ = 0;  // bytes held in buffer_
    std::int32_t errorCode_ = 0;  // 0, -errno, endOfData or noBuffer

private:
    void count(std::uint8_t c);

    std::uint64_t position_ = 0;
    std::uint32_t line_ = 1;
    std::uint32_t column_ = 1;
    std::uint32_t lastLine_ = 1;
    std::uint32_t lastColumn_ = 1;
    unsigned tabWidth_ = 4;
};

// A file read through the buffer.
class CTOLM_FileRead : public CTOLM_ReadBuffer {
public:
    // Opens fileName for reading; on failure errorCode is minus the system error number.
    explicit CTOLM_FileRead(const std::string& fileName);
    ~CTOLM_FileRead() override;

    void reset() override;
    // Positions the reader at offset; returns 0 or minus the system error number.
    std::int32_t seek(std::uint64_t offset) override;

    virtual bool isOpen() const { return fd_ >= 0; }
    virtual std::uint64_t fileSize() const { return fileSize_; }
    // True when no file is open, or when every byte of the file has been taken.
    virtual bool eof() const;

    const std::string& fileName() const { return fileName_; }

protected:
    std::size_t fill() override;

private:
    std::string fileName_;
    int fd_ = -1;
    std::uint64_t fileSize_ = 0;
    bool regular_ = false;           // a regular file, whose size is known
    std::uint64_t bufferStart_ = 0;  // file offset of buffer_[0]
    std::uint64_t fileOffset_ = 0;   // file offset after the last refill
};

}  // namespace wokt32lnk
