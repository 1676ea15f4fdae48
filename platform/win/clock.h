// One process-wide millisecond clock and sleep, replaceable by a virtual clock so that polls and
// time-outs in tests run at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace win {

// A time-out that never expires.
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start; never decreases.
    virtual uint64_t nowMs() = 0;
    virtual void sleepMs(uint32_t ms) = 0;
};

// Monotonic time and a real sleep.
Clock& systemClock();

// The clock every wait of this layer and its callers uses.
Clock& currentClock();
// Installs a clock (null: the system clock). The caller keeps it alive while it is installed.
void setClock(Clock* clock);

uint64_t nowMs();
void sleepMs(uint32_t ms);
// The low 32 bits of nowMs(), the width of the system's tick counter.
uint32_t tickCount();

// Calls done() until it answers true or timeoutMs (kInfinite: never) has passed on the current
// clock, sleeping a little between tries. Returns whether done() answered true.
bool pollUntil(const std::function<bool()>& done, uint32_t timeoutMs);

// A clock that only moves when told to or when someone sleeps on it: a sleep advances it at once.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(uint64_t startMs = 0) : now_(startMs) {}
    uint64_t nowMs() override { return now_.load(); }
    void sleepMs(uint32_t ms) override;
    void advance(uint64_t ms) { now_.fetch_add(ms); }

private:
    std::atomic<uint64_t> now_;
};

// Installs a clock for its lifetime and puts the previous one back afterwards.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* previous_;
};

}  // namespace win
