// The adapter as a Linux I2C bus (/dev/i2c-N): each request becomes one combined I2C_RDWR
// transaction of a write message, a read message or both.
#pragma once

#include <linux/i2c.h>

#include <array>
#include <memory>
#include <string>

#include "kolvusb/driver.h"

namespace kolvusb {

// The messages of one I2C_RDWR transaction and the bytes they carry.
struct I2cTransaction {
    std::array<i2c_msg, 2> messages{};
    unsigned count = 0;                                  // 0: the request cannot be carried out
    std::array<std::uint8_t, kTransferDataBytes> out{};  // bytes of the write message
    std::array<std::uint8_t, kTransferDataBytes> in{};   // bytes of the read message

    I2cTransaction() = default;
    I2cTransaction(const I2cTransaction&) = delete;  // the messages point into this object
    I2cTransaction& operator=(const I2cTransaction&) = delete;
};

// Fills t with the messages one request becomes: a write message (left out when it is empty and
// a read follows), then a read message; the 8-bit bus address becomes the 7-bit one. A request
// without phases or with counts beyond the data area gives no messages.
void planTransaction(const UsbTransferBuffer& buffer, I2cTransaction& t);

class I2cDevDriver final : public Driver {
public:
    // Returns a driver for the character device at path, or null when it cannot be opened or is
    // not a character device.
    static std::unique_ptr<I2cDevDriver> open(const std::string& path);

    ~I2cDevDriver() override;
    I2cDevDriver(const I2cDevDriver&) = delete;
    I2cDevDriver& operator=(const I2cDevDriver&) = delete;

    // Runs the request on the bus; a bus that has disappeared (adapter unplugged) is NotConnected.
    DriverResult submit(UsbTransferBuffer& buffer) override;

private:
    explicit I2cDevDriver(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace kolvusb
