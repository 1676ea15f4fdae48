// The calls a Kolvane document makes into the layers above the framework: the watch items' tree
// walks (each call handles one top-level item and, as the walk says, its children), the items'
// view, the program's offline state, the I2C log's hold, and the opening of a due properties
// dialog. The items layer implements every call and installs them at start-up; until then the
// framework's do-nothing seams answer, so that a document works without the items layer and its
// callers need no check.
#pragma once

#include <cstdint>
#include <string>

#include "kolv/data_library.h"
#include "kolvane/framework/objtree/long_rect.h"

namespace kolv {

class BaseObj;
class KOLVDocument;

class DocumentSeams {
public:
    virtual ~DocumentSeams() = default;

    // ---- Tree walks of one top-level watch item ----
    // One tick of the automatic read for the item and its children.
    virtual void autoReadCycle(BaseObj& item, std::uint32_t now, std::int16_t refresh, std::int16_t single) = 0;
    virtual void setReadBefore(BaseObj& item, std::uint16_t value) = 0;
    // Member flags of read-all and write-all on the item and its direct children.
    virtual void markReadAll(BaseObj& item, bool on) = 0;
    virtual void markWriteAll(BaseObj& item, bool on) = 0;
    // The write of the item, then of each direct child, as the write-all state wants it.
    virtual void writeWithChildren(BaseObj& item) = 0;
    // The flush of writes marked while the automatic read collected.
    virtual void flushDeferredWrites(BaseObj& item) = 0;
    virtual void updateInitSet(BaseObj& item, InitSetName* set) = 0;
    virtual void writeInitSet(BaseObj& item, InitSetName* set, std::int16_t priority) = 0;
    virtual void removeInitSet(BaseObj& item, InitSetName* set) = 0;
    virtual void addInitSet(BaseObj& item, InitSetName* source, InitSetName* added) = 0;
    virtual void sendEvent(BaseObj& item, const char* name) = 0;
    virtual void deactivate(BaseObj& item) = 0;
    virtual void syncPlot(BaseObj& item) = 0;
    virtual void replaceInterface(BaseObj& item, std::uint16_t fromKind, std::uint16_t toKind) = 0;
    // The first item named exactly so (the item first, then its children depth first); null.
    virtual BaseObj* findByName(BaseObj& item, const char* name) = 0;
    // Hands the find window's search to the item and its children.
    virtual void findText(BaseObj& item, const char* text, bool matchCase, bool withLabels, BaseObj* findWindow) = 0;

    // ---- The items' view ----
    // Whether the item or one of its descendants shows its own window with that native handle.
    virtual bool showsNativeWindow(BaseObj& item, std::uintptr_t native) = 0;
    // Ends the hover highlight of the item's own window (when it has one).
    virtual void endHover(BaseObj& item) = 0;
    // Closes the own windows of the item and its descendants and makes the error window forget them.
    virtual void closeItemWindows(BaseObj& item) = 0;
    // Lays every item of the document out for its view mode and redraws.
    virtual void layoutItems(KOLVDocument& document) = 0;
    // An item about to be inserted into the document: laid out for the document's view (not an
    // item being read from a document element, nor one that keeps its layout).
    virtual void layoutInsertedItem(KOLVDocument& document, BaseObj& item) = 0;
    // A new item's place in the graphic view, kept whichever view the document shows.
    virtual void setFreeRect(BaseObj& item, const LongRect& rect) = 0;
    // An item's place in the graphic view (empty when it has none yet).
    virtual LongRect freeRect(BaseObj& item) = 0;
    // Tells an item the document's view and edit mode.
    virtual void applyViewMode(BaseObj& item, bool listView, bool editMode) = 0;
    // A new item's properties dialog over the window: 1 accepted, 0 cancelled.
    virtual std::int16_t runPropertiesDialog(BaseObj& item, BaseObj& over) = 0;
    // The properties dialog of an existing object (its own operation).
    virtual void openProperties(BaseObj& object) = 0;
    // TAB in an item edited in place: the focus moves to the next element of its display.
    virtual void cycleFocus(BaseObj& item) = 0;
    // The first read and state update of an item just added.
    virtual void firstRead(BaseObj& item) = 0;
    // The document's script run for a named event (1024) with the Tcl variable event set (when
    // the name is not empty), under the program-wide guard of named events: nothing while the
    // guard is set.
    virtual void runNamedEvent(KOLVDocument& document, const char* name) = 0;
    // The document's script run for a user menu's entry: the event is the name, whatever the
    // script's triggers, and no guard applies (its script may send events to all items).
    virtual void runMenuEvent(KOLVDocument& document, const char* name) = 0;
    // A key pressed in the document's window: its script's key event.
    virtual void keyPressed(KOLVDocument& document, std::int32_t key) = 0;
    // The error window brought up; the configure dialog of the interface kind whose preferences
    // command this is (kolv/interface_kinds.h).
    virtual void showErrorWindow() = 0;
    virtual void configureInterface(std::int32_t command) = 0;

    // ---- Program state ----
    virtual bool isOffline() = 0;
    // The program's table of named colours: the entry at a 0-based position (false beyond it).
    virtual bool namedColor(std::int32_t position, std::string* name, std::uint32_t* value) = 0;

    // ---- The I2C log ----
    // Holds the log's display (nested); at the outermost release the log shows what arrived.
    virtual void holdLog() = 0;
    virtual void releaseLog() = 0;
    // Whether the log shows comment lines, and one line written to it.
    virtual bool logShowsComments() = 0;
    virtual void logLine(const char* text) = 0;
};

// The installed seams: the framework's do-nothing ones while no layer above installed its own.
DocumentSeams& documentSeams();
// Installs seams (null: the do-nothing ones) and returns the ones they replace.
DocumentSeams* setDocumentSeams(DocumentSeams* seams);

}  // namespace kolv
