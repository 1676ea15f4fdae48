// ScopedFrameworkState: the framework's process-wide state taken aside for a scope and put back
// afterwards, so that a test (or a second application in one process) starts from a clean slate
// and leaves nothing behind.
#pragma once

#include <cstdint>

#include "kolvane/framework/document/program_state.h"
#include "kolvane/framework/objtree/importer_registry.h"
#include "kolvane/framework/services/report_error.h"
#include "kolvane/framework/services/subsystem_hooks.h"
#include "kolvane/framework/xml/xml_registry.h"

namespace kolv {

class AutoReadTimers;
class DocumentSeams;

// On entry: no XML or importer registry, no subsystem implementations nor the log window's close
// callback, no message sink or error-text hook,
// no document timers, no document seams (the items' side of the documents), and the program values (ProgramState) at
// their start values. On exit: an application still alive is deleted, objects still scheduled for deletion are deleted,
// and everything taken aside is put back (what was installed meanwhile is deleted or dropped).
class ScopedFrameworkState {
public:
    ScopedFrameworkState();
    ~ScopedFrameworkState();
    ScopedFrameworkState(const ScopedFrameworkState&) = delete;
    ScopedFrameworkState& operator=(const ScopedFrameworkState&) = delete;

private:
    ScopedXmlRegistry xmlRegistry_;
    ScopedImporterRegistry importerRegistry_;
    SubsystemHooks hooks_;
    std::function<void()> logWindowClosing_;
    MessageSink* sink_;
    ErrorTextHook errorTextHook_;
    AutoReadTimers* timers_;
    DocumentSeams* seams_;
    ProgramState program_;
};

}  // namespace kolv
