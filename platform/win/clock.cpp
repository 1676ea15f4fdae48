// The process-wide clock.
#include "platform/win/clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace win {
namespace {

// Supplies time and sleep through one replaceable clock, with a polling wait built on top. The
// free functions look up gClock at each call and fall back to the system clock while it is null,
// so an installed clock takes effect at once.
class SystemClock final : public Clock {
public:
    uint64_t nowMs() override {
        using namespace std::chrono;
        return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    void sleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

SystemClock gSystemClock;
std::atomic<Clock*> gClock{nullptr};

}  // namespace

Clock& systemClock() { return gSystemClock; }

Clock& currentClock() {
    Clock* clock = gClock.load();
    return clock ? *clock : gSystemClock;
}

void setClock(Clock* clock) { gClock.store(clock); }

uint64_t nowMs() { return currentClock().nowMs(); }

void sleepMs(uint32_t ms) { currentClock().sleepMs(ms); }

// Wraps to 0 after 2^32 ms, about 49.7 days.
uint32_t tickCount() { return static_cast<uint32_t>(nowMs()); }

bool pollUntil(const std::function<bool()>& done, uint32_t timeoutMs) {
    // One clock serves the whole wait, even if another is installed meanwhile.
    Clock& clock = currentClock();
    const uint64_t start = clock.nowMs();
    uint32_t pause = 1;
    for (;;) {
        if (done()) {
            return true;
        }
        const uint64_t elapsed = clock.nowMs() - start;
        if (timeoutMs != kInfinite && elapsed >= timeoutMs) {
            return false;
        }
        uint32_t step = pause;
        if (timeoutMs != kInfinite) {
            // Cuts the last sleep to the time left: with a time-out of 10 on a virtual clock the
            // sleeps are 1, 2, 4 and 3, then done() gets a final try.
            step = static_cast<uint32_t>(std::min<uint64_t>(step, timeoutMs - elapsed));
        }
        clock.sleepMs(step);
        pause = std::min<uint32_t>(pause * 2, 20);
    }
}

void VirtualClock::sleepMs(uint32_t ms) {
    now_.fetch_add(ms);
    // Lets a thread that the sleeper waits for make progress.
    std::this_thread::yield();
}

ScopedClock::ScopedClock(Clock& clock) : previous_(gClock.exchange(&clock)) {}

ScopedClock::~ScopedClock() { gClock.store(previous_); }

}  // namespace win
