// The process-wide subsystem implementations the application object calls.
#include "kolvane/framework/services/subsystem_hooks.h"

namespace kolv {

SubsystemHooks& subsystemHooks() {
    static SubsystemHooks hooks;
    return hooks;
}

BusHooks& busHooks() {
    static BusHooks& none = *new BusHooks;  // never destroyed: static objects call it at exit
    return subsystemHooks().bus ? *subsystemHooks().bus : none;
}

ItemHooks& itemHooks() {
    static ItemHooks& none = *new ItemHooks;  // never destroyed: static objects call it at exit
    return subsystemHooks().items ? *subsystemHooks().items : none;
}

ScriptHooks& scriptHooks() {
    static ScriptHooks& none = *new ScriptHooks;  // never destroyed: static objects call it at exit
    return subsystemHooks().scripts ? *subsystemHooks().scripts : none;
}

std::function<void()>& logWindowClosing() {
    static std::function<void()> closing;
    return closing;
}

}  // namespace kolv
