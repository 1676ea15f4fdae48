// The program's wiring of the bus layer (data libraries and interfaces) into the application.
#include "kolvane/subsystems.h"

#include "kolvane/bus/bus_startup.h"
#include "kolvane/framework/app/subsystem_hooks.h"

namespace kolv {

void installSubsystems() {
    SubsystemHooks& hooks = subsystemHooks();
    hooks.loadDataLibraries = [](const std::string& folder, bool fromCommandLine, const AboutLineSink& about) {
        loadDataLibraries(folder, fromCommandLine, about);
    };
    hooks.createInterfaces = [](void* mainWindow) { createBusInterfaces(mainWindow); };
    hooks.unloadDataLibraries = [] { unloadDataLibraries(); };
    hooks.deleteInterfaces = [] { deleteBusInterfaces(); };
}

}  // namespace kolv
