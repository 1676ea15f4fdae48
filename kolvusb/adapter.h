// The process's one adapter handle and the single device transfer made through it: the request
// buffer is built, sent, and the read bytes are copied out; a device that has gone away is
// reopened and the request sent once more; a device whose answers are out of step is dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "kolvusb/driver.h"

namespace kolvusb {

// Internal results of one device transfer.
inline constexpr int kTransferDone = 1;           // the request ran
inline constexpr int kTransferBadArguments = -1;  // nothing could be sent
inline constexpr int kTransferNoDevice = -2;      // no device, or the request failed

// One device transfer: an optional write phase, then an optional read phase, to one address.
struct DeviceTransfer {
    std::uint16_t addressWord = 0;             // 7-bit device address times two
    bool writePhase = false;                   // send writeBytes (possibly none)
    std::span<const std::uint8_t> writeBytes;  // sub-address and data bytes
    bool readPhase = false;                    // read readInto.size() bytes
    std::span<std::uint8_t> readInto;          // where the read bytes go
};

class Adapter {
public:
    // Opens the configured device; returns null when there is none to open.
    using Opener = std::function<std::unique_ptr<Driver>()>;

    explicit Adapter(Opener opener) : opener_(std::move(opener)) {}

    // Opens the device unless one is open. Returns kTransferDone when a device is open, else
    // kTransferNoDevice.
    int open();
    // Closes the device, if open.
    void close() { driver_.reset(); }
    bool isOpen() const { return driver_ != nullptr; }

    // While attached, a transfer opens the device when none is open.
    void setAttached(bool attached) { attached_ = attached; }

    // Performs one transfer. Returns kTransferDone, kTransferBadArguments (a phase longer than the
    // request can carry, an address word above 8 bits, no phase) or kTransferNoDevice (no device,
    // the request failed, the device answered another count than asked, or its answer was out of
    // step, which also closes the device). readInto is written only on kTransferDone.
    int transferOnce(const DeviceTransfer& transfer);

private:
    Opener opener_;
    std::unique_ptr<Driver> driver_;
    bool attached_ = false;
};

}  // namespace kolvusb
