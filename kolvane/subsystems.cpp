// The program's wiring of the layers above the framework into the application: the bus layer (data
// libraries and interfaces), the watch items' display library, and scripting (Tcl, the DDE service).
#include "kolvane/subsystems.h"

#include "kolvane/bus/bus_state.h"
#include "kolvane/framework/app/subsystem_hooks.h"
#include "kolvane/items/items_startup.h"
#include "kolvane/items/script/script_startup.h"

namespace kolv {

void installSubsystems() {
    installBusHooks(subsystemHooks());
    installItemHooks(subsystemHooks());
    installScriptHooks(subsystemHooks());
}

}  // namespace kolv
