// The simulated I2C bus behind the simulator interface library: a few devices, each with a
// 64 KiB memory addressed by the transfer's sub-address (big-endian, auto-incrementing) and a port
// register reached by transfers without a sub-address. A transfer to an absent device is not
// acknowledged; transfers to device 0 are control calls, of which batch control calls are counted.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace i2csim {

enum class SimResult {
    ok,
    noAcknowledge,  // no device at the address
    badArguments,   // negative lengths or missing buffers
};

class SimBus {
public:
    // Devices at the 7-bit addresses KOLV_I2C_SIM_DEVICES lists ("0x20,0x50" when unset).
    SimBus();

    SimResult read(std::uint8_t address, int subLength, const std::uint8_t* sub, int dataLength, std::uint8_t* data);
    SimResult write(std::uint8_t address, int subLength, const std::uint8_t* sub, int dataLength,
                    const std::uint8_t* data);

    // For tests: one byte of a device's memory (-1 without the device), its port register, and
    // the batch control calls seen with the last count.
    int peek(std::uint8_t address, std::uint16_t offset);
    int port(std::uint8_t address);
    int batchCalls();
    int lastBatchCount();

private:
    struct Device {
        std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(0x10000, 0);
        std::uint16_t pointer = 0;
        std::uint8_t port = 0;
    };

    Device* find(std::uint8_t address);
    static void setPointer(Device& device, int subLength, const std::uint8_t* sub);

    std::mutex mutex_;
    std::map<std::uint8_t, Device> devices_;
    int batchCalls_ = 0;
    int lastBatchCount_ = 0;
};

// The one bus of the loaded library.
SimBus& bus();

}  // namespace i2csim
