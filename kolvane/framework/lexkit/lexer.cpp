// The lexing half of the kit: token values, input sources with their buffers and push-back, and
// the Lexer base with includes, the conditional stack and the token-name texts.
#include "kolvane/framework/lexkit/lexer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kolv/error_codes.h"
#include "platform/ground/no_case.h"

namespace kolv {

namespace {

// Includes nested deeper than this are refused, so that a file including itself cannot exhaust memory.
constexpr int kMaxIncludeDepth = 64;

// fallback serves the case in which the C library reports a failure without setting errno. Callers
// set errno to 0 before the call in question, so that an older error is not reported.
std::uint16_t errnoCode(int fallback) {
    const int error = errno != 0 ? errno : fallback;
    return static_cast<std::uint16_t>(error);
}

// Names from documents may use the Windows separator.
std::string nativeName(const std::string& name) {
    // The result is used for opening the file only. The source keeps the name as written, which is
    // why Lexer::fileName() looks for both separators.
    std::string native = name;
    for (char& c : native) {
        if (c == '\\') {
            c = '/';
        }
    }
    return native;
}

}  // namespace

// --- TokenValue ---

namespace {

// Freed token blocks of this thread, reused before the heap is asked again.
class TokenFreeList {
public:
    // Runs when the thread ends and returns the kept blocks to the heap they came from.
    ~TokenFreeList() {
        while (head_ != nullptr) {
            Block* next = head_->next;
            ::operator delete(head_);
            head_ = next;
        }
    }
    // Hands out the block given back last, or null when the list is empty. The caller then asks
    // the heap.
    void* take() {
        if (head_ == nullptr) {
            return nullptr;
        }
        Block* block = head_;
        head_ = block->next;
        --count_;
        return block;
    }
    // On false the block still belongs to the caller, who has to free it. On true its first bytes
    // are overwritten with the link, so nothing may use the old token afterwards.
    bool give(void* memory) {
        if (count_ >= kKeep) {
            return false;
        }
        auto* block = static_cast<Block*>(memory);
        block->next = head_;
        head_ = block;
        ++count_;
        return true;
    }

private:
    // The link is stored inside the freed block itself, so keeping a block needs no memory of its
    // own.
    struct Block {
        Block* next;
    };
    // Bounds what a thread holds back: with 256 blocks in the list, the next one freed goes to the
    // heap.
    static constexpr std::size_t kKeep = 256;
    Block* head_ = nullptr;
    std::size_t count_ = 0;
};

// One list per thread means no locking. A token freed on a different thread simply joins that
// thread's list, since the blocks all come from the global operator new.
thread_local TokenFreeList tokenFreeList;

}  // namespace

void* TokenValue::operator new(std::size_t size) {
    // A derived class inherits this operator and may ask for a larger size. The list holds blocks
    // of exactly sizeof(TokenValue), so other sizes go to the heap here and in operator delete.
    if (size == sizeof(TokenValue)) {
        if (void* block = tokenFreeList.take()) {
            return block;
        }
    }
    return ::operator new(size);
}

void TokenValue::operator delete(void* block, std::size_t size) noexcept {
    if (block == nullptr) {
        return;
    }
    if (size != sizeof(TokenValue) || !tokenFreeList.give(block)) {
        ::operator delete(block);
    }
}

void TokenValue::setString(std::string_view text, std::int32_t kind) {
    kind_ = kind;
    string_.assign(text);
    // An empty text counts as no value: valueText() then gives "", valueAsInteger() -1, and
    // appendValue() adds nothing.
    valueType_ = string_.empty() ? kNone : kString;
}

// The value is signed, so a scanner that reads 0x80000000 stores it as -2147483648, and
// valueText() prints it that way. A reader that wants the unsigned number has to cast it back.
void TokenValue::setInteger(std::int32_t value, std::int32_t kind) {
    kind_ = kind;
    string_.clear();
    integer_ = value;
    valueType_ = kInteger;
    valueFlag_ = 1;
}

void TokenValue::setDouble(double value, std::int32_t kind) {
    kind_ = kind;
    string_.clear();
    double_ = value;
    valueType_ = kDouble;
}

void TokenValue::setKind(std::int32_t kind) {
    kind_ = kind;
    string_.clear();
    valueType_ = kNone;
}

std::string TokenValue::valueText() const {
    char number[64];
    switch (valueType_) {
        case kString: return string_;
        // %lf prints six decimals, so 1.5 becomes "1.500000". snprintf cuts the text of a huge
        // value at 63 characters.
        case kDouble: std::snprintf(number, sizeof number, "%lf", double_); return number;
        case kInteger: std::snprintf(number, sizeof number, "%ld", static_cast<long>(integer_)); return number;
        default: return {};
    }
}

// -1 stands for "no number" but may also be the value itself. Text is read as decimal up to the
// first character that does not fit: "12ab" gives 12, "ab" gives -1. A double loses its fraction,
// so 2.9 gives 2.
std::int32_t TokenValue::valueAsInteger() const {
    switch (valueType_) {
        case kString: {
            const char* start = string_.c_str();
            char* end = nullptr;
            const long value = std::strtol(start, &end, 10);
            return end == start ? -1 : static_cast<std::int32_t>(value);
        }
        case kDouble: return static_cast<std::int32_t>(double_);
        case kInteger: return integer_;
        default: return -1;
    }
}

void TokenValue::appendValue(std::string& text) const {
    if (valueType_ == kNone) {
        return;
    }
    text += '(';
    // At most 64 characters of a string are shown, which keeps messages short when a literal is
    // long.
    text += valueType_ == kString ? string_.substr(0, 64) : valueText();
    text += ')';
}

// --- InputSource ---

std::unique_ptr<InputSource> InputSource::onStream(std::FILE* stream) {
    if (stream == nullptr) {
        return nullptr;
    }
    std::unique_ptr<InputSource> source(new (std::nothrow) InputSource);
    if (source == nullptr) {
        return nullptr;
    }
    // Both buffers share one allocation: buffer 0 is the first half, buffer 1 the second. refill()
    // and unget() find them by index_ * kBufferSize.
    source->buffers_.reset(new (std::nothrow) std::uint8_t[2 * kBufferSize]);
    if (source->buffers_ == nullptr) {
        return nullptr;
    }
    // ownsFile_ is not set here, so a stream passed in by a caller stays open when the source goes
    // away.
    source->file_ = stream;
    source->current_ = source->buffers_.get();
    return source;
}

std::unique_ptr<InputSource> InputSource::openFile(const std::string& name, std::uint16_t* error) {
    errno = 0;
    std::FILE* file = std::fopen(nativeName(name).c_str(), "r");
    if (file == nullptr) {
        *error = errnoCode(ENOENT);
        return nullptr;
    }
    std::unique_ptr<InputSource> source = onStream(file);
    if (source == nullptr) {
        // onStream() never closes what it is given, so the file has to be closed by hand when it
        // fails.
        std::fclose(file);
        *error = ERR_OUT_OF_MEMORY;
        return nullptr;
    }
    // Set before the name is copied: if that copy throws, the destructor of source closes the
    // file.
    source->ownsFile_ = true;
    try {
        source->fileName_ = name;
    } catch (const std::bad_alloc&) {
        *error = ERR_OUT_OF_MEMORY;
        return nullptr;
    }
    *error = 0;
    return source;
}

std::unique_ptr<InputSource> InputSource::onText(std::string_view text) {
    std::unique_ptr<InputSource> source(new (std::nothrow) InputSource);
    if (source == nullptr) {
        return nullptr;
    }
    // The text is not copied, so the caller's characters must outlive the source. No buffers are
    // allocated, and kMemory keeps refill() and unget() from touching them.
    source->current_ = reinterpret_cast<const std::uint8_t*>(text.data());
    source->length_ = text.size();
    source->flags_ = kMemory;
    return source;
}

InputSource::~InputSource() {
    if (ownsFile_ && file_ != nullptr) {
        std::fclose(file_);
    }
}

// The current buffer is used up: switch to the other buffer when it already holds the following
// bytes, else read the next block into it. The buffer left behind stays for push-back.
std::uint16_t InputSource::refill(std::uint8_t* c) {
    // position_ stays on the NUL, so exhausted() sees the end there as well.
    if (position_ < length_) {
        return ERR_END_OF_DATA;  // a NUL byte: the data ends here
    }
    if ((flags_ & kMemory) != 0) {
        return ERR_END_OF_DATA;
    }
    const std::uint16_t other = index_ ^ 1;
    std::uint8_t* otherBuffer = buffers_.get() + other * kBufferSize;
    // After a push-back into the previous buffer, the other one still holds the bytes that come
    // next, and reading the file again would skip them. The shift moves the buffer marks one step
    // on; unget() shifts them back.
    if ((flags_ & kHasFollowing) != 0) {
        flags_ = static_cast<std::uint16_t>(flags_ >> 1);
    } else {
        errno = 0;
        const std::size_t count = std::fread(otherBuffer, 1, kBufferSize, file_);
        // A short block is normal at the end of a file, so only ferror() tells a failed read from
        // it.
        if (count < kBufferSize && std::ferror(file_)) {
            return errnoCode(EIO);
        }
        // Noted for exhausted(). A file that exactly fills its last block does not report its end
        // until one more read returns nothing.
        atEof_ = std::feof(file_) != 0;
        if (count == 0) {
            return ERR_END_OF_DATA;
        }
        counts_[other] = count;
        flags_ = static_cast<std::uint16_t>((flags_ | kHasFollowing) >> 1);
    }
    index_ = other;
    current_ = otherBuffer;
    length_ = counts_[other];
    position_ = 0;
    return tryGet(c) ? 0 : ERR_END_OF_DATA;
}

// Moves back within the current buffer or, once, into the one before it. With 3 bytes read from
// this buffer and 5 to give back, 2 are missing, so reading resumes 2 bytes before the end of the
// previous buffer. A request that reaches further back leaves the position as it is.
std::uint16_t InputSource::unget(std::size_t count) {
    if (count <= position_) {
        position_ -= count;
        return 0;
    }
    const std::size_t missing = count - position_;
    const std::uint16_t other = index_ ^ 1;
    if ((flags_ & kMemory) == 0 && (flags_ & kHasPrevious) != 0 && counts_[other] >= missing) {
        index_ = other;
        current_ = buffers_.get() + other * kBufferSize;
        length_ = counts_[other];
        position_ = length_ - missing;
        // The mask keeps the three buffer marks and drops what the shift pushes past them. The
        // buffer just left now counts as the following one.
        flags_ = static_cast<std::uint16_t>((flags_ << 1) & (kHasPrevious | kReadAfter | kHasFollowing));
    }
    return 0;
}

bool InputSource::exhausted() const {
    // The range check comes first, since current_[position_] may only be read inside the buffer.
    const bool bufferDone = position_ >= length_ || current_[position_] == 0;
    if (!bufferDone || (flags_ & kHasFollowing) != 0) {
        return false;
    }
    // The data is over for a text, at a NUL byte, or when the file has reported its end. Otherwise
    // a file may have more, and the answer stays false until a read has found out.
    return (flags_ & kMemory) != 0 || position_ < length_ || atEof_;
}

// --- Lexer ---

Lexer::~Lexer() { close(); }

void Lexer::close() {
    // Unlink the chain one source at a time, so that a deep include chain is not freed recursively.
    while (source_ != nullptr) {
        std::unique_ptr<InputSource> outer = std::move(source_->outer);
        source_ = std::move(outer);
    }
}

void Lexer::popSource() {
    // Read before the source is destroyed. Counting goes on at the line where the outer source was
    // left for the include.
    line_ = source_->savedLine;
    std::unique_ptr<InputSource> outer = std::move(source_->outer);
    source_ = std::move(outer);
}

std::uint16_t Lexer::getChar(std::uint8_t* c) {
    if (source_ == nullptr || c == nullptr) {
        return ERR_INVALID_PARAMETER;
    }
    const std::uint16_t result = source_->getChar(c);
    if (result != ERR_END_OF_DATA) {
        return result;
    }
    // The end of an include is reported as ERR_END_OF_DATA after the switch, so the next read
    // already comes from the outer source. Only the outermost source reports ERR_END_OF_FILE.
    if (source_->outer != nullptr) {
        popSource();
        return ERR_END_OF_DATA;
    }
    return ERR_END_OF_FILE;
}

std::uint16_t Lexer::unget(std::size_t count) {
    return source_ == nullptr ? ERR_INVALID_PARAMETER : source_->unget(count);
}

// The previous input is closed even when the new source is null. The open functions filter out
// other causes first, so null means that memory ran out.
std::uint16_t Lexer::startSource(std::unique_ptr<InputSource> source) {
    close();
    tokenCount_ = 0;
    if (source == nullptr) {
        return ERR_OUT_OF_MEMORY;
    }
    source_ = std::move(source);
    return 0;
}

std::uint16_t Lexer::openStream(std::FILE* stream) {
    if (stream == nullptr) {
        close();
        return ERR_INVALID_PARAMETER;
    }
    return startSource(InputSource::onStream(stream));
}

std::uint16_t Lexer::openFile(const std::string& name) {
    std::uint16_t error = 0;
    std::unique_ptr<InputSource> source = InputSource::openFile(name, &error);
    if (source == nullptr) {
        close();
        tokenCount_ = 0;
        return error;
    }
    return startSource(std::move(source));
}

std::uint16_t Lexer::openBuffer(std::string_view text) { return startSource(InputSource::onText(text)); }

std::uint16_t Lexer::readToken(std::unique_ptr<TokenValue>* token) {
    if (token == nullptr) {
        return ERR_INVALID_PARAMETER;
    }
    // The caller's old token is dropped first, so after a failure the pointer does not show a
    // token of an earlier call.
    token->reset();
    if (source_ == nullptr) {
        return ERR_INVALID_PARAMETER;
    }
    std::uint16_t result = nextToken(token);
    // The end of an include is no token: go on in the outer source.
    while (result == ERR_END_OF_DATA && *token == nullptr && source_ != nullptr) {
        result = nextToken(token);
    }
    ++tokenCount_;
    // An include used up by this token is left at once, so that line_ and fileName() speak of the
    // outer source and a following include is not nested in a finished one. The outermost source
    // stays, to report the end of the file.
    if (source_ != nullptr && source_->outer != nullptr && source_->exhausted()) {
        popSource();
    }
    return result;
}

std::uint16_t Lexer::pushInclude(const std::string& name) {
    // An empty name means no include was asked for, which is what CodeGenerator::onToken() leaves
    // by default.
    if (name.empty()) {
        return 0;
    }
    int depth = 0;
    for (const InputSource* s = source_.get(); s != nullptr; s = s->outer.get()) {
        ++depth;
    }
    // The count includes the main source. With 64 sources open one more is allowed, making 64
    // nested includes; with 65 the next is refused.
    if (depth > kMaxIncludeDepth) {
        return kKitTooDeep;
    }
    std::uint16_t error = 0;
    std::unique_ptr<InputSource> source = InputSource::openFile(name, &error);
    if (source == nullptr) {
        return error;
    }
    // The current source and line are touched only after the file has opened, so a failed include
    // leaves reading where it was.
    source->savedLine = line_;
    source->outer = std::move(source_);
    source_ = std::move(source);
    line_ = 0;
    return 0;
}

// Bit 0 of the state is the block's own condition, bit 1 says that the surroundings emit; output
// needs both, the value 3. The outermost block lives in conditionalState_ alone, and the stack
// holds the states of blocks around a nested one, with depth -1 for none.
std::uint16_t Lexer::conditional(std::uint16_t command) {
    switch (command) {
        case kCondOpen:
        case kCondOpenTrue: {
            if (!conditionalsEnabled_) {
                conditionalsEnabled_ = true;
                conditionalState_ = command == kCondOpen ? 2 : 3;
                return 0;
            }
            const bool emitting = (conditionalState_ & 3) == 3;
            if (conditionalDepth_ >= static_cast<std::int16_t>(kConditionalDepth - 1)) {
                return kKitCondOverflow;
            }
            conditionalStack_[++conditionalDepth_] = conditionalState_;
            // Inside a silent block the new state is 0. Setting it true or taking the alternative
            // gives at most 1, never 3, so nothing nested there can emit. Inside an emitting block
            // it starts at 3, whichever open command was used.
            conditionalState_ = emitting ? static_cast<std::uint16_t>(conditionalState_ | 2) : 0;
            return 0;
        }
        case kCondSetTrue: conditionalState_ |= 1; return 0;
        case kCondSetFalse: conditionalState_ &= static_cast<std::uint16_t>(~1u); return 0;
        case kCondAlternative:
            if (!conditionalsEnabled_) {
                return kKitCondElseWithout;
            }
            conditionalState_ ^= 1;
            return 0;
        case kCondClose:
            if (!conditionalsEnabled_) {
                return kKitCondEndWithout;
            }
            // Nothing is stacked, so this closes the outermost block and conditionals are off
            // again.
            if (conditionalDepth_ == -1) {
                conditionalsEnabled_ = false;
                conditionalState_ = 0;
                return 0;
            }
            if (conditionalDepth_ < 0 || conditionalDepth_ >= static_cast<std::int16_t>(kConditionalDepth)) {
                return kKitCondPopEmpty;
            }
            // The outer state returns as it was saved, including an alternative already taken.
            conditionalState_ = conditionalStack_[conditionalDepth_--];
            return 0;
        default: return ERR_INVALID_PARAMETER;
    }
}

std::string Lexer::fileName() const {
    if (source_ == nullptr) {
        return "no file open";
    }
    const std::string& name = source_->fileName();
    const auto separator = name.find_last_of("\\/");
    return separator == std::string::npos ? name : name.substr(separator + 1);
}

std::string Lexer::tokenText(const TokenValue* token) const {
    if (token == nullptr) {
        return "no token";
    }
    return tokenName(token->kind());
}

std::string Lexer::tokenName(std::int32_t kind) const {
    switch (kind) {
        case -4: return "sentinelToken";
        case -2: return "productionToken";
        case -1: return "emptyToken";
        case 0: return "UNKNOWN TOKEN";
        default: break;
    }
    // The sign is tested before the cast, since a negative kind would turn into a huge index. Gaps
    // in the table have a null name and fall through to the message below.
    if (kind > 0 && static_cast<std::size_t>(kind) < tokenNames_.size() && tokenNames_[kind].name != nullptr) {
        return tokenNames_[kind].name;
    }
    return "no tokenInfo for tokenID " + std::to_string(kind);
}

// Consumes the literal when it matches and gives back what was read when it does not, so the
// caller can try the next one. An empty literal matches without reading.
bool Lexer::matchLiteralImpl(std::string_view text, bool noCase) {
    std::size_t read = 0;
    for (const char expected : text) {
        std::uint8_t c = 0;
        if (readByte(&c) != 0) {
            unget(read);
            return false;
        }
        // Counted before the comparison because the byte that differs has been consumed too: "enx"
        // against "end" gives back 3 bytes. A failed read above consumed nothing and is not
        // counted.
        ++read;
        const bool equal = noCase ? ground::lowerAscii(static_cast<char>(c)) == ground::lowerAscii(expected)
                                  : c == static_cast<std::uint8_t>(expected);
        if (!equal) {
            unget(read);
            return false;
        }
    }
    return true;
}

bool Lexer::matchLiteral(std::string_view text) { return matchLiteralImpl(text, false); }

bool Lexer::matchLiteralNoCase(std::string_view text) { return matchLiteralImpl(text, true); }

}  // namespace kolv
