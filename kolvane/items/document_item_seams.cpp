// The watch items' side of a Kolvane document's seams: the document's walks handed to each
// top-level item, the items' view, the offline state, the named colours and the I2C log's hold.
#include <new>
#include <string>
#include <vector>

#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/error_window.h"
#include "kolvane/bus/i2c_dll.h"
#include "kolvane/bus/interface.h"
#include "kolvane/bus/log_sink.h"
#include "kolvane/framework/document/document_seams.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/document/kolv_document_window.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/model/item_vocabulary.h"
#include "kolvane/items/script/script_startup.h"
#include "kolvane/items/watch_obj.h"
#include "kolvane/items/watch_properties_dialog.h"

namespace kolv {

namespace {

// Passes a document's calls on to its watch items. Each call for an item casts the object to
// WatchObj first; an object of another class is skipped or answered with a neutral result such as
// null, false or an empty rectangle. openProperties and the properties dialog take the object
// uncast. One static object serves every document once installDocumentSeams has registered it. Its
// only state of its own is the stack of log holds, which holdLog and releaseLog must use in pairs.
WatchObj* watch(BaseObj& object) { return dynamic_cast<WatchObj*>(&object); }

// Searches depth first, the item's own window before its children's, and stops at the first match.
bool showsNative(WatchObj& item, std::uintptr_t native) {
    if (kit::Window* w = item.kitWindow(); w && w->nativeId() == native) return true;
    ObjectList* list = item.getChildList();
    // Object lists count from 1. A child that is no watch item is passed over together with
    // whatever lies below it.
    for (std::int32_t i = 1; list && i <= list->count(); ++i)
        if (auto* child = dynamic_cast<WatchObj*>(list->at(i)); child && showsNative(*child, native)) return true;
    return false;
}

class WatchItemSeams : public DocumentSeams {
public:
    void autoReadCycle(BaseObj& item, std::uint32_t now, std::int16_t refresh, std::int16_t single) override {
        if (WatchObj* w = watch(item)) w->autoReadCycle(now, refresh, single);
    }
    void setReadBefore(BaseObj& item, std::uint16_t value) override {
        if (WatchObj* w = watch(item)) w->readBefore = value;
    }
    void markReadAll(BaseObj& item, bool on) override {
        if (WatchObj* w = watch(item)) w->markReadAll(on);
    }
    void markWriteAll(BaseObj& item, bool on) override {
        if (WatchObj* w = watch(item)) w->markWriteAll(on);
    }
    void writeWithChildren(BaseObj& item) override {
        if (WatchObj* w = watch(item)) w->writeWithChildren();
    }
    void flushDeferredWrites(BaseObj& item) override {
        if (WatchObj* w = watch(item)) w->writeOrDefer(false);
    }
    void updateInitSet(BaseObj& item, InitSetName* set) override {
        if (WatchObj* w = watch(item)) w->updateInitSet(set);
    }
    void writeInitSet(BaseObj& item, InitSetName* set, std::int16_t priority) override {
        if (WatchObj* w = watch(item)) w->writeInitSet(set, priority);
    }
    void removeInitSet(BaseObj& item, InitSetName* set) override {
        if (WatchObj* w = watch(item)) w->removeInitSet(set);
    }
    void addInitSet(BaseObj& item, InitSetName* source, InitSetName* added) override {
        if (WatchObj* w = watch(item)) w->addInitSet(source, added);
    }
    void sendEvent(BaseObj& item, const char* name) override {
        if (WatchObj* w = watch(item)) w->sendEvent(name);
    }
    void deactivate(BaseObj& item) override {
        if (WatchObj* w = watch(item)) w->deactivate();
    }
    void syncPlot(BaseObj& item) override {
        if (WatchObj* w = watch(item)) w->syncPlot();
    }
    void replaceInterface(BaseObj& item, std::uint16_t fromKind, std::uint16_t toKind) override {
        if (WatchObj* w = watch(item)) w->replaceInterface(fromKind, toKind);
    }
    BaseObj* findByName(BaseObj& item, const char* name) override {
        WatchObj* w = watch(item);
        return w ? w->findByName(name) : nullptr;
    }
    void findText(BaseObj& item, const char* text, bool matchCase, bool withLabels, BaseObj* findWindow) override {
        if (WatchObj* w = watch(item)) w->findText(text, matchCase, withLabels, findWindow);
    }

    bool showsNativeWindow(BaseObj& item, std::uintptr_t native) override {
        WatchObj* w = watch(item);
        return w && showsNative(*w, native);
    }
    void endHover(BaseObj& item) override {
        // The hot object is cleared only when there is a window and something is hot, so ending a
        // hover twice does nothing the second time.
        if (WatchObj* w = watch(item); w && w->kitWindow() && w->hotObject()) w->setHotObject(nullptr);
    }
    void closeItemWindows(BaseObj& item) override {
        if (WatchObj* w = watch(item)) w->dropOwnWindow();
    }
    void layoutItems(KOLVDocument& document) override { layoutDocumentItems(document); }
    void layoutInsertedItem(KOLVDocument& document, BaseObj& item) override {
        WatchObj* w = watch(item);
        if (w == nullptr) return;
        // An item still being created, or one flagged to keep its layout, must not have its
        // children moved by the insertion.
        if ((w->flags & (kWatchBeingCreated | kWatchKeepLayout)) != 0) return;
        // The mode is 1 in a document viewed as a list and 2 otherwise.
        w->layoutChildren(document.viewAsList != 0 ? 1 : 2, false);
    }
    void setFreeRect(BaseObj& item, const LongRect& rect) override {
        if (WatchObj* w = watch(item)) w->freeRect = rect;
    }
    LongRect freeRect(BaseObj& item) override {
        if (WatchObj* w = watch(item)) return w->freeRect;
        // Callers get a rectangle in any case, so an object without a free area answers with an
        // explicitly emptied one.
        LongRect none;
        lrectSetEmpty(&none);
        return none;
    }
    void applyViewMode(BaseObj& item, bool, bool) override {
        // Neither flag is looked at: the item is marked for a full redraw whichever view setting
        // changed.
        if (WatchObj* w = watch(item)) w->invalidate(0, kDrawEverything);
    }
    std::int16_t runPropertiesDialog(BaseObj& item, BaseObj& over) override {
        // Without the properties dialog the new item keeps the defaults it was made with.
        if (itemsState().runNewItemProperties != nullptr) return itemsState().runNewItemProperties(item, over);
        return 1;
    }
    // Needs no cast, as the call is made on the base object itself, so it also serves objects that
    // are no watch items.
    void openProperties(BaseObj& object) override { object.openProperties(); }
    void cycleFocus(BaseObj& item) override {
        if (WatchObj* w = watch(item)) w->cycleFocus(w->getWindow(0));
    }
    void firstRead(BaseObj& item) override {
        WatchObj* w = watch(item);
        // An item without a data library has nothing to read from, and read mode 0 leaves it out
        // of the first read.
        if (w == nullptr || w->dataLibrary == nullptr || w->readMode == 0) return;
        // The read comes first so that the refresh works on the value just read.
        w->read();
        w->refreshValue(true);
    }
    void runNamedEvent(KOLVDocument& document, const char* name) override {
        // The flag is global, so while one broadcast runs, a named event raised from its scripts
        // is dropped, not queued, even when it is for another document. This stops events from
        // triggering each other without end.
        if (gNamedEventRunning || !document.script) return;
        gNamedEventRunning = true;
        runDocumentBroadcast(document, name);
        gNamedEventRunning = false;
    }
    void runMenuEvent(KOLVDocument& document, const char* name) override {
        // Menu events go past the running flag, so one is passed on even during a broadcast.
        if (name != nullptr) runDocumentNamedEvent(document, name);
    }
    void keyPressed(KOLVDocument& document, std::int32_t key) override { runDocumentKeyPressed(document, key); }
    void showErrorWindow() override {
        if (gErrorWindow != nullptr) gErrorWindow->open(false);
    }
    void configureInterface(std::int32_t command) override {
        // Goes from the menu command to its interface kind and from there to the interface; a null
        // at either step ends the call with nothing configured.
        const InterfaceKindRow* row = interfaceKindOfCommand(command);
        if (Interface* target = row != nullptr ? interfaceForKind(row->kind, row->kind) : nullptr) target->configure();
    }

    bool isOffline() override { return busState().offline != 0; }
    bool namedColor(std::int32_t position, std::string* name, std::uint32_t* value) override {
        // The kolv:: prefix is needed: inside the class the plain name would find this member
        // instead of the free function. Either output may be null, and both stay untouched when
        // the position has no colour.
        const NamedColor* c = kolv::namedColor(position);
        if (c == nullptr) return false;
        if (name) *name = c->name;
        if (value) *value = c->value;
        return true;
    }

    void holdLog() override {
        if (busState().logSink != nullptr) busState().logSink->beginUpdate();
        // A hold made without a log is pushed too, as null, so that every release takes off its
        // own entry. A hold without a log followed by one with a log is released as one endUpdate,
        // then nothing.
        held_.push_back(busState().logSink);
    }
    void releaseLog() override {
        // A release without a matching hold is ignored.
        if (held_.empty()) return;
        // The saved pointer may belong to a log that is gone, so it is only compared with the
        // current log before any call through it.
        I2CLogSink* sink = held_.back();
        held_.pop_back();
        // A log closed meanwhile took its hold with it.
        if (sink != nullptr && sink == busState().logSink) sink->endUpdate();
    }
    bool logShowsComments() override {
        // Comments count as shown only when a log exists, has them switched on and is not in its
        // wini mode.
        return busState().logSink != nullptr && busState().logSink->showsComments() && !busState().logSink->winiMode();
    }
    void logLine(const char* text) override {
        if (busState().logSink != nullptr) busState().logSink->addLine(text, nullptr, 0);
    }

private:
    // Logs held, newest last; the pointers are not owned, and null marks a hold made without a
    // log.
    std::vector<I2CLogSink*> held_;
};

// The seams keep this object's address, so it has static lifetime and is not deleted.
WatchItemSeams gWatchItemSeams;

}  // namespace

void installDocumentSeams() {
    setDocumentSeams(&gWatchItemSeams);
    props::installNewItemDialog();
}

}  // namespace kolv
