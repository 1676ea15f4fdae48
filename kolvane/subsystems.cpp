// The program's wiring of the bus layer (data libraries and interfaces) into the application.
#include "kolvane/subsystems.h"

#include "kolvane/bus/bus_state.h"
#include "kolvane/framework/app/subsystem_hooks.h"

namespace kolv {

void installSubsystems() { installBusHooks(subsystemHooks()); }

}  // namespace kolv
