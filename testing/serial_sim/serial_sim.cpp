// The serial device simulator: frame parsing, the answers and the pseudo-terminal.
#include "testing/serial_sim/serial_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace serialsim {

namespace {

// Plays the device end of a serial line on a pseudo-terminal. Bytes read from the master side go
// into the parser, each complete frame goes to answer(), which updates the simulated memory and
// queues a reply with a due time per byte, and pump() writes what has fallen due. Time comes from
// a switchable source: a simulated clock whose sleeps call pump(), or the system clock while run()
// loops. A master_ of -1 means the line is hung up, and both pump() and run() stop on it.
constexpr std::uint8_t kFrameStart = 0xAA;
constexpr std::uint8_t kTransferTarget = 0x1A;
constexpr std::uint8_t kBaudTarget = 0x01;
constexpr std::uint8_t kExplicitCode = 0x3C;
constexpr std::uint8_t kChatterByte = 0x55;
// Chatter and repeats are capped per pump so that one long sleep cannot flood the line.
constexpr std::size_t kMaxBytesPerPump = 4096;

}  // namespace

std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    // Room for a space, two digits and the terminator; {0xAA, 0x05} becomes "AA 05".
    char part[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(part, sizeof part, "%s%02X", text.empty() ? "" : " ", b);
        text += part;
    }
    return text;
}

// ---- Frame parsing -------------------------------------------------------------------------------

void FrameParser::feed(const std::uint8_t* bytes, std::size_t count) {
    buffer_.insert(buffer_.end(), bytes, bytes + count);
}

// Returns one frame per call, or nothing until more bytes are fed. The parse functions return the
// bytes used, 0 for a frame still incomplete, which stays buffered and is parsed again from its
// start, or a negative value for bytes that cannot be a frame.
std::optional<Frame> FrameParser::next() {
    for (;;) {
        while (!buffer_.empty() && buffer_.front() != kFrameStart) {
            buffer_.pop_front();
        }
        if (buffer_.empty()) {
            return std::nullopt;
        }
        Frame frame;
        const long used = device_ == Device::adapter ? parseAdapter(frame) : parseBoard(frame);
        if (used == 0) {
            return std::nullopt;
        }
        if (used < 0) {
            // Drops only the start byte, since the real frame may begin among the bytes just
            // rejected.
            buffer_.pop_front();
            continue;
        }
        frame.raw.assign(buffer_.begin(), buffer_.begin() + used);
        buffer_.erase(buffer_.begin(), buffer_.begin() + used);
        return frame;
    }
}

// 0xAA, control (0x80 read, 0x40 always, 0x20 long length, low 4 bits sub-address length),
// [length high], length low, sub-address, write data.
long FrameParser::parseAdapter(Frame& frame) const {
    // Starts after the 0xAA. For example AA 41 02 10 05 06 is a write with one sub-address byte,
    // 10, and the two data bytes 05 06, and returns 6. Nothing is unescaped here, so 0xAA may
    // stand as plain data.
    std::size_t at = 1;
    auto take = [&](std::uint8_t& out) {
        if (at >= buffer_.size()) return false;
        out = buffer_[at++];
        return true;
    };
    std::uint8_t control = 0;
    if (!take(control)) return 0;
    if ((control & 0x40) == 0) return -1;
    frame.control = control;
    frame.isRead = (control & 0x80) != 0;
    std::uint8_t high = 0;
    std::uint8_t low = 0;
    if ((control & 0x20) != 0 && !take(high)) return 0;
    if (!take(low)) return 0;
    frame.dataLength = high << 8 | low;
    frame.sub.resize(control & 0x0F);
    for (std::uint8_t& b : frame.sub) {
        if (!take(b)) return 0;
    }
    // A read carries only the length it asks for, so the frame ends after the sub-address.
    if (!frame.isRead) {
        frame.data.resize(static_cast<std::size_t>(frame.dataLength));
        for (std::uint8_t& b : frame.data) {
            if (!take(b)) return 0;
        }
    }
    return static_cast<long>(at);
}

// 0xAA, control, then escaped bytes (0xAA twice): target, [count], [length], [address], sub-address,
// write data last byte first. The control's code gives the header count c and data class d.
long FrameParser::parseBoard(Frame& frame) const {
    std::size_t at = 1;
    bool bad = false;
    // Unescapes one byte. A 0xAA at the very end of the buffer counts as incomplete, because its
    // twin may still come; bad is set only when a different byte follows.
    auto take = [&](std::uint8_t& out) {
        if (at >= buffer_.size()) return false;
        out = buffer_[at++];
        if (out == kFrameStart) {
            if (at >= buffer_.size()) return false;
            if (buffer_[at] != kFrameStart) {
                bad = true;  // a lone 0xAA opens the next frame
                return false;
            }
            ++at;
        }
        return true;
    };
    if (buffer_.size() < 2) return 0;
    // The control byte is read without unescaping. A second 0xAA here lacks the 0x40 bit, so it is
    // rejected and then tried as a frame start itself.
    const std::uint8_t control = buffer_[at++];
    if ((control & 0x40) == 0) return -1;
    frame.control = control;
    frame.isRead = (control & 0x80) != 0;
    const int code = control & 0x3F;
    if (code % 4 != 0) return -1;
    const bool explicitForm = code == kExplicitCode;
    int headerCount = 0;
    int dataClass = 0;
    if (!explicitForm && code != 0) {
        // The code is 4 * (3c + d) with d from 1 to 3. Code 0x1C gives quarter 7, so c = (7 - 1) /
        // 3 = 2 and d = 7 - 6 = 1: two header bytes and one data byte.
        const int quarter = code / 4;
        headerCount = (quarter - 1) / 3;
        dataClass = quarter - 3 * headerCount;
    }
    // Tells a broken frame (-1, resynchronise) from a short one (0, wait) after a failed take.
    auto fail = [&] { return bad ? -1L : 0L; };
    if (!take(frame.target)) return fail();
    if (explicitForm) {
        std::uint8_t count = 0;
        std::uint8_t length = 0;
        if (!take(count) || !take(length)) return fail();
        headerCount = count;
        frame.dataLength = length;
    } else if (dataClass == 3) {
        // Class 3 means that a length byte follows; classes 0 to 2 are themselves the length.
        std::uint8_t length = 0;
        if (!take(length)) return fail();
        frame.dataLength = length;
    } else {
        frame.dataLength = dataClass;
    }
    if (frame.target == kTransferTarget) {
        if (code == 0) {
            headerCount = 1;
        }
        if (headerCount < 1) return -1;
        if (!take(frame.address)) return fail();
        // The header count includes the address, so the sub-address gets one byte less.
        frame.sub.resize(static_cast<std::size_t>(headerCount - 1));
    } else if (headerCount != 0) {
        return -1;
    }
    for (std::uint8_t& b : frame.sub) {
        if (!take(b)) return fail();
    }
    if (!frame.isRead) {
        frame.data.resize(static_cast<std::size_t>(frame.dataLength));
        // Filling from the back restores ascending order: 03 02 01 on the line is stored as 01 02
        // 03, as answer() writes it to memory.
        for (auto it = frame.data.rbegin(); it != frame.data.rend(); ++it) {
            if (!take(*it)) return fail();
        }
    }
    return static_cast<long>(at);
}

// ---- The clock -----------------------------------------------------------------------------------

class SerialSim::SimClock final : public win::Clock {
public:
    explicit SimClock(SerialSim& sim) : sim_(sim) {}
    std::uint64_t nowMs() override { return now_; }
    void sleepMs(std::uint32_t ms) override {
        // Time must advance before the pump, so that bytes falling due during this sleep go out
        // within it. No real waiting takes place.
        now_ += ms;
        sim_.pump();
    }

private:
    SerialSim& sim_;
    std::uint64_t now_ = 0;
};

// ---- The simulator -------------------------------------------------------------------------------

SerialSim::SerialSim(Device device) : device_(device), parser_(device) {
    behaviour_.status = device == Device::adapter ? 0xD0 : 0x00;
    char name[128];
    termios line{};
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0) {
        // The destructor does not run when a constructor throws, so the descriptors are closed
        // here.
        hangUp();
        throw std::runtime_error("serial_sim: no pseudo-terminal");
    }
    slavePath_ = name;
    // Holding the slave open keeps the line up when a client closes its own end.
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave_ < 0 || ::tcgetattr(slave_, &line) != 0) {
        hangUp();
        throw std::runtime_error("serial_sim: cannot open the slave");
    }
    ::cfmakeraw(&line);
    ::tcsetattr(slave_, TCSANOW, &line);
    clock_ = std::make_unique<SimClock>(*this);
    timeSource_ = clock_.get();
}

SerialSim::~SerialSim() { hangUp(); }

win::Clock& SerialSim::clock() { return *clock_; }

std::uint64_t SerialSim::now() const { return timeSource_->nowMs(); }

// Can be called repeatedly, as closed descriptors are set to -1. It also runs in the middle of
// pump(), through answer().
void SerialSim::hangUp() {
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
    if (slave_ >= 0) {
        ::close(slave_);
        slave_ = -1;
    }
    outgoing_.clear();
}

void SerialSim::schedule(const std::vector<std::uint8_t>& reply) {
    // New bytes never fall due before those already queued, which keeps the queue in time order;
    // pump() and run() look only at its front. With a delay of 5 at time 100, three bytes fall due
    // at 100, 105 and 110.
    std::uint64_t due = outgoing_.empty() ? now() : std::max(now(), outgoing_.back().due);
    bool first = true;
    for (std::uint8_t b : reply) {
        if (!first) due += behaviour_.byteDelayMs;
        first = false;
        outgoing_.push_back({due, b});
    }
}

void SerialSim::answer(const Frame& frame) {
    // Recorded and printed before the hang-up check, so the frame that ends the line is still
    // seen.
    frames_.push_back(frame);
    if (printFrames_) {
        std::printf("%s\n", hex(frame.raw).c_str());
        std::fflush(stdout);
    }
    if (behaviour_.hangUpOnFrame) {
        hangUp();
        return;
    }
    const std::uint8_t address = device_ == Device::board ? static_cast<std::uint8_t>(frame.address & 0x7F) : 0;
    // Only the first sub-address byte selects the place. The 8-bit offset wraps, so two bytes from
    // 0xFF use 0xFF and then 0x00.
    std::uint8_t offset = frame.sub.empty() ? 0 : frame.sub[0];
    std::vector<std::uint8_t> data;
    if (device_ == Device::board && frame.target == kBaudTarget) {
        if (!frame.data.empty()) baudIndex_ = frame.data[0];
    } else if (frame.isRead) {
        for (int i = 0; i < frame.dataLength; ++i) {
            if (behaviour_.readData) {
                const auto& given = *behaviour_.readData;
                // Preset data replaces memory for reads and is padded with zeros to the requested
                // length.
                data.push_back(i < static_cast<int>(given.size()) ? given[static_cast<std::size_t>(i)] : 0);
            } else {
                data.push_back(memory_[address][offset++]);
            }
        }
    } else {
        for (std::uint8_t b : frame.data) memory_[address][offset++] = b;
    }
    if (behaviour_.silent) {
        // The frame has already taken effect in memory; clearing the reply also stops repeats of
        // an earlier one.
        lastReply_.clear();
        return;
    }
    std::vector<std::uint8_t> reply = behaviour_.noise;
    if (device_ == Device::adapter) {
        reply.push_back(kFrameStart);
        reply.push_back(behaviour_.status);
        reply.insert(reply.end(), data.begin(), data.end());
    } else {
        // Unlike the adapter's, a board reply has no start byte, and its data is not escaped.
        reply.push_back(behaviour_.status);
        reply.insert(reply.end(), data.rbegin(), data.rend());  // last byte first
    }
    lastReply_ = reply;
    nextRepeat_ = now() + behaviour_.repeatEveryMs;
    schedule(reply);
}

void SerialSim::pump() {
    if (master_ < 0) return;
    // Take everything that arrived; poll first so that bytes still on their way through the
    // terminal layer are there.
    for (;;) {
        pollfd entry{master_, POLLIN, 0};
        if (::poll(&entry, 1, 0) <= 0 || (entry.revents & POLLIN) == 0) break;
        std::uint8_t bytes[512];
        const ssize_t count = ::read(master_, bytes, sizeof bytes);
        if (count <= 0) break;
        parser_.feed(bytes, static_cast<std::size_t>(count));
        while (auto frame = parser_.next()) {
            outgoing_.clear();  // a new frame ends whatever the last answer still had to send
            answer(*frame);
            // The answer may have closed the line, so any frames left in the parser go unanswered.
            if (master_ < 0) return;
        }
    }
    const std::uint64_t t = now();
    std::vector<std::uint8_t> out;
    if (behaviour_.repeatEveryMs != 0 && !lastReply_.empty() && outgoing_.empty()) {
        // Repeats wait until the queued answer is out. With an interval of 10, a next repeat at
        // 110 and time 135, three copies go out and the next is set to 140. The cap is checked
        // before each whole copy, so the last one may pass it.
        while (nextRepeat_ <= t && out.size() < kMaxBytesPerPump) {
            out.insert(out.end(), lastReply_.begin(), lastReply_.end());
            nextRepeat_ += behaviour_.repeatEveryMs;
        }
    }
    while (!outgoing_.empty() && outgoing_.front().due <= t && out.size() < kMaxBytesPerPump) {
        out.push_back(outgoing_.front().byte);
        outgoing_.pop_front();
    }
    if (behaviour_.chatter) {
        if (!chattering_) {
            chattering_ = true;
            chatterFrom_ = t;
            out.push_back(kChatterByte);
        }
        // One byte per elapsed millisecond, so a 5 ms sleep adds five. Anything above the cap is
        // dropped by the assignment after the loop, not carried over.
        while (chatterFrom_ < t && out.size() < kMaxBytesPerPump) {
            out.push_back(kChatterByte);
            ++chatterFrom_;
        }
        chatterFrom_ = t;
    }
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t count = ::write(master_, out.data() + done, out.size() - done);
        if (count <= 0) break;  // the line is full: the rest is lost, as on a wire
        done += static_cast<std::size_t>(count);
    }
}

void SerialSim::run(const std::atomic<bool>& stop, bool printFrames) {
    printFrames_ = printFrames;
    timeSource_ = &win::systemClock();
    while (!stop.load() && master_ >= 0) {
        int timeout = 100;
        if (!outgoing_.empty()) {
            const std::uint64_t t = now();
            // Sleeps until the front byte is due, at most 100 ms so that a stop request is
            // noticed: 30 ms ahead gives 30, 250 gives 100.
            timeout = outgoing_.front().due <= t
                          ? 0
                          : static_cast<int>(std::min<std::uint64_t>(outgoing_.front().due - t, 100));
        }
        if (behaviour_.chatter || (behaviour_.repeatEveryMs != 0 && !lastReply_.empty())) timeout = 1;
        pollfd entry{master_, POLLIN, 0};
        ::poll(&entry, 1, timeout);
        pump();
    }
    // Back to the simulated clock, so later sleeps on it drive the line again.
    timeSource_ = clock_.get();
}

}  // namespace serialsim
