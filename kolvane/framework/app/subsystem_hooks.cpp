// The process-wide table of subsystem entries the application object calls.
#include "kolvane/framework/app/subsystem_hooks.h"

namespace kolv {

SubsystemHooks& subsystemHooks() {
    static SubsystemHooks hooks;
    return hooks;
}

}  // namespace kolv
