// The simulator socket backend of the adapter and its answer decoder.
#include "kolvusb/socket_driver.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kolvusb {

namespace {

// Outcome of moving a whole frame through the socket.
enum class Io { Done, Gone, Failed };

Io sendAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) {
            return (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN) ? Io::Gone : Io::Failed;
        }
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return Io::Done;
}

Io receiveAll(int fd, std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        ssize_t k = ::recv(fd, p, n, 0);
        if (k < 0 && errno == EINTR) continue;
        if (k == 0) return Io::Gone;
        if (k < 0) return errno == ECONNRESET ? Io::Gone : Io::Failed;
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return Io::Done;
}

// What waits unread on the socket: nothing, bytes, or the peer's end of the stream.
enum class Pending { Nothing, Bytes, Closed };

Pending pending(int fd) {
    std::uint8_t byte;
    for (;;) {
        const ssize_t k = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (k > 0) return Pending::Bytes;
        if (k == 0) return Pending::Closed;
        if (errno == EINTR) continue;
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? Pending::Nothing : Pending::Closed;
    }
}

}  // namespace

std::array<std::uint8_t, kSocketFrameBytes> encodeRequestFrame(const UsbTransferBuffer& request) {
    std::array<std::uint8_t, kSocketFrameBytes> frame{};
    storeWord(frame.data(), kTransferRequestCode);
    const TransferBytes body = encodeTransfer(request);
    std::memcpy(frame.data() + 4, body.data(), body.size());
    return frame;
}

AnswerKind decodeAnswerFrame(const UsbTransferBuffer& request, std::span<const std::uint8_t, kSocketFrameBytes> frame,
                             UsbTransferBuffer& answer) {
    const std::uint32_t status = loadWord(frame.data());
    if (status == kSocketStatusNoAck || status == kSocketStatusBadRequest) return AnswerKind::Refused;
    if (status != kSocketStatusOk) return AnswerKind::Malformed;
    const UsbTransferBuffer got = decodeTransfer(frame.subspan<4, kTransferBufferBytes>());
    // The device hands the request back in place: anything else in these words is not an answer
    // to this request.
    if (got.readCount != request.readCount || got.writeCount != request.writeCount || got.address != request.address ||
        got.phases != request.phases || got.readCount > kTransferDataBytes) {
        return AnswerKind::Malformed;
    }
    for (std::size_t i = 0; i < got.readCount; ++i) {
        if (got.data[i] > 0xFF) return AnswerKind::Malformed;
    }
    answer = got;
    return AnswerKind::Done;
}

std::unique_ptr<SocketDriver> SocketDriver::connect(const std::string& path, int answerTimeoutMs) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) return nullptr;
    std::memcpy(addr.sun_path, path.data(), path.size());

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    std::unique_ptr<SocketDriver> driver(new SocketDriver(fd));
    timeval tv{answerTimeoutMs / 1000, (answerTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    int r;
    do {
        r = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return nullptr;
    return driver;
}

SocketDriver::~SocketDriver() { ::close(fd_); }

DriverResult SocketDriver::submit(UsbTransferBuffer& buffer) {
    if (broken_) return DriverResult::OutOfStep;
    // Bytes that arrived since the last answer belong to no request: the stream is out of step
    // before this request is sent, so a fresh connection can still carry it.
    if (pending(fd_) != Pending::Nothing) {
        broken_ = true;
        return DriverResult::NotConnected;
    }

    std::array<std::uint8_t, kSocketFrameBytes> frame = encodeRequestFrame(buffer);
    Io io = sendAll(fd_, frame.data(), frame.size());
    if (io == Io::Done) io = receiveAll(fd_, frame.data(), frame.size());
    if (io != Io::Done) {
        broken_ = true;
        // A peer that went away is reconnected as an unplugged adapter is; one that stopped
        // answering may still send the rest later.
        return io == Io::Gone ? DriverResult::NotConnected : DriverResult::OutOfStep;
    }

    const AnswerKind kind = decodeAnswerFrame(buffer, frame, buffer);
    if (kind == AnswerKind::Malformed || pending(fd_) == Pending::Bytes) {
        broken_ = true;
        return DriverResult::OutOfStep;
    }
    return kind == AnswerKind::Done ? DriverResult::Ok : DriverResult::Failed;
}

}  // namespace kolvusb
