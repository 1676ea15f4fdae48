// I2CCom: the bus interface of the serial I2C adapter ("I2C COM", kind 2). Every transfer is one
// frame to the adapter and one reply; the port opens on the first transfer and closes after a
// failed one. Its dialog "I2C COM Preferences..." chooses port, baud rate and I2C speed.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "kolvane/bus/interface.h"
#include "kolvane/bus/serial_link.h"
#include "platform/win/serial_port.h"

namespace kit {
class Window;
struct Event;
}  // namespace kit

namespace kolv {

// Ids of the dialog "I2C COM Preferences..." and its controls.
inline constexpr int kComDialogId = 118;
inline constexpr int kComDialogOk = 1;
inline constexpr int kComDialogCancel = 2;
inline constexpr int kComDialogPort = 4;
inline constexpr int kComDialogBaud = 6;
inline constexpr int kComDialogStatus = 7;
inline constexpr int kComDialog100k = 10;
inline constexpr int kComDialog200k = 11;

class I2CCom final : public Interface {
public:
    static constexpr std::array<std::uint32_t, 7> kBaudRates = {2400, 4800, 9600, 19200, 38400, 57600, 115200};
    static constexpr std::uint16_t kDefaultBaudIndex = 6;
    static constexpr std::uint16_t kMaxSubAddress = 15;  // the control byte holds 4 bits of it

    // Reads I2CCOMPORT, I2CCOMBAUDRATE (snapped to the table) and I2CCOMI2CSPEED.
    I2CCom();
    ~I2CCom() override;

    // Opens the port when it is closed: 0 or the opening's error.
    ErrorCode init() override;
    // The dialog; answers its result flag (1 after an OK that changed nothing on a closed port).
    ErrorCode configure() override;
    ErrorCode read(std::uint8_t deviceAddress, std::int16_t subAddressLength, std::uint8_t* subAddress,
                   std::int16_t dataLength, std::uint8_t* data) override;
    ErrorCode write(std::uint8_t deviceAddress, std::int16_t subAddressLength, std::uint8_t* subAddress,
                    std::int16_t dataLength, std::uint8_t* data) override;
    void getErrorText(char* buffer, std::int16_t size) override;

    // Opens the port (or reopens it on another number, or only sets the new rate on the same
    // one): 0, or 108 with the system's text (a number outside 1 to 255 included), 145 when the
    // line did not settle within a transfer's time. The index is kept when it worked.
    ErrorCode setup(std::uint16_t port, std::uint16_t baudIndex);

    bool isOpen() const { return port_.isOpen(); }
    std::uint16_t portNumber() const { return portNumber_; }
    std::uint16_t baudIndex() const { return baudIndex_; }
    // 1 for 200 kbit/s, 0 for 100 kbit/s; shown and stored, never sent.
    std::uint16_t speedFlag() const { return speed_; }

private:
    ErrorCode setup(std::uint16_t port, std::uint16_t baudIndex, const TransferDeadline& deadline);
    ErrorCode openPort(std::uint16_t port, std::uint16_t baudIndex, const TransferDeadline& deadline);
    ErrorCode configurePort(std::uint16_t baudIndex, const TransferDeadline& deadline);
    void closePort();
    // Keeps why a transfer failed at which step, for getErrorText.
    void noteFailure(const char* step, ErrorCode error);
    ErrorCode transfer(bool isRead, std::int16_t subLength, const std::uint8_t* sub, std::int16_t dataLength,
                       std::uint8_t* data);
    ErrorCode sendFrame(bool isRead, std::int16_t subLength, const std::uint8_t* sub, std::int16_t dataLength,
                        const std::uint8_t* data, const TransferDeadline& deadline);
    ErrorCode receiveReply(std::int16_t dataLength, std::uint8_t* data, const TransferDeadline& deadline);
    ErrorCode put(std::uint8_t byte, const TransferDeadline& deadline);
    ErrorCode flush(const TransferDeadline& deadline);

    // The dialog.
    long handleDialogEvent(kit::Window& dialog, kit::Event& event);
    void fillDialog(kit::Window& dialog);
    void acceptDialog(kit::Window& dialog);

    win::SerialPort port_;
    std::uint16_t portNumber_ = 1;
    std::uint16_t speed_ = 0;
    std::uint16_t baudIndex_ = kDefaultBaudIndex;
    std::uint16_t outCount_ = 0;
    std::uint8_t out_[16] = {};
    std::uint16_t dialogResult_ = 0;
    std::string lastFailure_;  // empty after a transfer that worked
};

}  // namespace kolv
