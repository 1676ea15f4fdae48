// The adapter as a simulator on a Unix-domain stream socket: each request travels as one frame
// (request code and buffer) and comes back as one frame (status and buffer). The answer frame's
// decoder lives here too, apart from the socket, so that it can be checked on any bytes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "kolvusb/driver.h"

namespace kolvusb {

// The request frame for a buffer: the request code, then the buffer.
std::array<std::uint8_t, kSocketFrameBytes> encodeRequestFrame(const UsbTransferBuffer& request);

// What an answer frame says about the request it answers.
enum class AnswerKind {
    Done,       // status Ok, and the buffer is the request's own with its read bytes filled in
    Refused,    // a known failure status: the device did not answer, or the request made no sense
    Malformed,  // anything else: an unknown status, or an Ok buffer with other counts, address or
                // phases, or a read byte wider than 8 bits (the stream is out of step)
};

// Decodes the answer frame to request. On Done, answer holds the buffer as the device left it;
// otherwise answer is left alone.
AnswerKind decodeAnswerFrame(const UsbTransferBuffer& request, std::span<const std::uint8_t, kSocketFrameBytes> frame,
                             UsbTransferBuffer& answer);

class SocketDriver final : public Driver {
public:
    // How long one answer may take before the request counts as out of step.
    static constexpr int kAnswerTimeoutMs = 5000;

    // Returns a driver connected to the socket at path, or null when nothing listens there.
    static std::unique_ptr<SocketDriver> connect(const std::string& path, int answerTimeoutMs = kAnswerTimeoutMs);

    ~SocketDriver() override;
    SocketDriver(const SocketDriver&) = delete;
    SocketDriver& operator=(const SocketDriver&) = delete;

    // Sends one frame and waits for its answer. A peer that has sent bytes nobody asked for, or
    // has gone away, is NotConnected. A late or malformed answer, or bytes beyond it, are
    // OutOfStep. Either way the driver sends nothing more.
    DriverResult submit(UsbTransferBuffer& buffer) override;

private:
    explicit SocketDriver(int fd) : fd_(fd) {}
    int fd_;
    bool broken_ = false;
};

}  // namespace kolvusb
