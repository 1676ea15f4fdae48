// The serial interface board: settings, opening, the rate command, frames and replies.
#include "kolvane/bus/i2c_tesk.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "kolvane/bus/adapter_table.h"
#include "kolvane/bus/serial_link.h"
#include "platform/win/clock.h"
#include "platform/win/last_error.h"

namespace kolv {
namespace {

// Exchanges framed messages with a serial board: frame builds the bytes, sendFrame writes them
// within a time limit, and receiveReply feeds the answer to a parser. read and write both go
// through transfer, which calls setup first when the port is closed. setup opens the port at the
// stored rate, tells the board the new one and only then changes the port's own speed. A system
// error in these steps closes the port, so the next transfer begins with setup again.
constexpr std::uint16_t kMaxPort = 4;
constexpr std::uint8_t kFrameStart = 0xAA;
constexpr std::uint8_t kExplicitCode = 0x3C;
// The count and length bytes are 8 bits wide.
constexpr int kMaxHeaderCount = 255;
constexpr int kMaxDataLength = 255;
constexpr std::uint32_t kByteMs = 200;
constexpr std::uint32_t kWriteMsPerByte = 10;
constexpr std::uint32_t kWriteExtraMs = 100;

}  // namespace

I2CTesk::I2CTesk() {
    long number = 0;
    // A number outside the ports is kept: the transfers then fail rather than reach another port.
    if (readNumberSetting("I2CTESKPORT", number) && number >= 0 && number <= 0xFFFF) {
        portNumber_ = static_cast<std::uint16_t>(number);
    }
    long rate = 0;
    // Without a stored rate the index stays at 5, which is 9600 in the table.
    if (readNumberSetting("I2CTESKBAUDRATE", rate)) {
        baudIndex_ = snapBaudRate(rate, kBaudRates, kDefaultBaudIndex);
    }
}

I2CTesk::~I2CTesk() { port_.close(); }

void I2CTesk::getErrorText(char* buffer, std::int16_t size) { copyErrorText("unkown error", buffer, size); }

ErrorCode I2CTesk::portFailed(ErrorCode error) {
    // Only a system error closes the port; a timeout or a frame that could not be built leaves it
    // open. The code is handed back unchanged, ERR_NONE included, so callers can return through
    // here.
    if (error == ERR_SYSTEM) {
        port_.close();
    }
    return error;
}

ErrorCode I2CTesk::openPort(std::uint16_t port, const TransferDeadline& deadline) {
    if (port < 1 || port > kMaxPort) {
        win::setLastError(ENODEV, "COM" + std::to_string(port) + ": no such port (1 to 4)");
        return ERR_SYSTEM;
    }
    if (openComPort(port_, port) != ERR_NONE) {
        return ERR_SYSTEM;
    }
    // Uses the stored rate, not the one asked of setup: the command that announces a new rate
    // still has to go out at the old one.
    if (port_.hasLineSettings() && port_.configure(kBaudRates[baudIndex_], 2, false) != 0) {
        port_.close();
        return ERR_SYSTEM;
    }
    // Clears out old input, so that it is not taken for the answer to the first frame.
    if (const ErrorCode error = drainInput(port_, kByteMs, deadline); error != ERR_NONE) {
        port_.close();
        return error;
    }
    // Set only after success; a failed opening leaves the former number in place.
    portNumber_ = port;
    return ERR_NONE;
}

// A call from outside gets a deadline of its own; transfer passes its running one to the private
// form.
ErrorCode I2CTesk::setup(std::uint16_t port, std::uint16_t baudIndex) {
    return setup(port, baudIndex, TransferDeadline());
}

ErrorCode I2CTesk::setup(std::uint16_t port, std::uint16_t baudIndex, const TransferDeadline& deadline) {
    // Checked before anything is sent, since the index is used on the table without a further
    // check.
    if (baudIndex >= kBaudRates.size()) {
        win::setLastError(EINVAL);
        return ERR_SYSTEM;
    }
    // An open port is reused only for the same number; another number closes it and opens anew.
    if (isOpen() && port != portNumber_) {
        port_.close();
    }
    if (!isOpen()) {
        if (const ErrorCode error = openPort(port, deadline); error != ERR_NONE) {
            return error;
        }
    }
    const std::uint8_t index = static_cast<std::uint8_t>(baudIndex);
    // The command carries the table index, not the rate. For index 5 the frame is AA 44 01 05: one
    // data byte gives code 4, and a command has no address byte.
    if (const ErrorCode error = sendFrame(false, kBaudTarget, 0, 0, 1, nullptr, &index, deadline); error != ERR_NONE) {
        return portFailed(error);
    }
    // The board answers the command at the old rate.
    if (const ErrorCode error = drainInput(port_, kByteMs, deadline); error != ERR_NONE) {
        return portFailed(error);
    }
    if (port_.configure(kBaudRates[baudIndex], 2, false) != 0) {
        return portFailed(ERR_SYSTEM);
    }
    // Stored last, because openPort takes this as the rate to open at.
    baudIndex_ = baudIndex;
    return ERR_NONE;
}

std::vector<std::uint8_t> I2CTesk::frame(bool isRead, std::uint8_t target, std::uint8_t address, std::int16_t subLength,
                                         const std::uint8_t* sub, std::int16_t dataLength, const std::uint8_t* data,
                                         ErrorCode& error) {
    error = ERR_NONE;
    const bool transfer = target == kTransferTarget;
    // In a transfer the address counts as a header byte, so a sub-address of 255 bytes makes 256
    // and is too long.
    const int count = subLength + (transfer ? 1 : 0);
    if (count > kMaxHeaderCount || dataLength > kMaxDataLength) {
        error = ERR_SERIAL_MESSAGE_LONG;
        return {};
    }
    // A frame without data has code 0, which leaves no room to announce a count, so a sub-address
    // could not be told apart.
    if (dataLength == 0 && subLength > 0) {
        error = ERR_SERIAL_MESSAGE_EMPTY;
        return {};
    }
    // Classes 1 and 2 give the data length itself; class 3 means that a length byte follows.
    const int dataClass = dataLength >= 3 ? 3 : dataLength;
    // Counts 1 to 4 have short codes for every data class but one: 12 * 4 + 4 * 3 is the
    // explicit form's own code, so that case goes explicit as well.
    const bool explicitForm = count >= 5 || (count == 4 && dataClass == 3);
    int code = 0;
    if (dataLength == 0) {
        // A transfer with neither sub-address nor data ends up here too and sends just the address
        // after the target.
        code = 0;
    } else if (explicitForm) {
        code = kExplicitCode;
    } else if (count == 0) {
        code = 4 * dataClass;
    } else {
        // One sub-address byte and two data bytes: count 2, class 2, code 24 + 8 = 0x20. The
        // control byte is then 0x60 for a write and 0xE0 for a read.
        code = 12 * count + 4 * dataClass;
    }
    // These two bytes skip the escaping: the first is the real start mark, and the second always
    // has bit 0x40 set, which 0xAA has not.
    std::vector<std::uint8_t> bytes = {kFrameStart, static_cast<std::uint8_t>(0x40 | code | (isRead ? 0x80 : 0))};
    auto put = [&bytes](std::uint8_t byte) {
        bytes.push_back(byte);
        // A 0xAA inside the frame is doubled, which sets it apart from the single one at the
        // start.
        if (byte == kFrameStart) {
            bytes.push_back(byte);
        }
    };
    put(target);
    if (explicitForm) {
        put(static_cast<std::uint8_t>(count));
    }
    if (explicitForm || dataLength >= 3) {
        put(static_cast<std::uint8_t>(dataLength & 0xFF));
    }
    if (transfer) {
        put(address);
    }
    for (std::int16_t i = 0; i < subLength; ++i) {
        put(sub[i]);
    }
    // A read frame announces the length but carries no data. In a write the data goes backwards,
    // 01 02 03 as 03 02 01, while the sub-address above keeps its order.
    if (!isRead) {
        for (std::int16_t i = dataLength; i > 0; --i) {
            put(data[i - 1]);
        }
    }
    return bytes;
}

// The parameters are not in the order of frame: here both lengths come before the pointers.
ErrorCode I2CTesk::sendFrame(bool isRead, std::uint8_t target, std::uint8_t address, std::int16_t subLength,
                             std::int16_t dataLength, const std::uint8_t* sub, const std::uint8_t* data,
                             const TransferDeadline& deadline) {
    ErrorCode error = ERR_NONE;
    const std::vector<std::uint8_t> bytes = frame(isRead, target, address, subLength, sub, dataLength, data, error);
    if (error != ERR_NONE) {
        return error;
    }
    // Ten bytes, escapes included, get 10 * 10 + 100 = 200 ms, or less if the deadline has less
    // left.
    const std::uint32_t allowed = kWriteMsPerByte * static_cast<std::uint32_t>(bytes.size()) + kWriteExtraMs;
    const long written = port_.writeAll(bytes.data(), bytes.size(), std::min(allowed, deadline.remainingMs()));
    if (written < 0) {
        return ERR_SYSTEM;
    }
    // A short write means that time ran out, and it is reported as a timeout, which keeps the port
    // open.
    if (static_cast<std::size_t>(written) != bytes.size()) {
        return ERR_INTERFACE_TIMEOUT;
    }
    // Only what is already waiting: the reply is still to come.
    return drainInput(port_, 0, deadline);
}

ErrorCode I2CTesk::receiveReply(std::int16_t dataLength, std::uint8_t* data, const TransferDeadline& deadline) {
    if (!isOpen()) {
        return ERR_INTERFACE_READ;
    }
    using State = TeskReplyParser::State;
    TeskReplyParser parser(data, static_cast<std::size_t>(dataLength));
    const ErrorCode error = readReply(port_, kByteMs, deadline, [&parser](std::uint8_t byte) {
        const State state = parser.feed(byte);
        // True asks readReply for another byte; any other state of the parser, finished or failed,
        // ends the reading.
        return state == State::status || state == State::data;
    });
    if (error != ERR_NONE) {
        return error;
    }
    // The reading can end without an error in a state other than done; that counts as a failed
    // read.
    return parser.state() == State::done ? ERR_NONE : ERR_INTERFACE_READ;
}

ErrorCode I2CTesk::transfer(bool isRead, std::uint8_t address, std::int16_t subLength, const std::uint8_t* sub,
                            std::int16_t dataLength, std::uint8_t* data) {
    if (!validTransferArguments(subLength, sub, dataLength, data)) {
        return ERR_INVALID_PARAMETER;
    }
    // Opening the port, the drains and the reply all come out of the transfer's one budget.
    const TransferDeadline deadline;
    if (!isOpen()) {
        // A newly opened port always goes through the rate command, even when the rate has not
        // changed.
        if (const ErrorCode error = setup(portNumber_, baudIndex_, deadline); error != ERR_NONE) {
            return error;
        }
    }
    if (subLength > 0xFF) {
        return ERR_INVALID_PARAMETER;
    }
    ErrorCode error = sendFrame(isRead, kTransferTarget, address, subLength, dataLength, sub, data, deadline);
    if (error == ERR_NONE) {
        // A write waits for its reply as well, with length 0, so no data byte is expected and the
        // caller's buffer is not filled.
        error = receiveReply(isRead ? dataLength : 0, data, deadline);
    }
    return portFailed(error);
}

ErrorCode I2CTesk::read(std::uint8_t deviceAddress, std::int16_t subAddressLength, std::uint8_t* subAddress,
                        std::int16_t dataLength, std::uint8_t* data) {
    return transfer(true, deviceAddress, subAddressLength, subAddress, dataLength, data);
}

ErrorCode I2CTesk::write(std::uint8_t deviceAddress, std::int16_t subAddressLength, std::uint8_t* subAddress,
                         std::int16_t dataLength, std::uint8_t* data) {
    return transfer(false, deviceAddress, subAddressLength, subAddress, dataLength, data);
}

std::unique_ptr<Interface> makeTeskAdapter(void*) { return std::make_unique<I2CTesk>(); }

}  // namespace kolv
