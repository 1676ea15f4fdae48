// The serial port over termios.
#include "platform/win/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/win/clock.h"
#include "platform/win/last_error.h"

namespace win {
namespace {

speed_t speedOf(std::uint32_t rate) {
    switch (rate) {
        case 300: return B300;
        case 600: return B600;
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        default: return 0;
    }
}

// Waits for events on fd within timeoutMs of the process clock. On the system clock the kernel
// waits; on any other clock the device is only looked at and the clock is slept on between looks,
// so that a virtual clock (and whatever runs when it is slept on) sets the pace.
// Answers the events seen, 0 on time-out, -1 on failure (errno set).
int waitFor(int fd, short events, std::uint32_t timeoutMs) {
    Clock& clock = currentClock();
    const bool realTime = &clock == &systemClock();
    const std::uint64_t start = clock.nowMs();
    for (;;) {
        const std::uint64_t elapsed = clock.nowMs() - start;
        const std::uint32_t remaining =
            elapsed >= timeoutMs ? 0
                                 : static_cast<std::uint32_t>(std::min<std::uint64_t>(timeoutMs - elapsed, 1u << 30));
        pollfd entry{fd, events, 0};
        const int answer = ::poll(&entry, 1, realTime ? static_cast<int>(remaining) : 0);
        if (answer < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (answer > 0) {
            return entry.revents;
        }
        if (remaining == 0) {
            return 0;
        }
        if (!realTime) {
            clock.sleepMs(1);
        }
    }
}

}  // namespace

std::string comDevicePath(unsigned number, std::string_view configured) {
    if (!configured.empty() && configured != "none") {
        return std::string(configured);
    }
    if (number == 0) {
        return {};
    }
    return "/dev/ttyS" + std::to_string(number - 1);
}

int SerialPort::fail(int error) {
    setLastError(error, (path_.empty() ? std::string() : path_ + ": ") + systemErrorText(error));
    return error;
}

int SerialPort::open(const std::string& path) {
    close();
    path_ = path;
    if (path.empty()) {
        return fail(ENOENT);
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return fail(errno);
    }
    if (!::isatty(fd)) {
        ::close(fd);
        return fail(ENOTTY);
    }
    // TIOCEXCL keeps other users out; the lock also keeps out a second holder with the privilege
    // to ignore it.
    if (::ioctl(fd, TIOCEXCL) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return fail(error);
    }
    fd_ = fd;
    return 0;
}

void SerialPort::close() {
    if (fd_ < 0) {
        return;
    }
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
}

bool SerialPort::hasLineSettings() const {
    termios line{};
    return fd_ >= 0 && ::tcgetattr(fd_, &line) == 0;
}

int SerialPort::configure(std::uint32_t baudRate, int stopBits, bool ctsFlow) {
    if (fd_ < 0) {
        return fail(EBADF);
    }
    const speed_t speed = speedOf(baudRate);
    if (speed == 0) {
        return fail(EINVAL);
    }
    termios line{};
    if (::tcgetattr(fd_, &line) != 0) {
        return fail(errno);
    }
    ::cfmakeraw(&line);
    line.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    line.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARODD | CSTOPB | CRTSCTS);
    line.c_cflag |= CS8 | PARENB | CREAD | CLOCAL;
    if (stopBits == 2) {
        line.c_cflag |= CSTOPB;
    }
    if (ctsFlow) {
        line.c_cflag |= CRTSCTS;
    }
    // One byte at least, so that a read finding nothing says EAGAIN and only a hung-up line
    // answers end of input.
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
    if (::cfsetispeed(&line, speed) != 0 || ::cfsetospeed(&line, speed) != 0) {
        return fail(errno);
    }
    if (::tcsetattr(fd_, TCSANOW, &line) != 0) {
        // A pseudo-terminal has no parity and drops it, which the C library reports as EINVAL;
        // the rest of the line is what counts there.
        const int error = errno;
        termios now{};
        if (error != EINVAL || ::tcgetattr(fd_, &now) != 0 || ::cfgetospeed(&now) != speed ||
            (now.c_cflag & CSIZE) != CS8 || (now.c_lflag & (ICANON | ECHO)) != 0 || (now.c_cflag & PARENB) != 0) {
            return fail(error);
        }
    }
    if (ctsFlow) {
        int rts = TIOCM_RTS;
        if (::ioctl(fd_, TIOCMBIS, &rts) != 0 && errno != ENOTTY && errno != EINVAL) {
            return fail(errno);
        }
    }
    return 0;
}

int SerialPort::sendBreak(std::uint32_t ms) {
    if (fd_ < 0) {
        return fail(EBADF);
    }
    if (::tcsendbreak(fd_, static_cast<int>(std::max<std::uint32_t>(ms, 1))) != 0) {
        return fail(errno);
    }
    return 0;
}

SerialPort::Wait SerialPort::waitReadable(std::uint32_t timeoutMs) {
    if (fd_ < 0) {
        fail(EBADF);
        return Wait::failed;
    }
    const int events = waitFor(fd_, POLLIN, timeoutMs);
    if (events < 0) {
        fail(errno);
        return Wait::failed;
    }
    if (events & POLLIN) {
        return Wait::ready;
    }
    if (events != 0) {
        fail(EIO);  // hung up or broken
        return Wait::failed;
    }
    return Wait::timedOut;
}

long SerialPort::readSome(std::uint8_t* buffer, std::size_t size) {
    if (fd_ < 0) {
        fail(EBADF);
        return -1;
    }
    for (;;) {
        const ssize_t count = ::read(fd_, buffer, size);
        if (count > 0) {
            return static_cast<long>(count);
        }
        if (count == 0) {
            fail(EIO);  // end of input: the other side hung up
            return -1;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return 0;
        }
        fail(errno);
        return -1;
    }
}

long SerialPort::writeAll(const std::uint8_t* bytes, std::size_t size, std::uint32_t timeoutMs) {
    if (fd_ < 0) {
        fail(EBADF);
        return -1;
    }
    Clock& clock = currentClock();
    const std::uint64_t start = clock.nowMs();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = ::write(fd_, bytes + done, size - done);
        if (count > 0) {
            done += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            fail(errno);
            return -1;
        }
        const std::uint64_t elapsed = clock.nowMs() - start;
        if (elapsed >= timeoutMs) {
            break;
        }
        const int events = waitFor(fd_, POLLOUT, static_cast<std::uint32_t>(timeoutMs - elapsed));
        if (events < 0) {
            fail(errno);
            return -1;
        }
        if (events != 0 && !(events & POLLOUT)) {
            fail(EIO);
            return -1;
        }
    }
    return static_cast<long>(done);
}

}  // namespace win
