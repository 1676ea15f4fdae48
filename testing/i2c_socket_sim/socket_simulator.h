// The adapter simulator: a Unix-domain stream socket that takes the adapter library's request
// frames (request code and the 976-byte request buffer), lets a device model carry out each
// transfer and answers with a status word and the buffer. Any number of clients may be
// connected; their requests are served one at a time, on one thread.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "kolvusb/transfer_request.h"
#include "testing/i2c_socket_sim/device_model.h"

namespace i2csim {

// One transfer as the simulator carried it out.
struct TransferRecord {
    bool read = false;                    // a read transfer; a write transfer otherwise
    std::uint8_t address = 0;             // 7-bit device address
    std::vector<std::uint8_t> written;    // the bytes of the write phase
    std::vector<std::uint8_t> readBytes;  // the bytes read (acknowledged reads only)
    bool acknowledged = false;
};

using Frame = std::array<std::uint8_t, kolvusb::kSocketFrameBytes>;

class SocketSimulator {
public:
    SocketSimulator(I2cDeviceModel& model, std::string socketPath);
    ~SocketSimulator();
    SocketSimulator(const SocketSimulator&) = delete;
    SocketSimulator& operator=(const SocketSimulator&) = delete;

    // Binds the socket (replacing a socket file left at the path by a simulator that died) and
    // listens. Returns 0 or an errno value.
    int listen();
    // Serves every client until stop(). listen() must have succeeded.
    void serve();
    // serve() on a thread of its own.
    void start();
    // Ends serve(), closes every connection and removes the socket file.
    void stop();

    // Called for every transfer carried out, on the serving thread.
    void setObserver(std::function<void(const TransferRecord&)> observer);
    // Time each request takes before it is answered.
    void setRequestDelay(std::chrono::microseconds delay) { delay_ = delay; }

    // Answers one request frame: status kSocketStatusOk with the buffer as the device left it,
    // kSocketStatusNoAck when the device did not acknowledge, kSocketStatusBadRequest for a frame
    // that is no transfer request.
    Frame answer(const Frame& request);

private:
    I2cDeviceModel& model_;
    std::string path_;
    int listenFd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::thread thread_;
    std::function<void(const TransferRecord&)> observer_;
    std::chrono::microseconds delay_{0};
};

}  // namespace i2csim
