// The adapter simulator: the register device, the answers to request frames, and serving
// clients whose frames arrive in pieces.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "testing/support/hermetic_env.h"
#include "testing/i2c_socket_sim/register_device.h"
#include "testing/i2c_socket_sim/socket_simulator.h"

namespace i2csim {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(RegisterDevice, SubAddressSetsThePointerThatWritesAndReadsWalk) {
    RegisterDevice d(0x50, 1, 16);
    EXPECT_TRUE(d.write(0x50, Bytes{0x0E, 1, 2, 3}));  // wraps at the end
    EXPECT_EQ(d.memory()[0x0E], 1);
    EXPECT_EQ(d.memory()[0x00], 3);
    Bytes out(3);
    EXPECT_TRUE(d.read(0x50, Bytes{0x0E}, out));
    EXPECT_EQ(out, (Bytes{1, 2, 3}));
    Bytes next(1);
    EXPECT_TRUE(d.read(0x50, Bytes{}, next));  // goes on from the pointer
    EXPECT_EQ(next[0], 0);

    EXPECT_TRUE(d.write(0x50, Bytes{}));           // an address probe
    EXPECT_FALSE(d.write(0x51, Bytes{0x00, 9}));   // another device
    EXPECT_FALSE(d.read(0x50, Bytes{0, 0}, out));  // sub-address of the wrong length

    RegisterDevice wide(0x20, 2, 0x200);
    EXPECT_TRUE(wide.write(0x20, Bytes{0x01, 0x80, 0xAB}));
    EXPECT_EQ(wide.memory()[0x180], 0xAB);
    EXPECT_FALSE(wide.write(0x20, Bytes{0x01}));  // half a sub-address
}

Frame frameOf(const kolvusb::UsbTransferBuffer& b, std::uint32_t code = kolvusb::kTransferRequestCode) {
    Frame f{};
    kolvusb::storeWord(f.data(), code);
    kolvusb::TransferBytes body = kolvusb::encodeTransfer(b);
    std::memcpy(f.data() + 4, body.data(), body.size());
    return f;
}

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
    sim.setObserver([&](const TransferRecord& r) { seen.push_back(r); });

    Frame ok = sim.answer(frameOf(readRequest(0x10, 2)));
    EXPECT_EQ(kolvusb::loadWord(ok.data()), kolvusb::kSocketStatusOk);
    EXPECT_EQ(kolvusb::loadWord(ok.data() + 4 + kolvusb::kOffsetData), 0x12u);
    EXPECT_EQ(kolvusb::loadWord(ok.data() + 4 + kolvusb::kOffsetData + 4), 0x34u);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].read);
    EXPECT_EQ(seen[0].readBytes, (Bytes{0x12, 0x34}));

    kolvusb::UsbTransferBuffer other = readRequest(0x10, 2);
    other.address = 0xA2;
    EXPECT_EQ(kolvusb::loadWord(sim.answer(frameOf(other)).data()), kolvusb::kSocketStatusNoAck);

    struct Bad {
        const char* what;
        kolvusb::UsbTransferBuffer buffer;
        std::uint32_t code;
    };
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
    EXPECT_EQ(seen.size(), 2u);  // bad frames never reach the device
}

int connectTo(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    return fd;
}

Frame receiveFrame(int fd) {
    Frame f{};
    std::size_t have = 0;
    while (have < f.size()) {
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

}  // namespace
}  // namespace i2csim
