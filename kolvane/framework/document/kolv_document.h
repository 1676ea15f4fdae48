// KOLVDocument: Kolvane's document, a Document whose file is a ".kolv" XML text: the document's own
// attributes, its script, the window and its watch items (kolv_document_xml.cpp), the locked
// state of a file whose root element is "Ko1vane", the busy section that keeps long document
// operations apart, the automatic-read switch and the document's side of saving and closing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kolv/data_library.h"
#include "kolvane/framework/document/document.h"
#include "kolvane/framework/services/error_codes.h"
#include "kolvane/framework/xml/xml_obj.h"

namespace kolv {

// Events of the document script (its trigger bits).
enum DocumentScriptEvent : std::uint32_t {
    kScriptOnOpen = 16,
    kScriptOnClose = 32,
    kScriptOnSave = 64,
    kScriptOnAutoReadChange = 256,
};

// The document's script as its file holds it: the text and the trigger bits. The script binding
// runs it (ScriptHooks::documentScriptEvent).
struct DocumentScript {
    std::string text;
    std::uint32_t triggers = 0;  // DocumentScriptEvent bits
};

// Write-all states of the automatic read cycle.
enum WriteAllState : std::uint16_t {
    kWriteAllNone = 0,
    kWriteAllCollecting = 1,
    kWriteAllFlushing = 2,
};

// Menu items and tool bar controls the document's state touches (the window resource 101 and its
// command table are in kolv_document_window.h).
inline constexpr int kMenuSave = 1012;
inline constexpr int kAutoReadOffButton = 6;
inline constexpr int kAutoReadOnButton = 7;

// Pixels of one step of the graphic view's scroll bars.
inline constexpr std::int32_t kGraphicScrollStep = 16;

// Object flag of a watch item inserted while its document element is read.
inline constexpr std::uint32_t kItemBeingCreated = 0x800000;

// The menu id keeps a set's position in 6 bits: the submenus list at most this many sets.
inline constexpr int kInitMenuSetLimit = 64;

// Opens the due properties dialog once more than 200 ms have passed since it was asked for.
void openDuePropertiesDialog();
// Forgets a due properties request for an object that goes.
void forgetDueProperties(BaseObj* object);

class KOLVDocument : public Document {
public:
    KOLVDocument();
    ~KOLVDocument() override;

    // --- slot 128 (129, the automatic read pass, is AppDocument::autoReadTick) ---
    virtual void getFileExtension(std::string& out) const;  // "kolv"

    // Replaced slots.
    std::uint16_t writeXml(XmlObj* parentElement, XmlObj** element) override;                        // 18
    std::uint16_t readXml(XmlObj* element, XmlReadCounters* counters) override;                      // 19
    std::uint16_t readXmlProperty(PropCode code, XmlObj* node, XmlReadCounters* counters) override;  // 20
    void onTimer(std::int32_t timerId) override;                                                     // 98
    void draw(kit::Drawable* drawable, const kit::Rect* clip, std::int16_t isActive,
              std::int16_t mode) override;  // 17
    void clearAllSelections() override;     // 27
    std::uint16_t mouseDown(BaseObj* window, kit::Point point, bool shift, bool control,
                            std::int16_t button) override;  // 32
    std::uint16_t mouseMove(BaseObj* window, kit::Point point, bool shift, bool control,
                            std::int16_t button) override;                                      // 38
    std::uint16_t onChar(std::int32_t character, bool shift, bool control) override;            // 40
    std::uint16_t insertChild(BaseObj* child, std::int16_t mode, BaseObj* reference) override;  // 53
    void detached() override;                                                                   // 56
    void childRemoved(BaseObj* child) override;                                                 // 58
    std::int32_t getClientHeight() override;                                                    // 72
    std::int32_t getClientTop() override;                                                       // 73
    void getClientRect(LongRect* out) override;                                                 // 74
    void updateLayout(std::int16_t relayout, std::int16_t mode) override;                       // 77
    void addLayoutOrigin(LongRect* clip, std::int32_t* dx, std::int32_t* dy) override;          // 64
    void onCreate(kit::Window& window) override;                                                // 86
    void onFocus(bool isActive) override;                                                       // 88
    void onSize(std::int32_t width, std::int32_t height) override;                              // 92
    void onCommand(std::int32_t command, bool shift, bool control) override;                    // 95
    void updateMenus() override;                                                                // 96
    void onControl(std::int32_t id, const kit::ControlEvent& data) override;                    // 97
    void onKey(std::int32_t character) override;                                                // 101
    void applyLineScroll() override;                                                            // 105
    // The graphic view scrolls the object to the top of its area, as far as the bars reach, and
    // across as far as it takes to show it; the list view makes it the top row.
    void setTopChild(BaseObj* object) override;                                 // 114
    void eraseBackground(kit::Drawable* drawable, std::int16_t mode) override;  // 111
    void getTitle(std::string& out) override;                                   // 112
    BaseObj* getCommandTarget() override;                                       // 116
    std::uint16_t createWindow(const kit::Rect& rect) override;                 // 118
    void closeWindow() override;                                                // 119
    std::int16_t onClose() override;                                            // 100
    std::uint16_t writeFile(const kit::FileSpec* spec) override;                // 121
    std::int16_t saveAs() override;                                             // 123
    void setModified(std::uint32_t bits) override;                              // 124
    std::uint16_t queryClose(std::int16_t quitting) override;                   // 126
    // 55: adopted by the application: the document script's open event runs.
    void attached() override;

    // The busy section: whether the caller may go on (a write-all that is collecting refuses);
    // every admitted entry is left once.
    bool enterBusy();
    void leaveBusy();

    // ---- Automatic reading and the document-wide walks (kolv_document_ops.cpp) ----
    // One pass of the automatic read: only with auto-read on, no write-all state and the busy
    // section idle (-1).
    void autoReadTick() override;
    // The tick's refresh: ends the hover highlight after 500 ms of mouse rest.
    void tickRefresh() override;
    // The application's re-read after a hardware write: every item as a read-all member.
    void readAllWatchItems() override { readAllWatchItems(true); }
    // Reads every readable item once; members: the top-level items and their children are
    // read-all members (access flag 0x80) meanwhile. Nothing while the busy section refuses.
    void readAllWatchItems(bool members);
    void writeAllWatchItems();
    void deactivateAllWatchItems();
    void syncPlots();
    void sendEventToAllItems(const char* name);
    // Moves items from one interface kind (65534 any) to another: all, or only the selected ones.
    void replaceInterfaces(std::uint16_t fromKind, std::uint16_t toKind, bool selectedOnly);
    BaseObj* findItemByName(const char* name);
    void findTextInItems(const char* text, bool matchCase, bool withLabels, BaseObj* findWindow);
    // 0 when one of the items shows its own window with that native handle, else 1.
    std::int16_t lacksItemWindow(std::uintptr_t native);

    // ---- Init sets (kolv_document_init_sets.cpp) ----
    std::uint16_t addInitSet(const char* name);
    std::uint16_t duplicateInitSet(const char* source, const char* name);
    // Refuses a name another set has (1035): the file could not keep two such sets apart.
    std::uint16_t changeInitSet(const char* oldName, const char* newName);
    std::uint16_t removeInitSet(const char* name);
    std::uint16_t applyInits(InitSetName* set);
    std::uint16_t updateInits(InitSetName* set);
    // Links the node right after the set named after (at the end when none is named or found).
    void insertInitSet(InitSetName* node, const char* after);
    void unlinkInitSet(InitSetName* node);
    void deleteInitSets();
    std::int32_t initSetCount() const;
    InitSetName* initSetAt(std::int32_t position) const;  // 0-based; null beyond the list
    void fillInitSetList(kit::Control& list) const;
    // The two submenus of the Inits menu from the list (at most kInitMenuSetLimit entries).
    void rebuildInitMenus();
    void setInitMenuItemsEnabled(bool on);
    // The Init Sets dialog (resource 117).
    void runInitSetsDialog();

    // ---- Window, view and commands (kolv_document_window.cpp) ----
    void setViewMode(bool list, bool relayout);
    void applyEditMode(bool on);
    bool isEditMode() const { return viewAsList == 0 && editMode != 0; }
    // The access lamp in the tool bar: mode 1 counts one more access, 0 one less, any other
    // value only redraws.
    void drawAccessLamp(kit::Drawable* drawable, std::int16_t mode);
    // A new item's place in the graphic view: the next place of the cursor that no other item of
    // the document takes.
    void placeNewItem(BaseObj& item);
    // A new item (named when a name is given), last in the list view, first in the graphic
    // view: 0 (also when the busy section refused and nothing was added), 101.
    std::uint16_t addWatchItem(const char* name, BaseObj** added = nullptr);
    // "Add Watch...": a new item through its properties dialog.
    void addWatchItemWithDialog();
    void removeSelectedItems();
    void cutSelection();
    void copySelectionToClipboard();
    void pasteFromClipboardFormats();
    bool acceptPaste(BaseObj& target, const XmlObj& root) override;
    // Colour by name or number: 1 accepted, 0 refused.
    std::int16_t setBackgroundColorText(const char* text);
    void getBackgroundColorText(std::string& out) const;
    void showHelpTopic(const char* topic);
    // 0, or 100 when refused (error gets why when the menu could not be built).
    std::uint16_t setMenu(const char* title, const char* description, std::string* error = nullptr);
    std::uint16_t deleteMenu(const char* title);
    // A user menu item chosen: the document's script runs with its text, then with its path.
    void runUserMenuCommand(std::int32_t command);
    // The "Select WatchObj Dialog" (122): the chosen item (its reference replaces the text), or
    // null after "Cancel".
    static BaseObj* selectWatchItem(std::string& reference);
    // Dialogs of the document: background colour (115), switch interfaces (109).
    void runBackgroundColorDialog();
    void runSwitchInterfacesDialog();
    // "Layout as list...": after the user agrees, the items in one column below the tool bar.
    void layoutAsList();
    // Redraws the document's window.
    void redraw();
    // The scroll bars at the window's edges, shown as the view needs them: in the graphic view a
    // bar while the items reach beyond the area in its direction, its range their extent.
    void placeScrollBars();
    // Scrolls the graphic view with its horizontal or vertical bar (a kit scroll action and the
    // thumb's position): the items move by whole steps of kGraphicScrollStep pixels.
    void scrollGraphicView(bool horizontal, std::int16_t operation, std::int32_t position);
    // Switches the automatic read; the outermost switch starts or stops the application's timer.
    // updateButtons checks the tool bar's radio button of the new state.
    void setAutoRead(bool on, bool updateButtons);
    // Runs the document script for an event (nothing without a script or a script binding).
    void runScriptEvent(std::uint32_t event);
    // The script, created when missing (its text empty, no triggers).
    DocumentScript& getOrCreateScript();

    // The access lamp: on while one of the document's items reads or writes (nested accesses
    // counted, so a write that reads first keeps it on); the document window draws it.
    void drawAccessLamp(bool on) { drawAccessLamp(nullptr, on ? 1 : 0); }
    // The init set of that name (exact), added at the end of the list when missing; null when
    // memory runs out or the name is empty. The document owns the sets.
    InitSetName* findOrAddInitSet(const char* name);
    InitSetName* findInitSet(const char* name) const;

    // --- fields ---
    std::uint16_t viewAsList = 1;
    std::uint16_t editMode = 0;
    std::uint16_t locked = 0;      // the file's root element was "Ko1vane": never written
    std::uint16_t hideWindow = 0;  // the window stays hidden after opening
    std::uint16_t loading = 0;     // 1 while the document reads its file
    // Scroll positions of the graphic view, in steps: how far the area lies right of and below
    // the start of what its bars reach (scrolled back to 0, the items stand where they stood
    // before any scrolling). The items' places are in the window, as they are shown.
    std::int32_t horizontalScroll = 0;
    std::int32_t verticalScroll = 0;
    std::int32_t horizontalScrollMax = 0;  // the bars' ranges, in steps
    std::int32_t verticalScrollMax = 0;
    kit::Color freeBackColor;       // background of the graphic view
    std::uint16_t contextHelp = 0;  // help topic id of the document
    std::optional<std::string> description;
    std::unique_ptr<DocumentScript> script;
    std::uint16_t autoRead = 0;
    std::uint16_t writeAllState = kWriteAllNone;
    std::int16_t busyCount = 0;       // -1 idle, 1 or more entered
    std::int32_t accessLamp = 0;      // accesses running
    InitSetName* initSets = nullptr;  // the document's init sets, in order
    std::int16_t toolBarHeight = 0;   // the graphic area starts one pixel below it
    std::int16_t minimalWidth = 0;
    // Whether the rectangle lies over the graphic place of another top-level item.
    bool placeTaken(const LongRect& rect, BaseObj& newItem);
    static constexpr int kMaxPlacementSteps = 10000;
    std::int32_t freeTop = 40;  // where the next new item goes in the graphic view
    std::int32_t freeLeft = 10;
    std::uint16_t autoReadBeforeEdit = 0xFFFF;  // remembered during the edit mode; 0xFFFF none
    std::uint16_t refreshFlag = 1;              // refresh argument of the items' read cycle
    std::uint16_t pendingScroll = 0;            // a scroll asked for while the pass collected
    std::uint16_t pendingRelayout = 0;          // a re-layout asked for while the pass collected
    std::int16_t pendingRelayoutModes = 0;      // OR of the requested modes
    std::int16_t pendingRelayoutSecond = -1;    // AND of the second arguments
    std::uint16_t initMenuItemsEnabled = 1;
    std::uint16_t hScrollShown = 0;
    std::uint16_t vScrollShown = 0;
    int helpFile = 0;  // the document's help file once opened

protected:
    // The graphic view's items stay inside the area below the tool bar and within the bars.
    bool clipsChildrenToClient() const override { return true; }

private:
    // Lays the graphic view's items out in the area below the tool bar.
    void layoutFreeItems();
    // After the selection moved by dx, dy: the bars' ranges, and the view scrolls so that the
    // selection stays in sight.
    void followSelection(std::int32_t dx, std::int32_t dy);
    std::uint16_t readScriptElement(XmlObj* node, XmlReadCounters* counters);
    std::uint16_t readWatchItem(XmlObj* node, XmlReadCounters* counters);
    std::uint16_t readTrigger(std::uint32_t bit, XmlObj* node);
    std::uint16_t writeDocumentAttributes(XmlObj* element);
    std::uint16_t writeScriptElement(XmlObj* element);
};

// Before a paste into target: items nest one level below a document's top-level items, and pasted
// items that would sit deeper are not read. When some pasted items would lose their sub-items
// the user is asked ("Don't paste", the default, or "Paste"); when every pasted item would be lost
// the paste is refused with a warning. True when the paste goes on.
bool confirmPasteNesting(const BaseObj& target, const XmlObj& root);

// A copy of a node and everything below it (not its siblings); null when memory runs out. Elements
// without content are marked to be written as empty-element tags.
std::unique_ptr<XmlObj> copyXmlTree(const XmlObj* node);

}  // namespace kolv
