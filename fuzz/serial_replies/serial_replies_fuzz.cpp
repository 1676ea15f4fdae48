// Any bytes as a serial device's reply and as frames on the line. The adapter's reply parser must
// accept only data that follows an 0xAA and an accepting status; the board's only data after a
// status of 0, stored last byte first. The simulator's frame parsers take the bytes as a stream in
// two pieces; and a board frame built from the input must come back from the simulator's parser
// with the same fields.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kolvane/bus/i2c_tesk.h"
#include "kolvane/bus/serial_link.h"
#include "testing/serial_sim/serial_sim.h"

namespace {

void adapterReply(const std::uint8_t* bytes, std::size_t size, std::size_t length) {
    std::vector<std::uint8_t> data(length);
    kolv::ComReplyParser parser(data.data(), length);
    std::size_t at = 0;
    while (at < size && parser.state() != kolv::ComReplyParser::State::done) parser.feed(bytes[at++]);
    if (parser.received() > length) std::abort();
    if (parser.state() != kolv::ComReplyParser::State::done) return;
    // The data are the last bytes taken, right after 0xAA and an accepting status.
    if (at < length + 2) std::abort();
    const std::size_t start = at - length;
    if (bytes[start - 2] != 0xAA || (bytes[start - 1] != 0xD0 && bytes[start - 1] != 0x50)) std::abort();
    if (length != 0 && std::memcmp(data.data(), bytes + start, length) != 0) std::abort();
}

void boardReply(const std::uint8_t* bytes, std::size_t size, std::size_t length) {
    std::vector<std::uint8_t> data(length);
    kolv::TeskReplyParser parser(data.data(), length);
    std::size_t at = 0;
    using State = kolv::TeskReplyParser::State;
    while (at < size && (parser.state() == State::status || parser.state() == State::data)) parser.feed(bytes[at++]);
    if (parser.state() == State::refused && bytes[0] == 0) std::abort();
    if (parser.state() != State::done) return;
    if (bytes[0] != 0 || at != length + 1) std::abort();
    for (std::size_t i = 0; i < length; ++i)
        if (data[length - 1 - i] != bytes[1 + i]) std::abort();
}

void simulatorFrames(serialsim::Device device, const std::uint8_t* bytes, std::size_t size) {
    serialsim::FrameParser parser(device);
    const std::size_t cut = size / 2;
    std::size_t total = 0;
    parser.feed(bytes, cut);
    while (auto frame = parser.next()) total += frame->raw.size();
    parser.feed(bytes + cut, size - cut);
    while (auto frame = parser.next()) {
        if (frame->raw.empty() || frame->raw[0] != 0xAA) std::abort();
        total += frame->raw.size();
    }
    if (total + parser.pending() > size) std::abort();
}

void boardRoundTrip(const std::uint8_t* bytes, std::size_t size) {
    if (size < 4) return;
    const bool isRead = (bytes[0] & 1) != 0;
    const std::uint8_t address = bytes[1];
    const std::size_t subLength = bytes[2] % 8;
    const std::size_t dataLength = bytes[3] % 8 == 7 ? 255 : bytes[3] % 8;
    std::vector<std::uint8_t> sub(subLength);
    std::vector<std::uint8_t> data(dataLength);
    for (std::size_t i = 0; i < subLength; ++i) sub[i] = bytes[(4 + i) % size];
    for (std::size_t i = 0; i < dataLength; ++i) data[i] = bytes[(4 + subLength + i) % size];
    kolv::ErrorCode error = 0;
    const std::vector<std::uint8_t> frame =
        kolv::I2CTesk::frame(isRead, kolv::I2CTesk::kTransferTarget, address, static_cast<std::int16_t>(subLength),
                             sub.data(), static_cast<std::int16_t>(dataLength), data.data(), error);
    if (error != 0) {
        if (!(dataLength == 0 && subLength > 0)) std::abort();
        return;
    }
    serialsim::FrameParser parser(serialsim::Device::board);
    parser.feed(frame.data(), frame.size());
    const auto parsed = parser.next();
    if (!parsed || parser.next() || parser.pending() != 0) std::abort();
    if (parsed->raw != frame || parsed->isRead != isRead || parsed->address != address || parsed->sub != sub ||
        parsed->dataLength != static_cast<int>(dataLength))
        std::abort();
    if (!isRead && parsed->data != data) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t length = bytes[0] % 33;
    adapterReply(bytes + 1, size - 1, length);
    boardReply(bytes + 1, size - 1, length);
    simulatorFrames(serialsim::Device::adapter, bytes, size);
    simulatorFrames(serialsim::Device::board, bytes, size);
    boardRoundTrip(bytes, size);
    return 0;
}
