// The registration of the application's document timers.
#include "kolvane/framework/document/auto_read_timers.h"

namespace kolv {

std::uint32_t gMilliseconds = 0;

namespace {
AutoReadTimers* gAutoReadTimers = nullptr;
}  // namespace

AutoReadTimers* autoReadTimers() { return gAutoReadTimers; }

AutoReadTimers* setAutoReadTimers(AutoReadTimers* timers) {
    AutoReadTimers* previous = gAutoReadTimers;
    gAutoReadTimers = timers;
    return previous;
}

}  // namespace kolv
