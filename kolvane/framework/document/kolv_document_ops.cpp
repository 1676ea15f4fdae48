// KOLVDocument's busy section, its automatic read pass and the document-wide walks over its
// top-level watch items: read all, write all, deactivate, sync plots, named events, interfaces and
// search. The per-item work is the items layer's (DocumentSeams).
#include <vector>

#include "kolvane/framework/document/auto_read_timers.h"
#include "kolvane/framework/document/document_file.h"
#include "kolvane/framework/document/document_seams.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/document/program_state.h"
#include "kolvane/framework/document/top_items.h"
#include "kolvane/framework/objtree/tree_root.h"

namespace kolv {

namespace {

constexpr std::uint32_t kHoverRestMs = 501;
constexpr std::uint32_t kPropertiesDelayMs = 200;

bool inTree(const BaseObj* root, const BaseObj* object) {
    if (root == object) return true;
    const ObjectList* list = root ? root->getChildList() : nullptr;
    for (std::int32_t i = 1; list && i <= list->count(); ++i)
        if (inTree(list->at(i), object)) return true;
    return false;
}

// Holds the I2C log's display for a scope.
class LogHold {
public:
    LogHold() : seams_(documentSeams()) { seams_.holdLog(); }
    ~LogHold() { seams_.releaseLog(); }
    LogHold(const LogHold&) = delete;
    LogHold& operator=(const LogHold&) = delete;

private:
    DocumentSeams& seams_;
};

}  // namespace

// ---- Busy section ----

bool KOLVDocument::enterBusy() {
    if (writeAllState == kWriteAllCollecting) {
        busyCount = -1;
        return false;
    }
    // While the marked writes are flushed an entry nests as it does when idle: setting the count
    // to 1 would end an outer section early.
    busyCount = busyCount < 1 ? 1 : static_cast<std::int16_t>(busyCount + 1);
    return true;
}

void KOLVDocument::leaveBusy() {
    if (busyCount > 0) --busyCount;
    if (busyCount < 1) busyCount = -1;
}

// ---- Automatic read ----

void KOLVDocument::autoReadTick() {
    if (!autoRead || writeAllState != kWriteAllNone || busyCount != -1) return;
    DocumentSeams& seams = documentSeams();
    writeAllState = kWriteAllCollecting;
    {
        const CurrentDirectoryScope folder(untitled ? std::string() : fileSpec.dir);
        forEachTopItem(*this, [&](BaseObj& item) {
            seams.autoReadCycle(item, programState().milliseconds, static_cast<std::int16_t>(refreshFlag), 0);
        });
        writeAllState = kWriteAllFlushing;
        forEachTopItem(*this, [&](BaseObj& item) { seams.flushDeferredWrites(item); });
        if (pendingScroll) {
            pendingScroll = 0;
            writeAllState = kWriteAllNone;
            applyLineScroll();
            writeAllState = kWriteAllFlushing;
        }
        if (flags & kObjDocHardwareWrite) {
            writeAllState = kWriteAllCollecting;
            // The application collects the marks of every document and reads them all again on
            // the next tick.
            if (TreeRoot* root = treeRoot()) {
                const ObjectList* list = root->getChildList();
                for (std::int32_t i = 1; list && i <= list->count(); ++i)
                    if (BaseObj* doc = list->at(i); doc && doc->tag == kTagDocument)
                        doc->flags &= ~static_cast<std::uint32_t>(kObjDocHardwareWrite);
                root->flags |= kObjAppHardwareWrite;
            }
            flags &= ~static_cast<std::uint32_t>(kObjDocHardwareWrite);
        }
    }
    writeAllState = kWriteAllNone;
    if (pendingRelayout) {
        const std::int16_t modes = pendingRelayoutModes;
        const std::int16_t second = pendingRelayoutSecond;
        pendingRelayout = 0;
        pendingRelayoutModes = 0;
        pendingRelayoutSecond = -1;
        refreshFlag = 0;
        updateLayout(modes, second);
        refreshFlag = 1;
    }
}

void KOLVDocument::updateLayout(std::int16_t relayout, std::int16_t mode) {
    if (writeAllState == kWriteAllCollecting) {
        pendingRelayout = 1;
        pendingRelayoutModes = static_cast<std::int16_t>(pendingRelayoutModes | relayout);
        pendingRelayoutSecond = static_cast<std::int16_t>(pendingRelayoutSecond & mode);
        return;
    }
    const bool busy = enterBusy();
    if (viewAsList || !kitWindow()) {
        WindowObj::updateLayout(relayout, mode);
        // The list's bar shows where its rows now stand (they may have been scrolled, added or
        // removed).
        if (viewAsList) placeScrollBars();
    } else if (flags & kObjInUpdate) {
        flags |= kObjLayoutPending;
    } else {
        // The items may reach elsewhere now: the bars follow before the area is known.
        placeScrollBars();
        layoutFreeItems();
        flags &= ~static_cast<std::uint32_t>(kObjLayoutPending);
        if (relayout) redraw();
    }
    if (busy) leaveBusy();
}

void KOLVDocument::layoutFreeItems() {
    // The graphic view: every item's frame is its free place, which counts from the window's top
    // edge. An item wholly under the tool bar or a bar gets none, as the window takes no click there.
    LongRect area;
    getClientRect(&area);
    const ObjectList* list = getChildList();
    for (std::int32_t i = 1; list && i <= list->count(); ++i)
        if (list->at(i)->isVisible()) list->at(i)->layout(&area, 0, 0);
}

void KOLVDocument::addLayoutOrigin(LongRect* clip, std::int32_t* dx, std::int32_t* dy) {
    // An item laid out on its own (moved, resized, scrolled) is clipped as the whole view is.
    if (!viewAsList && kitWindow()) {
        if (clip) getClientRect(clip);
        return;
    }
    WindowObj::addLayoutOrigin(clip, dx, dy);
}

void KOLVDocument::applyLineScroll() {
    if (writeAllState == kWriteAllCollecting) {
        pendingScroll = 1;
        return;
    }
    WindowObj::applyLineScroll();
}

void KOLVDocument::tickRefresh() {
    if (programState().milliseconds - programState().lastMouseMoveTime < kHoverRestMs) return;
    if (hotObject()) setHotObject(nullptr);
    forEachTopItem(*this, [&](BaseObj& item) { documentSeams().endHover(item); });
}

void openDuePropertiesDialog() {
    BaseObj* object = programState().duePropertiesObject;
    if (!object || programState().milliseconds - programState().duePropertiesTime <= kPropertiesDelayMs) return;
    programState().duePropertiesObject = nullptr;
    // Only an object that is still in the tree: it may have gone since it was asked for.
    TreeRoot* root = treeRoot();
    if (!root || !inTree(root, object)) return;
    documentSeams().openProperties(*object);
}

void forgetDueProperties(BaseObj* object) {
    if (object && programState().duePropertiesObject && inTree(object, programState().duePropertiesObject))
        programState().duePropertiesObject = nullptr;
}

// ---- Document-wide walks ----

void KOLVDocument::readAllWatchItems(bool members) {
    DocumentSeams& seams = documentSeams();
    if (!enterBusy()) return;
    {
        const LogHold hold;
        if (members) forEachTopItem(*this, [&](BaseObj& item) { seams.markReadAll(item, true); });
        forEachTopItem(*this, [&](BaseObj& item) {
            seams.setReadBefore(item, 0);
            seams.autoReadCycle(item, 1, 1, 1);
        });
        if (members) forEachTopItem(*this, [&](BaseObj& item) { seams.markReadAll(item, false); });
    }
    leaveBusy();
}

void KOLVDocument::writeAllWatchItems() {
    DocumentSeams& seams = documentSeams();
    if (!enterBusy()) return;
    {
        const LogHold hold;
        forEachTopItem(*this, [&](BaseObj& item) { seams.markWriteAll(item, true); });
        forEachTopItem(*this, [&](BaseObj& item) { seams.writeWithChildren(item); });
        forEachTopItem(*this, [&](BaseObj& item) { seams.markWriteAll(item, false); });
    }
    leaveBusy();
}

void KOLVDocument::deactivateAllWatchItems() {
    forEachTopItem(*this, [&](BaseObj& item) { documentSeams().deactivate(item); });
}

void KOLVDocument::syncPlots() {
    DocumentSeams& seams = documentSeams();
    beginUpdate();
    forEachTopItem(*this, [&](BaseObj& item) { seams.syncPlot(item); });
    endUpdate();
}

void KOLVDocument::sendEventToAllItems(const char* name) {
    DocumentSeams& seams = documentSeams();
    if (script) seams.runNamedEvent(*this, name ? name : "");
    forEachTopItem(*this, [&](BaseObj& item) { seams.sendEvent(item, name ? name : ""); });
}

void KOLVDocument::replaceInterfaces(std::uint16_t fromKind, std::uint16_t toKind, bool selectedOnly) {
    DocumentSeams& seams = documentSeams();
    if (!selectedOnly) {
        forEachTopItem(*this, [&](BaseObj& item) { seams.replaceInterface(item, fromKind, toKind); });
    } else if (ObjectList* selection = getSelectionList()) {
        for (std::int32_t i = 1; i <= selection->count(); ++i)
            if (BaseObj* item = selection->at(i); item && item->tag == kTagWatch)
                seams.replaceInterface(*item, fromKind, toKind);
    }
    setModified(kModifiedContent);
}

BaseObj* KOLVDocument::findItemByName(const char* name) {
    DocumentSeams& seams = documentSeams();
    if (!name || !*name) return nullptr;
    BaseObj* found = nullptr;
    forEachTopItem(*this, [&](BaseObj& item) {
        if (!found) found = seams.findByName(item, name);
    });
    return found;
}

void KOLVDocument::findTextInItems(const char* text, bool matchCase, bool withLabels, BaseObj* findWindow) {
    DocumentSeams& seams = documentSeams();
    if (!text || !*text || !findWindow) return;
    forEachTopItem(*this, [&](BaseObj& item) { seams.findText(item, text, matchCase, withLabels, findWindow); });
}

std::int16_t KOLVDocument::lacksItemWindow(std::uintptr_t native) {
    DocumentSeams& seams = documentSeams();
    bool shown = false;
    forEachTopItem(*this, [&](BaseObj& item) { shown = shown || seams.showsNativeWindow(item, native); });
    return shown ? 0 : 1;
}

}  // namespace kolv
