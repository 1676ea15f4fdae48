// The program serial_sim as a second process: it names its terminal, answers a frame in real time,
// prints the frame, and ends on SIGTERM.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/win/serial_port.h"

namespace {

// A child whose standard output comes back through a pipe.
class Child {
public:
    explicit Child(std::vector<std::string> argv) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            ::close(fds[0]);
            ::close(fds[1]);
            std::vector<char*> args;
            for (std::string& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    // The next line of output; empty when none came within the bound (a failure, not a pace).
    std::string line() {
        std::string text;
        char c = 0;
        while (true) {
            pollfd entry{out_, POLLIN, 0};
            if (::poll(&entry, 1, 20000) <= 0 || ::read(out_, &c, 1) != 1) return {};
            if (c == '\n') return text;
            text += c;
        }
    }
    int stop() {
        int status = 0;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

TEST(SerialSimProgram, NamesItsTerminalAnswersAndPrintsTheFrame) {
    const char* bin = std::getenv("KOLV_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    Child sim({std::string(bin) + "/serial_sim", "--data", "37 38", "--noise", "01"});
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
