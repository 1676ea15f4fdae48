// The lexing half of the kit: result codes, the token value, the input source with its two
// alternating read buffers and push-back, and the Lexer base class with its chain of included
// sources and its conditional stack.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kolv/error_codes.h"

namespace kolv {

// Result codes of the kit (0 is success; others are the C library's errno values): ERR_END_OF_DATA
// when the current input has no more bytes, ERR_END_OF_FILE when the outermost one is exhausted, and
// these, in the range Kolvane's table of error codes leaves to the kit.
inline constexpr std::uint16_t kKitCondOverflow = 5236;     // conditional stack full
inline constexpr std::uint16_t kKitCondPopEmpty = 5237;     // conditional pop without a level
inline constexpr std::uint16_t kKitTooDeep = 5238;          // productions nested too deep
inline constexpr std::uint16_t kKitCondEndWithout = 5239;   // end of a section without one
inline constexpr std::uint16_t kKitCondElseWithout = 5240;  // alternative branch without a section
inline constexpr std::uint16_t kKitNoMatch = 5241;          // the input does not match the start production

// One token: created by the lexer, owned by the parser while current, then handed to the code
// generator, which deletes it.
class TokenValue {
public:
    enum ValueType : std::uint16_t { kNone = 0, kString = 1, kDouble = 2, kInteger = 3 };

    // Tokens come and go by the million in a large file: they are recycled through a free list
    // of their own instead of the general heap.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;

    // A copy of the text; an empty text leaves no value (type 0).
    void setString(std::string_view text, std::int32_t kind);
    void setInteger(std::int32_t value, std::int32_t kind);  // also sets the value flag
    void setDouble(double value, std::int32_t kind);
    void setKind(std::int32_t kind);  // no value

    std::int32_t kind() const { return kind_; }
    ValueType valueType() const { return static_cast<ValueType>(valueType_); }
    std::uint16_t valueFlag() const { return valueFlag_; }
    const std::string& stringValue() const { return string_; }
    // Moves the string value out (for a generator that keeps it); the token has none afterwards.
    std::string takeString() {
        if (valueType_ == kString) {
            valueType_ = kNone;
        }
        return std::move(string_);
    }
    double doubleValue() const { return double_; }
    std::int32_t integerValue() const { return integer_; }

    // The value as text: "%lf" for a double, "%ld" for an integer, the string itself.
    std::string valueText() const;
    // The value as a number: a string read with "%ld", a double truncated, -1 without a value.
    std::int32_t valueAsInteger() const;
    // Appends "(value)"; a string value contributes at most 64 characters.
    void appendValue(std::string& text) const;

    std::optional<std::string> sourceText;  // the token's text as it stood in the input
    std::int32_t line = -1;                 // position words, -1 when unknown
    std::int32_t column = -1;
    std::int32_t position = -1;

private:
    std::string string_;
    double double_ = 0;
    std::int32_t integer_ = 0;
    std::int32_t kind_ = 0;  // index into the lexer's token-name table; 0 none
    std::uint16_t valueType_ = kNone;
    std::uint16_t valueFlag_ = 0;  // 1 once an integer was set
};

// One open input: a file, a stream or a text in memory. A file is read through two alternating
// 2,048-byte buffers so that bytes can be pushed back across the last buffer boundary.
class InputSource {
public:
    static constexpr std::size_t kBufferSize = 2048;
    enum Flag : std::uint16_t {
        kHasPrevious = 0x1,   // the other buffer holds the bytes just before the current one
        kReadAfter = 0x2,     // the current buffer was read after the other one
        kHasFollowing = 0x4,  // the other buffer already holds the bytes just after the current one
        kMemory = 0x80,       // a text in memory, read in place
    };

    // A source on a stream that stays the caller's, on a file opened by name (for reading, owned)
    // or on a text that must outlive the source. openFile gives the errno value when it fails.
    static std::unique_ptr<InputSource> onStream(std::FILE* stream);
    static std::unique_ptr<InputSource> openFile(const std::string& name, std::uint16_t* error);
    static std::unique_ptr<InputSource> onText(std::string_view text);

    ~InputSource();
    InputSource(const InputSource&) = delete;
    InputSource& operator=(const InputSource&) = delete;

    // The next byte; 91 at the end of the data (a NUL byte ends it too), errno on a read error.
    std::uint16_t getChar(std::uint8_t* c) { return tryGet(c) ? 0 : refill(c); }
    // The next byte when it is already in memory; false at a buffer boundary or the end.
    bool tryGet(std::uint8_t* c) {
        if (position_ < length_ && current_[position_] != 0) {
            *c = current_[position_++];
            return true;
        }
        return false;
    }
    // Moves back by count bytes, across at most one buffer boundary; beyond that nothing moves
    // (and the result is still 0).
    std::uint16_t unget(std::size_t count);
    // The bytes read next that are already in memory (none at a buffer boundary); a NUL byte
    // among them still ends the data, so a scanner must stop at it.
    std::string_view buffered() const {
        return {reinterpret_cast<const char*>(current_ + position_), length_ - position_};
    }
    void skip(std::size_t count) { position_ += count; }
    // How many bytes unget can move back from here.
    std::size_t ungettable() const {
        const bool previous = (flags_ & kMemory) == 0 && (flags_ & kHasPrevious) != 0;
        return position_ + (previous ? counts_[index_ ^ 1] : 0);
    }
    // True once the source has given all its bytes and found its end.
    bool exhausted() const;

    const std::string& fileName() const { return fileName_; }  // empty for a stream or a text
    std::uint16_t flags() const { return flags_; }

    std::unique_ptr<InputSource> outer;  // the source current when this one was pushed
    std::int32_t savedLine = 0;          // the including lexer's line

private:
    InputSource() = default;
    std::uint16_t refill(std::uint8_t* c);

    std::FILE* file_ = nullptr;
    bool ownsFile_ = false;
    bool atEof_ = false;
    std::string fileName_;
    const std::uint8_t* current_ = nullptr;
    std::size_t length_ = 0;
    std::size_t position_ = 0;
    std::uint16_t flags_ = 0;
    std::uint16_t index_ = 0;  // current buffer: 0 A, 1 B
    std::array<std::size_t, 2> counts_{};
    std::unique_ptr<std::uint8_t[]> buffers_;  // A then B, kBufferSize each
};

// Conditional commands that a code generator can ask of the lexer.
enum ConditionalCommand : std::uint16_t {
    kCondOpen = 1,      // open a section whose condition is still to come
    kCondOpenTrue = 2,  // open a section, condition true
    kCondSetTrue = 3,
    kCondSetFalse = 4,
    kCondAlternative = 5,  // else branch
    kCondClose = 6,
};

// The abstract scanner: owns the chain of input sources, the token-name and character-class
// tables a derived lexer fills in, the position counters and the conditional stack.
class Lexer {
public:
    struct TokenInfo {
        const char* name;
        std::uint32_t classBits;  // tested against a token-class production's mask
    };
    static constexpr std::size_t kConditionalDepth = 256;

    Lexer() = default;
    virtual ~Lexer();
    Lexer(const Lexer&) = delete;
    Lexer& operator=(const Lexer&) = delete;

    // The derived scanner: the next token of the input, or a code (103 at the end).
    virtual std::uint16_t nextToken(std::unique_ptr<TokenValue>* token) = 0;
    // The next byte, continuing in the outer source after an include ends (giving 91 once there);
    // 103 at the end of the outermost source, 100 without a source.
    virtual std::uint16_t getChar(std::uint8_t* c);
    virtual std::uint16_t unget(std::size_t count);
    // Close what is open and start on a stream (not owned), a file (owned) or a text (in place).
    // 101 when the source cannot be made; errno when the file cannot be opened.
    virtual std::uint16_t openStream(std::FILE* stream);
    virtual std::uint16_t openFile(const std::string& name);
    virtual std::uint16_t openBuffer(std::string_view text);
    // nextToken, counted; an include whose data ended gives way to its outer source.
    virtual std::uint16_t readToken(std::unique_ptr<TokenValue>* token);
    // Reads name next, then continues with the current source (an empty name does nothing).
    virtual std::uint16_t pushInclude(const std::string& name);
    virtual std::uint16_t conditional(std::uint16_t command);
    virtual std::int32_t lineNumber() const { return line_; }
    virtual std::int32_t secondCounter() const { return secondCounter_; }
    // The current file's name after its last folder separator, or "no file open".
    virtual std::string fileName() const;
    virtual void close();
    // The name of a token's kind: "UNKNOWN TOKEN" for kind 0, "no token" for none.
    virtual std::string tokenText(const TokenValue* token) const;
    virtual std::string tokenName(std::int32_t kind) const;

    std::uint32_t tokenCount() const { return tokenCount_; }
    // The class bits of a token kind, 0 for kinds outside the table.
    std::uint32_t tokenClass(std::int32_t kind) const {
        return kind > 0 && static_cast<std::size_t>(kind) < tokenNames_.size() ? tokenNames_[kind].classBits : 0;
    }
    bool hasSource() const { return source_ != nullptr; }

    // Conditional state, for the derived lexer that acts on it.
    bool conditionalsEnabled() const { return conditionalsEnabled_; }
    std::uint16_t conditionalState() const { return conditionalState_; }
    std::int16_t conditionalDepth() const { return conditionalDepth_; }

protected:
    // getChar's fast path for derived scanners.
    std::uint16_t readByte(std::uint8_t* c) { return source_ != nullptr && source_->tryGet(c) ? 0 : getChar(c); }
    // Reads bytes while they equal text; on a full match they stay consumed (true), otherwise
    // every byte read is put back.
    bool matchLiteral(std::string_view text);
    bool matchLiteralNoCase(std::string_view text);
    InputSource* source() const { return source_.get(); }

    std::span<const TokenInfo> tokenNames_;
    std::array<std::uint32_t, 256> charClass_{};
    std::int32_t line_ = 0;
    std::int32_t secondCounter_ = 0;

private:
    std::uint16_t startSource(std::unique_ptr<InputSource> source);
    void popSource();
    bool matchLiteralImpl(std::string_view text, bool noCase);

    std::unique_ptr<InputSource> source_;
    std::uint32_t tokenCount_ = 0;
    std::array<std::uint16_t, kConditionalDepth> conditionalStack_{};
    std::int16_t conditionalDepth_ = -1;
    std::uint16_t conditionalState_ = 0;
    bool conditionalsEnabled_ = false;
};

}  // namespace kolv
