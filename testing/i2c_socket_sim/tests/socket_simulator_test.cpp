// The adapter simulator: the register device, the answers to request frames, serving clients
// whose frames arrive in pieces, and a client that never reads its answers.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "testing/i2c_socket_sim/register_device.h"
#include "testing/i2c_socket_sim/socket_simulator.h"
#include "testing/support/hermetic_env.h"

namespace i2csim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Tests the simulator from the inside out: the register device alone, answer() called directly,
// then whole runs over a real socket, and last the cutting and joining of frames in ClientStream.
// frameOf() and readRequest() build the requests, while connectTo() and receiveFrame() act as a
// blocking client. The socket tests call listen() before they connect, since connecting needs the
// socket file. The device in these tests answers at 0x50, which a request carries as 0xA0.
TEST(RegisterDevice, SubAddressSetsThePointerThatWritesAndReadsWalk) {
    RegisterDevice d(0x50, 1, 16);
    // The pointer starts at 14 of 16, so 1 goes to 14, 2 to 15 and 3 wraps to 0.
    EXPECT_TRUE(d.write(0x50, Bytes{0x0E, 1, 2, 3}));  // wraps at the end
    EXPECT_EQ(d.memory()[0x0E], 1);
    EXPECT_EQ(d.memory()[0x00], 3);
    Bytes out(3);
    EXPECT_TRUE(d.read(0x50, Bytes{0x0E}, out));
    EXPECT_EQ(out, (Bytes{1, 2, 3}));
    Bytes next(1);
    EXPECT_TRUE(d.read(0x50, Bytes{}, next));  // goes on from the pointer
    // The read before ended with the pointer at 1, a register nothing has written, so it still
    // holds its initial 0.
    EXPECT_EQ(next[0], 0);

    EXPECT_TRUE(d.write(0x50, Bytes{}));           // an address probe
    EXPECT_FALSE(d.write(0x51, Bytes{0x00, 9}));   // another device
    EXPECT_FALSE(d.read(0x50, Bytes{0, 0}, out));  // sub-address of the wrong length

    RegisterDevice wide(0x20, 2, 0x200);
    EXPECT_TRUE(wide.write(0x20, Bytes{0x01, 0x80, 0xAB}));
    // The sub-address 0x01 0x80 is read most significant byte first and gives 0x180.
    EXPECT_EQ(wide.memory()[0x180], 0xAB);
    EXPECT_FALSE(wide.write(0x20, Bytes{0x01}));  // half a sub-address
}

// The code can be replaced so that a test can send a well-formed buffer under a request code the
// simulator refuses.
Frame frameOf(const kolvusb::UsbTransferBuffer& b, std::uint32_t code = kolvusb::kTransferRequestCode) {
    Frame f{};
    kolvusb::storeWord(f.data(), code);
    kolvusb::TransferBytes body = kolvusb::encodeTransfer(b);
    std::memcpy(f.data() + 4, body.data(), body.size());
    return f;
}

// Both phases are set: the write phase carries the single sub-address byte and the read phase
// fetches count bytes from there.
kolvusb::UsbTransferBuffer readRequest(std::uint8_t sub, std::uint32_t count) {
    kolvusb::UsbTransferBuffer b;
    b.address = 0xA0;
    b.phases = kolvusb::kPhaseWrite | kolvusb::kPhaseRead;
    b.writeCount = 1;
    b.data[0] = sub;
    b.readCount = count;
    return b;
}

TEST(SocketSimulator, AnswersEachFrameByWhatTheDeviceDid) {
    kolvtest::HermeticEnvironment env;
    RegisterDevice device(0x50);
    device.fill(0x10, Bytes{0x12, 0x34});
    SocketSimulator sim(device, env.path("run/s.sock"));
    std::vector<TransferRecord> seen;
    // answer() is called on the test's own thread here, so the vector needs no lock.
    sim.setObserver([&](const TransferRecord& r) { seen.push_back(r); });

    Frame ok = sim.answer(frameOf(readRequest(0x10, 2)));
    EXPECT_EQ(kolvusb::loadWord(ok.data()), kolvusb::kSocketStatusOk);
    EXPECT_EQ(kolvusb::loadWord(ok.data() + 4 + kolvusb::kOffsetData), 0x12u);
    // Each data byte takes a whole word in the encoded buffer, so the second one is 4 bytes
    // further on.
    EXPECT_EQ(kolvusb::loadWord(ok.data() + 4 + kolvusb::kOffsetData + 4), 0x34u);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].read);
    EXPECT_EQ(seen[0].readBytes, (Bytes{0x12, 0x34}));

    kolvusb::UsbTransferBuffer other = readRequest(0x10, 2);
    // 0xA2 stands for device 0x51: the request is valid, but no device acknowledges it, which must
    // give a different status from a bad frame.
    other.address = 0xA2;
    EXPECT_EQ(kolvusb::loadWord(sim.answer(frameOf(other)).data()), kolvusb::kSocketStatusNoAck);

    struct Bad {
        const char* what;
        kolvusb::UsbTransferBuffer buffer;
        std::uint32_t code;
    };
    // Each case starts from a valid request and changes one field, so nothing else can be the
    // cause of the refusal.
    auto with = [](auto change) {
        kolvusb::UsbTransferBuffer b = readRequest(0x10, 2);
        change(b);
        return b;
    };
    const Bad bad[] = {
        {"another request code", readRequest(0x10, 2), 0x2220C6},
        {"no phase", with([](auto& b) { b.phases = 0; }), kolvusb::kTransferRequestCode},
        {"write of 241", with([](auto& b) { b.writeCount = 241; }), kolvusb::kTransferRequestCode},
        {"read of 241", with([](auto& b) { b.readCount = 241; }), kolvusb::kTransferRequestCode},
        {"address wider than 8 bits", with([](auto& b) { b.address = 0x1A0; }), kolvusb::kTransferRequestCode},
        {"read bit in the address", with([](auto& b) { b.address = 0xA1; }), kolvusb::kTransferRequestCode},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        EXPECT_EQ(kolvusb::loadWord(sim.answer(frameOf(b.buffer, b.code)).data()), kolvusb::kSocketStatusBadRequest);
    }
    // The two are the successful read and the one that was not acknowledged.
    EXPECT_EQ(seen.size(), 2u);  // bad frames never reach the device
}

int connectTo(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // At most one byte less than the field is copied into a zeroed address, so the path stays
    // terminated.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    return fd;
}

Frame receiveFrame(int fd) {
    Frame f{};
    std::size_t have = 0;
    while (have < f.size()) {
        // A stream socket may hand over a frame in parts, so reading goes on until it is full. A
        // close, an error or a timeout ends the loop early, and the size check then fails the
        // test.
        ssize_t k = ::recv(fd, f.data() + have, f.size() - have, 0);
        if (k <= 0) break;
        have += static_cast<std::size_t>(k);
    }
    EXPECT_EQ(have, f.size());
    return f;
}

TEST(SocketSimulator, ServesSeveralClientsWhoseFramesArriveInPieces) {
    kolvtest::HermeticEnvironment env;
    RegisterDevice device(0x50);
    device.fill(0x20, Bytes{0x5A});
    const std::string path = env.path("run/s.sock");
    SocketSimulator sim(device, path);
    ASSERT_EQ(sim.listen(), 0);
    sim.start();

    int first = connectTo(path);
    int second = connectTo(path);
    const Frame request = frameOf(readRequest(0x20, 1));
    ASSERT_EQ(::send(first, request.data(), 100, 0), 100);  // the first part only
    ASSERT_EQ(::send(second, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    // The second client gets its answer while the first has sent only 100 bytes, which shows that
    // partial frames are kept per client.
    Frame answer = receiveFrame(second);
    EXPECT_EQ(kolvusb::loadWord(answer.data() + 4 + kolvusb::kOffsetData), 0x5Au);
    ASSERT_EQ(::send(first, request.data() + 100, request.size() - 100, 0), static_cast<ssize_t>(request.size() - 100));
    answer = receiveFrame(first);
    EXPECT_EQ(kolvusb::loadWord(answer.data()), kolvusb::kSocketStatusOk);
    EXPECT_EQ(kolvusb::loadWord(answer.data() + 4 + kolvusb::kOffsetData), 0x5Au);
    ::close(first);
    ::close(second);
    sim.stop();
}

// Polls until done() holds, for at most 10 seconds; a readiness wait, not a measurement.
template <typename Done>
bool eventually(Done done) {
    for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Asked once more after the loop, so done() must give the same answer when it is called again.
    return done();
}

// A client's descriptor, closed when the test leaves, so that a simulator stuck on it comes free.
struct ClientFd {
    int fd;
    ~ClientFd() { ::close(fd); }
};

void setTimeouts(int fd) {
    // Turns a hang into a failure: a send or receive that is stuck for 10 seconds returns an
    // error.
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

TEST(SocketSimulator, ClientThatNeverReadsStallsNobodyAndIsDroppedAtItsQueueLimit) {
    kolvtest::HermeticEnvironment env;
    RegisterDevice device(0x50);
    device.fill(0x20, Bytes{0x5A});
    const std::string path = env.path("run/s.sock");
    SocketSimulator sim(device, path);
    // Counted on the serving thread and read on the test's thread, hence atomic.
    std::atomic<int> served{0};
    sim.setObserver([&](const TransferRecord&) { ++served; });
    ASSERT_EQ(sim.listen(), 0);

    // Connecting works before start() because the listening socket's backlog holds the connections
    // until serve() accepts them. Both descriptors are declared after sim, so they are closed
    // before its destructor joins the thread, even when an ASSERT leaves the test early.
    const ClientFd stuckFd{connectTo(path)};
    const ClientFd otherFd{connectTo(path)};
    const int stuck = stuckFd.fd;
    const int other = otherFd.fd;
    setTimeouts(stuck);
    setTimeouts(other);
    // The socket holds at most this many answers; the simulator's own queue takes the rest.
    int sendBuffer = 0;
    socklen_t length = sizeof sendBuffer;
    ASSERT_EQ(::getsockopt(stuck, SOL_SOCKET, SO_SNDBUF, &sendBuffer, &length), 0);
    // Rounded up: with 980-byte frames, a buffer of 98000 bytes gives 101.
    const int inSocket = sendBuffer / static_cast<int>(kolvusb::kSocketFrameBytes) + 1;
    const int beyond = 16;
    // The limit equals the size of the first batch. As a client is dropped only above the limit,
    // that batch cannot get it dropped, even if the socket held none of the answers.
    sim.setAnswerQueueLimit(static_cast<std::size_t>(inSocket + beyond));
    sim.start();

    // More requests than the socket can hold answers for: all are carried out, none read.
    const Frame request = frameOf(readRequest(0x20, 1));
    for (int i = 0; i < inSocket + beyond; ++i) {
        ASSERT_EQ(::send(stuck, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    }
    ASSERT_TRUE(eventually([&] { return served.load() == inSocket + beyond; }));
    ASSERT_EQ(::send(other, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    Frame answer = receiveFrame(other);
    EXPECT_EQ(kolvusb::loadWord(answer.data() + 4 + kolvusb::kOffsetData), 0x5Au);

    // Going on without reading, the stuck client passes the limit and is cut off.
    int error = 0;
    // Sends may go on succeeding for a while, since they only fill the socket's buffer; the error
    // appears once the simulator has closed its end. The bound stops the loop if that never
    // happens.
    for (int i = 0; i < 4 * (inSocket + beyond) && error == 0; ++i) {
        if (::send(stuck, request.data(), request.size(), MSG_NOSIGNAL) < 0) error = errno;
    }
    EXPECT_TRUE(error == EPIPE || error == ECONNRESET) << (error ? std::strerror(error) : "never dropped");
    // The other client must still be served after the drop.
    ASSERT_EQ(::send(other, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    answer = receiveFrame(other);
    EXPECT_EQ(kolvusb::loadWord(answer.data()), kolvusb::kSocketStatusOk);
}

TEST(ClientStream, AnswersEveryWholeFrameInOrderHoweverTheBytesAreCut) {
    // Frames numbered by their first byte; the answer carries the number back.
    const auto echo = [](const Frame& request) {
        Frame reply{};
        reply[0] = request[0];
        return reply;
    };
    // Three frames of 980 bytes and 7 bytes more make 2947, with the numbers 1, 2 and 3 at the
    // start of the frames.
    std::vector<std::uint8_t> stream(3 * kolvusb::kSocketFrameBytes + 7);
    for (std::size_t k = 0; k < 3; ++k) stream[k * kolvusb::kSocketFrameBytes] = static_cast<std::uint8_t>(k + 1);
    // The pieces are single bytes, one byte less than a frame so that the cuts drift through the
    // frames, and more than the whole stream at once.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{979}, std::size_t{4096}}) {
        SCOPED_TRACE(piece);
        ClientStream client;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            client.take(std::span(stream).subspan(at, std::min(piece, stream.size() - at)), echo);
        }
        ASSERT_EQ(client.queuedAnswers(), 3u);  // the 7 bytes of a fourth frame wait for the rest
        // Sent in odd pieces, the answers still come out whole and in order.
        std::vector<std::uint8_t> out;
        while (!client.nextOutput().empty()) {
            // A 980-byte answer goes out as 333, 333 and 314 bytes, because nextOutput() never
            // reaches past the oldest answer.
            const auto next = client.nextOutput().first(std::min<std::size_t>(client.nextOutput().size(), 333));
            out.insert(out.end(), next.begin(), next.end());
            client.sent(next.size());
        }
        ASSERT_EQ(out.size(), 3 * kolvusb::kSocketFrameBytes);
        for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(out[k * kolvusb::kSocketFrameBytes], k + 1);
        EXPECT_EQ(client.queuedAnswers(), 0u);
    }
}

}  // namespace
}  // namespace i2csim
