// Buffered line reader with line and column counting.
#include "tools/wokt32lnk/tolm_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace wokt32lnk {

// Text is taken byte by byte or line by line from one buffer that the derived class refills
// through fill. peekByte is where every refill starts; getChar takes the byte it shows and passes
// it to count, while readLine copies whole runs itself and uses getChar for tabs and line ends. A
// non-zero errorCode_, the end of data included, stops further taking until getError, reset or
// seek clears it. The file class tracks which part of the file the buffer holds, so that a seek
// inside it needs no system call.
CTOLM_ReadBuffer::CTOLM_ReadBuffer() : buffer_(bufferSize) {}

CTOLM_ReadBuffer::~CTOLM_ReadBuffer() = default;

void CTOLM_ReadBuffer::reset() {
    readPos_ = 0;
    validBytes_ = 0;
    restartCounters(0);
}

std::int32_t CTOLM_ReadBuffer::seek(std::uint64_t offset) {
    restartCounters(offset);
    return -1;
}

void CTOLM_ReadBuffer::restartCounters(std::uint64_t position) {
    position_ = position;
    line_ = column_ = lastLine_ = lastColumn_ = 1;
    errorCode_ = 0;
}

std::int32_t CTOLM_ReadBuffer::getError(std::string& text) {
    const std::int32_t code = errorCode_;
    errorCode_ = 0;
    if (code < 0) text = std::strerror(-code);
    else if (code != 0)
        text = "TOLM buffer read error";
    else
        text.clear();
    return code;
}

int CTOLM_ReadBuffer::peekByte() {
    if (readPos_ < validBytes_) return buffer_[readPos_];
    if (errorCode_ != 0) return -1;
    // fill stores from buffer_[0], so reading must restart there; when it brings nothing, both
    // positions are 0 and the buffer counts as empty.
    readPos_ = 0;
    validBytes_ = fill();
    if (validBytes_ == 0) {
        // An error that fill recorded is kept; only an empty refill without one means the end of
        // the data.
        if (errorCode_ == 0) errorCode_ = endOfData;
        return -1;
    }
    return buffer_[0];
}

// lastLine_ and lastColumn_ tell where this byte stood, line_ and column_ where the next one will.
// A tab adds a fixed width rather than going to a tab stop: from column 3 it leads to 7.
void CTOLM_ReadBuffer::count(std::uint8_t c) {
    ++position_;
    lastLine_ = line_;
    lastColumn_ = column_;
    switch (c) {
        case '\t': column_ += tabWidth_; break;
        case '\n':
            ++line_;
            column_ = 1;
            break;
        case '\r':
            // CR LF counts once, at its LF; a lone CR ends a line by itself.
            if (!(peekByte() == '\n' && errorCode_ == 0)) {
                ++line_;
                column_ = 1;
            }
            break;
        default: ++column_;
    }
}

int CTOLM_ReadBuffer::getChar() {
    // A zero byte in the data also returns 0, but leaves errorCode_ at 0.
    if (errorCode_ != 0) return 0;
    const int c = peekByte();
    if (c < 0) return 0;
    // Must come before count, which peeks behind a CR for its LF.
    ++readPos_;
    count(static_cast<std::uint8_t>(c));
    return c;
}

// A line of 600 characters comes in two calls: the first returns 511 and takes no line end, the
// second returns 89 and takes it. An empty line and the end of data both return 0; errorCode_
// tells them apart.
std::size_t CTOLM_ReadBuffer::readLine(char* buffer) {
    std::size_t n = 0;
    if (errorCode_ == 0) {
        while (n < lineBufferSize - 1) {
            const int next = peekByte();
            if (next < 0 || next == '\r' || next == '\n') break;
            // Runs of ordinary characters are copied and counted at once.
            const std::uint8_t* p = buffer_.data() + readPos_;
            const std::size_t avail = std::min(validBytes_ - readPos_, lineBufferSize - 1 - n);
            std::size_t k = 0;
            while (k < avail && p[k] != '\r' && p[k] != '\n' && p[k] != '\t') ++k;
            if (k == 0) {
                buffer[n++] = static_cast<char>(getChar());  // a tab
                continue;
            }
            std::memcpy(buffer + n, p, k);
            n += k;
            readPos_ += k;
            position_ += k;
            lastLine_ = line_;
            // The column of the run's last character: a run of 3 from column 5 gives 7, and
            // column_ becomes 8.
            lastColumn_ = column_ + static_cast<std::uint32_t>(k) - 1;
            column_ += static_cast<std::uint32_t>(k);
        }
    }
    buffer[n] = '\0';
    if (errorCode_ == 0) {
        const int end = peekByte();
        if (end == '\n') {
            getChar();
        } else if (end == '\r') {
            getChar();
            if (peekByte() == '\n') getChar();
        }
    }
    return n;
}

CTOLM_FileRead::CTOLM_FileRead(const std::string& fileName) : fileName_(fileName) {
    fd_ = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        errorCode_ = -errno;
        return;
    }
    // Zeroed so that after a failed fstat the directory test is false and the code comes from
    // errno.
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
        // Stored before ::close, which may change errno.
        errorCode_ = S_ISDIR(st.st_mode) ? -EISDIR : -errno;
        ::close(fd_);
        fd_ = -1;
        return;
    }
    regular_ = S_ISREG(st.st_mode);
    fileSize_ = regular_ ? static_cast<std::uint64_t>(st.st_size) : 0;
}

CTOLM_FileRead::~CTOLM_FileRead() {
    if (fd_ >= 0) ::close(fd_);
}

void CTOLM_FileRead::reset() {
    CTOLM_ReadBuffer::reset();
    bufferStart_ = fileOffset_ = 0;
    // Comes after the base reset, which would otherwise clear this error. A pipe cannot be moved
    // and ends up with one here.
    if (fd_ >= 0 && ::lseek(fd_, 0, SEEK_SET) < 0) errorCode_ = -errno;
}

std::int32_t CTOLM_FileRead::seek(std::uint64_t offset) {
    std::int32_t result = 0;
    if (offset >= bufferStart_ && offset < bufferStart_ + validBytes_) {
        // With bufferStart_ 16384 and a full buffer, offset 20000 gives readPos_ 3616. fileOffset_
        // stays, so the next refill goes on behind the buffer.
        readPos_ = static_cast<std::size_t>(offset - bufferStart_);
    } else {
        if (fd_ < 0 || ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) result = fd_ < 0 ? -EBADF : -errno;
        else
            bufferStart_ = fileOffset_ = offset;
        readPos_ = validBytes_ = 0;
    }
    restartCounters(offset);
    return result;
}

bool CTOLM_FileRead::eof() const {
    if (fd_ < 0) return true;
    // A pipe has no size: its end shows only when a refill finds nothing.
    return readPos_ >= validBytes_ && (errorCode_ != 0 || (regular_ && fileOffset_ >= fileSize_));
}

std::size_t CTOLM_FileRead::fill() {
    if (fd_ < 0) {
        errorCode_ = -EBADF;
        return 0;
    }
    bufferStart_ = fileOffset_;
    for (;;) {
        const ssize_t got = ::read(fd_, buffer_.data(), bufferSize);
        if (got < 0) {
            if (errno == EINTR) continue;
            errorCode_ = -errno;
            return 0;
        }
        fileOffset_ += static_cast<std::uint64_t>(got);
        return static_cast<std::size_t>(got);
    }
}

}  // namespace wokt32lnk
