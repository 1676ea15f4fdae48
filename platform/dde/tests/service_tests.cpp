// The local DDE server and client talking over real sockets in a hermetic runtime folder.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dde/client.h"
#include "platform/dde/poll_loop.h"
#include "platform/dde/server.h"
#include "testing/support/hermetic_env.h"
#include "testing/support/unprivileged.h"

namespace {

using Status = dde::RequestResult::Status;

// Answers "reply:<item>", refuses "refuse", sleeps on "slow:<ms>", answers "big" with 60,000
// bytes, on "nested" runs the loop itself until the other connection has spoken, and on "hangup"
// drops its own connection.
class EchoHandler : public dde::ServiceHandler {
public:
    // The lock is held for the whole request, nested loop runs included, so a second request
    // started on the same thread would try to take a mutex it already holds. "end" is logged
    // before the reply leaves, so a test that has its answer finds both entries.
    std::optional<std::string> request(dde::ConnectionId connection, std::string_view item) override {
        std::lock_guard lock(mutex);
        log.push_back("begin " + std::string(item));
        std::optional<std::string> reply;
        if (item == "refuse") {
            reply = std::nullopt;
        } else if (item.substr(0, 5) == "slow:") {
            // Sleeps on the loop's thread, so the whole server stands still: "slow:300" holds
            // everything up for 300 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(std::string(item.substr(5)))));
            reply = "slow done";
        } else if (item == "hangup" && server) {
            server->drop(connection);
            // Returned only to show that it is discarded: the server sees the drop mark after the
            // handler returns and sends nothing.
            reply = "never sent";
        } else if (item == "big") {
            reply = std::string(60000, 'b');
        } else if (item == "nested" && loop) {
            // The other client's request arrives while this one runs: it must wait.
            for (int i = 0; i < 20; ++i) loop->runOnce(10);
            // Each of the 20 turns waits at most 10 ms, so an idle loop leaves about 200 ms for
            // the other request to arrive.
            reply = "nested done";
        } else {
            reply = "reply:" + std::string(item);
        }
        log.push_back("end " + std::string(item));
        return reply;
    }
    void connectionClosed(dde::ConnectionId) override { ++closed; }

    std::mutex mutex;
    std::vector<std::string> log;
    // Atomic because the server's thread counts while the test's thread reads.
    std::atomic<int> closed{0};
    dde::PollLoop* loop = nullptr;
    dde::Server* server = nullptr;
};

// A server running its own loop on a thread of its own.
class ServiceThread {
public:
    // The server keeps references to handler and loop_. Both are declared before it, so they are
    // built earlier and destroyed later; keep that order.
    explicit ServiceThread(std::string service = "Kolvane3") : server_(std::move(service), "tcl", handler, loop_) {
        handler.loop = &loop_;
        handler.server = &server_;
    }
    ~ServiceThread() { stop(); }

    // Listening happens on the caller's thread, so the error can be returned and a client may
    // connect as soon as this returns 0. The loop's thread is started only on success.
    int start(const std::string& path = {}) {
        const int error = path.empty() ? server_.start() : server_.startAt(path);
        if (error == 0)
            thread_ = std::thread([this] {
                while (!quit_) loop_.runOnce(50);
            });
        return error;
    }
    // The order matters: the flag is set, the wake ends a wait of up to 50 ms, and the join makes
    // sure the loop no longer runs before the server is stopped from this thread. A second call,
    // such as the destructor's after a test has stopped the service, does no harm.
    void stop() {
        quit_ = true;
        loop_.wake();
        if (thread_.joinable()) thread_.join();
        server_.stop();
    }
    const std::string& path() const { return server_.path(); }
    dde::Server& server() { return server_; }

    EchoHandler handler;

private:
    dde::PollLoop loop_;
    dde::Server server_;
    std::thread thread_;
    std::atomic<bool> quit_{false};
};

// Connects without the client class, so that a test can write any bytes it likes. Returns a
// blocking descriptor that the caller closes, or -1.
int rawConnect(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // One byte less than the array is copied, so the zero from the initialization always ends the
    // path.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Everything the peer sends until it closes or stays silent for the time given.
std::string readUntilQuiet(int fd, int quietMs, bool* closedOut = nullptr) {
    std::string got;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The time applies to each wait and not to the whole read, so a peer that keeps sending
        // keeps this going.
        if (poll(&p, 1, quietMs) <= 0) break;
        char buffer[65536];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        // A reset counts as closed like an orderly end, which matters when the server closes with
        // input still unread. closedOut is written only in this case, so callers set it to false
        // beforehand.
        if (n <= 0) {
            if (closedOut) *closedOut = true;
            break;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

// Stops at the first incomplete or bad frame without reporting it; a damaged stream shows up as
// too few frames in the caller's size check.
std::vector<dde::Frame> framesOf(const std::string& stream) {
    dde::FrameReader reader;
    reader.append(stream.data(), stream.size());
    std::vector<dde::Frame> frames;
    dde::Frame f;
    while (reader.next(f) == dde::FrameReader::Result::Frame) frames.push_back(f);
    return frames;
}

// googletest builds a new fixture for each test, so each one gets an environment of its own and no
// sockets from the test before.
class DdeService : public ::testing::Test {
protected:
    kolvtest::HermeticEnvironment env;
};

// Goes through matching, empty and foreign names, and expects ECONNREFUSED where the server
// answers with a negative ack.
TEST_F(DdeService, InitiateMatchesServiceAndTopicWithoutCase) {
    ServiceThread service;
    ASSERT_EQ(service.start(), 0);
    EXPECT_EQ(service.path(), env.path("run/kolvane/dde/Kolvane3." + std::to_string(getpid())));
    struct Case {
        const char* service;
        const char* topic;
        int error;
    } cases[] = {{"Kolvane3", "tcl", 0},         {"", "", 0},
                 {"kolvane3", "TCL", 0},         {"Kolvane3", "Tcl", 0},
                 {"Other", "tcl", ECONNREFUSED}, {"Kolvane3", "sh", ECONNREFUSED}};
    for (const Case& c : cases) {
        // Starts at a value no case expects, so a successful open must really write 0.
        int error = -1;
        auto conversation = dde::Conversation::open(service.path(), c.service, c.topic, 2000, error);
        EXPECT_EQ(error, c.error) << c.service << "/" << c.topic;
        EXPECT_EQ(conversation != nullptr, c.error == 0);
    }
}

// Sends several requests over one conversation, so a reply that got out of step would show up as
// the wrong text for a later item.
TEST_F(DdeService, RequestsAreAnsweredInTurnAndRefusalsAreNegativeAcks) {
    ServiceThread service;
    ASSERT_EQ(service.start(), 0);
    int error = 0;
    auto c = dde::Conversation::open(service.path(), "Kolvane3", "tcl", 2000, error);
    ASSERT_TRUE(c);
    auto r = c->request("set a 4~", 2000);
    EXPECT_EQ(r.status, Status::Data);
    EXPECT_EQ(r.value, "reply:set a 4~");
    EXPECT_EQ(c->request("refuse", 2000).status, Status::NegativeAck);
    // The client refuses 256 bytes itself. The 255 of the next request are the longest item
    // allowed, and its answer shows that the refusal did not disturb the conversation.
    EXPECT_EQ(c->request(std::string(256, 'x'), 2000).status, Status::NegativeAck);
    r = c->request(std::string(255, 'x'), 2000);
    EXPECT_EQ(r.status, Status::Data);
    EXPECT_EQ(r.value, "reply:" + std::string(255, 'x'));
    c->terminate(2000);
    EXPECT_FALSE(c->connected());
}

// Speaks the protocol by hand, because the client class would not send most of these messages.
// None of them may reach the handler.
TEST_F(DdeService, WhatTheServiceRefusesOnTheWire) {
    ServiceThread service;
    ASSERT_EQ(service.start(), 0);
    const int fd = rawConnect(service.path());
    ASSERT_GE(fd, 0);
    // Eight messages in one write, answered in this order: a request before the initiate is
    // refused, the initiate is accepted, then another format, an item of 256 bytes, a poke and an
    // execute are refused, the terminate is echoed, and the last request is refused because the
    // conversation has ended.
    const std::string out = dde::encodeRequest(1, "early") + dde::encodeInitiate("Kolvane3", "tcl") +
                            dde::encodeRequest(2, "bitmap") + dde::encodeRequest(1, std::string(256, 'y')) +
                            dde::encodePoke(1, "value", "12") + dde::encodeExecute("[open]") + dde::encodeTerminate() +
                            dde::encodeRequest(1, "after terminate");
    ASSERT_EQ(write(fd, out.data(), out.size()), static_cast<ssize_t>(out.size()));
    // The server keeps the socket open after a terminate, so the end of the answers is recognized
    // by 300 ms of silence.
    const auto frames = framesOf(readUntilQuiet(fd, 300));
    ASSERT_EQ(frames.size(), 8u);
    // Comparing the item as well as the status ties each refusal to its own request.
    auto negativeItemAck = [](const dde::Frame& f, const std::string& item) {
        dde::AckBody ack;
        std::string answered;
        return f.type == dde::MessageType::Ack && dde::parseAck(f.body, ack) && ack.status == 0 &&
               dde::parseItemAckRest(ack.rest, answered) && answered == item;
    };
    EXPECT_TRUE(negativeItemAck(frames[0], "early"));
    dde::AckBody ack;
    ASSERT_TRUE(dde::parseAck(frames[1].body, ack));
    EXPECT_EQ(ack.status, dde::kAckPositive);
    EXPECT_TRUE(negativeItemAck(frames[2], "bitmap"));
    EXPECT_TRUE(negativeItemAck(frames[3], std::string(256, 'y')));
    EXPECT_TRUE(negativeItemAck(frames[4], "value"));
    ASSERT_TRUE(dde::parseAck(frames[5].body, ack));
    EXPECT_EQ(ack.status, 0);
    // The ack to an execute returns the command's bytes unchanged.
    EXPECT_EQ(ack.rest, "[open]");
    EXPECT_EQ(frames[6].type, dde::MessageType::Terminate);
    EXPECT_TRUE(negativeItemAck(frames[7], "after terminate"));
    // The refusals came from the server itself; the handler was not called once.
    EXPECT_EQ(service.handler.log.size(), 0u);
    close(fd);
}

TEST_F(DdeService, BadStreamsAreDroppedAndTheServiceCarriesOn) {
    ServiceThread service;
    ASSERT_EQ(service.start(), 0);
    // The lengths are given explicitly because the bytes contain zeros, and a string built from
    // the bare literal would end at the first one.
    const std::string streams[] = {
        std::string("\x01\0\x01\0\x06", 5),       // over 64 KiB
        std::string("\x01\0\0\0\x0c", 5),         // unknown message byte
        std::string("\x05\0\0\0\x00Kolv", 9),     // initiate without its zeros
        std::string("\x04\0\0\0\x06\x01\0x", 8),  // request without its zero
    };
    for (const std::string& stream : streams) {
        const int fd = rawConnect(service.path());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
        bool closed = false;
        // A bad frame gets no answer at all, only the end of the connection.
        EXPECT_EQ(readUntilQuiet(fd, 2000, &closed), "");
        EXPECT_TRUE(closed);
        close(fd);
    }
    // A truncated frame and a hang-up: nothing runs.
    int fd = rawConnect(service.path());
    // The initiate is complete but the request is cut off after 7 bytes, so the reader keeps
    // waiting for the rest until the hang-up.
    const std::string half = dde::encodeInitiate("Kolvane3", "tcl") + dde::encodeRequest(1, "half").substr(0, 7);
    ASSERT_EQ(write(fd, half.data(), half.size()), static_cast<ssize_t>(half.size()));
    // Takes in the ack and gives the server time to read the partial request before the socket
    // closes.
    readUntilQuiet(fd, 200);
    close(fd);

    int error = 0;
    auto c = dde::Conversation::open(service.path(), "Kolvane3", "tcl", 2000, error);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->request("still here", 2000).value, "reply:still here");
    // Exactly one request ran, so neither the malformed one nor the half one reached the handler.
    EXPECT_EQ(service.handler.log, (std::vector<std::string>{"begin still here", "end still here"}));
}

TEST_F(DdeService, APeerThatNeverReadsIsDropped) {
    ServiceThread service;
    ASSERT_EQ(service.start(), 0);
    const int fd = rawConnect(service.path());
    ASSERT_GE(fd, 0);
    std::string out = dde::encodeInitiate("Kolvane3", "tcl");
    // The replies come to 2,400,000 bytes, well over the 1,048,576 the server will hold, while the
    // requests themselves are small enough for one write.
    for (int i = 0; i < 40; ++i) out += dde::encodeRequest(1, "big");  // 40 x 60,000 bytes of replies
    ASSERT_EQ(write(fd, out.data(), out.size()), static_cast<ssize_t>(out.size()));
    // Polls for up to 2 seconds (200 times 10 ms) and goes on as soon as the connection has been
    // closed.
    for (int i = 0; i < 200 && service.handler.closed == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(service.handler.closed, 1);
    close(fd);
}

// The second request arrives while the first runs the loop from inside its handler. The server
// must set it aside and answer it after the first has ended.
TEST_F(DdeService, ARequestWaitsWhileAnotherRuns) {
    ServiceThread service;
    ASSERT_EQ(service.start(), 0);
    int error = 0;
    auto first = dde::Conversation::open(service.path(), "Kolvane3", "tcl", 2000, error);
    auto second = dde::Conversation::open(service.path(), "Kolvane3", "tcl", 2000, error);
    ASSERT_TRUE(first && second);
    std::thread other([&] {
        // Gives the nested request time to start; it keeps its loop running for long enough that
        // 30 ms falls inside it.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(second->request("second", 5000).value, "reply:second");
    });
    EXPECT_EQ(first->request("nested", 5000).value, "nested done");
    other.join();
    // Had the second request run inside the first, "begin second" would stand before "end nested".
    EXPECT_EQ(service.handler.log,
              (std::vector<std::string>{"begin nested", "end nested", "begin second", "end second"}));
}

TEST_F(DdeService, ALateAnswerIsNotTakenForTheNextOne) {
    ServiceThread service;
    ASSERT_EQ(service.start(), 0);
    int error = 0;
    auto c = dde::Conversation::open(service.path(), "Kolvane3", "tcl", 2000, error);
    ASSERT_TRUE(c);
    // The handler sleeps 300 ms against a time-out of 20 ms, so its "slow done" arrives after the
    // client has given up.
    EXPECT_EQ(c->request("slow:300", 20).status, Status::TimeOut);
    // The late reply comes first on the socket and must be skipped; otherwise this request would
    // return "slow done". The longer time-out also covers the rest of the sleep.
    auto r = c->request("next", 5000);
    EXPECT_EQ(r.status, Status::Data);
    EXPECT_EQ(r.value, "reply:next");
}

TEST_F(DdeService, ServerGoneMeansDisconnected) {
    auto service = std::make_unique<ServiceThread>();
    ASSERT_EQ(service->start(), 0);
    int error = 0;
    auto c = dde::Conversation::open(service->path(), "Kolvane3", "tcl", 2000, error);
    ASSERT_TRUE(c);
    // Copied, because path() returns a reference into the server that the reset destroys.
    const std::string path = service->path();
    service.reset();
    // The conversation was open when the server went, so the loss is noticed only by this request.
    EXPECT_EQ(c->request("anyone?", 2000).status, Status::Disconnected);
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "the socket is removed at stop";
}

// A service that hangs up inside a request: that peer sees the conversation end without an
// answer, and the other conversations go on.
TEST_F(DdeService, AServiceDropsAConnectionFromInsideARequest) {
    ServiceThread service;
    ASSERT_EQ(service.start(), 0);
    int error = 0;
    auto first = dde::Conversation::open(service.path(), "Kolvane3", "tcl", 1000, error);
    auto second = dde::Conversation::open(service.path(), "Kolvane3", "tcl", 1000, error);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->request("hangup", 5000).status, Status::Disconnected);
    EXPECT_FALSE(first->connected());
    // A request on a conversation that is already closed reports the same status again.
    EXPECT_EQ(first->request("again", 1000).status, Status::Disconnected);
    // Besides showing that the other conversation lives, this answer settles the count below: the
    // server closes the first socket before it tells the handler, and the same thread answers this
    // request only after both.
    const dde::RequestResult other = second->request("still", 5000);
    EXPECT_EQ(other.status, Status::Data);
    EXPECT_EQ(other.value, "reply:still");
    EXPECT_EQ(service.handler.closed.load(), 1);
}

TEST_F(DdeService, StaleSocketIsReplacedOnlyWhenNobodyAnswers) {
    std::string folder;
    ASSERT_EQ(dde::serviceFolder(folder), 0);
    const std::string path = dde::servicePath(folder, "Kolvane3", getpid());
    {
        // A socket left behind by a crashed process.
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        // Closing a bound socket does not remove its file, so the name stays and refuses
        // connections, as after a crash.
        close(fd);
    }
    ServiceThread live;
    ASSERT_EQ(live.start(), 0);
    ServiceThread second;
    // The path now belongs to a live server, so it must not be taken over.
    EXPECT_EQ(second.start(path), EADDRINUSE);
    live.stop();

    // An ordinary file with a fitting name must survive: the start is refused and the file is
    // still a regular one.
    const std::string file = folder + "/Kolvane3.1";
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_TRUE(f);
    fputs("keep", f);
    fclose(f);
    ServiceThread onFile;
    EXPECT_EQ(onFile.start(file), EADDRINUSE);
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
}

// The first call creates the folder with its private mode. Opening it to others with 0755 must
// stop the server from starting and the client from finding anything there.
TEST_F(DdeService, FolderOfAnotherModeIsRefused) {
    std::string folder;
    ASSERT_EQ(dde::serviceFolder(folder), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    ServiceThread service;
    EXPECT_EQ(service.start(), EACCES);
    EXPECT_TRUE(dde::findServers("Kolvane3").empty());
}

TEST_F(DdeService, FindServersListsEachLiveProcessAndConnectAllSkipsTheDead) {
    std::string folder;
    ASSERT_EQ(dde::serviceFolder(folder), 0);
    ServiceThread a, b, other("Elsewhere");
    // The process ids are invented, so that one test process can stand for several. The service
    // names differ in case and must still be found together.
    ASSERT_EQ(a.start(dde::servicePath(folder, "Kolvane3", 200)), 0);
    ASSERT_EQ(b.start(dde::servicePath(folder, "kolvane3", 30)), 0);
    ASSERT_EQ(other.start(dde::servicePath(folder, "Elsewhere", 40)), 0);
    // The first two have no usable process id and are left out of the list. The third has a proper
    // name but is a plain file, so it is listed and fails only on connecting.
    for (const char* junk : {"Kolvane3.", "Kolvane3.x1", "Kolvane3.77"}) {
        FILE* f = fopen((folder + "/" + junk).c_str(), "w");
        ASSERT_TRUE(f);
        fclose(f);
    }
    const auto servers = dde::findServers("Kolvane3");
    // Sorted by number, 30, 77, 200; sorted as text, 200 would come first.
    EXPECT_EQ(servers,
              (std::vector<std::string>{folder + "/kolvane3.30", folder + "/Kolvane3.77", folder + "/Kolvane3.200"}));
    const auto conversations = dde::connectAll("Kolvane3", "tcl", 2000);
    // Three names were found, but nobody listens behind 77, so two conversations remain.
    ASSERT_EQ(conversations.size(), 2u);
    EXPECT_EQ(conversations[0]->socketPath(), folder + "/kolvane3.30");
    EXPECT_EQ(conversations[1]->request("who", 2000).value, "reply:who");
}

TEST_F(DdeService, APeerOfAnotherUserGetsNothing) {
    // Only root can switch to another user, so the test is skipped for everybody else.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
    ServiceThread service;
    ASSERT_EQ(service.start(), 0);
    // Let the other user reach the socket; the server's own check is what is tested.
    for (const std::string& dir : {env.root(), env.path("run"), env.path("run/kolvane"), env.path("run/kolvane/dde")})
        ASSERT_EQ(chmod(dir.c_str(), 0711), 0);
    // Connecting to a Unix socket needs write permission on its file.
    ASSERT_EQ(chmod(service.path().c_str(), 0777), 0);
    const std::string path = service.path();
    // The peer's result tells failures apart: 2 when it could not connect at all, 1 when it
    // received something or was not cut off, 0 when it was closed without a byte.
    const int result = kolvtest::runUnprivileged([&] {
        const int fd = rawConnect(path);
        if (fd < 0) return 2;
        const std::string out = dde::encodeInitiate("Kolvane3", "tcl") + dde::encodeRequest(1, "set a 1");
        // The server may have closed already, so a failed send is acceptable here and must not
        // raise SIGPIPE.
        [[maybe_unused]] ssize_t sent = send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        bool closed = false;
        const std::string got = readUntilQuiet(fd, 3000, &closed);
        return got.empty() && closed ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
    // The request sent along with the initiate did not run either.
    EXPECT_TRUE(service.handler.log.empty());
}

}  // namespace
