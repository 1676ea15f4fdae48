// The client side of local DDE, for a worker thread: find the servers of a service, open a
// conversation with each, and make synchronous requests with a time-out.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dde/wire.h"

namespace dde {

struct RequestResult {
    enum class Status {
        Data,         // the server answered with data: value holds it
        NegativeAck,  // the server refused the request
        TimeOut,      // no answer within the time-out; the conversation stays usable
        Disconnected  // the server ended the conversation or went away
    };
    Status status = Status::Disconnected;
    std::string value;
};

class Conversation {
public:
    ~Conversation();
    Conversation(const Conversation&) = delete;
    Conversation& operator=(const Conversation&) = delete;

    // Connects to the socket and initiates the service and topic; null when the socket refuses,
    // the server answers with a negative ack or says nothing within the time-out. error gets an
    // errno value (ECONNREFUSED for a negative ack, ETIMEDOUT for silence).
    static std::unique_ptr<Conversation> open(const std::string& socketPath, std::string_view service,
                                              std::string_view topic, int timeoutMs, int& error);

    // A synchronous request for text. Items over 255 bytes are refused here, as DDE refuses them.
    RequestResult request(std::string_view item, int timeoutMs);
    // Ends the conversation, waiting for the echo at most the time given, and closes the socket.
    void terminate(int timeoutMs);

    bool connected() const { return fd_ >= 0; }
    // Without waiting: whether the server has gone (its end of the socket closed or broken);
    // the conversation is then closed here too.
    bool peerClosed();
    const std::string& socketPath() const { return path_; }

private:
    Conversation(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    bool sendAll(const std::string& bytes, long long deadline);
    // The next frame before the deadline: 1 got one, 0 time-out, -1 the connection is gone.
    int receive(Frame& out, long long deadline);
    void disconnect();

    int fd_ = -1;
    std::string path_;
    FrameReader reader_;
    // Requests that timed out; their late answers are skipped so that replies stay in step.
    int unanswered_ = 0;
};

// The sockets of a service's servers in the service folder (<service>.<pid>, name without case),
// oldest process id first.
std::vector<std::string> findServers(std::string_view service);

// Opens a conversation with every server of the service that accepts the topic.
std::vector<std::unique_ptr<Conversation>> connectAll(std::string_view service, std::string_view topic, int timeoutMs);

}  // namespace dde
