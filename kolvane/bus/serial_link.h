// What the two serial interfaces share: their error codes, the port's device from the settings,
// the settings' numbers, the snapping of a baud rate to a table, the bounded draining of input, the
// reply-reading loop and the reply parsers (kept apart from the port so that they can be fed any bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "kolv/error_codes.h"
#include "kolvane/framework/services/error_codes.h"
#include "platform/win/serial_port.h"

namespace kolv {

// A transfer, with everything it waits for, takes at most this long.
inline constexpr std::uint32_t kSerialTransferMs = 4000;

// The time one transfer has left. Every wait of the transfer (opening the port, the drains before
// sending and after a failure, the reply) comes out of this one budget, so that a peer that never
// stops sending cannot stretch a transfer past kSerialTransferMs.
class TransferDeadline {
public:
    explicit TransferDeadline(std::uint32_t totalMs = kSerialTransferMs);
    // Milliseconds left on the process clock, 0 once the time is up.
    std::uint32_t remainingMs() const;
    bool expired() const { return remainingMs() == 0; }
    // Sleeps ms, or what is left when that is less.
    void sleepMs(std::uint32_t ms) const;

private:
    std::uint64_t end_;
};

// The device path of COM<number>: the setting COM<number> of section I2CBusDriver32, else
// /dev/ttyS<number - 1>.
std::string comPortPath(unsigned number);

// Opens COM<number> on port: 0, or 108 with the system's text as the last error.
ErrorCode openComPort(win::SerialPort& port, unsigned number);

// A setting of section I2CBusDriver32 read as a whole number ("%ld"); false when it is not set or
// is no number.
bool readNumberSetting(const char* key, long& value);

// The table index whose rate is nearest to rate: start holds until an index strictly nearer is
// found, the lowest such index winning a tie.
std::uint16_t snapBaudRate(long rate, std::span<const std::uint32_t> table, std::uint16_t start);

// Reads and drops input until none arrives for quietMs (0: only what already waits), at most until
// the deadline: 0, 145 when input still arrived when the time was up, 108 when the port failed.
ErrorCode drainInput(win::SerialPort& port, std::uint32_t quietMs, const TransferDeadline& deadline);

// Reads a reply one byte at a time into take, which answers whether the reply wants more (a reply
// has at least one byte). Each byte must come within byteMs and all of them within the deadline:
// 0 once take is satisfied, 145 on a timeout, 108 when the port failed.
ErrorCode readReply(win::SerialPort& port, std::uint32_t byteMs, const TransferDeadline& deadline,
                    const std::function<bool(std::uint8_t)>& take);

// Checks of a transfer's arguments: negative lengths and missing buffers are 100.
bool validTransferArguments(std::int16_t subLength, const std::uint8_t* sub, std::int16_t dataLength,
                            const std::uint8_t* data);

// The serial adapter's reply: bytes before 0xAA are skipped; after 0xAA a status byte, 0xD0 or 0x50
// accepting, any other sending the parser back to look for the next 0xAA; an accepted read then
// takes its data bytes.
class ComReplyParser {
public:
    enum class State { seekStart, status, data, done };

    ComReplyParser(std::uint8_t* data, std::size_t dataLength) : data_(data), length_(dataLength) {}
    // Takes one byte; answers the state after it.
    State feed(std::uint8_t byte);
    State state() const { return state_; }
    std::size_t received() const { return received_; }
    // Status bytes refused so far.
    std::size_t refused() const { return refused_; }

private:
    std::uint8_t* data_;
    std::size_t length_;
    std::size_t received_ = 0;
    std::size_t refused_ = 0;
    State state_ = State::seekStart;
};

// The board's reply: a status byte (0 success), then for a read the data bytes, which fill the
// buffer from its last byte to its first.
class TeskReplyParser {
public:
    enum class State { status, data, done, refused };

    TeskReplyParser(std::uint8_t* data, std::size_t dataLength) : data_(data), length_(dataLength) {}
    State feed(std::uint8_t byte);
    State state() const { return state_; }
    std::size_t received() const { return received_; }

private:
    std::uint8_t* data_;
    std::size_t length_;
    std::size_t received_ = 0;
    State state_ = State::status;
};

}  // namespace kolv
