// Local DDE conversations from the client side, blocking with time-outs.
#include "platform/dde/client.h"

#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/dde/server.h"
#include "platform/ground/no_case.h"
#include "platform/win/paths.h"

namespace dde {

namespace {

// The monotonic clock keeps deadlines unaffected by changes to the system time.
long long nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Never negative, because poll would take that as a wait without end; the upper cap keeps the
// value within an int.
int remainingMs(long long deadline) {
    const long long left = deadline - nowMs();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// A negative time-out counts as zero, which still lets receive pick up what has already arrived.
long long deadlineAfter(int timeoutMs) { return nowMs() + std::max(timeoutMs, 0); }

}  // namespace

Conversation::~Conversation() { disconnect(); }

// Setting fd_ to -1 makes repeated calls harmless and is how the other methods recognise a closed
// conversation.
void Conversation::disconnect() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::unique_ptr<Conversation> Conversation::open(const std::string& socketPath, std::string_view service,
                                                 std::string_view topic, int timeoutMs, int& error) {
    error = 0;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path must leave room in sun_path for its terminating zero, which the copy below
    // includes.
    if (socketPath.empty() || socketPath.size() >= sizeof addr.sun_path) {
        error = ENAMETOOLONG;
        return nullptr;
    }
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    // Connecting to a local socket does not block for long: a full backlog fails at once.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // Saved before close, which may change errno.
        error = errno;
        ::close(fd);
        return nullptr;
    }
    // From here the object owns the descriptor, so each early return below closes it through the
    // destructor.
    std::unique_ptr<Conversation> c(new Conversation(fd, socketPath));
    // One deadline covers both sending the initiate message and waiting for its answer.
    const long long deadline = deadlineAfter(timeoutMs);
    if (!c->sendAll(encodeInitiate(service, topic), deadline)) {
        error = ECONNRESET;
        return nullptr;
    }
    for (;;) {
        Frame f;
        const int got = c->receive(f, deadline);
        if (got == 0) {
            error = ETIMEDOUT;
            return nullptr;
        }
        if (got < 0) {
            error = ECONNRESET;
            return nullptr;
        }
        // Other frames are skipped without extending the deadline; the first Ack decides whether
        // the conversation opens.
        if (f.type != MessageType::Ack) continue;
        AckBody ack;
        if (!parseAck(f.body, ack) || ack.status != kAckPositive) {
            error = ECONNREFUSED;
            return nullptr;
        }
        return c;
    }
}

// Returns false with fd_ still open when the wait for room runs out, and with fd_ closed when the
// connection fails. The request method tells the two apart by fd_.
bool Conversation::sendAll(const std::string& bytes, long long deadline) {
    std::size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        // MSG_DONTWAIT leaves all waiting to the poll below, which respects the deadline;
        // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE.
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd_, POLLOUT, 0};
            const int left = remainingMs(deadline);
            if (left == 0 || poll(&p, 1, left) <= 0) return false;
            continue;
        }
        disconnect();
        return false;
    }
    return fd_ >= 0;
}

// Returns 1 with a frame in out, 0 when the wait ends without one, or -1 once the conversation is
// closed. After a 0 the connection stays open, and the bytes of a partial frame wait in reader_
// for the next call.
int Conversation::receive(Frame& out, long long deadline) {
    for (;;) {
        if (fd_ < 0) return -1;
        // The reader is asked before the socket, since one recv may have brought several frames
        // and poll would not report those already taken in.
        switch (reader_.next(out)) {
            case FrameReader::Result::Frame: return 1;
            case FrameReader::Result::Bad: disconnect(); return -1;
            case FrameReader::Result::NeedMore: break;
        }
        pollfd p{fd_, POLLIN, 0};
        const int ready = poll(&p, 1, remainingMs(deadline));
        // A signal restarts the wait with only the time still left, as the deadline is absolute.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return 0;
        char buffer[16384];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            reader_.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            // End of stream or a real error. The errno values excluded above only mean that
            // nothing could be read this time, so the loop polls again.
            disconnect();
            return -1;
        }
    }
}

RequestResult Conversation::request(std::string_view item, int timeoutMs) {
    RequestResult result;
    if (fd_ < 0) return result;
    // An item that is too long is turned down here without any traffic, with the same status as a
    // refusal by the server.
    if (item.size() > kMaxItemLength) {
        result.status = RequestResult::Status::NegativeAck;
        return result;
    }
    const long long deadline = deadlineAfter(timeoutMs);
    if (!sendAll(encodeRequest(kFormatText, item), deadline)) {
        result.status = fd_ < 0 ? RequestResult::Status::Disconnected : RequestResult::Status::TimeOut;
        if (fd_ >= 0) ++unanswered_;
        return result;
    }
    for (;;) {
        Frame f;
        const int got = receive(f, deadline);
        if (got == 0) {
            // The answer may still arrive later, so it is counted here for a later request to
            // skip.
            ++unanswered_;
            result.status = RequestResult::Status::TimeOut;
            return result;
        }
        if (got < 0 || f.type == MessageType::Terminate) {
            disconnect();
            result.status = RequestResult::Status::Disconnected;
            return result;
        }
        // Only Data and Ack frames count as answers; anything else is passed over.
        if (f.type != MessageType::Data && f.type != MessageType::Ack) continue;
        // Answers are matched to requests by order alone. If one earlier request timed out,
        // unanswered_ is 1: the first answer seen now belongs to that request and is dropped, and
        // the second one is ours.
        if (unanswered_ > 0) {
            --unanswered_;
            continue;
        }
        if (f.type == MessageType::Ack) {
            result.status = RequestResult::Status::NegativeAck;
            return result;
        }
        DataBody data;
        // A Data frame whose body cannot be parsed ends the conversation, not just this request.
        if (!parseData(f.body, data)) {
            disconnect();
            result.status = RequestResult::Status::Disconnected;
            return result;
        }
        result.status = RequestResult::Status::Data;
        result.value = std::move(data.value);
        return result;
    }
}

// Looks without waiting and without reading, so frames that have arrived stay in place for receive
// while the peer is connected.
bool Conversation::peerClosed() {
    if (fd_ < 0) return true;
    pollfd p{fd_, POLLRDHUP, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return false;
    disconnect();
    return true;
}

void Conversation::terminate(int timeoutMs) {
    if (fd_ < 0) return;
    const long long deadline = deadlineAfter(timeoutMs);
    if (sendAll(encodeTerminate(), deadline)) {
        Frame f;
        // Late answers are drained until the peer's own Terminate, a closed connection or the
        // deadline; the descriptor is closed in each case.
        while (receive(f, deadline) > 0 && f.type != MessageType::Terminate) {}
    }
    disconnect();
}

std::vector<std::string> findServers(std::string_view service) {
    std::vector<std::string> paths;
    std::string folder;
    // No service folder, or one that cannot be opened, simply means that no servers are found.
    if (serviceFolder(folder) != 0) return paths;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return paths;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
    closedir(dir);
    std::vector<std::pair<long, std::string>> found;
    for (const std::string& name : names) {
        // The last dot separates the service from the number, so a service name may itself contain
        // dots: "a.b.12" is service "a.b" with number 12.
        const std::size_t dot = name.rfind('.');
        if (dot == std::string::npos || !ground::equalsNoCase(std::string_view(name).substr(0, dot), service)) continue;
        const std::string digits = name.substr(dot + 1);
        // Names with nothing, more than ten characters or a non-digit after the dot are not taken
        // as servers.
        if (digits.empty() || digits.size() > 10 ||
            !std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
            continue;
        found.emplace_back(std::strtol(digits.c_str(), nullptr, 10), win::joinPath(folder, name));
    }
    // Orders by number first and not as text, so 9 comes before 10; the path only breaks ties.
    std::sort(found.begin(), found.end());
    for (auto& [pid, path] : found) paths.push_back(std::move(path));
    return paths;
}

std::vector<std::unique_ptr<Conversation>> connectAll(std::string_view service, std::string_view topic, int timeoutMs) {
    std::vector<std::unique_ptr<Conversation>> list;
    // Servers are tried one after another, each with the full time-out: three silent ones at 500
    // ms can take about 1500 ms. Those that fail are left out and their error is discarded.
    for (const std::string& path : findServers(service)) {
        int error = 0;
        if (auto c = Conversation::open(path, service, topic, timeoutMs, error)) list.push_back(std::move(c));
    }
    return list;
}

}  // namespace dde
