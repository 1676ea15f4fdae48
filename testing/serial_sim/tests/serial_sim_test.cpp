// The simulator's frame parsers, and its answers and faults seen from the terminal's other side.
#include <gtest/gtest.h>

#include "platform/win/clock.h"
#include "platform/win/serial_port.h"
#include "testing/serial_sim/serial_sim.h"

namespace {

using serialsim::Device;
using serialsim::Frame;
using serialsim::FrameParser;
using Bytes = std::vector<std::uint8_t>;

// Feeds the whole stream in one call, then drains next() until it yields nothing. Bytes of an
// unfinished frame stay in the parser and go away with it, so they never show up in the result.
std::vector<Frame> parse(Device device, const Bytes& bytes) {
    FrameParser parser(device);
    parser.feed(bytes.data(), bytes.size());
    std::vector<Frame> frames;
    while (auto frame = parser.next()) frames.push_back(*frame);
    return frames;
}

TEST(SerialSimFrames, AdapterFramesAreSplitFromNoiseAndDecoded) {
    // Two noise bytes, then the read AA C0 01, then the write AA 41 02 10 5A A5 with one
    // sub-address byte and two data bytes. The closing AA 40 is only the head of a frame and must
    // not come out as a third.
    const Bytes bytes = {0x00, 0x13, 0xAA, 0xC0, 0x01, 0xAA, 0x41, 0x02, 0x10, 0x5A, 0xA5, 0xAA, 0x40};
    const auto frames = parse(Device::adapter, bytes);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[0].isRead);
    EXPECT_EQ(frames[0].dataLength, 1);
    EXPECT_EQ(frames[0].raw, (Bytes{0xAA, 0xC0, 0x01}));
    EXPECT_FALSE(frames[1].isRead);
    EXPECT_EQ(frames[1].sub, (Bytes{0x10}));
    EXPECT_EQ(frames[1].data, (Bytes{0x5A, 0xA5}));
}

TEST(SerialSimFrames, BoardFramesUnescapeAndReverseTheData) {
    // One frame as it is on the wire and what it must decode to. In the fourth case the doubled AA
    // stands for one data byte, so the wire's AA AA 01 is the data AA 01, which reversed gives
    // {01, AA}; raw still keeps both AA bytes.
    struct Case {
        Bytes raw;
        bool isRead;
        std::uint8_t target, address;
        Bytes sub;
        int length;
        Bytes data;
    } cases[] = {
        {{0xAA, 0x5C, 0x1A, 0x20, 0x07, 0x99}, false, 0x1A, 0x20, {0x07}, 1, {0x99}},
        {{0xAA, 0xF0, 0x1A, 0x04, 0x20, 0x01, 0x02}, true, 0x1A, 0x20, {0x01, 0x02}, 4, {}},
        {{0xAA, 0x44, 0x01, 0x07}, false, 0x01, 0, {}, 1, {0x07}},
        {{0xAA, 0x54, 0x1A, 0x20, 0xAA, 0xAA, 0x01}, false, 0x1A, 0x20, {}, 2, {0x01, 0xAA}},
        {{0xAA, 0x7C, 0x1A, 0x06, 0x01, 0x20, 1, 2, 3, 4, 5, 0x42}, false, 0x1A, 0x20, {1, 2, 3, 4, 5}, 1, {0x42}},
        {{0xAA, 0x40, 0x1A, 0x20}, false, 0x1A, 0x20, {}, 0, {}},
    };
    for (const Case& c : cases) {
        const auto frames = parse(Device::board, c.raw);
        // Stops before frames[0] is touched when nothing was parsed; the hex text tells which case
        // failed.
        ASSERT_EQ(frames.size(), 1u) << serialsim::hex(c.raw);
        const Frame& f = frames[0];
        EXPECT_EQ(f.raw, c.raw);
        EXPECT_EQ(f.isRead, c.isRead);
        EXPECT_EQ(f.target, c.target);
        EXPECT_EQ(f.address, c.address);
        EXPECT_EQ(f.sub, c.sub);
        EXPECT_EQ(f.dataLength, c.length);
        EXPECT_EQ(f.data, c.data);
    }
    // A lone 0xAA inside a frame starts the next one.
    const auto frames = parse(Device::board, {0xAA, 0x5C, 0x1A, 0xAA, 0x44, 0x01, 0x03});
    // The second AA is followed by 44 and not by another AA, so it is no escaped byte: the cut-off
    // AA 5C 1A is dropped and only AA 44 01 03 comes out.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].target, 0x01);
}

// Reads what the simulator sent within ms of its clock.
Bytes collect(win::SerialPort& port, std::uint32_t ms) {
    Bytes got;
    // The limit applies to each wait anew, so collecting ends at the first gap of ms and may take
    // longer than ms in total.
    while (port.waitReadable(ms) == win::SerialPort::Wait::ready) {
        std::uint8_t buffer[64];
        const long n = port.readSome(buffer, sizeof buffer);
        if (n <= 0) break;
        got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

TEST(SerialSimLine, AnswersWithNoiseStatusAndDataOnItsClock) {
    serialsim::SerialSim sim(Device::adapter);
    // Declared after the simulator that owns the clock, so it is destroyed first and the clock
    // outlives its installation.
    win::ScopedClock clock(sim.clock());
    win::SerialPort port;
    ASSERT_EQ(port.open(sim.slavePath()), 0);
    ASSERT_EQ(port.configure(115200, 1, true), 0);
    // Adapter frames carry no device address, so their register memory is that of address 0;
    // offset 0x10 is the sub-address that the frame below reads.
    sim.poke(0, 0x10, 0x37);
    sim.behaviour().noise = {0x01, 0x02};
    const Bytes frame = {0xAA, 0xC1, 0x01, 0x10};
    ASSERT_EQ(port.writeAll(frame.data(), frame.size(), 100), 4);
    EXPECT_EQ(collect(port, 50), (Bytes{0x01, 0x02, 0xAA, 0xD0, 0x37}));
    ASSERT_EQ(sim.frames().size(), 1u);
    EXPECT_EQ(sim.frames()[0].raw, frame);

    // Slow bytes come at their pace of the virtual clock.
    sim.behaviour().noise.clear();
    // Three bytes have two gaps of 300 ms, hence the lower bound of 600. The wait of 400 outlasts
    // one gap, so collect() does not stop between bytes.
    sim.behaviour().byteDelayMs = 300;
    ASSERT_EQ(port.writeAll(frame.data(), frame.size(), 100), 4);
    const std::uint64_t start = win::nowMs();
    EXPECT_EQ(collect(port, 400), (Bytes{0xAA, 0xD0, 0x37}));
    EXPECT_GE(win::nowMs() - start, 600u);
}

TEST(SerialSimLine, SilenceChatterAndHangUp) {
    serialsim::SerialSim sim(Device::board);
    win::ScopedClock clock(sim.clock());
    win::SerialPort port;
    ASSERT_EQ(port.open(sim.slavePath()), 0);
    sim.behaviour().silent = true;
    const Bytes frame = {0xAA, 0x44, 0x01, 0x03};
    port.writeAll(frame.data(), frame.size(), 100);
    EXPECT_EQ(port.waitReadable(1000), win::SerialPort::Wait::timedOut);
    // Silence holds back only the reply: the frame's command still takes effect. This is checked
    // after the wait, since it is the wait that lets the simulator take the bytes.
    EXPECT_EQ(sim.baudIndex(), 3);

    // Chatter: a byte every millisecond, as long as it is on.
    sim.behaviour().chatter = true;
    std::size_t chatter = 0;
    // One read may take several bytes, so 50 successful waits give at least 50 bytes, not exactly
    // 50.
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(port.waitReadable(5), win::SerialPort::Wait::ready);
        std::uint8_t buffer[64];
        chatter += static_cast<std::size_t>(port.readSome(buffer, sizeof buffer));
    }
    EXPECT_GE(chatter, 50u);
    sim.behaviour().chatter = false;
    // Drains the chatter still on the line, so that leftover bytes do not make the port readable
    // in the hang-up part.
    collect(port, 5);

    sim.behaviour().hangUpOnFrame = true;
    port.writeAll(frame.data(), frame.size(), 100);
    // The line is dead: the port says so on waiting or on reading.
    const auto wait = port.waitReadable(100);
    EXPECT_TRUE(sim.hungUp());
    std::uint8_t byte = 0;
    // The read is tried only when the wait did not already report the failure.
    EXPECT_TRUE(wait == win::SerialPort::Wait::failed || port.readSome(&byte, 1) < 0) << static_cast<int>(wait);
}

}  // namespace
