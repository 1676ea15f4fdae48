// The program's wiring of the layers above the framework into the application: the bus layer (data
// libraries, interfaces and the I2C error window), the watch items with their display library, and
// scripting (Tcl, the DDE service). Every entry the application calls is here.
#include "kolvane/subsystems.h"

#include <new>

#include "kolvane/bus/bus_startup.h"
#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/data_type_list.h"
#include "kolvane/bus/error_window.h"
#include "kolvane/bus/log_window.h"
#include "kolvane/framework/services/subsystem_hooks.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/find_item_text.h"
#include "kolvane/items/items_startup.h"
#include "kolvane/items/plot/plot_host.h"
#include "kolvane/items/script/script_startup.h"
#include "kolvane/items/script/traced_vars.h"
#include "kolvane/items/watch_obj.h"

namespace kolv {

namespace {

class ProgramBusHooks final : public BusHooks {
public:
    // The error window's record is made right after the data libraries and goes with them; the
    // scripts' globals that name the libraries' folder follow their loading.
    void loadDataLibraries(const std::string& folder, bool fromCommandLine, const AboutLineSink& about) override {
        kolv::loadDataLibraries(folder, fromCommandLine, about);
        createErrorWindow();
        setGlobals(folder);
    }
    void unloadDataLibraries() override {
        kolv::unloadDataLibraries();
        deleteErrorWindow();
    }
    void createInterfaces(void* mainWindow) override { createBusInterfaces(mainWindow); }
    void deleteInterfaces() override { deleteBusInterfaces(); }
    bool logWindowExists() override { return gLogWindow != nullptr; }
    bool logWindowShown() override { return kolv::logWindowShown(); }
    void raiseLogWindow() override { kolv::raiseLogWindow(); }
    void deleteLogWindow() override { kolv::deleteLogWindow(); }
    std::string watchTypeNameByCode(std::uint32_t code) override { return kolv::watchTypeNameByCode(code); }
    void listDataLibraries(const AboutLineSink& about) override { DataTypeList::addAboutLines(about); }
    std::optional<bool> isOffline() override { return busState().offline != 0; }
    void setOffline(bool on) override { busState().offline = on ? 1 : 0; }
};

class ProgramItemHooks final : public ItemHooks {
public:
    std::optional<BaseObj*> createWatchItem() override { return new (std::nothrow) WatchObj; }
    void documentLoaded(BaseObj& document) override { reportDocumentLoadErrors(document); }
    void loadPlotPlugins(const std::string& folder) override { kolv::loadPlotPlugins(folder); }
    void unloadPlotPlugins() override { kolv::unloadPlotPlugins(); }
    void createDisplayLibrary() override { kolv::createDisplayLibrary(); }
    void deleteDisplayLibrary() override { kolv::deleteDisplayLibrary(); }
    void loadPopupMenus() override { loadItemPopupMenus(); }
    void freePopupMenus() override { freeItemPopupMenus(); }
    std::optional<std::uint16_t> findItemText(BaseObj& item, const std::string& text, bool matchCase,
                                              bool withLabels) override {
        return findObjectText(item, text, matchCase, withLabels);
    }
    std::optional<bool> revealItem(BaseObj& item) override { return revealFoundObject(item); }
};

class ProgramScriptHooks final : public ScriptHooks {
public:
    std::uint16_t bindScripting() override { return kolv::bindScripting(); }
    void unbindScripting() override { kolv::unbindScripting(); }
    void startServices() override { startScriptServices(); }
    bool providesDocumentScripts() const override { return true; }
    void documentScriptEvent(BaseObj& document, std::uint32_t event) override { runDocumentScript(document, event); }
    bool openDocumentScript(BaseObj& document) override {
        openDocumentScriptWindow(document);
        return true;
    }
    void documentGone(BaseObj& document) override { forgetDocumentScript(document); }
};

}  // namespace

BusHooks& programBusHooks() {
    static auto& hooks = *new ProgramBusHooks;  // never destroyed: static objects call it at exit
    return hooks;
}

ItemHooks& programItemHooks() {
    static auto& hooks = *new ProgramItemHooks;  // never destroyed: static objects call it at exit
    return hooks;
}

ScriptHooks& programScriptHooks() {
    static auto& hooks = *new ProgramScriptHooks;  // never destroyed: static objects call it at exit
    return hooks;
}

void installSubsystems() {
    installItemSeams();
    // Items that could not be made what their document said report it in the error window.
    itemsState().reportItemLoadError = [](const char* message, const char* context, bool show) {
        ErrorWindow::report(message, context, show);
    };
    installScriptSeams();
    SubsystemHooks& hooks = subsystemHooks();
    hooks.bus = &programBusHooks();
    hooks.items = &programItemHooks();
    hooks.scripts = &programScriptHooks();
}

}  // namespace kolv
