// The program serial_sim as a second process: it names its terminal, answers a frame in real time,
// prints the frame, and ends on SIGTERM.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/win/serial_port.h"
#include "testing/support/process_runner.h"

namespace {

TEST(SerialSimProgram, NamesItsTerminalAnswersAndPrintsTheFrame) {
    const char* bin = std::getenv("KOLV_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    kolvtest::PipedChild sim({std::string(bin) + "/serial_sim", "--data", "37 38", "--noise", "01"});
    const std::string path = sim.line();
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;

    win::SerialPort port;
    ASSERT_EQ(port.open(path), 0);
    ASSERT_EQ(port.configure(115200, 1, true), 0);
    const std::uint8_t frame[] = {0xAA, 0xC0, 0x02};
    ASSERT_EQ(port.writeAll(frame, sizeof frame, 1000), 3);
    std::vector<std::uint8_t> reply;
    while (reply.size() < 5 && port.waitReadable(20000) == win::SerialPort::Wait::ready) {
        std::uint8_t buffer[16];
        const long n = port.readSome(buffer, sizeof buffer);
        if (n < 0) break;
        reply.insert(reply.end(), buffer, buffer + n);
    }
    EXPECT_EQ(reply, (std::vector<std::uint8_t>{0x01, 0xAA, 0xD0, 0x37, 0x38}));
    EXPECT_EQ(sim.line(), "AA C0 02");
    EXPECT_EQ(sim.stop(), 0);
}

}  // namespace
