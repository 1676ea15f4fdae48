// The simulator's interface-library exports, in variants chosen by compile definitions:
//   (none)                  I2cRead, I2cWrite, I2cInit, I2cConfig (version 1.4), I2cGetFriendlyName,
//                           I2cSetMsgProc and both device-change entries; 0 is success, else the
//                           error number (2 no acknowledge, 5 bad arguments)
//   SIM_LAST_ERROR          adds I2cGetLastError, which flips the convention: non-zero is success
//   SIM_MINIMAL             only I2cRead and I2cWrite
//   SIM_HALF_DEVICE_CHANGE  I2CHandleDeviceChange without I2CRegisterDeviceInterface
// Every variant also exports I2cSim* entries through which tests look at the simulated bus; all
// take (int, int), so that a test calls any of them through one pointer type.
#define KOLV_INTERFACE_LIBRARY_EXPORTS
#include <cstdio>
#include <mutex>
#include <string>

#include "kolv/interface_library.h"
#include "testing/i2c_sim_iflib/sim_bus.h"

extern "C" {
// Declared here with export and C linkage, which the plain definitions at the end of the file
// inherit; without this, tests could not look them up by these names.
KOLV_EXPORT int I2cSimPeek(int address, int offset);
KOLV_EXPORT int I2cSimPort(int address, int);
KOLV_EXPORT int I2cSimBatchCalls(int, int);
KOLV_EXPORT int I2cSimLastBatchCount(int, int);
KOLV_EXPORT int I2cSimDeviceChanges(int, int);
KOLV_EXPORT int I2cSimSpeed(int, int);
}

namespace {

constexpr std::int32_t kErrorBadArguments = 5;
constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 4;

// Guards the four variables below. The bus has its own lock, and the two are never held together:
// a transfer finishes before answer() takes this one.
std::mutex gStateMutex;
std::string gLastError;
// The minimal variant compiles out both functions that use it.
[[maybe_unused]] kolv::I2cMsgProc gMsgProc = nullptr;
int gSpeed = 1;
int gDeviceChanges = 0;

// Turns a bus result into the variant's return convention and keeps the text for I2cGetLastError.
// Success clears the text, so an old error does not outlive a good transfer.
std::int32_t answer(i2csim::SimResult result, int address) {
    std::lock_guard lock(gStateMutex);
    switch (result) {
        case i2csim::SimResult::ok: gLastError.clear();
#ifdef SIM_LAST_ERROR
            return 1;
#else
            return 0;
#endif
        case i2csim::SimResult::noAcknowledge: {
            char text[64];
            // Shows the 7-bit address the bus looked up: 0xD0 is reported as 0x50.
            std::snprintf(text, sizeof text, "no acknowledge from device 0x%02X", address & 0x7F);
            gLastError = text;
            break;
        }
        case i2csim::SimResult::badArguments: gLastError = "bad transfer arguments"; break;
    }
#ifdef SIM_LAST_ERROR
    return 0;
#else
    return result == i2csim::SimResult::noAcknowledge ? kolv::I2C_LIB_ERR_NO_ACK : kErrorBadArguments;
#endif
}

}  // namespace

// Only the low 8 bits of the address and the low 16 bits of each length count, the lengths as
// signed values. A length of 0x10003 acts as 3, while 0xFFFF becomes -1 and is answered as bad
// arguments.
std::int32_t I2cRead(std::int32_t deviceAddress, std::int32_t subAddressLength, void* subAddress,
                     std::int32_t dataLength, void* data) {
    const auto address = static_cast<std::uint8_t>(deviceAddress);
    return answer(i2csim::bus().read(address, static_cast<std::int16_t>(subAddressLength),
                                     static_cast<const std::uint8_t*>(subAddress),
                                     static_cast<std::int16_t>(dataLength), static_cast<std::uint8_t*>(data)),
                  address);
}

// Narrows its arguments as I2cRead does. An address whose low byte is a control address reaches
// the bus's batch counting instead of a device.
std::int32_t I2cWrite(std::int32_t deviceAddress, std::int32_t subAddressLength, void* subAddress,
                      std::int32_t dataLength, void* data) {
    const auto address = static_cast<std::uint8_t>(deviceAddress);
    return answer(i2csim::bus().write(address, static_cast<std::int16_t>(subAddressLength),
                                      static_cast<const std::uint8_t*>(subAddress),
                                      static_cast<std::int16_t>(dataLength), static_cast<const std::uint8_t*>(data)),
                  address);
}

#ifndef SIM_MINIMAL
std::int16_t I2cInit() {
    kolv::I2cMsgProc proc;
    {
        // The callback is copied under the lock and called after its release. The mutex is not
        // recursive, so a callback that called I2cRead or I2cSetMsgProc while it was held would
        // deadlock.
        std::lock_guard lock(gStateMutex);
        proc = gMsgProc;
    }
    if (proc != nullptr) {
        proc("i2c sim: bus reset");
    }
    // Goes through answer() so that success has the variant's value, 1 with SIM_LAST_ERROR and 0
    // otherwise; this also clears the last error. Device memory and ports keep their contents.
    return static_cast<std::int16_t>(answer(i2csim::SimResult::ok, 0));
}

// These return values are the same in every variant and do not follow the flipped convention of
// answer().
std::int16_t I2cConfig(std::int32_t option, std::int32_t value) {
    std::lock_guard lock(gStateMutex);
    switch (option) {
        case kolv::I2C_CONFIG_SPEED:
            // The query value is reserved: it reads the speed and can never be stored as one.
            if (value == kolv::I2C_CONFIG_QUERY) {
                return static_cast<std::int16_t>(gSpeed);
            }
            // Stored without a range check. A query returns it cut to 16 bits, while I2cSimSpeed
            // gives the whole value.
            gSpeed = value;
            return 0;
        case kolv::I2C_CONFIG_VERSION_MAJOR: return kVersionMajor;
        case kolv::I2C_CONFIG_VERSION_MINOR: return kVersionMinor;
        case kolv::I2C_CONFIG_ACKNOWLEDGE: return kolv::I2C_CONFIG_ACCEPTED;
        default: return -1;
    }
}

const char* I2cGetFriendlyName() { return "I2C Simulator"; }

// A null callback turns the messages off. I2cInit may still call the previous one if it copied it
// before this change.
void I2cSetMsgProc(kolv::I2cMsgProc proc) {
    std::lock_guard lock(gStateMutex);
    gMsgProc = proc;
}

// Counts every notification whatever its arguments, for I2cSimDeviceChanges to report.
std::int16_t I2CHandleDeviceChange(void*, std::uint16_t, void*) {
    std::lock_guard lock(gStateMutex);
    ++gDeviceChanges;
    return 1;
}

#ifndef SIM_HALF_DEVICE_CHANGE
// Accepts the registration and keeps nothing of it.
std::int16_t I2CRegisterDeviceInterface(void*) { return 1; }
#endif
#endif

#ifdef SIM_LAST_ERROR
// Copies as much as fits and always terminates it. The text is not cleared by reading, so a second
// call gives the same until another transfer or I2cInit replaces it.
void I2cGetLastError(char* buffer, std::int32_t size) {
    std::lock_guard lock(gStateMutex);
    if (buffer != nullptr && size > 0) {
        std::snprintf(buffer, static_cast<std::size_t>(size), "%s", gLastError.c_str());
    }
}
#endif

// The offset is cut to 16 bits, so 0x10005 reads offset 5; the result is -1 when no device has the
// address.
int I2cSimPeek(int address, int offset) {
    return i2csim::bus().peek(static_cast<std::uint8_t>(address), static_cast<std::uint16_t>(offset));
}
int I2cSimPort(int address, int) { return i2csim::bus().port(static_cast<std::uint8_t>(address)); }
int I2cSimBatchCalls(int, int) { return i2csim::bus().batchCalls(); }
int I2cSimLastBatchCount(int, int) { return i2csim::bus().lastBatchCount(); }
// Takes the state lock because notifications may arrive on another thread.
int I2cSimDeviceChanges(int, int) {
    std::lock_guard lock(gStateMutex);
    return gDeviceChanges;
}
int I2cSimSpeed(int, int) {
    std::lock_guard lock(gStateMutex);
    return gSpeed;
}
