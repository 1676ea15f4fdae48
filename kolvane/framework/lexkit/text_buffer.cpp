// TextBuffer: growth rules of the token text buffer.
#include "kolvane/framework/lexkit/text_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "kolv/error_codes.h"

namespace kolv {

namespace {}  // namespace

// A limit below 2048 is raised to it. If malloc fails, capacity_ stays 0, so the first append goes
// through grow, where realloc on a null pointer allocates.
TextBuffer::TextBuffer(std::size_t limit) : limit_(limit < kInitialCapacity ? kInitialCapacity : limit) {
    data_ = static_cast<char*>(std::malloc(kInitialCapacity));
    if (data_ != nullptr) {
        capacity_ = kInitialCapacity;
    }
}

TextBuffer::~TextBuffer() { std::free(data_); }

bool TextBuffer::grow(std::size_t capacity) {
    // The request is cut to the limit, so true means only that the buffer is larger, not that it
    // has the size asked for.
    if (capacity > limit_) {
        capacity = limit_;
    }
    if (capacity <= capacity_) {
        return false;
    }
    char* bigger = static_cast<char*>(std::realloc(data_, capacity));
    if (bigger == nullptr) {
        return false;
    }
    // Assigned only after the null check, because a failed realloc leaves the old block valid and
    // still owned.
    data_ = bigger;
    capacity_ = capacity;
    return true;
}

// The fast path keeps one byte free; here the byte takes the last free place (when there is
// one) and the buffer, now full, grows by half.
std::uint16_t TextBuffer::appendSlow(char c) {
    if (length_ >= capacity_) {
        if (!grow(capacity_ + capacity_ / 2 + 1)) {
            return ERR_INVALID_PARAMETER;
        }
    }
    data_[length_++] = c;
    // With capacity 2048, the byte stored at index 2047 triggers growth to 3072; if that fails,
    // the byte is still kept.
    if (length_ == capacity_ && !grow(capacity_ + capacity_ / 2)) {
        return ERR_OUT_OF_MEMORY;
    }
    return 0;
}

// The text must not point into this buffer, since growing may move the block.
std::uint16_t TextBuffer::append(std::string_view text) {
    if (length_ + text.size() >= capacity_) {
        std::size_t wanted = capacity_ + (capacity_ + length_) / 2 + text.size();
        // Takes effect when capacity_ is 0, where the formula yields just the text size.
        if (wanted < length_ + text.size() + 1) {
            wanted = length_ + text.size() + 1;
        }
        // The limit is tested first because grow would cut the request and still return true.
        if (length_ + text.size() + 1 > limit_ || !grow(wanted)) {
            return ERR_OUT_OF_MEMORY;
        }
    }
    std::memcpy(data_ + length_, text.data(), text.size());
    length_ += text.size();
    return 0;
}

bool TextBuffer::toString(std::string* out) const {
    if (out == nullptr) {
        return false;
    }
    // Cleared first, so an empty buffer leaves no old text in out.
    out->clear();
    if (length_ == 0) {
        return false;
    }
    try {
        out->assign(data_, length_);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace kolv
