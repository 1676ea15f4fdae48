// I2CTesk: the bus interface of the Tesk serial I2C interface board (kind 5). Frames carry a
// header whose layout the control byte encodes, escape the byte 0xAA, and send and receive data
// last byte first; the board's rate is switched by a command frame before the port changes speed.
// The port stays open after a failed transfer. Its dialog is "I2C Tesk Preferences...".
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "kolvane/bus/interface.h"
#include "kolvane/bus/serial_link.h"
#include "platform/win/serial_port.h"

namespace kit {
class Window;
struct Event;
}  // namespace kit

namespace kolv {

// Ids of the dialog "I2C Tesk Preferences..." and its controls.
inline constexpr int kTeskDialogId = 105;
inline constexpr int kTeskDialogOk = 1;
inline constexpr int kTeskDialogCancel = 2;
inline constexpr int kTeskDialogPort = 4;
inline constexpr int kTeskDialogBaud = 6;
inline constexpr int kTeskDialogStatus = 7;
inline constexpr int kTeskDialogStatusField = 8;

class I2CTesk final : public Interface {
public:
    static constexpr std::array<std::uint32_t, 8> kBaudRates = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400};
    static constexpr std::uint16_t kDefaultBaudIndex = 5;
    static constexpr std::uint8_t kTransferTarget = 0x1A;
    static constexpr std::uint8_t kBaudTarget = 0x01;

    // Reads I2CTESKPORT and I2CTESKBAUDRATE (snapped to the table).
    I2CTesk();
    ~I2CTesk() override;

    ErrorCode init() override { return ERR_NONE; }
    ErrorCode configure() override;
    ErrorCode read(std::uint8_t deviceAddress, std::int16_t subAddressLength, std::uint8_t* subAddress,
                   std::int16_t dataLength, std::uint8_t* data) override;
    ErrorCode write(std::uint8_t deviceAddress, std::int16_t subAddressLength, std::uint8_t* subAddress,
                    std::int16_t dataLength, std::uint8_t* data) override;
    void getErrorText(char* buffer, std::int16_t size) override;

    // Opens the port (or reopens it on another number), tells the board the new rate and then
    // switches the port to it: 0, 108 (a number outside 1 to 4 included), or the command's error.
    ErrorCode setup(std::uint16_t port, std::uint16_t baudIndex);

    // The frame for a transfer or command, 0xAA escaped; empty with the error when it cannot be
    // framed (243 too long, 244 a sub-address without data).
    static std::vector<std::uint8_t> frame(bool isRead, std::uint8_t target, std::uint8_t address,
                                           std::int16_t subLength, const std::uint8_t* sub, std::int16_t dataLength,
                                           const std::uint8_t* data, ErrorCode& error);

    bool isOpen() const { return port_.isOpen(); }
    std::uint16_t portNumber() const { return portNumber_; }
    std::uint16_t baudIndex() const { return baudIndex_; }

private:
    ErrorCode setup(std::uint16_t port, std::uint16_t baudIndex, const TransferDeadline& deadline);
    ErrorCode openPort(std::uint16_t port, const TransferDeadline& deadline);
    ErrorCode sendFrame(bool isRead, std::uint8_t target, std::uint8_t address, std::int16_t subLength,
                        std::int16_t dataLength, const std::uint8_t* sub, const std::uint8_t* data,
                        const TransferDeadline& deadline);
    ErrorCode receiveReply(std::int16_t dataLength, std::uint8_t* data, const TransferDeadline& deadline);
    ErrorCode transfer(bool isRead, std::uint8_t address, std::int16_t subLength, const std::uint8_t* sub,
                       std::int16_t dataLength, std::uint8_t* data);
    // A port that hung up or failed is closed; the next transfer opens it again.
    ErrorCode portFailed(ErrorCode error);

    long handleDialogEvent(kit::Window& dialog, kit::Event& event);
    void fillDialog(kit::Window& dialog);
    void acceptDialog(kit::Window& dialog);

    win::SerialPort port_;
    std::uint16_t portNumber_ = 1;
    std::uint16_t baudIndex_ = kDefaultBaudIndex;
    std::uint16_t dialogResult_ = 0;
};

}  // namespace kolv
