// The adapter simulator: a Unix-domain stream socket that takes the adapter library's request
// frames (request code and the 976-byte request buffer), lets a device model carry out each
// transfer and answers with a status word and the buffer. Any number of clients may be
// connected; their requests are carried out one at a time, on one thread, and their answers go
// out without waiting: each client has its own queue of answers, so a client that does not read
// stalls nobody but itself, and is dropped once its queue passes a limit.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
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

// One client's side of the conversation: the bytes of the request frame under way, and the answers
// not yet sent.
class ClientStream {
public:
    // Takes the bytes as they arrived (any number, cut anywhere) and queues answer(frame) for every
    // request frame they complete, in order.
    void take(std::span<const std::uint8_t> bytes, const std::function<Frame(const Frame&)>& answer);
    // The answer bytes to send next (empty when none wait), and how many of them went out.
    std::span<const std::uint8_t> nextOutput() const;
    void sent(std::size_t count);
    // Answers queued, the one partly sent included.
    std::size_t queuedAnswers() const { return out_.size(); }

private:
    Frame frame_{};
    std::size_t have_ = 0;     // bytes of frame_ received
    std::deque<Frame> out_;    // answers, oldest first
    std::size_t outSent_ = 0;  // bytes of the oldest answer already sent
};

class SocketSimulator {
public:
    SocketSimulator(I2cDeviceModel& model, std::string socketPath);
    ~SocketSimulator();
    SocketSimulator(const SocketSimulator&) = delete;
    SocketSimulator& operator=(const SocketSimulator&) = delete;

    // Binds the socket (replacing a socket file left at the path by a simulator that died) and
    // listens. Returns 0 or an errno value.
    int listen();
    // Serves every client until stop(). listen() must have succeeded. A client whose unsent answers
    // pass the queue limit (it does not read them) is dropped.
    void serve();
    // serve() on a thread of its own.
    void start();
    // Ends serve(), closes every connection and removes the socket file.
    void stop();

    // Called for every transfer carried out, on the serving thread.
    void setObserver(std::function<void(const TransferRecord&)> observer);
    // Time each request takes before it is answered.
    void setRequestDelay(std::chrono::microseconds delay) { delay_ = delay; }
    // Answers a client may leave unread beyond what its socket holds before it is dropped.
    static constexpr std::size_t kDefaultAnswerQueueLimit = 256;
    void setAnswerQueueLimit(std::size_t answers) { queueLimit_ = answers; }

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
    std::size_t queueLimit_ = kDefaultAnswerQueueLimit;
};

}  // namespace i2csim
