// The register or memory device model.
#include "testing/i2c_socket_sim/register_device.h"

#include <algorithm>

namespace i2csim {

// Keeps a memory and one register pointer that writes and reads share, so a read without a
// sub-address goes on where the last transfer stopped. The pointer stays inside the memory because
// every step that moves it takes the remainder by the memory's size. The constructor keeps that
// size at 1 or more, so the remainder never divides by zero.
RegisterDevice::RegisterDevice(std::uint8_t address, std::size_t subAddressBytes, std::size_t size)
    : address_(address),
      subAddressBytes_(std::clamp<std::size_t>(subAddressBytes, 1, 4)),
      memory_(std::max<std::size_t>(size, 1), 0) {}

bool RegisterDevice::setPointer(std::span<const std::uint8_t> subAddress) {
    if (subAddress.size() != subAddressBytes_) return false;
    std::size_t p = 0;
    for (std::uint8_t b : subAddress) p = (p << 8) | b;
    // A sub-address past the end wraps instead of failing: bytes 0x01 0x80 give 0x180, which in a
    // 256-byte memory is register 0x80.
    pointer_ = p % memory_.size();
    return true;
}

bool RegisterDevice::write(std::uint8_t address, std::span<const std::uint8_t> bytes) {
    if (address != address_) return false;
    if (bytes.empty()) return true;
    // The size is tested first because first() requires that many bytes to be there.
    if (bytes.size() < subAddressBytes_ || !setPointer(bytes.first(subAddressBytes_))) return false;
    for (std::uint8_t b : bytes.subspan(subAddressBytes_)) {
        memory_[pointer_] = b;
        pointer_ = (pointer_ + 1) % memory_.size();
    }
    return true;
}

bool RegisterDevice::read(std::uint8_t address, std::span<const std::uint8_t> subAddress, std::span<std::uint8_t> out) {
    if (address != address_) return false;
    if (!subAddress.empty() && !setPointer(subAddress)) return false;
    for (std::uint8_t& b : out) {
        b = memory_[pointer_];
        pointer_ = (pointer_ + 1) % memory_.size();
    }
    return true;
}

// Leaves pointer_ where it was, so a later read without a sub-address is not disturbed.
void RegisterDevice::fill(std::size_t offset, std::span<const std::uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        memory_[(offset + i) % memory_.size()] = bytes[i];
    }
}

}  // namespace i2csim
