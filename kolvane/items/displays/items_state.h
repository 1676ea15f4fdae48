// The watch items' process-wide state in one object reached through itemsState(): the defaults a
// new item takes, the display library with its backgrounds, the view's switches, and the calls up to
// the other layers. ScopedItemsState (watch_obj.h) takes it aside whole.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/kit/types.h"

namespace kit {
class Drawable;
}

namespace kolv {

class BaseObj;
class DataTypeList;
class KOLVScript;
class StdDisplay;
class WatchObj;
struct ScriptLineState;
struct WatchRecord;

// The defaults a new item takes: the library and type last bound by any item, and the display
// kind and field values last accepted in the properties dialog.
struct WatchDefaults {
    DataTypeList* library = nullptr;  // checked against the chain before use
    std::int16_t typeIndex = -1;
    std::int16_t displayKind = 0;
    std::uint32_t fromField = 0;
    std::uint32_t toField = 0;
    std::uint32_t extra1Field = 0;
    std::uint32_t extra2Field = 0;
    // The texts the four fields were accepted as, in the same order; empty: none.
    std::array<std::string, 4> fieldTexts;
    std::int16_t sideField = 0;
    std::uint16_t libraryListIndex = 0;  // the dialog's library list entry last accepted
    std::uint16_t interfaceKind = 65535;
    std::int16_t numberFormat = 4;  // kFormatAll
};

// Background of the list view.
inline constexpr kit::Color kListBackground = 0xF0F0F0;

// Sends a message to a display's plot plug-in (set by the plug-in host; null: not handled).
using PlotPluginSender = std::int16_t (*)(WatchRecord* record, std::uint32_t code, kit::Drawable* drawable);

// The items' calls up to the layers above them: the bus, the scripts, the plot plug-ins' items, the
// find window and the help. Each default is what the items do without that layer. The program
// installs its implementation (items_startup.cpp) with setItemUpwardCalls; a test overrides what it
// watches.
class ItemUpwardCalls {
public:
    virtual ~ItemUpwardCalls() = default;
    // Whether the ECP interface's fast mode is on. Default: off.
    virtual bool ecpFastMode() { return false; }
    // Adds one result to the find window (its text, the item's name, the item, where it matched:
    // 1 name, 2 script name, 3 label). Default: no results are kept.
    virtual void findAddResult(BaseObj* /*findWindow*/, const char* /*text*/, const char* /*name*/, WatchObj* /*item*/,
                               std::int16_t /*where*/) {}
    // The state of an item's script for its row. Default: false, no script line is drawn.
    virtual bool itemScriptState(const KOLVScript* /*script*/, ScriptLineState* /*out*/) { return false; }
    // "Script...": the item's script editor. Default: no window opens.
    virtual void openItemScriptWindow(WatchObj& /*item*/) {}
    // Runs the item's script for a user menu's entry; true when it was run, and the write marks it
    // left are then collected. Default: false, nothing runs.
    virtual bool runItemMenuScript(WatchObj& /*item*/, const char* /*scriptText*/) { return false; }
    // Shows a help topic of the document. Default: the kit's help viewer is not asked.
    virtual void showItemHelpTopic(WatchObj& /*item*/, const char* /*topic*/) {}
    // Resolves an item reference for the plot plug-ins (findItem). Default: null, no item is found.
    virtual WatchRecord* findPlotItem(const char* /*reference*/) { return nullptr; }
    // Lets the user pick an item of the display's document: its reference, or false when cancelled.
    // Default: the display has no document; true with the reference left empty.
    virtual bool browsePlotItem(WatchRecord* /*display*/, std::string* /*reference*/) { return true; }
};

struct ItemsState {
    WatchDefaults defaults;

    // The display library; null when it could not be created (callers then skip the display).
    StdDisplay* displayManager = nullptr;
    // Background of items in the graphic view, and of the event being handled.
    kit::Color itemBackground = kit::colors::white;
    kit::Color displayBackground = kListBackground;

    // The item a pop-up menu is open for: the command the kit delivers goes to it.
    WatchObj* popupItem = nullptr;
    // The list font size new items take (chooseListFontSize at start-up).
    std::int16_t listFontSize = 10;
    // Set while pasting: inserted items are placed as new ones.
    bool placeNewItems = false;

    // The installed upward calls (setItemUpwardCalls); null: the defaults.
    ItemUpwardCalls* upwardCalls = nullptr;
    // The properties dialog of a new item ("Add Watch..."), over the object the command came to:
    // 1 accepted, 0 cancelled. Set by the properties dialog when the document seams go in; null: the
    // item is added with its defaults.
    std::int16_t (*runNewItemProperties)(BaseObj& item, BaseObj& over) = nullptr;
    // Adds a line to the error window (message, context; show brings a hidden window up). Set by the
    // program for its error window; null while there is none.
    void (*reportItemLoadError)(const char* message, const char* context, bool show) = nullptr;
    // The display library's link to the plot plug-ins, set by the plug-in host as it loads them.
    PlotPluginSender plotPluginSender = nullptr;
};

ItemsState& itemsState();

// The installed upward calls, or a do-nothing instance when none is.
ItemUpwardCalls& itemUpwardCalls();
// Installs calls (null: the defaults) and returns the ones they replace.
ItemUpwardCalls* setItemUpwardCalls(ItemUpwardCalls* calls);

}  // namespace kolv
