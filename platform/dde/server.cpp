// The local DDE service: listening socket, peer check, per-connection conversations.
#include "platform/dde/server.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/win/paths.h"

namespace dde {

namespace {

// Bytes read per readiness event: a flood of frames is handled a slice at a time.
constexpr std::size_t kReadSlice = 64 * 1024;
// Connections accepted per readiness event, so one busy listener cannot starve the loop.
constexpr int kAcceptsPerEvent = 16;

// Fills addr for a Unix socket path, and gives false for an empty path or one that does not fit
// together with its closing zero. With the 108 bytes that Linux gives sun_path, 107 characters
// pass and 108 do not.
bool makeAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Whether a live server answers on the path.
bool somebodyListens(const sockaddr_un& addr) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // A socket file whose process has gone refuses the connection, so connect tells a live
    // listener from a leftover. A live server sees this probe as a connection that closes without
    // sending a frame.
    const bool live = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return live;
}

}  // namespace

int serviceFolder(std::string& out) { return win::userRuntimeSubdir("dde", out); }

std::string servicePath(const std::string& folder, std::string_view service, long pid) {
    return win::joinPath(folder, std::string(service) + "." + std::to_string(pid));
}

// One accepted socket with its undecoded input and unsent output. The map owns it and watch
// callbacks carry only its id, because a request may run the loop or stop the server, and the
// object may be gone afterwards.
struct Server::Connection {
    ConnectionId id = 0;
    int fd = -1;
    // -1 while nothing watches the socket: the connection is new, or it became ready during a
    // running request and was set aside.
    int watch = -1;
    short watchedEvents = 0;
    // Set by a matching initiate and cleared by a terminate; a later initiate that does not match
    // leaves it as it is.
    bool initiated = false;
    // Set when the peer stopped reading: the connection ends at the next frame boundary.
    bool dropped = false;
    FrameReader reader;
    std::string out;
    // Bytes of out before this index are already sent, so the unsent amount is out.size() -
    // outStart and not out.size().
    std::size_t outStart = 0;
};

// The handler and the loop are kept by reference and used again by stop() in the destructor, so
// both must outlive the server.
Server::Server(std::string service, std::string topic, ServiceHandler& handler, FdWatcher& loop)
    : service_(std::move(service)), topic_(std::move(topic)), handler_(handler), loop_(loop) {}

Server::~Server() { stop(); }

int Server::start() {
    std::string folder;
    if (const int error = serviceFolder(folder)) return error;
    return startAt(servicePath(folder, service_, static_cast<long>(getpid())));
}

// The listening members are set only once the socket listens under its final name, so a failed
// start leaves the server stopped and free to try again.
int Server::startAt(const std::string& path) {
    if (running()) return EALREADY;
    sockaddr_un addr;
    if (!makeAddress(path, addr)) return ENAMETOOLONG;
    // Only a socket that nobody answers on is ours to replace; never another kind of file.
    struct stat existing {};
    // lstat does not follow a symbolic link, so a link at the path counts as another kind of file
    // and gives EADDRINUSE.
    if (lstat(path.c_str(), &existing) == 0 && (!S_ISSOCK(existing.st_mode) || somebodyListens(addr)))
        return EADDRINUSE;
    // The socket is made listening under a name no client looks for and then renamed into place,
    // so that a client that finds the name never meets a socket that refuses it.
    const std::string building = path + ".new";
    sockaddr_un buildAddr;
    // The suffix can make the name too long: a path of 104 characters fits, but with ".new" it has
    // 108 and does not. The socket is then bound directly under its final name.
    const bool renamed = makeAddress(building, buildAddr);
    const std::string& bound = renamed ? building : path;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    struct stat left {};
    // bind fails on a name that exists, so a leftover socket is removed first. When no rename
    // follows, this is also where the stale socket at the path itself goes.
    if (lstat(bound.c_str(), &left) == 0 && S_ISSOCK(left.st_mode)) unlink(bound.c_str());
    const sockaddr_un& at = renamed ? buildAddr : addr;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        return error;
    }
    // rename replaces a stale socket at the path in one step, so the name is never absent in
    // between.
    if (listen(fd, 16) != 0 || (renamed && rename(building.c_str(), path.c_str()) != 0)) {
        const int error = errno;
        unlink(bound.c_str());
        ::close(fd);
        return error;
    }
    struct stat info {};
    // The device and inode identify the file just made; stop() compares them before it removes
    // anything.
    if (stat(path.c_str(), &info) == 0) {
        socketDevice_ = info.st_dev;
        socketInode_ = info.st_ino;
    }
    listenFd_ = fd;
    path_ = path;
    listenWatch_ = loop_.watch(fd, POLLIN, [this](int, short) { acceptReady(); });
    return 0;
}

void Server::stop() {
    while (!connections_.empty()) close(connections_.begin()->first);
    if (listenFd_ < 0) return;
    loop_.unwatch(listenWatch_);
    listenWatch_ = -1;
    // Remove the socket only while it is still the one we made.
    struct stat info {};
    if (stat(path_.c_str(), &info) == 0 && info.st_dev == socketDevice_ && info.st_ino == socketInode_) {
        // The name goes before the descriptor is closed, so a client looking at that moment finds
        // no socket instead of one that refuses it.
        unlink(path_.c_str());
    }
    ::close(listenFd_);
    listenFd_ = -1;
}

void Server::acceptReady() {
    // With 20 clients waiting, 16 are taken now and the other 4 at the next readiness event.
    // Refused peers count towards the 16 too.
    for (int i = 0; i < kAcceptsPerEvent && listenFd_ >= 0; ++i) {
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        // Another user's peer is closed before a byte of it is read.
        ucred cred{};
        socklen_t size = sizeof cred;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || cred.uid != geteuid()) {
            ::close(fd);
            continue;
        }
        auto c = std::make_unique<Connection>();
        c->id = nextId_++;
        c->fd = fd;
        Connection& ref = *c;
        connections_.emplace(c->id, std::move(c));
        updateWatch(ref);
    }
}

void Server::updateWatch(Connection& c) {
    // POLLOUT is asked for only while output is waiting; an idle socket is nearly always writable
    // and would wake the loop without pause.
    const short wanted = static_cast<short>(POLLIN | (c.out.size() > c.outStart ? POLLOUT : 0));
    if (c.watch >= 0 && c.watchedEvents == wanted) return;
    if (c.watch >= 0) loop_.unwatch(c.watch);
    const ConnectionId id = c.id;
    // The watcher has no call to change events, so a change means a new watch. The callback
    // captures the id, since a reference could outlive the connection.
    c.watch = loop_.watch(c.fd, wanted, [this, id](int, short revents) { connectionReady(id, revents); });
    c.watchedEvents = wanted;
}

void Server::connectionReady(ConnectionId id, short revents) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    Connection& c = *it->second;
    if (running_ > 0) {
        // Not now: the loop runs nested inside a request. Stop watching until the run ends.
        loop_.unwatch(c.watch);
        c.watch = -1;
        // Nothing has been read yet, so the input stays in the socket and is reported again once
        // the watch is back.
        if (std::find(deferred_.begin(), deferred_.end(), id) == deferred_.end()) deferred_.push_back(id);
        return;
    }
    if ((revents & POLLOUT) && !flush(c)) {
        close(id);
        return;
    }
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
        char buffer[kReadSlice];
        const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
        // The peer has closed or the socket has failed. Part of a frame still in the reader is
        // discarded with the connection.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            close(id);
            return;
        }
        if (n > 0) c.reader.append(buffer, static_cast<std::size_t>(n));
    }
    // After false the connection is destroyed and c must not be touched.
    if (!handleFrames(id)) return;
    auto again = connections_.find(id);
    if (again != connections_.end()) updateWatch(*again->second);
}

bool Server::handleFrames(ConnectionId id) {
    for (;;) {
        // Looked up again for each frame, because the request just handled may have stopped the
        // server. A dropped connection reads as a bad frame, so its remaining buffered frames are
        // not run.
        auto it = connections_.find(id);
        if (it == connections_.end()) return false;
        Connection& c = *it->second;
        Frame f;
        const FrameReader::Result r = c.dropped ? FrameReader::Result::Bad : c.reader.next(f);
        if (r == FrameReader::Result::NeedMore) return true;
        if (r == FrameReader::Result::Bad || !handleFrame(c, f)) {
            close(id);
            return false;
        }
    }
}

// False tells handleFrames to close the connection: the body was malformed or the request's
// connection was dropped. A well-formed message that is merely refused gets a negative ack and
// returns true.
bool Server::handleFrame(Connection& c, const Frame& f) {
    switch (f.type) {
        case MessageType::Initiate: {
            InitiateBody body;
            if (!parseInitiate(f.body, body)) return false;
            const bool match = nameMatches(service_, body.service) && nameMatches(topic_, body.topic);
            if (match) c.initiated = true;
            // A positive ack carries the server's own names, which tells a client that sent empty
            // ones what it reached; a refusal repeats the client's names.
            send(c, match ? encodeInitiateAck(kAckPositive, service_, topic_)
                          : encodeInitiateAck(kAckNegative, body.service, body.topic));
            break;
        }
        case MessageType::Terminate:
            // The socket stays open after the echo, but requests are refused until another
            // matching initiate.
            c.initiated = false;
            send(c, encodeTerminate());
            break;
        case MessageType::Request: {
            RequestBody body;
            if (!parseRequest(f.body, body)) return false;
            if (!c.initiated || body.format != kFormatText || body.item.size() > kMaxItemLength) {
                send(c, encodeItemAck(kAckNegative, body.item));
                break;
            }
            const ConnectionId id = c.id;
            ++running_;
            std::optional<std::string> reply = handler_.request(id, body.item);
            --running_;
            // c may be dangling after the handler has run, so the connection is found again by id.
            auto it = connections_.find(id);
            if (it == connections_.end()) return true;  // closed meanwhile (the server stopped)
            if (running_ == 0) closeDropped(id);
            if (it->second->dropped) return false;
            // it is still valid here: closeDropped leaves this id out, and erasing other map
            // entries does not disturb it.
            send(*it->second, reply ? encodeData(body.item, *reply) : encodeItemAck(kAckNegative, body.item));
            if (running_ == 0) resumeDeferred();
            break;
        }
        case MessageType::Poke: {
            PokeBody body;
            if (!parsePoke(f.body, body)) return false;
            send(c, encodeItemAck(kAckNegative, body.item));
            break;
        }
        case MessageType::Execute: send(c, encodeBytesAck(kAckNegative, f.body)); break;
        case MessageType::Advise:
        case MessageType::Unadvise:
        case MessageType::Ack:
        case MessageType::Data: break;
    }
    return true;
}

// Sends what the socket takes now and keeps the rest. For replies of 60,000 bytes, 17 unsent ones
// (1,020,000) stay under the limit of 1,048,576 and the 18th passes it. Only a flag is set, as
// callers still use c.
void Server::send(Connection& c, const std::string& bytes) {
    c.out += bytes;
    // A peer that never reads is dropped rather than fed without end.
    if (!flush(c) || c.out.size() - c.outStart > kMaxUnsentBytes) c.dropped = true;
}

bool Server::flush(Connection& c) {
    while (c.outStart < c.out.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error; otherwise SIGPIPE would by
        // default end the process.
        const ssize_t n = ::send(c.fd, c.out.data() + c.outStart, c.out.size() - c.outStart, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            return false;
        }
        c.outStart += static_cast<std::size_t>(n);
    }
    if (c.outStart == c.out.size()) {
        c.out.clear();
        c.outStart = 0;
    }
    return true;
}

void Server::close(ConnectionId id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    // Taken out of the map before anything else, so a repeated close of the id finds nothing. The
    // watch ends before the descriptor closes, because the system may reuse its number at once.
    std::unique_ptr<Connection> c = std::move(it->second);
    connections_.erase(it);
    std::erase(deferred_, id);
    if (c->watch >= 0) loop_.unwatch(c->watch);
    ::close(c->fd);
    handler_.connectionClosed(id);
}

void Server::drop(ConnectionId id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    if (running_ > 0) {
        it->second->dropped = true;
        return;
    }
    close(id);
}

void Server::closeDropped(ConnectionId except) {
    // Ids are collected first, since close() erases from the map that the loop is walking.
    std::vector<ConnectionId> gone;
    for (const auto& [id, c] : connections_) {
        if (id != except && c->dropped) gone.push_back(id);
    }
    for (ConnectionId id : gone) close(id);
}

void Server::resumeDeferred() {
    std::vector<ConnectionId> waiting;
    // Swapped out so that ids set aside from now on go into a fresh list.
    waiting.swap(deferred_);
    for (ConnectionId id : waiting) {
        auto it = connections_.find(id);
        if (it == connections_.end()) continue;
        Connection& c = *it->second;
        c.watch = -1;
        c.watchedEvents = 0;
        updateWatch(c);
    }
}

}  // namespace dde
