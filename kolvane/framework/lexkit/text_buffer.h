// TextBuffer: the growable byte buffer in which the lexers collect the text of a token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kolv {

class TextBuffer {
public:
    static constexpr std::size_t kInitialCapacity = 2048;
    // No token grows beyond this; appending more fails as a failed growth does (101).
    static constexpr std::size_t kDefaultLimit = std::size_t{64} << 20;

    explicit TextBuffer(std::size_t limit = kDefaultLimit);
    ~TextBuffer();
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    // Stores a byte; a buffer that has become full grows by half. 101 when that growth fails,
    // 100 when the buffer was already full and could not take the byte.
    std::uint16_t append(char c) {
        if (length_ + 1 < capacity_) {
            data_[length_++] = c;
            return 0;
        }
        return appendSlow(c);
    }
    // Stores a string, growing first when it would fill the buffer; 101 when that fails.
    std::uint16_t append(std::string_view text);

    void clear() { length_ = 0; }
    std::size_t length() const { return length_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return length_ == 0; }
    std::string_view view() const { return {data_, length_}; }
    // A copy of the contents; false (and an empty out) when the buffer is empty.
    bool toString(std::string* out) const;

private:
    std::uint16_t appendSlow(char c);
    bool grow(std::size_t capacity);

    char* data_ = nullptr;  // malloc'd, capacity_ bytes
    std::size_t capacity_ = 0;
    std::size_t length_ = 0;
    std::size_t limit_;
};

}  // namespace kolv
