// AutoReadTimers: the application's two 10 ms timers (automatic read and tick) as Kolvane's
// documents drive them. The application that runs them registers itself; documents know only this.
#pragma once

#include <cstdint>

#include "kolvane/framework/objtree/tree_root.h"

namespace kolv {

class AutoReadTimers {
public:
    virtual ~AutoReadTimers() = default;
    // A timer event of a document's window: 1 when it was one of the application's two timers.
    virtual long onDocumentTimer(AppDocument& document, std::int32_t timerId) = 0;
    virtual void startAutoReadTimer() = 0;
    virtual void stopAutoReadTimer() = 0;
};

// The registered timers; null while no application runs them.
AutoReadTimers* autoReadTimers();
// Registers timers (null: none) and returns the ones they replace.
AutoReadTimers* setAutoReadTimers(AutoReadTimers* timers);

}  // namespace kolv
