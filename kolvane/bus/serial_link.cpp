// The serial interfaces' shared parts.
#include "kolvane/bus/serial_link.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "kolv/interface_library.h"
#include "kolvane/framework/services/settings.h"
#include "platform/win/clock.h"

namespace kolv {

// Opens a COM port by number and reads from it under one time budget per transfer. A
// TransferDeadline fixes its end when it is made; drainInput and readReply ask it again before
// each wait, so time used by one step is gone for the next. readReply hands each byte to a
// callback, and the two parsers fit that shape: feed takes a byte and answers a state, without
// touching a port. They store data in a buffer they do not own.
std::string comPortPath(unsigned number) {
    const std::string key = "COM" + std::to_string(number);
    return win::comDevicePath(number, readSettingText(I2C_SETTINGS_SECTION, key.c_str(), SETTING_NONE));
}

ErrorCode openComPort(win::SerialPort& port, unsigned number) {
    return port.open(comPortPath(number)) == 0 ? ERR_NONE : ERR_SYSTEM;
}

bool readNumberSetting(const char* key, long& value) {
    const std::string text = readSettingText(I2C_SETTINGS_SECTION, key, SETTING_NONE);
    // A leading number is enough, so "12 ms" gives 12. When the result is false, value keeps what
    // the caller put there.
    return text != SETTING_NONE && std::sscanf(text.c_str(), "%ld", &value) == 1;
}

std::uint16_t snapBaudRate(long rate, std::span<const std::uint32_t> table, std::uint16_t start) {
    auto distance = [rate](std::uint32_t entry) { return std::labs(rate - static_cast<long>(entry)); };
    std::uint16_t best = start;
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Entries 100, 200 and 400 with rate 300 and start 0: index 1 wins at distance 100, and
        // index 2, equally far, does not replace it. start is used as an index, so it must lie
        // inside a table that is not empty.
        if (distance(table[i]) < distance(table[best])) {
            best = static_cast<std::uint16_t>(i);
        }
    }
    return best;
}

TransferDeadline::TransferDeadline(std::uint32_t totalMs) : end_(win::nowMs() + totalMs) {}

std::uint32_t TransferDeadline::remainingMs() const {
    const std::uint64_t now = win::nowMs();
    // Comparing first keeps the unsigned difference from wrapping to a huge value once the end has
    // passed.
    return now >= end_ ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(end_ - now, 0xFFFFFFFEu));
}

void TransferDeadline::sleepMs(std::uint32_t ms) const {
    if (const std::uint32_t wait = std::min(ms, remainingMs()); wait > 0) win::sleepMs(wait);
}

ErrorCode drainInput(win::SerialPort& port, std::uint32_t quietMs, const TransferDeadline& deadline) {
    for (;;) {
        const std::uint32_t left = deadline.remainingMs();
        if (left == 0) {
            return ERR_INTERFACE_TIMEOUT;  // the peer does not stop sending
        }
        // Near the deadline a shorter silence is enough: with quietMs 50 and 20 ms left, 20 ms
        // without input gives ERR_NONE.
        const std::uint32_t wait = std::min(quietMs, left);
        switch (port.waitReadable(wait)) {
            case win::SerialPort::Wait::timedOut: return ERR_NONE;
            case win::SerialPort::Wait::failed: return ERR_SYSTEM;
            case win::SerialPort::Wait::ready: break;
        }
        std::uint8_t bytes[256];
        if (port.readSome(bytes, sizeof bytes) < 0) {
            return ERR_SYSTEM;
        }
    }
}

ErrorCode readReply(win::SerialPort& port, std::uint32_t byteMs, const TransferDeadline& deadline,
                    const std::function<bool(std::uint8_t)>& take) {
    for (bool more = true; more;) {
        const std::uint32_t left = deadline.remainingMs();
        if (left == 0) {
            return ERR_INTERFACE_TIMEOUT;
        }
        switch (port.waitReadable(std::min(byteMs, left))) {
            case win::SerialPort::Wait::timedOut: return ERR_INTERFACE_TIMEOUT;
            case win::SerialPort::Wait::failed: return ERR_SYSTEM;
            case win::SerialPort::Wait::ready: break;
        }
        std::uint8_t byte = 0;
        const long count = port.readSome(&byte, 1);
        if (count < 0) {
            return ERR_SYSTEM;
        }
        // A count of 0 passes nothing to take and goes round again, each time against the
        // deadline.
        if (count == 1) {
            more = take(byte);
        }
    }
    return ERR_NONE;
}

bool validTransferArguments(std::int16_t subLength, const std::uint8_t* sub, std::int16_t dataLength,
                            const std::uint8_t* data) {
    if (subLength < 0 || dataLength < 0) {
        return false;
    }
    return (subLength == 0 || sub != nullptr) && (dataLength == 0 || data != nullptr);
}

ComReplyParser::State ComReplyParser::feed(std::uint8_t byte) {
    switch (state_) {
        case State::seekStart:
            if (byte == 0xAA) {
                state_ = State::status;
            }
            break;
        case State::status:
            if (byte == 0xD0 || byte == 0x50) {
                state_ = length_ == 0 ? State::done : State::data;
            } else {
                // The bytes AA 13 AA D0 count one refusal and are then accepted.
                ++refused_;
                state_ = State::seekStart;
            }
            break;
        case State::data:
            // The index is in range because this state is entered only with a length above 0 and
            // left when received_ reaches it.
            data_[received_++] = byte;
            if (received_ == length_) {
                state_ = State::done;
            }
            break;
        case State::done: break;
    }
    return state_;
}

TeskReplyParser::State TeskReplyParser::feed(std::uint8_t byte) {
    switch (state_) {
        case State::status:
            if (byte != 0) {
                state_ = State::refused;
            } else {
                state_ = length_ == 0 ? State::done : State::data;
            }
            break;
        case State::data:
            // A read of 3 bytes fills the indexes 2, 1 and 0, so received_ may be raised only
            // after the store.
            data_[length_ - 1 - received_] = byte;
            if (++received_ == length_) {
                state_ = State::done;
            }
            break;
        case State::done:
        case State::refused: break;
    }
    return state_;
}

}  // namespace kolv
