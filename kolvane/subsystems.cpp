// The program's wiring of the layers above the framework into the application: the bus layer (data
// libraries, interfaces and the I2C error window), the watch items with their display library, and
// scripting (Tcl, the DDE service).
#include "kolvane/subsystems.h"

#include <new>

#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/data_type_list.h"
#include "kolvane/bus/error_window.h"
#include "kolvane/bus/interface.h"
#include "kolvane/framework/services/subsystem_hooks.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/find_item_text.h"
#include "kolvane/items/items_startup.h"
#include "kolvane/items/script/script_startup.h"
#include "kolvane/items/watch_obj.h"

namespace kolv {

void installSubsystems() {
    SubsystemHooks& hooks = subsystemHooks();
    installBusHooks(hooks);
    installItemHooks(hooks);
    // The error window's record is made right after the data libraries and goes with them.
    hooks.loadDataLibraries = [load = hooks.loadDataLibraries](const std::string& folder, bool fromCommandLine,
                                                               const AboutLineSink& about) {
        if (load) load(folder, fromCommandLine, about);
        createErrorWindow();
    };
    hooks.unloadDataLibraries = [unload = hooks.unloadDataLibraries] {
        if (unload) unload();
        deleteErrorWindow();
    };
    hooks.createWatchItem = []() -> BaseObj* { return new (std::nothrow) WatchObj; };
    // Items that could not be made what their document said report it in the error window.
    itemsState().reportItemLoadError = [](const char* message, const char* context, bool show) {
        ErrorWindow::report(message, context, show);
    };
    installScriptHooks(hooks);
    // The about window's list, the offline switch and the find window's view of the items.
    hooks.listDataLibraries = [](const AboutLineSink& about) { DataTypeList::addAboutLines(about); };
    hooks.isOffline = [] { return busState().offline != 0; };
    hooks.setOffline = [](bool on) { busState().offline = on ? 1 : 0; };
    installFindHooks(hooks);
}

}  // namespace kolv
