// The framework's process-wide state taken aside and put back.
#include "kolvane/framework/app/framework_state.h"

#include <utility>

#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/document/auto_read_timers.h"
#include "kolvane/framework/document/document_seams.h"
#include "kolvane/framework/window/window_events.h"

namespace kolv {

// Each initializer installs an empty or starting value and keeps the one it displaced, so the
// members hold all that the destructor needs to put back.
ScopedFrameworkState::ScopedFrameworkState()
    : hooks_(std::exchange(subsystemHooks(), SubsystemHooks{})),
      logWindowClosing_(std::exchange(logWindowClosing(), nullptr)),
      sink_(setMessageSink(nullptr)),
      errorTextHook_(setErrorTextHook({})),
      timers_(setAutoReadTimers(nullptr)),
      seams_(setDocumentSeams(nullptr)),
      program_(std::exchange(programState(), ProgramState{})) {}

// The application must go before anything is put back: KOLVApp's destructor clears the error-text
// hook and the log window's close callback unconditionally, which would wipe restored values. The
// two registry members are destroyed only after this body.
ScopedFrameworkState::~ScopedFrameworkState() {
    delete gApplication;
    if (gPendingDestroyList && !gDestroyingObjects) destroyScheduledObjects(true);
    programState() = program_;
    setDocumentSeams(seams_);
    setAutoReadTimers(timers_);
    setErrorTextHook(std::move(errorTextHook_));
    setMessageSink(sink_);
    logWindowClosing() = std::move(logWindowClosing_);
    subsystemHooks() = hooks_;
}

}  // namespace kolv
