// The entries of the layers above the framework (the bus with its data libraries, the watch items,
// scripting) that the application object calls during start-up and teardown. The program installs
// its implementations; the framework depends on none of those layers, and its own tests run
// without them. Each method's default is what the application does when the layer is missing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kolv {

class BaseObj;

using AboutLineSink = std::function<void(std::string_view kind, std::string_view fileName, std::string_view status)>;

// The bus layer: data libraries, bus interfaces, the I2C log window and the offline switch.
class BusHooks {
public:
    virtual ~BusHooks() = default;
    // Loads the built-in library and every data library of folder (and, unless the folder came from
    // "-L", of its "dal" subfolder); each library's line goes to about.
    virtual void loadDataLibraries(const std::string& /*folder*/, bool /*fromCommandLine*/,
                                   const AboutLineSink& /*about*/) {}
    virtual void unloadDataLibraries() {}
    // Creates the bus interfaces; mainWindow is the native main window for device notifications.
    virtual void createInterfaces(void* /*mainWindow*/) {}
    virtual void deleteInterfaces() {}
    // The I2C log window: whether it exists, bring it to the front (creating it), delete it.
    virtual bool logWindowExists() { return false; }
    // Whether its window shows (a log may be kept with its window hidden).
    virtual bool logWindowShown() { return false; }
    virtual void raiseLogWindow() {}
    virtual void deleteLogWindow() {}
    // The name of the first loaded data-library type with this four-character code; empty when
    // none has it.
    virtual std::string watchTypeNameByCode(std::uint32_t /*code*/) { return {}; }
    // One about line per data library of the chain, in load order (the about window).
    virtual void listDataLibraries(const AboutLineSink& /*about*/) {}
    // The program's offline switch (every item access goes to the dummy interface while it is on);
    // without it (nullopt) the application keeps its own flag.
    virtual std::optional<bool> isOffline() { return std::nullopt; }
    virtual void setOffline(bool /*on*/) {}
};

// The watch items: their creation and load report, the display library, the plot plug-ins, the
// pop-up menus and the find window's view of them.
class ItemHooks {
public:
    virtual ~ItemHooks() = default;
    // A new watch item (null when memory runs out); without it (nullopt) the application makes none
    // and documents keep their item elements as read.
    virtual std::optional<BaseObj*> createWatchItem() { return std::nullopt; }
    // A document finished reading its file: the items report what failed to load.
    virtual void documentLoaded(BaseObj& /*document*/) {}
    // Loads every plot plug-in of the folder (the program's "PlotPlugins"), and unloads them last
    // of all at teardown.
    virtual void loadPlotPlugins(const std::string& /*folder*/) {}
    virtual void unloadPlotPlugins() {}
    // Creates the built-in display library (after the plot plug-ins) and deletes it at teardown.
    virtual void createDisplayLibrary() {}
    virtual void deleteDisplayLibrary() {}
    // Loads the watch items' pop-up menu trees at start-up and frees them at teardown.
    virtual void loadPopupMenus() {}
    virtual void freePopupMenus() {}
    // The find window's view of a watch item: where its texts contain the text (1 name, 2 script
    // name, 3 a label; 0 none). Without case, the item's texts are lowered and the text is taken as
    // given (already lowered). Without it (nullopt) only the object's name is tested.
    virtual std::optional<std::uint16_t> findItemText(BaseObj& /*item*/, const std::string& /*text*/,
                                                      bool /*matchCase*/, bool /*withLabels*/) {
        return std::nullopt;
    }
    // Makes a found item visible: its parents expanded (or its parent's own window opened); true
    // when its window can then scroll it to the top. Without it (nullopt) the application expands
    // the item's ancestors itself.
    virtual std::optional<bool> revealItem(BaseObj& /*item*/) { return std::nullopt; }
};

// Scripting: Tcl, documents' scripts and the services other programs reach.
class ScriptHooks {
public:
    virtual ~ScriptHooks() = default;
    // Binds Tcl, registers the commands: the code of the binding, 0 when scripts can run (without
    // scripting they cannot). Undone by unbindScripting at teardown.
    virtual std::uint16_t bindScripting() { return 1; }
    virtual void unbindScripting() {}
    // Start-up is complete: the services other programs reach (the DDE service) start, so that
    // no outside text runs before the data libraries and interfaces exist. Stopped by
    // unbindScripting.
    virtual void startServices() {}
    // Whether documents have scripts: the "Document Script..." command is enabled only then.
    virtual bool providesDocumentScripts() const { return false; }
    // Runs a document's script for an event (its trigger bit: 16 open, 32 close, 64 save, 256
    // automatic read switched).
    virtual void documentScriptEvent(BaseObj& /*document*/, std::uint32_t /*event*/) {}
    // The document's "Document Script..." command: opens (or brings to the front) the editor of
    // the document's script; false when there is none to open.
    virtual bool openDocumentScript(BaseObj& /*document*/) { return false; }
    // A document is being deleted: whatever the script binding keeps of it goes.
    virtual void documentGone(BaseObj& /*document*/) {}
};

// The implementations installed in the process; a null one provides nothing. They are not owned.
struct SubsystemHooks {
    BusHooks* bus = nullptr;
    ItemHooks* items = nullptr;
    ScriptHooks* scripts = nullptr;
};

SubsystemHooks& subsystemHooks();

// The installed implementation, or one that provides nothing.
BusHooks& busHooks();
ItemHooks& itemHooks();
ScriptHooks& scriptHooks();

// Not a subsystem entry but the application's own callback: set by the application, called by the
// log window when the user closes it (the application deletes the log and unchecks its menu item).
// Empty while no application is there.
std::function<void()>& logWindowClosing();

}  // namespace kolv
