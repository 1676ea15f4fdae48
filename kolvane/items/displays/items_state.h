// The watch items' process-wide state in one object reached through itemsState(): the defaults a
// new item takes, the display library with its backgrounds, the view's switches, and the hooks the
// other layers set. ScopedItemsState (watch_obj.h) takes it aside whole.
#pragma once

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
    std::int16_t sideField = 0;
    std::uint16_t libraryListIndex = 0;  // the dialog's library list entry last accepted
    std::uint16_t interfaceKind = 65535;
    std::int16_t numberFormat = 4;  // kFormatAll
};

// Background of the list view.
inline constexpr kit::Color kListBackground = 0xF0F0F0;

// Sends a message to a display's plot plug-in (set by the plug-in host; null: not handled).
using PlotPluginSender = std::int16_t (*)(WatchRecord* record, std::uint32_t code, kit::Drawable* drawable);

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

    // Hooks set by the layers that own what they reach; a null hook does nothing (see each use).
    // Ends a script or a plot plug-in instance of an item being destroyed.
    void (*deleteItemScript)(KOLVScript* script) = nullptr;
    void (*closeItemPlotPlugin)(WatchRecord* record) = nullptr;
    // Whether the ECP interface's fast mode is on (null: off).
    bool (*ecpFastMode)() = nullptr;
    // Adds one result to the find window (its text, the item's name, the item, where it matched:
    // 1 name, 2 script name, 3 label); null: no results are kept.
    void (*findAddResult)(BaseObj* findWindow, const char* text, const char* name, WatchObj* item,
                          std::int16_t where) = nullptr;
    // The properties dialog of a new item ("Add Watch..."), over the object the command came to:
    // 1 accepted, 0 cancelled; null: the item is added with its defaults.
    std::int16_t (*runNewItemProperties)(BaseObj& item, BaseObj& over) = nullptr;
    // The script layer's: null hooks draw no script line, open no script window, run no menu.
    bool (*itemScriptState)(const KOLVScript* script, ScriptLineState* out) = nullptr;
    void (*openItemScriptWindow)(WatchObj& item) = nullptr;
    void (*runItemMenuScript)(WatchObj& item, const char* scriptText) = nullptr;
    // Shows a help topic of the document (null: the kit's help viewer is not asked).
    void (*showItemHelpTopic)(WatchObj& item, const char* topic) = nullptr;
    // Adds a line to the error window (message, context; show brings a hidden window up); null
    // while there is no error window.
    void (*reportItemLoadError)(const char* message, const char* context, bool show) = nullptr;
    // The display library's link to the plot plug-ins.
    PlotPluginSender plotPluginSender = nullptr;
    // Resolving item references for the plug-ins (findItem, browseItem), set by the items library.
    WatchRecord* (*findPlotItem)(const char* reference) = nullptr;
    // Lets the user pick an item of the display's document: its reference, or false when
    // cancelled. Null: the display has no document and the answer is an empty text.
    bool (*browsePlotItem)(WatchRecord* display, std::string* reference) = nullptr;
};

ItemsState& itemsState();

}  // namespace kolv
