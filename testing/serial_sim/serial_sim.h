// A simulator of the two serial I2C devices, the framed adapter and the interface board, on the
// master side of a pseudo-terminal: it parses the frames that arrive, records them, keeps a small
// register memory per device address, and answers with optional noise, a chosen status and data.
// Faults on request: a wrong status repeated, silence, slow bytes, endless chatter, hang-up.
//
// Time is the simulator's own clock: in a test, install clock() as the process clock; each sleep
// on it advances the virtual time and lets the simulator take the bytes that arrived and send what
// has become due, so that the simulated device keeps pace with the waits of the code under test.
// A program runs it in real time with run().
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/clock.h"

namespace serialsim {

enum class Device { adapter, board };

// One frame as the device understood it.
struct Frame {
    std::vector<std::uint8_t> raw;  // the bytes on the wire, from the opening 0xAA on
    bool isRead = false;
    std::uint8_t control = 0;
    std::uint8_t target = 0;   // board: 0x1A transfer, 0x01 baud-rate command
    std::uint8_t address = 0;  // board transfers only; the adapter's frames carry none
    std::vector<std::uint8_t> sub;
    int dataLength = 0;
    std::vector<std::uint8_t> data;  // written data in its natural order (first byte first)
};

// Incremental frame parsers over a byte stream. Bytes before a frame's 0xAA are dropped; a frame
// that cannot be a frame is dropped up to the next 0xAA. Every complete frame comes out of next().
class FrameParser {
public:
    explicit FrameParser(Device device) : device_(device) {}
    void feed(const std::uint8_t* bytes, std::size_t count);
    std::optional<Frame> next();
    // Bytes received and not yet part of a frame.
    std::size_t pending() const { return buffer_.size(); }

private:
    // The frame at the head of the buffer: parsed (consumed bytes set), incomplete (0) or bad
    // (-1: drop its 0xAA).
    long parseAdapter(Frame& frame) const;
    long parseBoard(Frame& frame) const;

    Device device_;
    std::deque<std::uint8_t> buffer_;
};

struct Behaviour {
    std::uint8_t status = 0;                            // adapter: 0xD0 by default (set in the constructor)
    std::vector<std::uint8_t> noise;                    // sent before each reply
    std::optional<std::vector<std::uint8_t>> readData;  // answered to every read instead of memory
    bool silent = false;                                // records frames, answers nothing
    std::uint32_t byteDelayMs = 0;                      // between the bytes of a reply
    std::uint32_t repeatEveryMs = 0;                    // repeats each reply this often until the next frame
    bool chatter = false;                               // sends 0x55 every millisecond, forever
    bool hangUpOnFrame = false;                         // closes the line when the next frame arrives
};

class SerialSim {
public:
    // Opens a pseudo-terminal, raw, and keeps its slave open too, so that the line stays up while
    // the code under test opens and closes it.
    explicit SerialSim(Device device);
    ~SerialSim();
    SerialSim(const SerialSim&) = delete;
    SerialSim& operator=(const SerialSim&) = delete;

    Device device() const { return device_; }
    const std::string& slavePath() const { return slavePath_; }
    Behaviour& behaviour() { return behaviour_; }

    // The virtual clock that drives the simulator (see above), starting at 0.
    win::Clock& clock();
    // Takes what arrived, answers it, and sends what is due at the clock's time.
    void pump();
    // Real time: pumps until stop turns true; every frame is also printed as a hex line when
    // printFrames is set.
    void run(const std::atomic<bool>& stop, bool printFrames);

    // Frames received so far, oldest first.
    const std::vector<Frame>& frames() const { return frames_; }
    void clearFrames() { frames_.clear(); }
    // The register memory of a device address (the adapter's frames carry none: address 0).
    std::uint8_t peek(std::uint8_t address, std::uint8_t offset) const { return memory_[address][offset]; }
    void poke(std::uint8_t address, std::uint8_t offset, std::uint8_t value) { memory_[address][offset] = value; }
    // Baud-rate index last set by the board's command (-1: none).
    int baudIndex() const { return baudIndex_; }
    bool hungUp() const { return master_ < 0; }

private:
    class SimClock;
    struct Pending {
        std::uint64_t due;
        std::uint8_t byte;
    };

    std::uint64_t now() const;
    void answer(const Frame& frame);
    void schedule(const std::vector<std::uint8_t>& reply);
    void hangUp();

    Device device_;
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    Behaviour behaviour_;
    FrameParser parser_;
    std::vector<Frame> frames_;
    std::deque<Pending> outgoing_;
    std::vector<std::uint8_t> lastReply_;
    std::uint64_t nextRepeat_ = 0;
    std::uint64_t chatterFrom_ = 0;
    bool chattering_ = false;
    std::uint8_t memory_[128][256] = {};
    int baudIndex_ = -1;
    win::Clock* timeSource_ = nullptr;
    std::unique_ptr<SimClock> clock_;
    bool printFrames_ = false;
};

std::string hex(const std::vector<std::uint8_t>& bytes);

}  // namespace serialsim
