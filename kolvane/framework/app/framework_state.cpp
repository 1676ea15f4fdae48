// The framework's process-wide state taken aside and put back.
#include "kolvane/framework/app/framework_state.h"

#include <utility>

#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/document/auto_read_timers.h"
#include "kolvane/framework/window/window_events.h"

namespace kolv {

ScopedFrameworkState::ScopedFrameworkState()
    : hooks_(std::exchange(subsystemHooks(), SubsystemHooks{})),
      sink_(setMessageSink(nullptr)),
      errorTextHook_(setErrorTextHook({})),
      timers_(setAutoReadTimers(nullptr)),
      tclAvailable_(std::exchange(gTclAvailable, 0)),
      fastReads_(std::exchange(gFastReads, 8)),
      defaultInterfaceKind_(std::exchange(gDefaultInterfaceKind, 1)),
      milliseconds_(std::exchange(gMilliseconds, 0)) {}

ScopedFrameworkState::~ScopedFrameworkState() {
    delete gApplication;
    if (gPendingDestroyList && !gDestroyingObjects) destroyScheduledObjects(true);
    gMilliseconds = milliseconds_;
    gDefaultInterfaceKind = defaultInterfaceKind_;
    gFastReads = fastReads_;
    gTclAvailable = tclAvailable_;
    setAutoReadTimers(timers_);
    setErrorTextHook(std::move(errorTextHook_));
    setMessageSink(sink_);
    subsystemHooks() = std::move(hooks_);
}

}  // namespace kolv
