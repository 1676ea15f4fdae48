// The adapter as a Linux I2C bus (/dev/i2c-N): each request becomes one combined I2C_RDWR
// transaction of a write message, a read message or both.
#pragma once

#include <memory>
#include <string>

#include "kolvusb/driver.h"

namespace kolvusb {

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
