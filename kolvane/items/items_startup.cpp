// Creation and deletion of the built-in display library for the application.
#include "kolvane/items/items_startup.h"

#include <new>

#include "kolvane/framework/app/subsystem_hooks.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/plot/plot_host.h"
#include "kolvane/items/watch_obj.h"
#include "platform/kit/app.h"

namespace kolv {

void createDisplayLibrary() {
    if (gDisplayManager == nullptr) gDisplayManager = new (std::nothrow) StdDisplay;
    if (kit::App* app = kit::App::current()) gItemBackground = app->defaultBackground();
}

void deleteDisplayLibrary() {
    delete gDisplayManager;
    gDisplayManager = nullptr;
}

void installItemHooks(SubsystemHooks& hooks) {
    hooks.createDisplayLibrary = [] { createDisplayLibrary(); };
    hooks.deleteDisplayLibrary = [] { deleteDisplayLibrary(); };
    hooks.loadPlotPlugins = [](const std::string& folder) { loadPlotPlugins(folder); };
    hooks.unloadPlotPlugins = [] { unloadPlotPlugins(); };
    // An item being destroyed ends its plug-in instance.
    gCloseItemPlotPlugin = [](WatchRecord* record) { closeItemPlotPlugin(record); };
    installPlotPluginSender();
}

}  // namespace kolv
