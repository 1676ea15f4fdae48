// The serving side of local DDE: one listening socket per process in the user's private runtime
// folder, conversations per connection, plugged into the program's event loop by descriptor.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dde/wire.h"

namespace dde {

// The loop the server runs in: calls fn on the loop's thread when fd is ready for the poll events.
class FdWatcher {
public:
    using Callback = std::function<void(int fd, short revents)>;
    virtual ~FdWatcher() = default;
    virtual int watch(int fd, short events, Callback fn) = 0;
    virtual void unwatch(int watchId) = 0;
};

using ConnectionId = std::uint64_t;

// What the service does with a conversation's messages.
class ServiceHandler {
public:
    virtual ~ServiceHandler() = default;
    // The data for a text request of an initiated conversation; none gives a negative ack.
    virtual std::optional<std::string> request(ConnectionId connection, std::string_view item) = 0;
    // The connection has gone (closed by the peer, dropped for a bad frame or the server stopped).
    virtual void connectionClosed(ConnectionId) {}
};

// The folder of the service sockets, <runtime>/kolvane/dde, made private when missing.
// Returns 0 or an errno value (EACCES for a folder that fails the owner and mode check).
int serviceFolder(std::string& out);
// The socket of a service for a process: <folder>/<service>.<pid>.
std::string servicePath(const std::string& folder, std::string_view service, long pid);

class Server {
public:
    // Output a peer leaves unread beyond this ends its connection.
    static constexpr std::size_t kMaxUnsentBytes = 1024 * 1024;

    // Initiates naming this service and topic (without case, an empty name matching any) are
    // acknowledged; others get a negative ack.
    Server(std::string service, std::string topic, ServiceHandler& handler, FdWatcher& loop);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens on servicePath(serviceFolder(), service, getpid()), or on the path given. A stale
    // socket of that name is replaced only when connecting to it fails. Returns 0 or an errno value.
    int start();
    int startAt(const std::string& path);
    // Closes every connection and removes the socket.
    void stop();
    // Ends one connection without a further answer. Called from inside a request (a service that
    // hangs up on its peer), the connection closes when the request returns, and that request
    // gets no answer.
    void drop(ConnectionId id);

    bool running() const { return listenFd_ >= 0; }
    const std::string& path() const { return path_; }
    std::size_t connectionCount() const { return connections_.size(); }

private:
    struct Connection;

    void acceptReady();
    void connectionReady(ConnectionId id, short revents);
    void readFrom(Connection& c);
    // Handles the frames already received; false when the connection was closed meanwhile.
    bool handleFrames(ConnectionId id);
    bool handleFrame(Connection& c, const Frame& f);
    void send(Connection& c, const std::string& bytes);
    bool flush(Connection& c);
    void updateWatch(Connection& c);
    void close(ConnectionId id);
    // Closes the connections dropped during a request, but the one whose request just ended.
    void closeDropped(ConnectionId except);
    void resumeDeferred();

    std::string service_;
    std::string topic_;
    ServiceHandler& handler_;
    FdWatcher& loop_;
    std::string path_;
    int listenFd_ = -1;
    int listenWatch_ = -1;
    dev_t socketDevice_ = 0;
    ino_t socketInode_ = 0;
    ConnectionId nextId_ = 1;
    std::map<ConnectionId, std::unique_ptr<Connection>> connections_;
    // A request is being run: frames wait, so that a nested event loop never starts a second run.
    int running_ = 0;
    std::vector<ConnectionId> deferred_;
};

}  // namespace dde
