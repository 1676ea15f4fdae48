// The fake USB adapter driver: adapter memory, VOKT words, I2C transfer requests with their status
// and read data, and the driver's last error, all as a test scripts them.
#include "testing/fake_usb_driver/fake_usb_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kolvane/bus/driver_abi.h"

// Stands in for the driver by answering every call from one shared UsbState, which a test scripts
// and inspects through FakeUsb_State. An open hands out a fixed handle, and each I/O control call
// must present it. A request then passes the test's hook, is recorded, takes its scripted failure
// if there is one, and only then acts on memory, words or statuses. Failures return 0 and leave
// their number in lastError, which successes do not reset.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

fake::UsbState& state() {
    static fake::UsbState instance;
    return instance;
}

int gDevice = 0;  // the address handed out as the device handle

// The address comes low byte first: 6F A7 gives 0xA76F. Inputs under two bytes give 0 without
// being read.
std::uint16_t addressOf(const std::uint8_t* input, std::uint32_t length) {
    return length >= 2 ? static_cast<std::uint16_t>(input[0] | input[1] << 8) : 0;
}

}  // namespace

FAKE_EXPORT fake::UsbState* FakeUsb_State() { return &state(); }

FAKE_EXPORT void* BktbDrvOpen(const char* path) {
    fake::UsbState& s = state();
    // Recorded before the failure check, so refused opens are listed too.
    s.openedPaths.emplace_back(path ? path : "");
    if (s.openFails) {
        s.lastError = 2;
        return nullptr;
    }
    ++s.openDevices;
    return &gDevice;
}

FAKE_EXPORT void BktbDrvClose(void* device) {
    // Ignoring other handles keeps the count right when the null of a failed open is closed.
    if (device == &gDevice) {
        --state().openDevices;
    }
}

FAKE_EXPORT std::int32_t BktbDrvIoControl(void* device, std::uint32_t code, const void* input,
                                          std::uint32_t inputLength, void* output, std::uint32_t outputLength,
                                          std::uint32_t* returned) {
    fake::UsbState& s = state();
    *returned = 0;
    // A wrong handle is refused before the hook, the record and the failure script, so it uses up
    // no scripted entry.
    if (device != &gDevice) {
        s.lastError = 6;
        return 0;
    }
    // Runs before the script is consulted, so the hook can still queue a failure or status for
    // this very request.
    if (s.onRequest) {
        s.onRequest(code);
    }
    const auto* in = static_cast<const std::uint8_t*>(input);
    auto* out = static_cast<std::uint8_t*>(output);
    s.requests.push_back({code, std::vector<std::uint8_t>(in, in + (in ? inputLength : 0))});
    // With {0, 23} queued, the first request goes through and the second fails with 23, changing
    // no memory and taking no status.
    if (!s.failures.empty()) {
        const std::int32_t failure = s.failures.front();
        s.failures.pop_front();
        if (failure != 0) {
            s.lastError = failure;
            return 0;
        }
    }
    const std::uint16_t address = addressOf(in, inputLength);
    // Bytes produced; shortAnswer caps only the count reported, so at 3 a four-byte read still
    // fills four bytes but reports 3.
    std::uint32_t given = 0;
    switch (code) {
        case kolv::kUsbReadMemory:
            for (std::uint32_t i = 0; i < outputLength; ++i) {
                // The mask wraps the address: the byte after 0xFFFF comes from 0x0000.
                out[i] = s.memory[(address + i) & 0xFFFF];
            }
            given = outputLength;
            break;
        case kolv::kUsbWriteMemory:
            // Data starts after the two address bytes, hence i - 2 in the target address.
            for (std::uint32_t i = 2; i < inputLength; ++i) {
                s.memory[(address + i - 2) & 0xFFFF] = in[i];
            }
            break;
        case kolv::kUsbReadDspWord: {
            // A word never written reads as 0, and the lookup adds it to the map.
            const std::uint32_t value = s.dspWords[address];
            for (std::uint32_t i = 0; i < std::min<std::uint32_t>(4, outputLength); ++i) {
                out[i] = static_cast<std::uint8_t>(value >> (8 * i));
            }
            given = std::min<std::uint32_t>(4, outputLength);
            break;
        }
        case kolv::kUsbWriteDspWord:
            // Two address bytes plus four value bytes, low byte first; a shorter input stores
            // nothing but still succeeds.
            if (inputLength >= 6) {
                s.dspWords[address] = static_cast<std::uint32_t>(in[2]) | static_cast<std::uint32_t>(in[3]) << 8 |
                                      static_cast<std::uint32_t>(in[4]) << 16 | static_cast<std::uint32_t>(in[5]) << 24;
            }
            break;
        case kolv::kUsbFetchReadData:
            for (std::uint32_t i = 0; i < outputLength; ++i) {
                out[i] = i < s.readData.size() ? s.readData[i] : 0;
            }
            given = outputLength;
            break;
        case kolv::kUsbRequestTransfer: break;
        case kolv::kUsbTransferStatus:
            // A status is taken from the queue only when there is room to return it.
            if (outputLength >= 1) {
                out[0] = s.statuses.empty() ? 0x80 : s.statuses.front();
                if (!s.statuses.empty()) {
                    s.statuses.pop_front();
                }
                given = 1;
            }
            break;
        default: s.lastError = 1; return 0;
    }
    *returned = std::min(given, s.shortAnswer);
    return 1;
}

FAKE_EXPORT std::int32_t BktbDrvGetLastError() { return state().lastError; }

FAKE_EXPORT std::int32_t BktbDrvGetErrorText(std::int32_t error, char* buffer, std::int32_t size) {
    if (size < 1) {
        return 0;
    }
    const char* text =
        error == kolv::kUsbDataError ? "Data error (cyclic redundancy check).\r\n" : "Fake driver error.\r\n";
    // The result is the full text length even when the buffer cuts it: size 8 stores seven
    // characters and a terminator but returns 20 for the general text.
    return std::snprintf(buffer, static_cast<std::size_t>(size), "%s", text);
}
