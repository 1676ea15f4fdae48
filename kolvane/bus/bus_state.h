// ScopedBusState: the bus layer's process-wide state for a scope. On entry the layer's entries are
// installed in the subsystem hooks; on exit the log window is deleted, every data library is
// unloaded, every bus interface is deleted, and the hooks and the layer's switches are put back as they were.
#pragma once

#include <cstdint>

#include "kolvane/framework/services/subsystem_hooks.h"

namespace kolv {

class I2CLogSink;
class Interface;

// Sets the bus layer's entries (data libraries, interfaces, the log window) in hooks.
void installBusHooks(SubsystemHooks& hooks);

class ScopedBusState {
public:
    ScopedBusState();
    ~ScopedBusState();
    ScopedBusState(const ScopedBusState&) = delete;
    ScopedBusState& operator=(const ScopedBusState&) = delete;

private:
    SubsystemHooks hooks_;
    I2CLogSink* logSink_;
    std::uint16_t offline_;
    std::uint16_t progressAutoClose_;
    Interface* currentInterface_;
    std::uint32_t currentAccessFlags_;
    const char* currentLogComment_;
};

}  // namespace kolv
