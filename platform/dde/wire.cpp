// Encoding and decoding of local DDE frames.
#include "platform/dde/wire.h"

#include "platform/ground/no_case.h"

namespace dde {

namespace {

// Puts the low byte first whatever the host's byte order: 0x8000 goes out as 00 80.
void putU16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}

// The text must hold no zero of its own, since BodyReader::text ends at the first one it finds.
void putText(std::string& out, std::string_view text) {
    out.append(text);
    out.push_back('\0');
}

// The length word counts the message byte and the body but not its own four bytes. A body over
// kMaxFrameRest - 1 bytes would be refused by FrameReader, and the size is not checked here.
std::string frame(MessageType type, const std::string& body) {
    const std::uint32_t rest = static_cast<std::uint32_t>(body.size() + 1);
    std::string out;
    out.reserve(body.size() + 5);
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((rest >> (8 * i)) & 0xff));
    }
    out.push_back(static_cast<char>(type));
    out += body;
    return out;
}

// Reads the parts of a body in order; any shortfall makes it fail for good.
class BodyReader {
public:
    // Keeps only a view, so the body's storage must outlive the reader.
    explicit BodyReader(std::string_view body) : body_(body) {}

    bool u16(std::uint16_t& out) {
        // pos_ never passes the end of body_, so this unsigned subtraction cannot wrap.
        if (body_.size() - pos_ < 2) return false;
        // Without the unsigned casts a byte such as 0x80 could be sign-extended and spoil the
        // other bits.
        out = static_cast<std::uint16_t>(static_cast<unsigned char>(body_[pos_]) |
                                         (static_cast<unsigned char>(body_[pos_ + 1]) << 8));
        pos_ += 2;
        return true;
    }
    // Hands out the text without its zero and steps past it. If no zero is left, out and pos_ stay
    // as they were.
    bool text(std::string& out) {
        const std::size_t end = body_.find('\0', pos_);
        if (end == std::string_view::npos) return false;
        out.assign(body_.substr(pos_, end - pos_));
        pos_ = end + 1;
        return true;
    }
    std::string_view remaining() const { return body_.substr(pos_); }
    bool atEnd() const { return pos_ == body_.size(); }

private:
    std::string_view body_;
    std::size_t pos_ = 0;
};

}  // namespace

std::string encodeInitiate(std::string_view service, std::string_view topic) {
    std::string body;
    putText(body, service);
    putText(body, topic);
    return frame(MessageType::Initiate, body);
}

std::string encodeTerminate() { return frame(MessageType::Terminate, {}); }

std::string encodeInitiateAck(std::uint16_t status, std::string_view service, std::string_view topic) {
    std::string body;
    putU16(body, status);
    putText(body, service);
    putText(body, topic);
    return frame(MessageType::Ack, body);
}

std::string encodeItemAck(std::uint16_t status, std::string_view item) {
    std::string body;
    putU16(body, status);
    putText(body, item);
    return frame(MessageType::Ack, body);
}

// The bytes go in raw with no closing zero; the frame's length alone marks their end.
std::string encodeBytesAck(std::uint16_t status, std::string_view bytes) {
    std::string body;
    putU16(body, status);
    body.append(bytes);
    return frame(MessageType::Ack, body);
}

std::string encodeRequest(std::uint16_t format, std::string_view item) {
    std::string body;
    putU16(body, format);
    putText(body, item);
    return frame(MessageType::Request, body);
}

std::string encodeData(std::string_view item, std::string_view value) {
    std::string body;
    putU16(body, kDataFlags);
    putU16(body, kFormatText);
    putText(body, item);
    putText(body, value);
    return frame(MessageType::Data, body);
}

// Only the item is closed by a zero. The bytes run to the end of the frame and may hold zeros
// themselves.
std::string encodePoke(std::uint16_t format, std::string_view item, std::string_view bytes) {
    std::string body;
    putU16(body, format);
    putText(body, item);
    body.append(bytes);
    return frame(MessageType::Poke, body);
}

std::string encodeExecute(std::string_view bytes) { return frame(MessageType::Execute, std::string(bytes)); }

// Writes to out only when it returns Frame. Call it again after each frame until it gives another
// result, since one append may complete several.
FrameReader::Result FrameReader::next(Frame& out) {
    if (bad_) return Result::Bad;
    if (pending() < 4) return Result::NeedMore;
    const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data() + start_);
    // The top byte is widened first because shifting an int of 128 or more by 24 would reach the
    // sign bit.
    const std::uint32_t rest = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    // Judged before waiting for the body, so a huge length is refused at once instead of letting
    // the buffer fill towards it.
    if (rest == 0 || rest > kMaxFrameRest) {
        bad_ = true;
        return Result::Bad;
    }
    if (pending() < 4 + static_cast<std::size_t>(rest)) return Result::NeedMore;
    const unsigned char type = p[4];
    // Execute is the highest message value and the values have no gaps, so this one comparison
    // covers every unknown byte.
    if (type > static_cast<unsigned char>(MessageType::Execute)) {
        bad_ = true;
        return Result::Bad;
    }
    out.type = static_cast<MessageType>(type);
    // Skips the four length bytes and the message byte. For a terminate rest is 1, giving an empty
    // body, even when start_ + 5 is the very end of the buffer.
    out.body.assign(buffer_, start_ + 5, rest - 1);
    start_ += 4 + rest;
    // Drop consumed bytes once they outweigh what is left, so the buffer never grows without bound.
    if (start_ > buffer_.size() / 2) {
        // With two 10-byte frames buffered, the first leaves start_ at 10, not over half of 20,
        // and nothing moves; the second brings it to 20 and all is erased. Waiting like this
        // avoids shifting the remainder after every small frame.
        buffer_.erase(0, start_);
        start_ = 0;
    }
    return Result::Frame;
}

// The && chain reads the fields in wire order and stops at the first failure, so out may be partly
// filled when the result is false.
bool parseInitiate(std::string_view body, InitiateBody& out) {
    BodyReader r(body);
    return r.text(out.service) && r.text(out.topic) && r.atEnd();
}

// An ack does not say which message it answers, so the rest stays raw for the caller to decode by
// what it sent.
bool parseAck(std::string_view body, AckBody& out) {
    BodyReader r(body);
    if (!r.u16(out.status)) return false;
    out.rest.assign(r.remaining());
    return true;
}

bool parseInitiateAckRest(std::string_view rest, InitiateBody& out) { return parseInitiate(rest, out); }

bool parseItemAckRest(std::string_view rest, std::string& item) {
    BodyReader r(rest);
    return r.text(item) && r.atEnd();
}

bool parseRequest(std::string_view body, RequestBody& out) {
    BodyReader r(body);
    return r.u16(out.format) && r.text(out.item) && r.atEnd();
}

// Checks the shape only; flags and format are handed over whatever their values.
bool parseData(std::string_view body, DataBody& out) {
    BodyReader r(body);
    return r.u16(out.flags) && r.u16(out.format) && r.text(out.item) && r.text(out.value) && r.atEnd();
}

// There is no atEnd() check because whatever follows the item is the payload, which may be empty.
bool parsePoke(std::string_view body, PokeBody& out) {
    BodyReader r(body);
    if (!r.u16(out.format) || !r.text(out.item)) return false;
    out.bytes.assign(r.remaining());
    return true;
}

// Only name acts as a wildcard: an empty wanted matches nothing but an empty name.
bool nameMatches(std::string_view wanted, std::string_view name) {
    return name.empty() || ground::equalsNoCase(wanted, name);
}

}  // namespace dde
