// The simulator socket backend of the adapter.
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

}  // namespace

std::unique_ptr<SocketDriver> SocketDriver::connect(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) return nullptr;
    std::memcpy(addr.sun_path, path.data(), path.size());

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    std::unique_ptr<SocketDriver> driver(new SocketDriver(fd));
    timeval tv{kAnswerTimeoutMs / 1000, (kAnswerTimeoutMs % 1000) * 1000};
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
    if (broken_) return DriverResult::NotConnected;

    std::array<std::uint8_t, kSocketFrameBytes> frame{};
    storeWord(frame.data(), kTransferRequestCode);
    TransferBytes body = encodeTransfer(buffer);
    std::memcpy(frame.data() + 4, body.data(), body.size());

    Io io = sendAll(fd_, frame.data(), frame.size());
    if (io == Io::Done) io = receiveAll(fd_, frame.data(), frame.size());
    if (io != Io::Done) {
        broken_ = true;
        return io == Io::Gone ? DriverResult::NotConnected : DriverResult::Failed;
    }

    if (loadWord(frame.data()) != kSocketStatusOk) return DriverResult::Failed;
    buffer =
        decodeTransfer(std::span<const std::uint8_t, kTransferBufferBytes>(frame.data() + 4, kTransferBufferBytes));
    return DriverResult::Ok;
}

}  // namespace kolvusb
