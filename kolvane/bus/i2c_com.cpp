// The serial adapter: settings, opening, frames and replies.
#include "kolvane/bus/i2c_com.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "kolv/interface_library.h"
#include "kolvane/bus/adapter_table.h"
#include "kolvane/bus/serial_link.h"
#include "kolvane/framework/services/settings.h"
#include "platform/win/clock.h"
#include "platform/win/last_error.h"

namespace kolv {
namespace {

// Enforced in openPort only; the constructor accepts larger numbers from the settings.
constexpr std::uint16_t kMaxPort = 255;
constexpr std::uint32_t kBreakMs = 200;
constexpr std::uint32_t kQuietAfterBreakMs = 200;
// Together with the quiet time and the wait after setup, a successful setup asks for 200 + 1000 +
// 100 = 1300 ms of sleep besides the break, all charged to the same deadline.
constexpr std::uint32_t kSettleAfterOpenMs = 1000;
constexpr std::uint32_t kSettleAfterSetupMs = 100;
// Bytes following one another on the line come closer than this; a drain ends after such a gap.
constexpr std::uint32_t kDrainQuietMs = 20;
constexpr std::uint32_t kByteMs = 1000;
// Writing a buffer may take 10 ms per byte plus 100 ms.
constexpr std::uint32_t kWriteMsPerByte = 10;
constexpr std::uint32_t kWriteExtraMs = 100;

}  // namespace

// Only reads settings; the port stays closed until init, setup or a transfer opens it. Without
// stored values the defaults of the members hold: port 1 and index 6, which is 115200 baud. Any
// speed text other than exactly "200kbps" counts as 100 kbit/s.
I2CCom::I2CCom() {
    long number = 0;
    // A number outside the ports is kept: the transfers then fail rather than reach another port.
    if (readNumberSetting("I2CCOMPORT", number) && number >= 0 && number <= 0xFFFF) {
        // The range test makes the cast lossless: 300 is kept and refused later by openPort, while
        // 70000 is ignored and port 1 remains.
        portNumber_ = static_cast<std::uint16_t>(number);
    }
    long rate = 0;
    if (readNumberSetting("I2CCOMBAUDRATE", rate)) {
        baudIndex_ = snapBaudRate(rate, kBaudRates, kDefaultBaudIndex);
    }
    speed_ = readSettingText(I2C_SETTINGS_SECTION, "I2CCOMI2CSPEED", SETTING_NONE) == "200kbps" ? 1 : 0;
}

I2CCom::~I2CCom() { closePort(); }

// An open port is left alone, without a new break or settling time.
ErrorCode I2CCom::init() { return isOpen() ? ERR_NONE : setup(portNumber_, baudIndex_); }

// Why the last transfer failed, in words; the text the interface always gave while none did.
void I2CCom::getErrorText(char* buffer, std::int16_t size) {
    copyErrorText(lastFailure_.empty() ? "unkown error" : lastFailure_.c_str(), buffer, size);
}

// Must be called directly after the failing step: for ERR_SYSTEM the words come from the system's
// last error, which a later drain or close could replace.
void I2CCom::noteFailure(const char* step, ErrorCode error) {
    std::string why;
    switch (error) {
        case ERR_SYSTEM: why = win::lastErrorMessage(); break;
        case ERR_INTERFACE_TIMEOUT: why = "no answer in time"; break;
        case ERR_INTERFACE_READ: why = "the port is not open"; break;
        case ERR_SERIAL_MESSAGE_LONG: why = "sub-address longer than 15 bytes"; break;
        case ERR_SERIAL_MESSAGE_EMPTY: why = "a sub-address without data"; break;
        default: why = "error " + std::to_string(error); break;
    }
    const std::string port = comPortPath(portNumber_);
    // The system's text may name the port already.
    lastFailure_ = std::string(step) + " " + (why.rfind(port, 0) == 0 ? why : port + ": " + why);
}

// Bytes still waiting in out_ are dropped too, so that a partly built frame cannot go out after
// the next opening.
void I2CCom::closePort() {
    port_.close();
    outCount_ = 0;
}

// Leaves the port either open, configured and drained, or closed. portNumber_ changes only on
// success, so after a failed switch the next transfer tries the former port again.
ErrorCode I2CCom::openPort(std::uint16_t port, std::uint16_t baudIndex, const TransferDeadline& deadline) {
    if (port < 1 || port > kMaxPort) {
        // ERR_SYSTEM sends the caller to the system's last error for the text, so a refusal made
        // here has to set one itself.
        win::setLastError(ENODEV, "COM" + std::to_string(port) + ": no such port (1 to 255)");
        return ERR_SYSTEM;
    }
    if (openComPort(port_, port) != ERR_NONE) {
        return ERR_SYSTEM;
    }
    if (const ErrorCode error = configurePort(baudIndex, deadline); error != ERR_NONE) {
        closePort();
        return error;
    }
    // Whatever the line delivered during the break and the settling time is thrown away, so that
    // it is not taken for part of a reply.
    if (const ErrorCode error = drainInput(port_, kDrainQuietMs, deadline); error != ERR_NONE) {
        closePort();
        return error;
    }
    portNumber_ = port;
    return ERR_NONE;
}

// Serves a freshly opened port as well as a change of rate on an open one. The order matters: the
// new rate is set before the break, and the line gets its quiet time before anything is sent. A
// failure leaves the port open here; openPort closes it.
ErrorCode I2CCom::configurePort(std::uint16_t baudIndex, const TransferDeadline& deadline) {
    if (baudIndex >= kBaudRates.size()) {
        win::setLastError(EINVAL);
        return ERR_SYSTEM;
    }
    if (port_.configure(kBaudRates[baudIndex], 1, true) != 0 || port_.sendBreak(kBreakMs) != 0) {
        return ERR_SYSTEM;
    }
    deadline.sleepMs(kQuietAfterBreakMs);
    if (const ErrorCode error = flush(deadline); error != ERR_NONE) {
        return error;
    }
    deadline.sleepMs(kSettleAfterOpenMs);
    // The sleeps use up the transfer's budget, so even when each step worked the result is a
    // timeout if no time is left.
    return deadline.expired() ? ERR_INTERFACE_TIMEOUT : ERR_NONE;
}

ErrorCode I2CCom::setup(std::uint16_t port, std::uint16_t baudIndex) {
    return setup(port, baudIndex, TransferDeadline());
}

// A closed port is opened, another number closes the old port before opening the new one, and the
// same number only gets the new rate and a break.
ErrorCode I2CCom::setup(std::uint16_t port, std::uint16_t baudIndex, const TransferDeadline& deadline) {
    ErrorCode result = ERR_NONE;
    if (!isOpen()) {
        baudIndex_ = baudIndex;
        result = openPort(port, baudIndex, deadline);
    } else if (port != portNumber_) {
        closePort();
        result = openPort(port, baudIndex, deadline);
    } else {
        result = configurePort(baudIndex, deadline);
    }
    if (result != ERR_NONE) {
        return result;
    }
    baudIndex_ = baudIndex;
    deadline.sleepMs(kSettleAfterSetupMs);
    return ERR_NONE;
}

// On entry outCount_ is below 16: the call that fills the buffer flushes it, and flush sets the
// count to 0 even when it fails. A frame of 20 bytes thus goes out as 16 and then 4.
ErrorCode I2CCom::put(std::uint8_t byte, const TransferDeadline& deadline) {
    out_[outCount_++] = byte;
    return outCount_ == sizeof out_ ? flush(deadline) : ERR_NONE;
}

ErrorCode I2CCom::flush(const TransferDeadline& deadline) {
    if (outCount_ == 0) {
        return ERR_NONE;
    }
    const std::size_t count = outCount_;
    // Cleared before writing, so that a failed or partial write is not sent again by the next
    // flush.
    outCount_ = 0;
    // A full buffer of 16 bytes gets 10 * 16 + 100 = 260 ms, or less when the deadline leaves
    // less.
    const std::uint32_t allowed = kWriteMsPerByte * static_cast<std::uint32_t>(count) + kWriteExtraMs;
    const long written = port_.writeAll(out_, count, std::min(allowed, deadline.remainingMs()));
    if (written < 0) {
        return ERR_SYSTEM;
    }
    return static_cast<std::size_t>(written) == count ? ERR_NONE : ERR_INTERFACE_TIMEOUT;
}

// The frame is 0xAA, the control byte, the data length in one or two bytes with the high byte
// first, the sub-address and, for a write, the data. Reading 300 bytes with a sub-address of 2
// bytes gives control 0x40 | 2 | 0x80 | 0x20 = 0xE2 and length 0x012C, so the frame starts AA E2
// 01 2C. The first error stops all later steps.
ErrorCode I2CCom::sendFrame(bool isRead, std::int16_t subLength, const std::uint8_t* sub, std::int16_t dataLength,
                            const std::uint8_t* data, const TransferDeadline& deadline) {
    outCount_ = 0;
    std::uint8_t control = static_cast<std::uint8_t>(0x40 | (subLength & 0x0F));
    if (isRead) control |= 0x80;
    if (dataLength > 0xFF) control |= 0x20;
    ErrorCode error = put(0xAA, deadline);
    if (error == ERR_NONE) error = put(control, deadline);
    if (error == ERR_NONE && dataLength > 0xFF) error = put(static_cast<std::uint8_t>(dataLength >> 8), deadline);
    if (error == ERR_NONE) error = put(static_cast<std::uint8_t>(dataLength & 0xFF), deadline);
    for (std::int16_t i = 0; error == ERR_NONE && i < subLength; ++i) {
        error = put(sub[i], deadline);
    }
    // On a read, data is the destination and is not sent; only its length goes into the frame.
    for (std::int16_t i = 0; !isRead && error == ERR_NONE && i < dataLength; ++i) {
        error = put(data[i], deadline);
    }
    if (error == ERR_NONE) {
        error = flush(deadline);
    }
    outCount_ = 0;
    return error;
}

// The callback answers false once the parser is done, which ends the reading. For a write,
// transfer passes length 0, so the caller's data is not offered as room for the reply.
ErrorCode I2CCom::receiveReply(std::int16_t dataLength, std::uint8_t* data, const TransferDeadline& deadline) {
    if (!isOpen()) {
        return ERR_INTERFACE_READ;
    }
    ComReplyParser parser(data, static_cast<std::size_t>(dataLength));
    return readReply(port_, kByteMs, deadline,
                     [&parser](std::uint8_t byte) { return parser.feed(byte) != ComReplyParser::State::done; });
}

ErrorCode I2CCom::transfer(bool isRead, std::int16_t subLength, const std::uint8_t* sub, std::int16_t dataLength,
                           std::uint8_t* data) {
    // Refused before anything is touched: the port and the last failure text stay as they are.
    if (!validTransferArguments(subLength, sub, dataLength, data)) {
        return ERR_INVALID_PARAMETER;
    }
    // Opening the port, the drains and the reply all come out of the transfer's one budget.
    const TransferDeadline deadline;
    if (!isOpen()) {
        // A failed opening is returned even when the mode ignores errors, because no adapter step
        // has begun.
        if (const ErrorCode error = setup(portNumber_, baudIndex_, deadline); error != ERR_NONE) {
            noteFailure("opening", error);
            return error;
        }
    }
    ErrorCode error = ERR_NONE;
    // Separates errors the mode may hide from those it may not. A sub-address of 300 bytes fails
    // before this is set and is always reported; one of 20 bytes fails after it and can be hidden.
    bool adapterStep = false;
    const char* step = "sending to the adapter on";
    if (subLength > 0xFF) {
        error = ERR_INVALID_PARAMETER;
    } else {
        adapterStep = true;
        // Removes late bytes of an earlier exchange, which the parser would otherwise read as the
        // start of this reply.
        error = drainInput(port_, kDrainQuietMs, deadline);
        if (error == ERR_NONE && subLength > kMaxSubAddress) {
            error = ERR_SERIAL_MESSAGE_LONG;
        } else if (error == ERR_NONE && dataLength == 0 && subLength > 0) {
            error = ERR_SERIAL_MESSAGE_EMPTY;
        }
        if (error == ERR_NONE) {
            error = sendFrame(isRead, subLength, sub, dataLength, data, deadline);
        }
        if (error == ERR_NONE) {
            step = "waiting for the adapter's reply on";
            error = receiveReply(isRead ? dataLength : 0, data, deadline);
        }
    }
    if (error == ERR_NONE) {
        lastFailure_.clear();
        return ERR_NONE;
    }
    // Comes before the drain and the close, since either could change the system's last error.
    noteFailure(step, error);
    // Start afresh with the next transfer; what is left of the time goes to the drain.
    if (isOpen() && !deadline.expired()) {
        drainInput(port_, kDrainQuietMs, deadline);
    }
    closePort();
    // The caller gets ERR_NONE although data may not have been filled. The port is closed all the
    // same, and getErrorText still gives the reason.
    if (adapterStep && (mode() & kModeIgnoreErrors) != 0) {
        return ERR_NONE;
    }
    return error;
}

// The device address is ignored: the frame has no field for it.
ErrorCode I2CCom::read(std::uint8_t, std::int16_t subAddressLength, std::uint8_t* subAddress, std::int16_t dataLength,
                       std::uint8_t* data) {
    return transfer(true, subAddressLength, subAddress, dataLength, data);
}

ErrorCode I2CCom::write(std::uint8_t, std::int16_t subAddressLength, std::uint8_t* subAddress, std::int16_t dataLength,
                        std::uint8_t* data) {
    return transfer(false, subAddressLength, subAddress, dataLength, data);
}

std::unique_ptr<Interface> makeComAdapter(void*) { return std::make_unique<I2CCom>(); }

}  // namespace kolv
