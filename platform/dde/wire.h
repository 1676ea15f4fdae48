// Frames of local DDE: the conversation messages of a DDE service carried over a Unix-domain stream
// socket. Kolvane's service and dov's client both speak this; outside checks may too.
//
// A frame is a little-endian u32 length of the rest, then a message byte, then the body:
//   0 initiate    service\0 topic\0            (an empty text matches any, as DDE's atom 0)
//   1 terminate   (empty)
//   2 advise, 3 unadvise   u16 format, item\0 (never answered)
//   4 ack         u16 status (0x8000 positive, 0 negative), then what it answers:
//                 initiate: service\0 topic\0; request and poke: item\0; execute: its bytes
//   5 data        u16 flags 0x3000, u16 format 1, item\0, value\0
//   6 request     u16 format (1 = text), item\0 (item at most 255 bytes)
//   7 poke        u16 format, item\0, bytes
//   8 execute     bytes
// A frame's rest is at most 64 KiB; anything else ends the connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dde {

enum class MessageType : std::uint8_t {
    Initiate = 0,
    Terminate = 1,
    Advise = 2,
    Unadvise = 3,
    Ack = 4,
    Data = 5,
    Request = 6,
    Poke = 7,
    Execute = 8,
};

inline constexpr std::uint16_t kAckPositive = 0x8000;
inline constexpr std::uint16_t kAckNegative = 0;
inline constexpr std::uint16_t kFormatText = 1;
// fResponse and fRelease, as a reply to a request carries them.
inline constexpr std::uint16_t kDataFlags = 0x3000;
// The longest frame after its length word: message byte and body.
inline constexpr std::size_t kMaxFrameRest = 64 * 1024;
// Items are atom names in DDE, which hold at most 255 characters.
inline constexpr std::size_t kMaxItemLength = 255;

struct Frame {
    MessageType type = MessageType::Terminate;
    std::string body;
};

// Whole frames, ready to write.
std::string encodeInitiate(std::string_view service, std::string_view topic);
std::string encodeTerminate();
std::string encodeInitiateAck(std::uint16_t status, std::string_view service, std::string_view topic);
std::string encodeItemAck(std::uint16_t status, std::string_view item);
std::string encodeBytesAck(std::uint16_t status, std::string_view bytes);
std::string encodeRequest(std::uint16_t format, std::string_view item);
std::string encodeData(std::string_view item, std::string_view value);
std::string encodePoke(std::uint16_t format, std::string_view item, std::string_view bytes);
std::string encodeExecute(std::string_view bytes);

// Collects the bytes of a stream and hands out whole frames.
class FrameReader {
public:
    enum class Result { Frame, NeedMore, Bad };

    void append(const char* data, std::size_t size) { buffer_.append(data, size); }
    // The next whole frame; Bad for a length of 0 or over kMaxFrameRest, or an unknown message byte.
    // After Bad the reader stays bad.
    Result next(Frame& out);
    // Bytes received but not yet part of a whole frame.
    std::size_t pending() const { return buffer_.size() - start_; }

private:
    std::string buffer_;
    std::size_t start_ = 0;
    bool bad_ = false;
};

// Bodies. Each gives false for a body that does not hold exactly what its message carries (a text
// without its zero, a short number, bytes left over where none belong).
struct InitiateBody {
    std::string service;
    std::string topic;
};
bool parseInitiate(std::string_view body, InitiateBody& out);

struct AckBody {
    std::uint16_t status = 0;
    std::string rest;  // what it answers, undecoded
};
bool parseAck(std::string_view body, AckBody& out);
// The two texts of an acknowledged initiate, or the one item of an acknowledged request or poke.
bool parseInitiateAckRest(std::string_view rest, InitiateBody& out);
bool parseItemAckRest(std::string_view rest, std::string& item);

struct RequestBody {
    std::uint16_t format = 0;
    std::string item;
};
// Does not judge the item's length or format: the service answers those with a negative ack.
bool parseRequest(std::string_view body, RequestBody& out);

struct DataBody {
    std::uint16_t flags = 0;
    std::uint16_t format = 0;
    std::string item;
    std::string value;
};
bool parseData(std::string_view body, DataBody& out);

struct PokeBody {
    std::uint16_t format = 0;
    std::string item;
    std::string bytes;
};
bool parsePoke(std::string_view body, PokeBody& out);

// DDE compares service and topic names without case; an empty name matches any.
bool nameMatches(std::string_view wanted, std::string_view name);

}  // namespace dde
