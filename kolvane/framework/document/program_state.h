// The framework's process-wide program values in one object: the application's switches, the tick
// counter and the documents' timer state. ScopedFrameworkState takes it aside whole.
#pragma once

#include <cstdint>

namespace kolv {

class BaseObj;

struct ProgramState {
    std::uint16_t tclAvailable = 0;          // 1 when Tcl was bound at start-up
    std::int16_t fastReads = 8;              // the fast-read count (setting FASTREADS)
    std::uint16_t defaultInterfaceKind = 1;  // kind used by items set to "Default" (parallel port)
    std::uint32_t milliseconds = 0;          // the tick counter, advanced by 10 on every tick

    // The documents' timers: the time of the last mouse move over a document or an item, and the
    // object whose properties dialog is due with the time it was asked for.
    std::uint32_t lastMouseMoveTime = 0;
    BaseObj* duePropertiesObject = nullptr;
    std::uint32_t duePropertiesTime = 0;
};

ProgramState& programState();

}  // namespace kolv
