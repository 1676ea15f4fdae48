// The device side of the simulated I2C bus: what the socket simulator asks of the device it
// fronts, once per transfer. A model sees whole transfers, as the adapter library makes them:
//
//   write(address, bytes)              one write transfer: the sub-address bytes, then the data
//   read(address, subAddress, out)     one read transfer: the sub-address bytes written first
//                                      (possibly none), then out.size() bytes read into out
//
// Addresses are 7-bit. Each returns whether the device acknowledged; a transfer it refuses makes
// the adapter's request fail (out then carries no meaning). Calls come from one thread, in the
// order the requests arrive, whichever client sent them. Lengths never exceed 240 bytes.
#pragma once

#include <cstdint>
#include <span>

namespace i2csim {

class I2cDeviceModel {
public:
    virtual ~I2cDeviceModel() = default;
    virtual bool write(std::uint8_t address, std::span<const std::uint8_t> bytes) = 0;
    virtual bool read(std::uint8_t address, std::span<const std::uint8_t> subAddress, std::span<std::uint8_t> out) = 0;
};

}  // namespace i2csim
