// The registration of the application's document timers.
#include "kolvane/framework/document/auto_read_timers.h"

namespace kolv {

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
