// The serial port stand-in: a terminal device opened for one user at a time, set to a raw line with
// even parity, and read and written without blocking, every wait measured on the process clock
// (win::currentClock) so that tests run their time-outs on a virtual clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace win {

// The device of "COM<number>": the configured path when one is given (not empty and not "none"),
// else /dev/ttyS<number - 1>. Number 0 has no device: the empty path.
std::string comDevicePath(unsigned number, std::string_view configured);

class SerialPort {
public:
    enum class Wait { ready, timedOut, failed };

    SerialPort() = default;
    ~SerialPort() { close(); }
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens the device for reading and writing, without making it the controlling terminal and
    // without blocking. Refuses a path that is no terminal (ENOTTY) and one that another holder
    // has open (EBUSY): the port is held exclusively (TIOCEXCL and an flock). Answers 0 or the
    // errno value; the failure's text, with the path, becomes the thread's last error.
    int open(const std::string& path);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

    // The line: raw bytes, 8 data bits, even parity, stopBits (1 or 2) stop bits, the rate, no
    // XON/XOFF in either direction, and, with ctsFlow, clear-to-send output flow control with
    // request-to-send held on (a device without modem lines, such as a pseudo-terminal, has no
    // RTS to hold). 0 or the errno value (EINVAL for a rate the system has no setting for).
    int configure(std::uint32_t baudRate, int stopBits, bool ctsFlow);
    // Whether the line settings can be read at all.
    bool hasLineSettings() const;
    // Sends a break of about ms milliseconds. 0 or the errno value.
    int sendBreak(std::uint32_t ms);

    // Waits until a byte can be read, the port hangs up or fails (failed, last error set), or
    // timeoutMs pass on the process clock.
    Wait waitReadable(std::uint32_t timeoutMs);
    // Reads what is waiting, at most size bytes: the count, 0 when nothing waits, -1 when the
    // port failed or hung up (last error set).
    long readSome(std::uint8_t* buffer, std::size_t size);
    // Writes all bytes, waiting for room at most timeoutMs in all: the count written (short when
    // the time ran out), -1 when the port failed (last error set).
    long writeAll(const std::uint8_t* bytes, std::size_t size, std::uint32_t timeoutMs);

private:
    int fail(int error);

    int fd_ = -1;
    std::string path_;
};

}  // namespace win
