// WatchObj: the watch item, Kolvane's unit of work: a named, typed view of one device value bound to
// a type of a data library, holding its value in the embedded record (the data library's
// ItemRecord followed by the display library's part), turning values into texts and back, and
// owning a display state of the built-in display library. The program-wide defaults new items take
// (the library and type last bound, the display kind and field values last accepted) live here too.
#pragma once

#include <cstdint>
#include <string>

#include "kolv/data_library.h"
#include "kolv/error_codes.h"
#include "kolvane/framework/objtree/long_rect.h"
#include "kolvane/framework/window/window_obj.h"
#include "kolvane/items/model/display_record.h"
#include "platform/kit/types.h"

namespace kolv {

class DataTypeList;
class KOLVScript;

// Object flag bits a watch item uses besides the base ones.
enum WatchFlag : std::uint32_t {
    kWatchNameIsText = 0x80000,       // the type has a name label: the name goes to the library as text
    kWatchWriteDeferred = 0x20000,    // marked during a write-all collection
    kWatchReadBeforeWrite = 0x40000,  // the next write reads the value first
    kWatchWriteScriptRunning = 0x200000,
    kWatchBeingCreated = 0x800000,  // inserted while a document element is read
    kWatchReadAll = 0x2000000,      // reads pass ACC_READ_ALL
    kWatchOwnWindow = 0x4000000,    // inOwnWindow
    kWatchWriteAll = 0x8000000,     // writes pass ACC_WRITE_ALL
};

// WatchObj::pendingWork bits: work put off until the update section ends.
enum PendingWork : std::uint16_t {
    kPendingBind = 1,     // bind the type again
    kPendingDisplay = 2,  // recompute the sizes and rebuild the display
};

// One user menu of an item: its title and specification texts (malloc'd, owned by the item).
struct UserMenu {
    char* title = nullptr;
    char* specification = nullptr;
    UserMenu* next = nullptr;
};

// A scroll bar's state in the item's own window.
struct ItemScrollBarState {
    kit::Rect rect;
    std::uint32_t words[3] = {};
};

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
};
extern WatchDefaults gWatchDefaults;

// Ends a script or a plot plug-in instance of an item being destroyed; set by the layers that own
// them (a null hook leaves the pointer alone).
extern void (*gDeleteItemScript)(KOLVScript* script);
extern void (*gCloseItemPlotPlugin)(WatchRecord* record);

// Takes the watch items' process-wide state aside (defaults, last Info format, display library
// and backgrounds) and puts it back.
class ScopedItemsState {
public:
    ScopedItemsState();
    ~ScopedItemsState();
    ScopedItemsState(const ScopedItemsState&) = delete;
    ScopedItemsState& operator=(const ScopedItemsState&) = delete;

private:
    WatchDefaults defaults_;
    std::uint32_t lastInfoFormat_;
    void* displayManager_;
    std::uint32_t itemBackground_;
    std::uint32_t displayBackground_;
};

class WatchObj : public WindowObj {
public:
    // A new item with the defaults; documentFile is the owning document's file record (may be null).
    explicit WatchObj(DocumentFileSpec* documentFile = nullptr);
    // Releases the bound type once, frees the texts, lists and display state, then the children.
    ~WatchObj() override;

    // --- replaced slots ---
    void getName(std::string& out) const override;     // 10: scriptName, else the name, else ""
    void moved() override;                             // 15: in the graphic view destRect goes to freeRect
    void resized() override;                           // 16: as moved
    void appendInfoText(std::string& inOut) override;  // 21: the item's line of a text listing
    void readNamedPicture() override;                  // 57: a picture item of read mode 0 reads once
    // 121: a deep copy: texts, labels, init entries and user menus of its own; bound to the same
    // type (a value buffer of its own from the library) with this item's value copied into it.
    virtual WatchObj* clone();

    // --- binding ---
    // Use for the type with the document's folder current: 100 without a library, the library's
    // code, 0 inside an update section (the binding is then put off).
    ErrorCode bindType(std::int16_t type);
    // Binds to the type of that name in any library; an unknown name keeps the name and shows "%s
    // data library not found" (result 0).
    ErrorCode setWatchType(const char* name);
    // The display kind at a position of the list of kinds the type allows.
    ErrorCode setKindFromPosition(std::int16_t position);
    void getWatchTypeText(std::string& out) const;
    // Sets the name-is-text flag from the type's Info (the format goes to gLastInfoFormat).
    ErrorCode updateNameFlag(std::int16_t type);
    // Releases the bound type (Release once per binding); 0 when nothing is bound.
    ErrorCode releaseType();
    bool isBound() const { return bound_; }

    // --- values ---
    // A parameter-field text's number (fromField, toField, extra1Field, extra2Field, userSpeed).
    int parseFieldText(const char* text, std::uint32_t* result) const;
    // One read through the item's interface without its script; the library's code.
    ErrorCode readDirect();

    // --- display ---
    // Builds the display state of the display kind for the item's window (nothing without the
    // display library or a window); the line count follows the kind's lines.
    ErrorCode createDisplayState();
    // Releases the display state of the item and of its child items (a picture keeps its image).
    void releaseOwnDisplay();

    // The owning document's folder (from the file record, else the enclosing document).
    std::string documentFolder() const;

    // --- fields, in the record's order ---
    char* scriptName = nullptr;  // name in scripts and lists instead of the object name
    std::int32_t childTop = 8;
    std::int32_t childLeft = 10;
    std::uint32_t scrollWord = 0;
    LongRect childBounds;
    ItemScrollBarState verticalBar{{}, {0x100000, 0, 0}};
    ItemScrollBarState horizontalBar{{}, {0x100001, 0, 0}};
    LongRect freeRect;  // rectangle in the graphic view, kept while the list view shows
    DataTypeList* dataLibrary = nullptr;
    char* unknownWatchType = nullptr;  // type name of an element whose library is not loaded
    char* dalVersion = nullptr;        // the library's version text at the last bind (65 bytes)
    std::int16_t typeIndex = -1;
    std::int16_t displayKind = 0;
    std::uint16_t interfaceKind = 65535;
    std::uint16_t usedInterfaceKind = 65535;
    char* interfaceName = nullptr;  // "Default" at construction
    WatchRecord record;
    InitEntry* initEntries = nullptr;
    std::uint16_t active = 0;
    std::uint16_t showName = 1;
    std::uint16_t showActiveBox = 1;
    std::int16_t readMode = 1;
    std::uint16_t writeable = 1;
    std::uint16_t continueOnError = 0;
    std::uint16_t showFreeChilds = 1;  // 65535: not set
    std::uint16_t showListChilds = 1;
    std::uint16_t hideInGraphicMode = 0;
    std::uint16_t hideInListMode = 0;
    std::uint16_t readBefore = 0;
    std::uint16_t pendingWork = 0;  // PendingWork bits
    std::uint32_t lastAccessTime = 0;
    std::int32_t userSpeed = 200;
    char* helpTopicID = nullptr;
    WatchObj* focusItem = nullptr;
    kit::Font font;
    UserMenu* userMenus = nullptr;
    KOLVScript* script = nullptr;
    char* moduleName = nullptr;
    char* description = nullptr;
    DocumentFileSpec* documentFile = nullptr;

private:
    // Frees every text, list and label of the item (not the record's value).
    void freeOwnedData();

    bool bound_ = false;  // Use ran for typeIndex and Release has not yet
};

// A malloc'd copy of a text (null for null); the caller frees it.
char* copyText(const char* text);
// Replaces a malloc'd text by a copy.
void setText(char*& field, const char* text);

}  // namespace kolv
