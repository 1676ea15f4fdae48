// WatchObj: the watch item, Kolvane's unit of work: a named, typed view of one device value bound to
// a type of a data library, holding its value in the embedded record (the data library's
// ItemRecord followed by the display library's part), turning values into texts and back, and
// owning a display state of the built-in display library. The program-wide defaults new items take
// (the library and type last bound, the display kind and field values last accepted) live here too.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kolv/data_library.h"
#include "kolv/error_codes.h"
#include "kolvane/framework/objtree/long_rect.h"
#include "kolvane/framework/services/error_codes.h"
#include "kolvane/framework/window/window_obj.h"
#include "kolvane/framework/xml/xml_obj.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/model/display_record.h"
#include "platform/kit/types.h"

namespace kolv {

class DataTypeList;
class Interface;
class KOLVDocument;
class KOLVScript;

// Object flag bits a watch item uses besides the base ones.
enum WatchFlag : std::uint32_t {
    kWatchNameIsText = 0x80000,            // the type has a name label: the name goes to the library as text
    kWatchWriteDeferred = 0x20000,         // marked during a write-all collection
    kWatchReadBeforeWrite = 0x40000,       // the next write reads the value first
    kWatchValueRefreshPending = 0x100000,  // a value changed while the display could not show it
    kWatchWriteScriptRunning = 0x200000,
    kWatchDisplayLocked = 0x400000,  // value changes wait until the display is unlocked
    kWatchBeingCreated = 0x800000,   // inserted while a document element is read
    kWatchReadAll = 0x2000000,       // reads pass ACC_READ_ALL
    kWatchOwnWindow = 0x4000000,     // inOwnWindow
    kWatchWriteAll = 0x8000000,      // writes pass ACC_WRITE_ALL
    // Flags of the item's view (watch_draw.cpp, watch_input.cpp).
    kWatchBeingEdited = 0x10000,         // its properties dialog or value edit is open
    kWatchDocumentFocus = 0x1000,        // the focus item of its document
    kWatchKeepLayout = 0x20000000,       // inserted as it is: its children keep their layout
    kWatchEditsNotWritten = 0x10000000,  // accepted value edits are not written
};

// WatchObj::pendingWork bits: work put off until the update section ends.
enum PendingWork : std::uint16_t {
    kPendingBind = 1,     // bind the type again
    kPendingDisplay = 2,  // recompute the sizes and rebuild the display
    kPendingAttach = 4,   // make the display the item did not make when it was attached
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

// The four parameter fields of an item's record.
enum ItemField : int { kFieldFrom = 0, kFieldTo = 1, kFieldExtra1 = 2, kFieldExtra2 = 3, kFieldCount = 4 };

class WatchObj;
// Set while an item's script runs for a named event: named events sent meanwhile run no script.
extern bool gNamedEventRunning;
// Installs the document seams of the watch items (DocumentSeams).
void installDocumentSeams();

// ---- View state and hooks of the item's view (watch_draw.cpp ... watch_commands.cpp) ----
// The items' pop-up menu trees, loaded once at start-up and kept for the program's life (a later
// load keeps the trees it has); the show operations load them when start-up did not.
void loadItemPopupMenus();
void freeItemPopupMenus();
// The pop-ups as they are loaded, built from the rows of the items' pop-up commands: the access
// menu (1100), the item menu (1200) and the help menus (1230; 1232 with "Script...").
kit::MenuTree itemAccessMenu();
kit::MenuTree itemMenu();
kit::MenuTree itemHelpMenu();
kit::MenuTree itemHelpScriptMenu();
// A script's state as the row's script line shows it.
struct ScriptLineState {
    bool hasText = false;     // the script's text is not blank
    bool edited = false;      // its editor holds changes not yet applied
    std::uint32_t state = 0;  // bit 1 may run, bit 0 failed
};
// The document's view switch applied to its items: the layout mode of each tree, then the rows
// (list view) or free frames (graphic view) laid out in the document's window.
void layoutDocumentItems(KOLVDocument& document);

// Takes the watch items' process-wide state (itemsState() and the last Info format) aside and puts
// it back whole. The scope starts with the defaults, the view's switches, the display library and
// the last Info format at their start values; the backgrounds, the upward calls and the hooks carry
// into it.
class ScopedItemsState {
public:
    ScopedItemsState();
    ~ScopedItemsState();
    ScopedItemsState(const ScopedItemsState&) = delete;
    ScopedItemsState& operator=(const ScopedItemsState&) = delete;

private:
    ItemsState saved_;
    std::uint32_t lastInfoFormat_;
};

// The watch item's settings that a copy takes as they are: plain values, nothing owned (the
// library is the chain's). A setting of this kind is added here and in the property table.
struct WatchSettings {
    std::int32_t childTop = 8;
    std::int32_t childLeft = 10;
    std::uint32_t scrollWord = 0;
    LongRect childBounds;
    ItemScrollBarState verticalBar{{}, {0x100000, 0, 0}};
    ItemScrollBarState horizontalBar{{}, {0x100001, 0, 0}};
    LongRect freeRect;  // rectangle in the graphic view, kept while the list view shows
    DataTypeList* dataLibrary = nullptr;
    std::int16_t typeIndex = -1;
    std::int16_t displayKind = 0;
    std::uint16_t interfaceKind = 65535;
    std::uint16_t usedInterfaceKind = 65535;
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
    std::uint32_t lastAccessTime = 0;
    std::int32_t userSpeed = 200;
    kit::Font font;
};

class WatchObj : public WindowObj, public WatchSettings {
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
    // 41: the properties dialog (watch_properties_dialog.cpp) over the item's window.
    void openProperties() override;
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
    // A display kind the bound type does not offer becomes the first it does; true when it changed.
    bool takeAllowedDisplayKind();
    // The kind a document names for the item, kept for writing back while the type draws another.
    void keepNamedDisplayKind(std::int16_t kind) { namedDisplayKind_ = kind; }
    // The kind the item's element names: the document's own while the item still draws the kind
    // that stands in for it, else the kind drawn.
    std::int16_t writtenDisplayKind() const;
    void getWatchTypeText(std::string& out) const;
    // Sets the name-is-text flag from the type's Info (the format goes to gLastInfoFormat).
    ErrorCode updateNameFlag(std::int16_t type);
    // Releases the bound type (Release once per binding); 0 when nothing is bound.
    ErrorCode releaseType();
    bool isBound() const { return bound_; }
    // The owning document's folder (from the file record, else the enclosing document).
    std::string documentFolder() const;
    // Copies the enclosing document's file into the item's own file record and points
    // documentFile at it, so that libraries see the document through the record; an item outside
    // a document keeps the record it was made with.
    void fillFileRecord();

    // --- values ---
    // A parameter-field text's number (fromField, toField, extra1Field, extra2Field, userSpeed).
    int parseFieldText(const char* text, std::uint32_t* result) const;

    // --- the parameter fields (kFieldFrom ... kFieldExtra2) ---
    // A field as the document, a script or the dialog gives it: the text kept (none when empty)
    // and its number (the field-text rule's -1 for a text that is no number), in the record and
    // as the item's own. A library may rewrite the record's field as it binds (a mask made all
    // ones, its text respelt); the item keeps, shows and saves the field as given, and hands it
    // to the library again at the next bind.
    ErrorCode setFieldText(int field, const char* text);
    // A number given without a text.
    void setFieldNumber(int field, std::uint32_t number);
    const char* givenFieldText(int field) const;  // null: none
    std::uint32_t givenFieldNumber(int field) const;

    // --- device access (watch_access.cpp) ---
    // The read with the item's script first: 1032 without a library; the script's 0 when it
    // handled the read; else readDirect's code.
    ErrorCode read();
    // The read through the data library only: 1032, 138 for an invalid interface kind (reported),
    // or the library's code (reported unless offline).
    ErrorCode readDirect();
    // The write with the item's script first: 100 without a library, else as writeDirect.
    ErrorCode write();
    // The write through the data library only: 1032, 1033 when not writeable, the failed read's
    // code when the read before the write fails (nothing is written), 138 for an invalid kind, or
    // the library's code.
    ErrorCode writeDirect();
    // The write as the owning document's write-all state wants it: marked while collecting,
    // written (with the marked children) while flushing, else at once.
    void writeOrDefer(bool readFirst);
    // Writes the direct children whose value kind is action.
    void writeActionChildren(bool readFirst);
    // Puts the record text of a failed access into the error window (or redraws the item); code is
    // the access's result, whose reason an interface gives (a missing driver, no adapter).
    // bus: the interface the access went through, whose text may tell why it failed.
    void reportAccessError(bool writing, ErrorCode code = ERR_NONE, Interface* bus = nullptr);
    // Redraws the value after an access.
    void refreshValue(bool whole);
    // The KOLVDocument the item lies in; null outside one.
    KOLVDocument* owningDocument() const;

    // --- display ---
    // Builds the display state of the display kind for the item's window (nothing without the
    // display library or a window); the line count follows the kind's lines.
    ErrorCode createDisplayState();
    // Releases the display state of the item and of its child items (a picture keeps its image).
    void releaseOwnDisplay();

    // --- document element (watch_xml.cpp) ---
    std::uint16_t writeXml(XmlObj* parentElement, XmlObj** element) override;                        // 18
    std::uint16_t readXml(XmlObj* element, XmlReadCounters* counters) override;                      // 19
    std::uint16_t readXmlProperty(PropCode code, XmlObj* node, XmlReadCounters* counters) override;  // 20
    // Binds the type put off while an update section ran.

    // --- properties dialog (watch_properties_dialog.cpp) ---
    // Runs the dialog over the parent window with the document whose init sets and edit mode it
    // uses (null: the item's own): 1 when OK applied the changes, 0 otherwise; 0 at once while a
    // dialog is open.
    std::int16_t openProperties(kit::Window* parent, KOLVDocument* document = nullptr);
    // Copies every control of the dialog into the item: 0, or the code of a library that refused
    // to release the old type (the item is then left as it was).
    ErrorCode applyProperties(kit::Window& dialog, bool editMode, bool bindType);

    // --- properties (watch_properties.cpp) ---
    // A property by its script name, as text: set (with the element index, or the init set's name,
    // where the property takes one) and get. Each property's codes; 100 for an unknown name.
    ErrorCode setProperty(const char* name, const char* text, const char* index = nullptr);
    ErrorCode getProperty(const char* name, std::string& out, const char* index = nullptr);
    // The read mode after asking the library's Info: 100 without a library or when Info fails.
    ErrorCode setReadMode(std::int16_t mode);
    // The read mode and its access flags, without asking anyone.
    void applyReadMode(std::int16_t mode);
    ErrorCode setFormatIndex(std::int16_t format);
    // The display kind, when the display library allows it for the type: 100 without it.
    ErrorCode setDisplayKind(std::int16_t kind);
    // The display kind of a script word ("dump", ...): 100 for an unknown word.
    ErrorCode setDisplayName(const char* text);
    // The interface kind of a name ("default", "I2C USB", ...): 1031 for an unknown one.
    ErrorCode setInterfaceName(const char* text);
    void getInterfaceName(std::string& out) const;
    // The menu command: toggles writeable when the library allows writing, else beeps.
    void toggleWriteable();
    // Replaces the label list by a copy of the given one.
    ErrorCode setLabels(const ItemLabel* labels, std::int32_t count);
    // An element of the value as a double (the index text as for "arrayValue").
    double getValueDouble(const char* index) const;
    // Binds the type again after a parameter field changed, keeping the element-0 value when the
    // bound format's kind and size stay the same.
    ErrorCode rebindType();
    // After a setting changed: redraw (the whole item or its value area) and mark the document.
    void refreshSetting(bool whole);
    // The item's size and layout again at once when shown, else when it is next laid out.
    void relayout();
    // The display of the item's kind released and made again (after the update section when one
    // runs), so that it shows the settings it reads when it is made.
    void rebuildDisplay();
    // The element an index text names for "value" and "arrayValue".
    std::int32_t elementOfIndex(const char* index) const;

    // =============================================================================================
    // Tree walks (watch_tree.cpp): each handles the item and then its child items.
    // One tick of the automatic read: due items read (fast ones up to FASTREADS times while the
    // document's automatic read is on), then the children as the item's state lets them.
    void autoReadCycle(std::uint32_t now, std::int16_t refresh, std::int16_t single);
    // The member flags of read-all and write-all on the item and its direct children.
    void markReadAll(bool on);
    void markWriteAll(bool on);
    // writeOrDefer(false) on the item, then on each direct child item.
    void writeWithChildren();
    // The item's entry of the set takes its current value text (unless flagged dontUpdate; an
    // invalid value leaves the entry as it is).
    void updateInitSet(InitSetName* set);
    // Writes the entry of the set when it is sent on init, has this priority and a value text that
    // the item could store.
    void writeInitSet(InitSetName* set, std::int16_t priority);
    void removeInitSet(InitSetName* set);
    // A copy of the entry of sourceSet for newSet, at the end of the item's list.
    void addInitSet(InitSetName* sourceSet, InitSetName* newSet);
    // The item's script runs for the named event (under the program-wide guard), then the children.
    void sendEvent(const char* name);
    void replaceInterface(std::uint16_t fromKind, std::uint16_t toKind);
    void deactivate();
    void syncPlot();
    void findText(const char* text, bool matchCase, bool withLabels, BaseObj* findWindow);
    WatchObj* findByName(const char* name);
    // The value as text (the "value" property); stores a text as the value: true when stored.
    void getValueText(std::string& out);
    bool setValueText(const char* text);

    // =============================================================================================
    // View: drawing and layout (watch_draw.cpp)
    // The list font size new items take: the first "courier" size of 14, 12, 10 whose line is
    // below 16 pixels in the drawable, else 10.
    static std::int16_t chooseListFontSize(kit::Drawable& drawable);
    std::int32_t getListHeight(std::int32_t* lineCountOut) override;  // 3: 0 when hidden in the list
    void draw(kit::Drawable* drawable, const kit::Rect* clip, std::int16_t isActive,
              std::int16_t mode) override;                                                      // 17
    std::uint16_t insertChild(BaseObj* child, std::int16_t mode, BaseObj* reference) override;  // 53
    void attached() override;                                                                   // 55
    void setFrame(const LongRect* rect) override;                                               // 61
    // Tells the display where its controls go: the frame, or nowhere while the item is not drawn
    // (no frame, hidden in the view, or outside the window's area).
    void placeDisplayControls();
    // Outside the edit mode: the item or an item it lies in is hidden in the current view.
    bool hiddenInView() const;
    void getLayoutOrigin(LongRect* clipOut, std::int32_t* dxOut, std::int32_t* dyOut) override;  // 63
    std::int32_t getClientHeight() override;                                                     // 72
    void getClientRect(LongRect* out) override;                                                  // 74
    void getClientOrigin(std::int32_t* leftOut, std::int32_t* topOut) override;                  // 75
    // The free-layout place of a new child, cascading down and then right.
    void placeNewChild(WatchObj* child);
    // The active box of the first row, in window coordinates (empty without a frame).
    LongRect activeBoxRect() const;
    // The document the item lies in; null outside one.
    KOLVDocument* viewDocument() const;
    // The view the item is shown in: the document's switch, else the item's own layout flag.
    bool inGraphicView() const;
    bool inEditMode() const;

    // =============================================================================================
    // View: own window, layout modes, load errors (watch_window.cpp)
    // 118: 1001 with a window already, 0 without the own-window request, 101 when the kit makes
    // none; an empty rectangle takes the stored window rectangle.
    std::uint16_t createWindow(const kit::Rect& rect) override;
    void closeWindow() override;                                                               // 119
    void onCreate(kit::Window& window) override;                                               // 86
    void onSize(std::int32_t width, std::int32_t height) override;                             // 92
    std::int16_t onClose() override;                                                           // 100
    kit::Window* getWindow(std::int32_t level) override;                                       // 49
    void invalidateRect(const LongRect* rect, std::int16_t flag, std::int16_t mode) override;  // 52
    void iconify() override;                                                                   // 60
    void updateLayout(std::int16_t relayout, std::int16_t mode) override;                      // 77
    void eraseBackground(kit::Drawable* drawable, std::int16_t mode) override;                 // 111
    kit::Color getBackgroundColor() override;                                                  // 78
    void toggleExpanded() override;                                                            // 31
    void updateEnded() override;                                                               // 71
    void forgetObject(BaseObj* leaving) override;
    void detached() override;  // 56: the window closes, the request stays
    // The request flag and the window made to agree (the first half of updateEnded).
    void reconcileOwnWindow();
    // The work put off during an update section (the second half of updateEnded).
    void finishPendingWork();
    void invalidateFirstRow(std::int16_t mode);
    // Every descendant item with a window of its own closes it.
    void closeSubWindows();
    // Releases the display states of the direct child items (each goes on down its tree).
    void releaseChildDisplays();
    // Display states of the item and its children made again in the window that shows them.
    void recreateDisplayStates();
    // The item's display state made again; its descendants get one only where theirs is missing
    // or was made for another kind or window (they made their own when their update ended).
    void refreshDisplayStates();
    // Reveal helpers for the find window.
    void revealInParent();
    bool canScrollIntoView();
    std::int32_t verticalScrollToShow(const LongRect& rect);
    std::int32_t horizontalScrollToShow(const LongRect& rect);
    // Layout modes over the tree: 1 list, 2 free; flag set adjusts the line count for the name.
    void layoutChildren(std::int16_t mode, bool flag);
    void applyViewMode(std::int16_t first, std::int16_t second);
    // Items whose binding failed go to the error window, "while loading" and the quoted name.
    void reportLoadErrors();
    // Closes the own window while the item is being destroyed: no redraws, no document marks.
    void dropOwnWindow();

    // =============================================================================================
    // View: keys, mouse and value edits (watch_input.cpp)
    std::uint16_t onChar(std::int32_t key, bool shift, bool control) override;  // 40
    std::uint16_t mouseDownSelf(BaseObj* window, kit::Point point, bool shift, bool control,
                                std::int16_t button) override;  // 33
    std::uint16_t mouseUpSelf(BaseObj* window, kit::Point point, bool shift, bool control,
                              std::int16_t button) override;  // 35
    std::uint16_t mouseDoubleSelf(BaseObj* window, kit::Point point, bool shift, bool control,
                                  std::int16_t button) override;  // 37
    std::uint16_t mouseMoveSelf(BaseObj* window, kit::Point point, bool shift, bool control,
                                std::int16_t button) override;                // 39
    void textEditAccepted(const char* text) override;                         // 42
    void textEditCancelled() override;                                        // 43
    void onControl(std::int32_t id, const kit::ControlEvent& data) override;  // 97
    void incrementValue();
    void decrementValue();
    void typeDigit(std::int32_t key);
    void cycleFocus(kit::Window* window);
    // The text as the display's accepted text; redrawn when it changed the value, written when
    // the display asks and writeNow is set. The display's answer.
    std::int32_t applyValueText(const char* text, bool writeNow);
    void setFocusItem(WatchObj* item);
    // The focus item of the window owner that shows this item (document or item).
    WatchObj* focusItemHere();
    void setActive(bool on);
    bool moveSelectionUp(bool shift);
    bool moveSelectionDown(bool shift);
    bool moveAmongSiblings(bool up, bool shift);
    bool hasRange() const;
    // A click on the value, as the display library sees it (the record text kept): the display's
    // answer. When it asks for an edit, the window's text edit opens over the element for an item
    // that may be written; otherwise any edit ends.
    std::int32_t clickValue(kit::Point point);

    // =============================================================================================
    // View: its calls into device access and the property setters (watch_access_bridge.cpp)
    // The write of a changed value, reading first when the display asks.
    void writeChangedValue(bool readFirst);
    // The read of an item switched active outside edit mode.
    void readAfterActivation();
    // The reads of an item just expanded: it and the items it now shows.
    void readAfterExpanding();
    // The failure (invalid bit and record text) cleared and the value shown again.
    void clearFailureAndRefresh();
    void applyReadModeCommand(std::int16_t mode);
    void applyWriteableToggle();
    void applyNumberFormat(std::int16_t format);
    // A failure text shown in the item's row.
    void showFailureText(const char* text);

    // =============================================================================================
    // View: commands, pop-up menus, clipboard and dialogs (watch_commands.cpp)
    void onCommand(std::int32_t command, bool shift, bool control) override;  // 95
    void updateMenus() override;                                              // 96
    void cut();
    void copy();
    void paste();
    // Pasted items that would nest too deep in the item's window are asked about (or refused).
    bool acceptPaste(BaseObj& target, const XmlObj& root) override;
    void deleteSelection();
    void runUserMenuCommand(std::int32_t command);
    // User menus (watch_user_menus.cpp): kept in the item's list and merged into its own window's
    // bar. An empty title or specification is ignored (0). A menu that cannot be built is refused
    // (100, the list and bar unchanged) and error gets why; 101 when memory runs out.
    std::uint16_t setMenu(const std::string& title, const std::string& specification, std::string* error = nullptr);
    std::uint16_t deleteMenu(const std::string& title);
    std::uint16_t insertUserMenus(kit::MenuTree& bar);
    void align(std::int32_t command);
    void openScriptWindow();
    // A command of the item's pop-up menus (the item is the pop-up target).
    void runPopupCommand(std::int32_t command, bool shift, bool control);
    // Shows the pop-up menu (its table) for the item; the command comes back through onCommand.
    // The item's pop-ups: the access menu (1100) on the active box, the item menu (1200; extra
    // widens the enabling of "Item Position..." and "Help..."), and outside edit mode the
    // description window or the help menu (1230, 1232). Each needs what its menu shows; without it
    // nothing comes up.
    // The dialog labels and access flags of the item's type (allowRead and allowWrite preset to 1);
    // an error without a usable library or when the library refuses.
    ErrorCode typeLabels(InfoLabels* labels);
    void showAccessMenu(BaseObj* window, kit::Point point);
    void showItemMenu(BaseObj* window, kit::Point point, bool extra);
    void showDescription(BaseObj* window, kit::Point point);
    void popupMenu(const kit::MenuTree& menu, kit::Point where);
    // The item position dialog (resource 114); the description window.
    void openPositionDialog();
    void openDescriptionWindow();
    static long itemPositionDialogEvent(kit::Window& window, kit::Event& event);
    static long descriptionWindowEvent(kit::Window& window, kit::Event& event);

    // The item's own texts and lists (malloc'd); a copy copies them deeply (see ownedTexts).
    using WatchSettings::active;       // not the window's focus flag of the same name
    char* scriptName = nullptr;        // name in scripts and lists instead of the object name
    char* unknownWatchType = nullptr;  // type name of an element whose library is not loaded
    char* dalVersion = nullptr;        // the library's version text at the last bind (65 bytes)
    char* interfaceName = nullptr;     // "Default" at construction
    WatchRecord record;
    InitEntry* initEntries = nullptr;
    std::uint16_t pendingWork = 0;  // PendingWork bits
    char* helpTopicID = nullptr;
    WatchObj* focusItem = nullptr;
    UserMenu* userMenus = nullptr;
    KOLVScript* script = nullptr;
    char* moduleName = nullptr;
    char* description = nullptr;
    DocumentFileSpec* documentFile = nullptr;

private:
    // The watchItem element's special cases reach the item's own reading and binding.
    friend struct WatchXml;

    // Frees every text, list and label of the item (not the record's value).
    void freeOwnedData();
    // Every text the item owns, its own and its record's: freed and copied as one list.
    std::array<char**, 13> ownedTexts();
    bool libraryUsable() const;
    std::uint16_t readLabels(XmlObj* node);
    std::uint16_t readInitValue(XmlObj* node, XmlReadCounters* counters);
    std::uint16_t readChildItem(XmlObj* node, XmlReadCounters* counters);
    Interface* accessInterface() const;

    // Whether the display state is there, of the current kind, in the window.
    bool displayStateCurrent(const kit::Window& window) const;
    void completeDisplayStates();

    // The record's field, as it is or as the last bind left it.
    struct FieldState {
        std::uint32_t number = 0;
        std::optional<std::string> text;
        bool operator==(const FieldState&) const = default;
    };
    FieldState recordField(int field) const;
    // Puts the given field into the record.
    ErrorCode putGivenField(int field);

    bool bound_ = false;  // Use ran for typeIndex and Release has not yet
    std::array<FieldState, kFieldCount> given_{};
    // What the last Use left in each field: a field still holding it goes back to the given one
    // before the next Use, so that a library sees the item's own field at every bind. A field a
    // library changed later (a write that fills in a list) stays for the next bind.
    std::array<std::optional<FieldState>, kFieldCount> afterUse_{};
    DocumentFileSpec fileRecord_{};
    // The window and kind the display state was last made for (0 and -1: none).
    int displayWindowId_ = 0;
    std::int16_t displayKindMade_ = -1;
    // A kind its document named that the type does not offer, and the kind drawn in its place
    // (-1: none).
    std::int16_t namedDisplayKind_ = -1;
    std::int16_t standInKind_ = -1;
};

// A malloc'd copy of a text (null for null); the caller frees it.
char* copyText(const char* text);
// Replaces a malloc'd text by a copy.
void setText(char*& field, const char* text);

}  // namespace kolv
