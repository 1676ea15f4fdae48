// The serial port stand-in on a pseudo-terminal: the COM device names, what it refuses to open,
// one holder at a time, the raw line, and waits measured on a virtual clock.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/win/clock.h"
#include "platform/win/last_error.h"
#include "platform/win/serial_port.h"

namespace {

using win::SerialPort;

// The master side of a pseudo-terminal, the other end of the port.
class Pty {
public:
    // The path is set only when every step has worked, so an empty path() tells a test that no
    // pseudo-terminal could be had. The non-blocking master is what lets received() stop when no
    // bytes are left.
    Pty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
            char name[128];
            if (::ptsname_r(master_, name, sizeof name) == 0) path_ = name;
        }
    }
    ~Pty() {
        if (master_ >= 0) ::close(master_);
    }
    const std::string& path() const { return path_; }
    void send(const std::string& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Reads until nothing more is waiting. With a blocking master the last read would hang instead
    // of ending the loop.
    std::string received() {
        std::string got;
        char buffer[256];
        ssize_t n;
        while ((n = ::read(master_, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
        return got;
    }

private:
    int master_ = -1;
    std::string path_;
};

TEST(SerialPortNames, ComNumbersMapToTheSettingOrTheSystemsPorts) {
    // A configured device is used as given. With an empty setting or "none" the system's ports
    // apply, which count from 0 while COM numbers count from 1, so COM4 becomes ttyS3. There is no
    // COM0, hence the empty path.
    EXPECT_EQ(win::comDevicePath(1, "/dev/pts/7"), "/dev/pts/7");
    EXPECT_EQ(win::comDevicePath(1, ""), "/dev/ttyS0");
    EXPECT_EQ(win::comDevicePath(4, "none"), "/dev/ttyS3");
    EXPECT_EQ(win::comDevicePath(0, ""), "");
}

TEST(SerialPortOpen, RefusesMissingPathsFilesAndASecondHolder) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folder.
    const std::string dir = std::filesystem::temp_directory_path() / ("serial-port-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/plain") << "x";
    SerialPort port;
    EXPECT_EQ(port.open(dir + "/missing"), ENOENT);
    EXPECT_EQ(win::lastErrorMessage(), dir + "/missing: No such file or directory");
    // The file exists and can be opened but is no terminal. After this failure the port must not
    // count as open.
    EXPECT_EQ(port.open(dir + "/plain"), ENOTTY);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.open(""), ENOENT);
    std::filesystem::remove_all(dir);

    Pty pty;
    ASSERT_FALSE(pty.path().empty());
    ASSERT_EQ(port.open(pty.path()), 0);
    SerialPort second;
    // The holder is another object in the same process, so the exclusion can't rest on a lock that
    // works only between processes.
    EXPECT_EQ(second.open(pty.path()), EBUSY);
    port.close();
    EXPECT_EQ(second.open(pty.path()), 0);  // free again once closed
}

TEST(SerialPortLine, RawLineWithTheRateAndBytesBothWays) {
    Pty pty;
    SerialPort port;
    ASSERT_EQ(port.open(pty.path()), 0);
    EXPECT_TRUE(port.hasLineSettings());
    // The rate has to be one the line supports; 12345 is refused before the valid settings are
    // applied.
    EXPECT_EQ(port.configure(12345, 1, true), EINVAL);
    ASSERT_EQ(port.configure(9600, 2, false), 0);
    termios line{};
    // A second descriptor reads the settings back from the device itself, not from what the port
    // object remembers. O_NOCTTY keeps the device from becoming the controlling terminal of the
    // test.
    const int fd = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::tcgetattr(fd, &line), 0);
    ::close(fd);
    EXPECT_EQ(::cfgetospeed(&line), B9600);
    // Left on, these flags would hold input back until a line end, echo it to the sender, and turn
    // some control bytes into signals.
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // IXON and IXOFF would take 0x11 and 0x13 as flow control, and ICRNL would turn a carriage
    // return into a line feed. Both would damage the bytes sent below.
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(port.sendBreak(200), 0);

    // The length is given because the last byte is a zero, at which a string built from the
    // pointer alone would end.
    const std::string bytes("\xAA\r\n\x11\x13\x00", 6);  // nothing is translated or swallowed
    EXPECT_EQ(port.writeAll(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 100), 6);
    EXPECT_EQ(pty.received(), bytes);
    pty.send(bytes);
    ASSERT_EQ(port.waitReadable(1000), SerialPort::Wait::ready);
    std::uint8_t buffer[16];
    EXPECT_EQ(port.readSome(buffer, sizeof buffer), 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 6), bytes);
    // An empty line gives 0, which callers must keep apart from the -1 of a failed read.
    EXPECT_EQ(port.readSome(buffer, sizeof buffer), 0);  // nothing more waits
}

TEST(SerialPortLine, WaitsRunOnTheProcessClockAndSeeAHangUp) {
    // The clock starts at 1000, so the time-out of 250 must leave it at exactly 1250. The second
    // wait finds a byte ready and must not move it any further.
    win::VirtualClock clock(1000);
    win::ScopedClock scoped(clock);
    // Held by pointer so that the other side can be closed in the middle of the test.
    auto pty = std::make_unique<Pty>();
    SerialPort port;
    ASSERT_EQ(port.open(pty->path()), 0);
    ASSERT_EQ(port.configure(115200, 1, true), 0);
    EXPECT_EQ(port.waitReadable(250), SerialPort::Wait::timedOut);
    EXPECT_EQ(clock.nowMs(), 1250u);
    pty->send("A");
    EXPECT_EQ(port.waitReadable(250), SerialPort::Wait::ready);
    EXPECT_EQ(clock.nowMs(), 1250u);
    std::uint8_t byte = 0;
    EXPECT_EQ(port.readSome(&byte, 1), 1);

    pty.reset();  // the other side goes away
    std::uint8_t buffer[4];
    // A hang-up may show in the wait itself or only in the read that follows, and either is
    // accepted. The read is tried only if the wait didn't fail, and an error must have been
    // recorded in both cases.
    const SerialPort::Wait wait = port.waitReadable(100);
    EXPECT_TRUE(wait == SerialPort::Wait::failed || port.readSome(buffer, sizeof buffer) < 0);
    EXPECT_NE(win::lastError(), 0);

    // A port that was never opened fails at once and doesn't wait for its time-out.
    SerialPort closed;
    EXPECT_EQ(closed.readSome(buffer, sizeof buffer), -1);
    EXPECT_EQ(closed.writeAll(buffer, 1, 10), -1);
    EXPECT_EQ(closed.waitReadable(10), SerialPort::Wait::failed);
}

}  // namespace
