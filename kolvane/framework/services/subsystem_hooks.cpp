// The process-wide table of subsystem entries the application object calls.
#include "kolvane/framework/services/subsystem_hooks.h"

namespace kolv {

SubsystemHooks& subsystemHooks() {
    static SubsystemHooks hooks;
    return hooks;
}

}  // namespace kolv
