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
    // The document's "Document Script..." command: opens (or brings to the front) the editor of
    // the document's script.
    std::function<void(BaseObj& document)> openDocumentScript;
    // Loads the watch items' pop-up menu trees at start-up and frees them at teardown.
    std::function<void()> loadPopupMenus;
    std::function<void()> freePopupMenus;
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
    // One about line per data library of the chain, in load order (the about window).
    std::function<void(const AboutLineSink& about)> listDataLibraries;
    // The program's offline switch (every item access goes to the dummy interface while it is on).
    std::function<bool()> isOffline;
    std::function<void(bool on)> setOffline;
    // The find window's view of a watch item: where its texts contain the text (1 name, 2 script
    // name, 3 a label; 0 none). Without case, the item's texts are lowered and the text is taken as
    // given (already lowered). Without this entry only the object's name is tested.
    std::function<std::uint16_t(BaseObj& item, const std::string& text, bool matchCase, bool withLabels)> findItemText;
    // Makes a found item visible: its parents expanded (or its parent's own window opened); true
    // when its window can then scroll it to the top.
    std::function<bool(BaseObj& item)> revealItem;
    // Start-up is complete: the services other programs reach (the DDE service) start, so that
    // no outside text runs before the data libraries and interfaces exist. Stopped by
    // unbindScripting.
    std::function<void()> startServices;
};

// The process-wide hooks; members left empty are skipped.
SubsystemHooks& subsystemHooks();

}  // namespace kolv
