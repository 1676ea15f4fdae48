// The adapter simulator's socket server and request handling.
#include "testing/i2c_socket_sim/socket_simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace i2csim {

using kolvusb::kPhaseRead;
using kolvusb::kPhaseWrite;
using kolvusb::kTransferBufferBytes;
using kolvusb::kTransferDataBytes;

namespace {

// Runs a Unix-domain socket server from one poll loop and turns request frames into calls on the
// device model. listen() makes the wake pipe and the listening socket, start() runs serve() on a
// thread, and stop() writes to the pipe, joins the thread and closes the descriptors. Received
// bytes go into the client's stream, which calls answer() for each whole frame and queues the
// result for flush() to send. The observer, delay and queue limit are read on the serving thread
// without a lock, so they have to be set before start().
struct Client {
    int fd;
    ClientStream stream;
};

// Sends what the client's queue holds until the socket takes no more. False when the client is gone.
bool flush(Client& c) {
    for (;;) {
        const std::span<const std::uint8_t> out = c.stream.nextOutput();
        if (out.empty()) return true;
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE, and
        // MSG_DONTWAIT keeps a full socket from blocking the loop for the other clients.
        const ssize_t k = ::send(c.fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (k < 0 && errno == EINTR) continue;
        // A full socket is no failure: the rest stays queued and serve() polls for POLLOUT.
        if (k < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        c.stream.sent(static_cast<std::size_t>(k));
    }
}

// The bytes after the status word stay zero, so a refusal is as long as a full answer and a client
// can read frames of one fixed size.
Frame statusOnly(std::uint32_t status) {
    Frame out{};
    kolvusb::storeWord(out.data(), status);
    return out;
}

}  // namespace

SocketSimulator::SocketSimulator(I2cDeviceModel& model, std::string socketPath)
    : model_(model), path_(std::move(socketPath)) {}

SocketSimulator::~SocketSimulator() { stop(); }

void SocketSimulator::setObserver(std::function<void(const TransferRecord&)> observer) {
    observer_ = std::move(observer);
}

int SocketSimulator::listen() {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path_.empty() || path_.size() >= sizeof addr.sun_path) return ENAMETOOLONG;
    std::memcpy(addr.sun_path, path_.data(), path_.size());

    struct stat st {};
    // lstat() does not follow a symbolic link, so a link at the path, like any other file that is
    // no socket, gives EEXIST and is left in place.
    if (::lstat(path_.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) return EEXIST;
        ::unlink(path_.c_str());
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
    // Made listening under another name and renamed into place: whoever waits for the socket to
    // appear can connect at once.
    const std::string building = path_ + ".new";
    sockaddr_un buildAddr = addr;
    // The longer name may not fit where path_ does; the socket is then bound at path_ directly,
    // without the rename.
    const bool renamed = building.size() < sizeof buildAddr.sun_path;
    if (renamed) {
        std::memcpy(buildAddr.sun_path, building.c_str(), building.size() + 1);
        if (::lstat(building.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(building.c_str());
    }
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return errno;
    const sockaddr_un& at = renamed ? buildAddr : addr;
    const bool bound = ::bind(listenFd_, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
    if (!bound || ::listen(listenFd_, 16) != 0 || (renamed && ::rename(building.c_str(), path_.c_str()) != 0)) {
        // Saved before unlink() and close(), which may overwrite errno.
        int e = errno;
        if (bound) ::unlink(at.sun_path);
        ::close(listenFd_);
        listenFd_ = -1;
        return e;
    }
    return 0;
}

void ClientStream::take(std::span<const std::uint8_t> bytes, const std::function<Frame(const Frame&)>& answer) {
    while (!bytes.empty()) {
        // With 980-byte frames and 100 bytes already held, a chunk of 1000 gives 880 to this frame
        // and leaves 120 for the next round of the loop.
        const std::size_t n = std::min(bytes.size(), frame_.size() - have_);
        std::memcpy(frame_.data() + have_, bytes.data(), n);
        have_ += n;
        bytes = bytes.subspan(n);
        if (have_ == frame_.size()) {
            have_ = 0;
            out_.push_back(answer(frame_));
        }
    }
}

std::span<const std::uint8_t> ClientStream::nextOutput() const {
    if (out_.empty()) return {};
    return std::span<const std::uint8_t>(out_.front()).subspan(outSent_);
}

void ClientStream::sent(std::size_t count) {
    while (count > 0 && !out_.empty()) {
        const std::size_t n = std::min(count, out_.front().size() - outSent_);
        outSent_ += n;
        count -= n;
        if (outSent_ == out_.front().size()) {
            out_.pop_front();
            outSent_ = 0;
        }
    }
}

void SocketSimulator::serve() {
    std::vector<Client> clients;
    const auto answerFrame = [this](const Frame& request) { return answer(request); };
    std::array<std::uint8_t, 4096> chunk;
    for (;;) {
        // Rebuilt each round with the two fixed entries first, so that fds[i] belongs to clients[i
        // - 2].
        std::vector<pollfd> fds{{wakeRead_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
        for (const Client& c : clients) {
            // POLLOUT is asked for only while output waits; an idle socket is nearly always
            // writable and would make poll() return at once every time.
            const short events = c.stream.nextOutput().empty() ? POLLIN : POLLIN | POLLOUT;
            fds.push_back({c.fd, events, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents != 0) break;
        if (fds[1].revents & POLLIN) {
            int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) clients.push_back(Client{fd, {}});
        }
        // A client accepted just above has no entry in fds yet, so the loop is bounded by
        // fds.size() and that client waits for the next round.
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            Client& c = clients[i - 2];
            bool keep = true;
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t k = ::recv(c.fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
                if (k > 0) {
                    c.stream.take(std::span(chunk.data(), static_cast<std::size_t>(k)), answerFrame);
                } else if (k == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
                    keep = false;
                }
            }
            // Flushing comes before counting, so only answers the socket would not take count
            // against the limit. With a limit of 256, 256 queued answers are still allowed and 257
            // drop the client.
            keep = keep && flush(c) && c.stream.queuedAnswers() <= queueLimit_;
            if (!keep) {
                ::close(c.fd);
                c.fd = -1;
            }
        }
        // Dropped clients are only marked with -1 above, since erasing inside the loop would shift
        // the indexes that pair clients with fds.
        std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
    }
    for (const Client& c : clients) ::close(c.fd);
}

void SocketSimulator::start() {
    thread_ = std::thread([this] { serve(); });
}

void SocketSimulator::stop() {
    if (wakeWrite_ >= 0) {
        const char b = 1;
        [[maybe_unused]] ssize_t k = ::write(wakeWrite_, &b, 1);
    }
    // The join comes before the descriptors are closed because serve() polls them until it
    // returns.
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        ::unlink(path_.c_str());
    }
    for (int* fd : {&wakeRead_, &wakeWrite_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

Frame SocketSimulator::answer(const Frame& request) {
    if (delay_.count() > 0) std::this_thread::sleep_for(delay_);
    if (kolvusb::loadWord(request.data()) != kolvusb::kTransferRequestCode) {
        return statusOnly(kolvusb::kSocketStatusBadRequest);
    }
    kolvusb::UsbTransferBuffer b = kolvusb::decodeTransfer(
        std::span<const std::uint8_t, kTransferBufferBytes>(request.data() + 4, kTransferBufferBytes));
    const bool writing = (b.phases & kPhaseWrite) != 0;
    const bool reading = (b.phases & kPhaseRead) != 0;
    // The address is in 8-bit form with the low bit clear, so 0xA0 becomes device 0x50 below. A
    // count is checked only when its phase is present.
    if ((!writing && !reading) || b.address > 0xFF || (b.address & 1) != 0 ||
        (writing && b.writeCount > kTransferDataBytes) || (reading && b.readCount > kTransferDataBytes)) {
        return statusOnly(kolvusb::kSocketStatusBadRequest);
    }

    TransferRecord record;
    record.read = reading;
    record.address = static_cast<std::uint8_t>(b.address >> 1);
    if (writing) {
        for (std::size_t i = 0; i < b.writeCount; ++i) {
            record.written.push_back(static_cast<std::uint8_t>(b.data[i]));
        }
    }
    // A frame with both phases is one read, with the written bytes as its sub-address; a frame
    // with the write phase alone is a write.
    std::vector<std::uint8_t> in(reading ? b.readCount : 0);
    record.acknowledged =
        reading ? model_.read(record.address, record.written, in) : model_.write(record.address, record.written);
    if (record.acknowledged) record.readBytes = in;
    // Called before the acknowledge check, so the observer sees refused transfers too.
    if (observer_) observer_(record);
    if (!record.acknowledged) return statusOnly(kolvusb::kSocketStatusNoAck);

    // The bytes read replace the data from index 0 on, over the sub-address that was sent there;
    // the other fields go back as the request had them.
    for (std::size_t i = 0; i < in.size(); ++i) b.data[i] = in[i];
    Frame reply{};
    kolvusb::storeWord(reply.data(), kolvusb::kSocketStatusOk);
    kolvusb::TransferBytes body = kolvusb::encodeTransfer(b);
    std::memcpy(reply.data() + 4, body.data(), body.size());
    return reply;
}

}  // namespace i2csim
