// The simulator socket backend against a peer that answers badly on purpose: a malformed answer
// fails its transfer and drops the connection, and the next transfer goes through on a fresh one
// instead of reading what the bad answer left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "kolvusb/adapter.h"
#include "kolvusb/socket_driver.h"
#include "testing/support/hermetic_env.h"

namespace kolvusb {
namespace {

// How the peer answers one request.
enum class Reply {
    Good,           // status Ok, the request back with its read bytes 0xA0, 0xA1, ...
    NoAck,          // status "no acknowledge"
    Extra,          // a good answer and four more bytes in the same write
    Short,          // a good answer without its last four bytes, and then nothing
    UnknownStatus,  // status 7 with a good buffer
    OtherCount,     // a good answer that claims one read byte more
    OtherAddress,   // a good answer for another device
    WideByte,       // a good answer whose first read word is 0x1A0
    Close,          // the connection closed instead of an answer
};

// A peer on a Unix-domain socket that answers every request frame as its script says (Good once the
// script is used up), on a thread of its own, and counts the connections it took.
class ScriptedPeer {
public:
    explicit ScriptedPeer(std::string path) : path_(std::move(path)) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
        listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::bind(listenFd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(listenFd_, 4), 0);
        EXPECT_EQ(::pipe2(wake_, O_CLOEXEC), 0);
        thread_ = std::thread([this] { serve(); });
    }

    ~ScriptedPeer() {
        const char b = 1;
        [[maybe_unused]] ssize_t k = ::write(wake_[1], &b, 1);
        thread_.join();
        for (int fd : {listenFd_, wake_[0], wake_[1]}) ::close(fd);
        ::unlink(path_.c_str());
    }

    void script(std::vector<Reply> replies) {
        std::lock_guard<std::mutex> guard(lock_);
        replies_.assign(replies.begin(), replies.end());
    }
    int connections() {
        std::lock_guard<std::mutex> guard(lock_);
        return connections_;
    }
    // Writes bytes that answer no request into the newest connection, from the caller's thread.
    void sendUnasked(std::size_t count) {
        std::lock_guard<std::mutex> guard(lock_);
        const std::vector<std::uint8_t> junk(count, 0);
        ASSERT_EQ(::send(newest_, junk.data(), junk.size(), MSG_NOSIGNAL), static_cast<ssize_t>(count));
    }

private:
    struct Client {
        int fd;
        std::array<std::uint8_t, kSocketFrameBytes> frame{};
        std::size_t have = 0;
    };

    Reply nextReply() {
        std::lock_guard<std::mutex> guard(lock_);
        if (replies_.empty()) return Reply::Good;
        const Reply r = replies_.front();
        replies_.pop_front();
        return r;
    }

    // Answers one whole request frame; false when the connection is to be closed.
    bool answer(Client& c) {
        UsbTransferBuffer b = decodeTransfer(std::span(c.frame).subspan<4, kTransferBufferBytes>());
        for (std::uint32_t i = 0; i < b.readCount && i < kTransferDataBytes; ++i) b.data[i] = 0xA0 + i;
        std::uint32_t status = kSocketStatusOk;
        const Reply reply = nextReply();
        switch (reply) {
            case Reply::Close: return false;
            case Reply::NoAck: status = kSocketStatusNoAck; break;
            case Reply::UnknownStatus: status = 7; break;
            case Reply::OtherCount: ++b.readCount; break;
            case Reply::OtherAddress: b.address = 0xA2; break;
            case Reply::WideByte: b.data[0] = 0x1A0; break;
            default: break;
        }
        std::vector<std::uint8_t> out(4);
        storeWord(out.data(), status);
        const TransferBytes body = encodeTransfer(b);
        out.insert(out.end(), body.begin(), body.end());
        if (reply == Reply::Extra) out.insert(out.end(), 4, 0);
        if (reply == Reply::Short) out.resize(out.size() - 4);
        return ::send(c.fd, out.data(), out.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(out.size());
    }

    void serve() {
        std::vector<Client> clients;
        for (;;) {
            std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
            for (const Client& c : clients) fds.push_back({c.fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[0].revents != 0) break;
            if (fds[1].revents & POLLIN) {
                const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    clients.push_back(Client{fd});
                    std::lock_guard<std::mutex> guard(lock_);
                    ++connections_;
                    newest_ = fd;
                }
            }
            for (std::size_t i = 2; i < fds.size(); ++i) {
                if (fds[i].revents == 0) continue;
                Client& c = clients[i - 2];
                const ssize_t k = ::recv(c.fd, c.frame.data() + c.have, c.frame.size() - c.have, 0);
                bool keep = k > 0;
                if (keep) {
                    c.have += static_cast<std::size_t>(k);
                    if (c.have == c.frame.size()) {
                        c.have = 0;
                        keep = answer(c);
                    }
                }
                if (!keep) {
                    ::close(c.fd);
                    c.fd = -1;
                }
            }
            std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
        }
        for (const Client& c : clients) ::close(c.fd);
    }

    std::string path_;
    int listenFd_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::mutex lock_;
    std::deque<Reply> replies_;
    int connections_ = 0;
    int newest_ = -1;
};

class SocketDriverTest : public ::testing::Test {
protected:
    // A read of two bytes from device 0x50 after the one-byte sub-address 0x10.
    int readTwo(std::uint8_t* into) {
        const std::uint8_t sub[1] = {0x10};
        DeviceTransfer t;
        t.addressWord = 0xA0;
        t.writePhase = true;
        t.writeBytes = sub;
        t.readPhase = true;
        t.readInto = std::span(into, 2);
        return adapter.transferOnce(t);
    }

    kolvtest::HermeticEnvironment env;
    std::string path = env.path("run/peer.sock");
    ScriptedPeer peer{path};
    // A short answer time: the peer that cuts an answer short never sends the rest.
    Adapter adapter{[this] { return std::unique_ptr<Driver>(SocketDriver::connect(path, 200)); }};
};

TEST_F(SocketDriverTest, MalformedAnswerDropsTheConnectionAndTheNextTransferGoesThrough) {
    const struct Case {
        const char* what;
        Reply first;
        int firstResult;  // of the transfer the first reply answers
        int connections;  // connections made for both transfers
    } cases[] = {
        {"good answer", Reply::Good, kTransferDone, 1},
        {"device did not answer", Reply::NoAck, kTransferNoDevice, 1},
        {"four bytes beyond the answer", Reply::Extra, kTransferNoDevice, 2},
        {"answer cut short", Reply::Short, kTransferNoDevice, 2},
        {"unknown status", Reply::UnknownStatus, kTransferNoDevice, 2},
        {"another read count", Reply::OtherCount, kTransferNoDevice, 2},
        {"another device's address", Reply::OtherAddress, kTransferNoDevice, 2},
        {"read byte wider than 8 bits", Reply::WideByte, kTransferNoDevice, 2},
        // Gone before answering: sent once more on a fresh connection.
        {"closed instead of answering", Reply::Close, kTransferDone, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        adapter.close();
        const int before = peer.connections();
        peer.script({c.first});
        adapter.setAttached(true);
        std::uint8_t bytes[2] = {0xEE, 0xEE};
        EXPECT_EQ(readTwo(bytes), c.firstResult);
        std::uint8_t next[2] = {0xEE, 0xEE};
        ASSERT_EQ(readTwo(next), kTransferDone);
        EXPECT_EQ(next[0], 0xA0);
        EXPECT_EQ(next[1], 0xA1);
        EXPECT_EQ(peer.connections() - before, c.connections);
    }
}

TEST_F(SocketDriverTest, BytesThatAnswerNoRequestAreDroppedBeforeTheNextRequest) {
    adapter.setAttached(true);
    std::uint8_t bytes[2] = {};
    ASSERT_EQ(readTwo(bytes), kTransferDone);
    peer.sendUnasked(6);
    // Nothing was sent on the spoilt connection yet, so the request goes out on a fresh one.
    std::uint8_t next[2] = {0xEE, 0xEE};
    EXPECT_EQ(readTwo(next), kTransferDone);
    EXPECT_EQ(next[0], 0xA0);
    EXPECT_EQ(next[1], 0xA1);
    EXPECT_EQ(peer.connections(), 2);
}

TEST(SocketAnswerFrame, DecodesOnlyAnAnswerToTheRequestItFollows) {
    UsbTransferBuffer request;
    request.address = 0xA0;
    request.phases = kPhaseWrite | kPhaseRead;
    request.writeCount = 1;
    request.readCount = 2;
    auto frameOf = [](std::uint32_t status, const UsbTransferBuffer& b) {
        std::array<std::uint8_t, kSocketFrameBytes> f{};
        storeWord(f.data(), status);
        const TransferBytes body = encodeTransfer(b);
        std::memcpy(f.data() + 4, body.data(), body.size());
        return f;
    };
    UsbTransferBuffer done = request;
    done.data[0] = 0x12;
    done.data[1] = 0x34;
    done.data[2] = 0x5678;  // beyond the read bytes: carries no meaning
    UsbTransferBuffer answer;
    EXPECT_EQ(decodeAnswerFrame(request, frameOf(kSocketStatusOk, done), answer), AnswerKind::Done);
    EXPECT_EQ(answer.data[0], 0x12u);
    EXPECT_EQ(answer.data[1], 0x34u);

    UsbTransferBuffer untouched;
    untouched.readCount = 99;
    EXPECT_EQ(decodeAnswerFrame(request, frameOf(kSocketStatusNoAck, UsbTransferBuffer{}), untouched),
              AnswerKind::Refused);
    EXPECT_EQ(decodeAnswerFrame(request, frameOf(kSocketStatusBadRequest, UsbTransferBuffer{}), untouched),
              AnswerKind::Refused);
    UsbTransferBuffer otherWrite = done;
    otherWrite.writeCount = 2;
    UsbTransferBuffer otherPhases = done;
    otherPhases.phases = kPhaseRead;
    EXPECT_EQ(decodeAnswerFrame(request, frameOf(3, done), untouched), AnswerKind::Malformed);
    EXPECT_EQ(decodeAnswerFrame(request, frameOf(kSocketStatusOk, otherWrite), untouched), AnswerKind::Malformed);
    EXPECT_EQ(decodeAnswerFrame(request, frameOf(kSocketStatusOk, otherPhases), untouched), AnswerKind::Malformed);
    EXPECT_EQ(untouched.readCount, 99u);
}

}  // namespace
}  // namespace kolvusb
