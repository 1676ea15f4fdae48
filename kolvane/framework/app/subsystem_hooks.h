// The entries of the layers above the framework (bus interfaces and data libraries, later watch
// items and scripting) that the application object calls during start-up and teardown. The program
// installs them; the framework depends on none of those layers, and its own tests run without them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kolv {

class BaseObj;

using AboutLineSink = std::function<void(std::string_view kind, std::string_view fileName, std::string_view status)>;

struct SubsystemHooks {
    // Loads the built-in library and every data library of folder (and, unless the folder came from
    // "-L", of its "dal" subfolder); each library's line goes to about.
    std::function<void(const std::string& folder, bool fromCommandLine, const AboutLineSink& about)> loadDataLibraries;
    // Creates the bus interfaces; mainWindow is the native main window for device notifications.
    std::function<void(void* mainWindow)> createInterfaces;
    std::function<void()> unloadDataLibraries;
    // Loads every plot plug-in of the folder (the program's "PlotPlugins"), and unloads them last
    // of all at teardown.
    std::function<void(const std::string& folder)> loadPlotPlugins;
    std::function<void()> unloadPlotPlugins;
    // Creates the built-in display library (after the plot plug-ins) and deletes it at teardown.
    std::function<void()> createDisplayLibrary;
    std::function<void()> deleteDisplayLibrary;
    std::function<void()> deleteInterfaces;
    // A new watch item (null when memory runs out); without this entry the application makes none
    // and documents keep their item elements as read.
    std::function<BaseObj*()> createWatchItem;
    // A document finished reading its file: the items report what failed to load.
    std::function<void(BaseObj& document)> documentLoaded;
    // Runs a document's script for an event (its trigger bit: 16 open, 32 close, 64 save, 256
    // automatic read switched).
    std::function<void(BaseObj& document, std::uint32_t event)> documentScriptEvent;
    // A document is being deleted: whatever the script binding keeps of it goes.
    std::function<void(BaseObj& document)> documentGone;
    // The I2C log window: whether it exists, bring it to the front (creating it), delete it.
    std::function<bool()> logWindowExists;
    std::function<void()> raiseLogWindow;
    std::function<void()> deleteLogWindow;
    // Set by the application, called by the log window when the user closes it: the application
    // deletes the log (deleteLogWindow) and unchecks its menu item.
    std::function<void()> logWindowClosing;
    // The name of the first loaded data-library type with this four-character code; empty when
    // none has it.
    std::function<std::string(std::uint32_t code)> watchTypeNameByCode;
    // Binds Tcl, registers the commands and starts the DDE service: the code of the binding (0
    // when scripts can run). Undone by unbindScripting at teardown.
    std::function<std::uint16_t()> bindScripting;
    std::function<void()> unbindScripting;
    // Start-up is complete: the services other programs reach (the DDE service) start, so that
    // no outside text runs before the data libraries and interfaces exist. Stopped by
    // unbindScripting.
    std::function<void()> startServices;
    // The bus layer's offline switch: whether every access goes to the dummy interface, and
    // setting it.
    std::function<bool()> offlineMode;
    std::function<void(bool offline)> setOfflineMode;
};

// The process-wide hooks; members left empty are skipped.
SubsystemHooks& subsystemHooks();

}  // namespace kolv
