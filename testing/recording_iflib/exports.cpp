// The recording interface library's exports: I2cRead, I2cWrite and I2cConfig over the recorded
// state; built without I2cWrite (RECORDING_READ_ONLY) for a library with half an entry pair.
#include <cstring>

#include "kolv/export.h"
#include "testing/recording_iflib/recording.h"

namespace {

// Passes reads and writes through transfer(), which lets the state's processor carry them out
// unless a failure is switched on, and records each call either way. The state is one static
// object made on first use, and RecordingIflibState() hands out its address. Every access here
// except that one holds the state's mutex, so code that uses the pointer while calls are running
// needs the same lock.
recordiflib::State& state() {
    static recordiflib::State s;
    return s;
}

std::int32_t transfer(bool read, std::int32_t deviceAddress, std::int32_t subLength, void* sub, std::int32_t dataLength,
                      void* data) {
    recordiflib::State& s = state();
    std::lock_guard lock(s.mutex);
    // Only the low 16 bits of a length count, taken as signed: 65537 becomes 1, while 40000
    // becomes negative and so 0.
    const auto subCount = static_cast<std::size_t>(std::max<std::int16_t>(0, static_cast<std::int16_t>(subLength)));
    const auto dataCount = static_cast<std::size_t>(std::max<std::int16_t>(0, static_cast<std::int16_t>(dataLength)));
    const auto* subBytes = static_cast<const std::uint8_t*>(sub);
    auto* dataBytes = static_cast<std::uint8_t*>(data);
    recordiflib::Transfer t{read,
                            static_cast<std::uint8_t>(deviceAddress),
                            std::vector<std::uint8_t>(subBytes, subBytes + (sub ? subCount : 0)),
                            {}};
    // Stays 0 for an address whose low byte is zero, such as 0x100: the processor is not asked,
    // but the call is still recorded.
    std::int32_t result = 0;
    if (s.fail || (s.failWrites && !read)) {
        // A failed read fills the buffer with a pattern, so a caller that uses the data despite
        // the failure does not find its old contents there.
        if (read && data) std::memset(dataBytes, 0xEE, dataCount);
        result = recordiflib::kFailure;
    } else if ((deviceAddress & 0xFF) != 0) {
        bool ack = false;
        if (read) {
            ack = s.processor->read(static_cast<std::uint8_t>(deviceAddress), {subBytes, subCount},
                                    {dataBytes, dataCount});
        } else {
            // The processor takes a write as one run of bytes, the sub-address first and the data
            // after it.
            std::vector<std::uint8_t> bytes(subBytes, subBytes + subCount);
            bytes.insert(bytes.end(), dataBytes, dataBytes + dataCount);
            ack = s.processor->write(static_cast<std::uint8_t>(deviceAddress), bytes);
        }
        result = ack ? 0 : recordiflib::kFailure;
    }
    // Copied after the transfer, so a read's record holds what the caller received, the 0xEE fill
    // included.
    if (data) t.data.assign(dataBytes, dataBytes + dataCount);
    s.transfers.push_back(std::move(t));
    return result;
}

}  // namespace

KOLV_EXPORT void* RecordingIflibState() { return &state(); }

KOLV_EXPORT std::int32_t I2cRead(std::int32_t deviceAddress, std::int32_t subAddressLength, void* subAddress,
                                 std::int32_t dataLength, void* data) {
    return transfer(true, deviceAddress, subAddressLength, subAddress, dataLength, data);
}

#ifndef RECORDING_READ_ONLY
KOLV_EXPORT std::int32_t I2cWrite(std::int32_t deviceAddress, std::int32_t subAddressLength, void* subAddress,
                                  std::int32_t dataLength, void* data) {
    return transfer(false, deviceAddress, subAddressLength, subAddress, dataLength, data);
}
#endif

KOLV_EXPORT std::int16_t I2cConfig(std::int32_t option, std::int32_t value) {
    recordiflib::State& s = state();
    std::lock_guard lock(s.mutex);
    s.configs.emplace_back(option, value);
    return 0;
}
