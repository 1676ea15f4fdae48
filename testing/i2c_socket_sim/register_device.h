// A simple register or memory device: one 7-bit address, a sub-address of a fixed number of
// bytes (most significant first) that sets the register pointer, and a memory that writes and
// reads walk through from the pointer on, wrapping at its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "testing/i2c_socket_sim/device_model.h"

namespace i2csim {

class RegisterDevice final : public I2cDeviceModel {
public:
    // subAddressBytes is 1 to 4; size is the memory's size in bytes (at least 1).
    RegisterDevice(std::uint8_t address, std::size_t subAddressBytes = 1, std::size_t size = 256);

    // Acknowledged when addressed to this device and holding either no bytes (an address probe)
    // or a whole sub-address, followed by the bytes to store.
    bool write(std::uint8_t address, std::span<const std::uint8_t> bytes) override;
    // Acknowledged when addressed to this device with no sub-address (reads on from the pointer)
    // or a whole one.
    bool read(std::uint8_t address, std::span<const std::uint8_t> subAddress, std::span<std::uint8_t> out) override;

    std::uint8_t address() const { return address_; }
    const std::vector<std::uint8_t>& memory() const { return memory_; }
    // Sets memory bytes from offset on (wrapping), as a test's fixture.
    void fill(std::size_t offset, std::span<const std::uint8_t> bytes);

private:
    bool setPointer(std::span<const std::uint8_t> subAddress);

    std::uint8_t address_;
    std::size_t subAddressBytes_;
    std::vector<std::uint8_t> memory_;
    std::size_t pointer_ = 0;
};

}  // namespace i2csim
