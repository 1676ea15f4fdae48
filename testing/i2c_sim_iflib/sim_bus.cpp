// The simulated bus: devices from the environment, memory and port transfers, control calls.
#include "testing/i2c_sim_iflib/sim_bus.h"

#include <cstdlib>
#include <sstream>

#include "kolv/interface_library.h"

namespace i2csim {

// The environment is read once, at construction, so the variable must be set before the first call
// to bus().
SimBus::SimBus() {
    const char* list = std::getenv("KOLV_I2C_SIM_DEVICES");
    std::stringstream stream(list != nullptr ? list : "0x20,0x50");
    std::string item;
    while (std::getline(stream, item, ',')) {
        char* end = nullptr;
        // Base 0 takes decimal, 0x hex and octal, so "80" and "0x50" name the same device. Items
        // without a number are skipped, as is 0, which is kept for control calls.
        const unsigned long address = std::strtoul(item.c_str(), &end, 0);
        if (end != item.c_str() && address > 0 && address < 0x80) {
            // The lookup alone creates the device with zeroed memory; a repeated address changes
            // nothing.
            devices_[static_cast<std::uint8_t>(address)];
        }
    }
}

// The top bit is dropped, so 0xD0 finds device 0x50. Callers hold mutex_. The pointer stays valid
// because devices are added only in the constructor.
SimBus::Device* SimBus::find(std::uint8_t address) {
    const auto it = devices_.find(address & 0x7F);
    return it == devices_.end() ? nullptr : &it->second;
}

void SimBus::setPointer(Device& device, int subLength, const std::uint8_t* sub) {
    std::uint16_t pointer = 0;
    for (int i = 0; i < subLength; ++i) {
        // Bytes shift in from the right and only the last two survive: 12 34 gives 0x1234, and so
        // does 01 12 34.
        pointer = static_cast<std::uint16_t>(pointer << 8 | sub[i]);
    }
    device.pointer = pointer;
}

SimResult SimBus::read(std::uint8_t address, int subLength, const std::uint8_t* sub, int dataLength,
                       std::uint8_t* data) {
    // Checked ahead of the address, so malformed control calls and transfers to absent devices
    // also give badArguments.
    if (subLength < 0 || dataLength < 0 || (subLength > 0 && sub == nullptr) || (dataLength > 0 && data == nullptr)) {
        return SimResult::badArguments;
    }
    // Held for the whole transfer, so no other thread can move the device's pointer between bytes.
    std::lock_guard lock(mutex_);
    // A control read succeeds without touching data.
    if (kolv::isControlCall(address)) {
        return SimResult::ok;
    }
    Device* device = find(address);
    if (device == nullptr) {
        return SimResult::noAcknowledge;
    }
    if (subLength == 0) {
        for (int i = 0; i < dataLength; ++i) {
            data[i] = device->port;
        }
        return SimResult::ok;
    }
    setPointer(*device, subLength, sub);
    for (int i = 0; i < dataLength; ++i) {
        // The 16-bit pointer wraps from 0xFFFF to 0, which keeps the index inside the 64 KiB
        // memory.
        data[i] = device->memory[device->pointer++];
    }
    return SimResult::ok;
}

SimResult SimBus::write(std::uint8_t address, int subLength, const std::uint8_t* sub, int dataLength,
                        const std::uint8_t* data) {
    if (subLength < 0 || dataLength < 0 || (subLength > 0 && sub == nullptr) || (dataLength > 0 && data == nullptr)) {
        return SimResult::badArguments;
    }
    std::lock_guard lock(mutex_);
    if (kolv::isControlCall(address)) {
        std::int32_t count = 0;
        // Only a call that passes both checks is counted; other control writes succeed and leave
        // the last count as it was.
        if (kolv::isBatchControl(address, subLength, sub) && kolv::batchControlCount(dataLength, data, &count)) {
            ++batchCalls_;
            lastBatchCount_ = count;
        }
        return SimResult::ok;
    }
    Device* device = find(address);
    if (device == nullptr) {
        return SimResult::noAcknowledge;
    }
    if (subLength == 0) {
        // Each byte would overwrite the port, so just the last one is kept. An empty write changes
        // nothing but still shows whether the device is there.
        if (dataLength > 0) {
            device->port = data[dataLength - 1];
        }
        return SimResult::ok;
    }
    setPointer(*device, subLength, sub);
    for (int i = 0; i < dataLength; ++i) {
        device->memory[device->pointer++] = data[i];
    }
    return SimResult::ok;
}

// Reads at the offset directly and leaves the device's transfer pointer alone.
int SimBus::peek(std::uint8_t address, std::uint16_t offset) {
    std::lock_guard lock(mutex_);
    Device* device = find(address);
    return device != nullptr ? device->memory[offset] : -1;
}

int SimBus::port(std::uint8_t address) {
    std::lock_guard lock(mutex_);
    Device* device = find(address);
    return device != nullptr ? device->port : -1;
}

int SimBus::batchCalls() {
    std::lock_guard lock(mutex_);
    return batchCalls_;
}

int SimBus::lastBatchCount() {
    std::lock_guard lock(mutex_);
    return lastBatchCount_;
}

SimBus& bus() {
    static SimBus instance;
    return instance;
}

}  // namespace i2csim
