// The phase of the program's end, shared by the signal handler and the program's thread.
#include "kolvane/framework/services/program_end.h"

#include <atomic>

#include "platform/win/clock.h"

namespace kolv {

namespace {

enum Phase : int { kRunning, kSignalled, kEnding };

// Written by the signal handler: lock-free, so async-signal-safe.
std::atomic<int> gPhase{kRunning};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<std::uint64_t> gEndWorkUntil{0};

}  // namespace

bool endStopsWork() {
    switch (gPhase.load()) {
        case kSignalled: return true;
        case kEnding: return win::nowMs() >= gEndWorkUntil.load();
        default: return false;
    }
}

std::uint32_t endWorkLeftMs() {
    if (gPhase.load() != kEnding) return 0;
    const std::uint64_t now = win::nowMs();
    const std::uint64_t until = gEndWorkUntil.load();
    return now >= until ? 0 : static_cast<std::uint32_t>(until - now);
}

void noteEndSignalled() { gPhase.store(kSignalled); }

void noteEndBegins() {
    gEndWorkUntil.store(win::nowMs() + kEndWorkMs);
    gPhase.store(kEnding);
}

}  // namespace kolv
