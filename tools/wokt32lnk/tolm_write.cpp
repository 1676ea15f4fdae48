// Buffered file writer.
#include "tools/wokt32lnk/tolm_write.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace wokt32lnk {

// Output bytes collect in a buffer and move on to an OutputFile whenever it fills. write copies
// directly while there is room and leaves the rest to writeSlow. A failure is kept twice: getError
// clears errorCode_, but firstError_ stays, and close and closeAll decide by it whether the file
// is committed or discarded. Everything buffered must be flushed by finish before the commit.
CTOLM_WriteBuffer::CTOLM_WriteBuffer(bool lfOnly) : buffer_(bufferSize), lfOnly_(lfOnly) {}

CTOLM_WriteBuffer::~CTOLM_WriteBuffer() = default;

void CTOLM_WriteBuffer::reset() { writePos_ = 0; }

std::int32_t CTOLM_WriteBuffer::getError(std::string& text) {
    const std::int32_t code = errorCode_;
    errorCode_ = 0;
    if (code < 0) text = std::strerror(-code);
    else if (code != 0)
        text = "TOLM buffer write error";
    else
        text.clear();
    return code;
}

void CTOLM_WriteBuffer::writeSlow(const void* bytes, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    while (n > 0) {
        // With writePos_ 16000 and n 1000, 384 bytes fill the buffer and are flushed, then 616 are
        // stored.
        const std::size_t take = std::min(n, bufferSize - writePos_);
        std::memcpy(buffer_.data() + writePos_, p, take);
        writePos_ += take;
        p += take;
        n -= take;
        // Flushing as soon as the buffer is full keeps writePos_ below bufferSize between calls.
        // flush must empty the buffer even on failure, or take would stay 0 and the loop would not
        // end.
        if (writePos_ == bufferSize) flush();
    }
}

void CTOLM_WriteBuffer::writeLineEnd() {
    if (lfOnly_) write("\n", 1);
    else
        write("\r\n", 2);
}

CTOLM_FileWrite::CTOLM_FileWrite(const std::string& fileName, bool lfOnly, bool replace)
    : CTOLM_WriteBuffer(lfOnly), fileName_(fileName), replace_(replace) {
    if (const int error = file_.open(fileName, replace)) fail(error);
}

CTOLM_FileWrite::~CTOLM_FileWrite() {
    // A replaced file that was never closed is unfinished and is dropped; a plain one is kept.
    if (!replace_ && !closed_) close();
}

void CTOLM_FileWrite::fail(int error) {
    errorCode_ = -error;
    if (firstError_ == 0) firstError_ = -error;
}

std::int32_t CTOLM_FileWrite::flush() {
    if (file_.isOpen() && writePos_ > 0) {
        if (const int error = file_.write(buffer_.data(), writePos_)) fail(error);
        else
            flushedBytes_ += writePos_;
    }
    writePos_ = 0;
    return errorCode_;
}

void CTOLM_FileWrite::reset() {
    writePos_ = 0;
    flushedBytes_ = 0;
    if (const int error = file_.seek(0)) fail(error);
}

std::int32_t CTOLM_FileWrite::seek(std::uint64_t offset) {
    // Done first, so that bytes still held land at the old position.
    flush();
    flushedBytes_ = offset;
    if (const int error = file_.seek(offset)) fail(error);
    return errorCode_;
}

std::int32_t CTOLM_FileWrite::seekRelative(std::int64_t distance) {
    // Bytes still buffered will be written at the new position; flush first if they belong at the
    // old one.
    if (const int error = file_.seekRelative(distance)) fail(error);
    return errorCode_;
}

std::int32_t CTOLM_FileWrite::finish() {
    flush();
    return firstError_;
}

std::int32_t CTOLM_FileWrite::close() {
    if (closed_) return firstError_;
    finish();
    closed_ = true;
    // Tests firstError_, so a failure already fetched through getError still prevents the commit.
    if (firstError_ == 0) {
        if (const int error = file_.commit()) fail(error);
    }
    if (firstError_ != 0) file_.discard();
    return firstError_;
}

// Works in two passes: every writer is finished before any file gets its name, so a late write
// failure can still drop them all.
std::int32_t CTOLM_FileWrite::closeAll(std::span<CTOLM_FileWrite* const> files, std::size_t* failed) {
    const auto stop = [&](std::size_t index, std::int32_t error) {
        if (failed) *failed = index;
        for (CTOLM_FileWrite* file : files) file->discard();
        return error;
    };
    std::vector<kolv::image::OutputFile*> outputs;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i]->closed_) return stop(i, files[i]->firstError_ != 0 ? files[i]->firstError_ : -EBADF);
        if (const std::int32_t error = files[i]->finish()) return stop(i, error);
        // Kept in the order of files, because the index that commitAll reports is used for both.
        outputs.push_back(&files[i]->file_);
    }
    std::size_t index = 0;
    if (const int error = kolv::image::commitAll(outputs, &index)) {
        files[index]->fail(error);
        return stop(index, -error);
    }
    // Makes a later close or the destructor leave the committed files alone.
    for (CTOLM_FileWrite* file : files) file->closed_ = true;
    return 0;
}

void CTOLM_FileWrite::discard() {
    closed_ = true;
    writePos_ = 0;
    file_.discard();
}

}  // namespace wokt32lnk
