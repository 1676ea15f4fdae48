// The fake "BktbDrv.so": a USB adapter behind the driver's seven requests, with 64 KiB of adapter
// memory, VOKT core words, a scripted sequence of transfer status bytes and scripted driver
// errors. A test loads the same file as the interface and reaches the state through
// FakeUsb_State.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fake {

struct UsbRequest {
    std::uint32_t code;
    std::vector<std::uint8_t> input;
};

struct UsbState {
    // An adapter as it comes: its name record "BKT 7720 C" at 0x0100, named by 0xA76F.
    UsbState() {
        memory[0xA76F] = 0x01;
        memory[0xA770] = 0x00;
        const char name[] = "BKT 7720 C";
        memory[0x0100] = static_cast<std::uint8_t>(sizeof name - 1 + 2);
        memory[0x0101] = 0x03;
        for (std::size_t i = 0; i + 1 < sizeof name; ++i) {
            memory[0x0102 + i] = static_cast<std::uint8_t>(name[i]);
        }
        memory[0xB0A0] = 0x0F;
    }

    // The adapter.
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(0x10000, 0);
    std::map<std::uint16_t, std::uint32_t> dspWords;
    std::deque<std::uint8_t> statuses;   // one per status request; 0x80 when none is left
    std::vector<std::uint8_t> readData;  // what a fetch of read data gives (zeros beyond)
    // Driver behaviour.
    bool openFails = false;
    std::deque<std::int32_t> failures;                  // one per request: 0 goes through, else fails with it
    std::int32_t lastError = 0;                         // BktbDrvGetLastError; kept after a success (stale)
    std::uint32_t shortAnswer = 0xFFFFFFFF;             // gives at most this many output bytes
    std::function<void(std::uint32_t code)> onRequest;  // called before each request
    // Records.
    std::vector<std::string> openedPaths;
    int openDevices = 0;
    std::vector<UsbRequest> requests;
};

}  // namespace fake

extern "C" {
using FakeUsbStateFn = fake::UsbState* (*)();
}
