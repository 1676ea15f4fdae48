// The adapter as a simulator on a Unix-domain stream socket: each request travels as one frame
// (request code and buffer) and comes back as one frame (status and buffer).
#pragma once

#include <memory>
#include <string>

#include "kolvusb/driver.h"

namespace kolvusb {

class SocketDriver final : public Driver {
public:
    // How long one answer may take before the request counts as failed.
    static constexpr int kAnswerTimeoutMs = 5000;

    // Returns a driver connected to the socket at path, or null when nothing listens there.
    static std::unique_ptr<SocketDriver> connect(const std::string& path);

    ~SocketDriver() override;
    SocketDriver(const SocketDriver&) = delete;
    SocketDriver& operator=(const SocketDriver&) = delete;

    // Sends one frame and waits for its answer. A peer that has gone away is NotConnected; after a
    // late or short answer the stream is out of step, so the next request reports NotConnected too
    // and the adapter reconnects.
    DriverResult submit(UsbTransferBuffer& buffer) override;

private:
    explicit SocketDriver(int fd) : fd_(fd) {}
    int fd_;
    bool broken_ = false;
};

}  // namespace kolvusb
