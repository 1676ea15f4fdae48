// A watch item's tree walks: the automatic read cycle with its intervals and back-off, the
// read-all and write-all marks, init sets, named events, interface switching, deactivation, plot
// restarts and search. Each handles the item and then its child items in child-list order.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/document/program_state.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/model/value_text.h"
#include "kolvane/items/script/tcl_binding.h"
#include "kolvane/items/script/tcl_script_obj.h"
#include "kolvane/items/watch_obj.h"
#include "platform/ground/no_case.h"
#include "platform/kit/app.h"

namespace kolv {

// Periodic reading starts in autoReadCycle, which decides from read mode, last access time and
// window state whether an item is due, reads it, refreshes its display and then descends. Most
// other operations act on one item and recurse through forEachChild, so a whole subtree is covered
// by one call on its root; the read-all and write-all marks and writeWithChildren go one level
// down only. Init sets are linked lists of entries owned by each item and keyed by the address of
// a set name. This flag is shared by all items and keeps named events from nesting.
bool gNamedEventRunning = false;

namespace {

// All times are in milliseconds. The back-off replaces the normal interval after a failed read, so
// a dead source is not asked at full speed.
constexpr std::uint32_t kFailedBackOffMs = 5000;
constexpr std::uint32_t kSlowMs = 3000;
constexpr std::uint32_t kQuickMs = 200;
// Never excludes an item even from a forced pass. On request has no interval and is read only on
// its first or a forced pass.
constexpr std::int16_t kReadNever = 0;
constexpr std::int16_t kReadOnRequest = 1;
constexpr std::int16_t kReadSlow = 2;
constexpr std::int16_t kReadQuick = 3;
constexpr std::int16_t kReadFast = 4;
constexpr std::int16_t kReadUserSpeed = 5;

template <typename Fn>
void forEachChild(WatchObj& item, Fn fn) {
    ObjectList* list = item.getChildList();
    // The list counts from 1. Its count is fetched again at each step, so a list that shrinks
    // during the walk is not read past its end. Entries that are not watch items are skipped.
    for (std::int32_t i = 1; list && i <= list->count(); ++i)
        if (auto* child = dynamic_cast<WatchObj*>(list->at(i))) fn(*child);
}

// Whether the interval of the read mode has passed since the last access.
bool intervalPassed(const WatchObj& item, std::uint32_t now) {
    // Unsigned subtraction stays right across a wrap of the clock: from 0xFFFFFFF0 to 0x10 gives
    // 32.
    const std::uint32_t since = now - item.lastAccessTime;
    // continueOnError turns the back-off off, so such an item keeps its normal pace while its
    // value is invalid.
    const bool failed = (item.record.item.valueFormat & VF_INVALID) != 0 && item.continueOnError == 0;
    switch (item.readMode) {
        case kReadSlow: return since > (failed ? kFailedBackOffMs : kSlowMs);
        case kReadQuick: return since > (failed ? kFailedBackOffMs : kQuickMs);
        // A fast item has no interval of its own and is due on each pass unless it is backing off.
        case kReadFast: return !failed || since > kFailedBackOffMs;
        case kReadUserSpeed:
            // A negative user speed counts as 0, since the cast would turn it into a huge
            // interval.
            return since > (failed ? kFailedBackOffMs : static_cast<std::uint32_t>(std::max(0, item.userSpeed)));
        default: return false;
    }
}

bool contains(const char* haystack, const std::string& needle, bool matchCase) {
    // Names and labels may be null; that counts as no match.
    if (!haystack) return false;
    const std::string h = matchCase ? std::string(haystack) : ground::toLowerAscii(haystack);
    return h.find(needle) != std::string::npos;
}

}  // namespace

// ---- Automatic read ----

void WatchObj::autoReadCycle(std::uint32_t now, std::int16_t refresh, std::int16_t single) {
    // 0 and 1 are not clock times but requests to read regardless of interval. They differ below:
    // 0 does not descend merely because children are shown.
    const bool forced = now == 0 || now == 1;
    if (dataLibrary != nullptr && (flags & kWatchBeingEdited) == 0) {
        // An access time later than now means the clock restarted or wrapped, so the item is read
        // at once instead of being measured against it.
        const bool firstOrForced = readMode != kReadNever && (forced || lastAccessTime == 0 || lastAccessTime > now);
        bool due = firstOrForced;
        // Interval reads are for active items with a frame whose window, if there is one, is not
        // minimized. First and forced reads skip these conditions.
        if (!due && active != 0 && (flags & kObjHasFrame) != 0) {
            kit::Window* window = getWindow(0);
            if (window == nullptr || !window->isIconic()) due = intervalPassed(*this, now);
        }
        // Marks a read made although the item is inactive. The bit is cleared after the block, so
        // it lasts for this pass only.
        if (firstOrForced && active == 0) record.item.accessFlags |= ACC_INACTIVE;
        if (due) {
            // Set before the read and refresh below, so both see the current selection state.
            if ((flags & (kObjSelected | kObjHighlighted)) != 0) record.item.valueFormat |= VF_HOST_DRAWING;
            else
                record.item.valueFormat &= ~VF_HOST_DRAWING;
            const KOLVDocument* document = owningDocument();
            // A count below 1 still reads a fast item once a pass.
            const int fastReads = std::max<int>(1, programState().fastReads);
            // With fastReads 5 a fast item is read up to five times in a pass; when single is set,
            // or in another mode, once.
            const int reads = (readMode == kReadFast && single == 0) ? fastReads : 1;
            const bool hidden = record.display.inListLayout != 0 ? hideInListMode != 0 : hideInGraphicMode != 0;
            for (int n = 0; n < reads; ++n) {
                // The setting is tested again before each repeat, so switching automatic reading
                // off ends the series early. The first read does not depend on it.
                if (n > 0 && (document == nullptr || document->autoRead == 0)) break;
                const ErrorCode rc = read();
                // A hidden item is still read, which keeps its value current; only the drawing is
                // saved.
                if ((flags & kWatchDisplayLocked) == 0 && !hidden) refreshValue(refresh != 0);
                if (rc == ERR_NO_DATA_SOURCE) beep();
                // One failure ends the series, so a failing source is not asked again in the same
                // pass.
                if (rc != ERR_NONE) break;
            }
        }
        record.item.accessFlags &= ~ACC_INACTIVE;
    }
    // The first pass reaches the children in any case, giving them their initial read. Later
    // passes descend only where the children have a window or are shown. readBefore is therefore
    // set after this test.
    if (readBefore == 0 || (flags & kWatchOwnWindow) != 0 || (now != 0 && (flags & kObjShowsChildren) != 0))
        forEachChild(*this, [&](WatchObj& child) { child.autoReadCycle(now, refresh, single); });
    readBefore = 1;
}

// ---- Read-all and write-all ----

void WatchObj::markReadAll(bool on) {
    auto apply = [on](WatchObj& item) {
        if (on) item.flags |= kWatchReadAll;
        else
            item.flags &= ~std::uint32_t{kWatchReadAll};
    };
    apply(*this);
    // The lambda is applied to the children directly, not through markReadAll, so deeper levels
    // keep their marks.
    forEachChild(*this, apply);
}

void WatchObj::markWriteAll(bool on) {
    auto apply = [on](WatchObj& item) {
        if (on) item.flags |= kWatchWriteAll;
        else
            item.flags &= ~std::uint32_t{kWatchWriteAll};
    };
    apply(*this);
    forEachChild(*this, apply);
}

void WatchObj::writeWithChildren() {
    writeOrDefer(false);
    forEachChild(*this, [](WatchObj& child) { child.writeOrDefer(false); });
}

// ---- Values as text ----

void WatchObj::getValueText(std::string& out) { getProperty("value", out); }

bool WatchObj::setValueText(const char* text) {
    if (text == nullptr) return false;
    WatchRecord& r = record;
    const std::uint32_t format = r.item.valueFormat;
    bool stored = false;
    // For a named enumeration the labels are tried first, ignoring case: with a label "Open", the
    // text "open" goes to setProperty. If no label matches or storing fails, the general text
    // conversion gets its turn.
    if (valueKind(format) == VALUE_KIND_ENUMERATION && (format & VF_NAMED) != 0 && r.display.labels != nullptr) {
        for (std::int32_t i = 0; i < r.display.labelCount && !stored; ++i) {
            const char* label = r.display.labels[i].label;
            if (label != nullptr && ground::equalsNoCase(label, text)) {
                stored = setProperty("value", text) == ERR_NONE;
            }
        }
    }
    if (!stored) stored = textToValue(text, &r, false) != 0;
    if (stored) {
        // A locked or updating item only notes the refresh. Nothing here calls write(); a caller
        // that wants the value sent does that itself, as writeInitSet does.
        if ((flags & (std::uint32_t{kWatchDisplayLocked} | kObjInUpdate)) != 0) flags |= kWatchValueRefreshPending;
        else
            refreshValue(true);
    }
    return stored;
}

// ---- Init sets ----

void WatchObj::updateInitSet(InitSetName* set) {
    // A null set skips this item's entries, but the walk still visits the children. The same holds
    // in writeInitSet.
    for (InitEntry* e = initEntries; e != nullptr && set != nullptr; e = e->next) {
        if (e->initSet != set || (e->flags & INIT_DONT_UPDATE) != 0) continue;
        // A value that could not be read means nothing: the entry keeps what it had.
        if ((record.item.valueFormat & VF_INVALID) != 0) break;
        std::string text;
        getValueText(text);
        if (text.empty()) {
            std::free(e->valueText);
            e->valueText = nullptr;
        } else if (char* copy = copyText(text.c_str())) {
            // The old text is freed only once the copy exists, so running out of memory leaves the
            // entry as it was.
            std::free(e->valueText);
            e->valueText = copy;
        }
        break;
    }
    forEachChild(*this, [set](WatchObj& child) { child.updateInitSet(set); });
}

void WatchObj::writeInitSet(InitSetName* set, std::int16_t priority) {
    for (InitEntry* e = initEntries; e != nullptr && set != nullptr; e = e->next) {
        if (e->initSet != set) continue;
        // Each call serves one priority: an entry with priority 2 is passed over when called with
        // 1. The caller has to go through the priorities in the order it wants the writes.
        const bool send = (e->flags & INIT_SEND_ON_INIT) != 0 && e->priority == priority && e->valueText != nullptr &&
                          *e->valueText != '\0';
        // Only a text the item could store: the old value would go to the device otherwise.
        if (send && setValueText(e->valueText)) write();
        break;
    }
    forEachChild(*this, [set, priority](WatchObj& child) { child.writeInitSet(set, priority); });
}

void WatchObj::removeInitSet(InitSetName* set) {
    // link points at the pointer leading to the current entry, so the head needs no special case.
    // After a removal it stays put, because it already leads to the next entry. All entries of the
    // set go, not just the first.
    for (InitEntry** link = &initEntries; *link != nullptr;) {
        if ((*link)->initSet == set) {
            InitEntry* gone = *link;
            *link = gone->next;
            std::free(gone->valueText);
            std::free(gone);
        } else {
            link = &(*link)->next;
        }
    }
    forEachChild(*this, [set](WatchObj& child) { child.removeInitSet(set); });
}

void WatchObj::addInitSet(InitSetName* sourceSet, InitSetName* newSet) {
    const InitEntry* source = nullptr;
    for (const InitEntry* e = initEntries; e != nullptr; e = e->next)
        if (e->initSet == sourceSet) {
            source = e;
            break;
        }
    if (source != nullptr && newSet != nullptr) {
        // calloc leaves next null, which ends the list once the entry is appended. The text is
        // copied because each entry frees its own.
        if (auto* entry = static_cast<InitEntry*>(std::calloc(1, sizeof(InitEntry)))) {
            entry->flags = source->flags;
            entry->priority = source->priority;
            entry->valueText =
                source->valueText != nullptr && *source->valueText != '\0' ? copyText(source->valueText) : nullptr;
            entry->initSet = newSet;
            InitEntry** tail = &initEntries;
            while (*tail != nullptr) tail = &(*tail)->next;
            *tail = entry;
        }
    }
    forEachChild(*this, [sourceSet, newSet](WatchObj& child) { child.addInitSet(sourceSet, newSet); });
}

// ---- Broadcasts and settings ----

void WatchObj::sendEvent(const char* name) {
    // A script that sends another event from inside its handler starts no further scripts, which
    // stops endless recursion. The nested walk still passes over the children.
    if (script != nullptr && !gNamedEventRunning) {
        gNamedEventRunning = true;
        // The name reaches the script in the global variable "event", so it must be set before the
        // handler runs. With an empty name the variable keeps its earlier content.
        if (name != nullptr && *name != '\0' && gTclInterp != nullptr && gTcl.setVar != nullptr)
            gTcl.setVar(gTclInterp, "event", name, kTclGlobalOnly);
        script->TclScriptObj::runEvent(kEventItem);
        gNamedEventRunning = false;
    }
    // The script may have removed children: the walk takes them as they are now.
    forEachChild(*this, [name](WatchObj& child) { child.sendEvent(name); });
}

void WatchObj::replaceInterface(std::uint16_t fromKind, std::uint16_t toKind) {
    // 65534 matches any kind; otherwise only items on fromKind change. Going from 3 to 7 leaves an
    // item on 4 alone.
    if (fromKind == 65534 || fromKind == interfaceKind) {
        interfaceKind = toKind;
        usedInterfaceKind = toKind;
    }
    forEachChild(*this, [fromKind, toKind](WatchObj& child) { child.replaceInterface(fromKind, toKind); });
}

void WatchObj::deactivate() {
    // This ends interval reads in autoReadCycle; a first or forced pass can still read the item.
    active = 0;
    invalidate(2, 0);
    setDocumentModified(1);
    forEachChild(*this, [](WatchObj& child) { child.deactivate(); });
}

void WatchObj::syncPlot() {
    // Without a display manager the restart event is skipped, but the item is still invalidated
    // and its children visited.
    if (itemsState().displayManager != nullptr) {
        std::uint8_t value = 1;
        itemsState().displayManager->handleEvent(displayKind, &record, DPY_EV_PLOT_RESTART, nullptr, nullptr, &value);
    }
    invalidate(0, 0);
    forEachChild(*this, [](WatchObj& child) { child.syncPlot(); });
}

// ---- Search ----

void WatchObj::findText(const char* text, bool matchCase, bool withLabels, BaseObj* findWindow) {
    if (text == nullptr || *text == '\0' || findWindow == nullptr) return;
    if (isNamed() && *firstName() != '\0') {
        const std::string needle = text;
        std::int16_t where = 0;
        // where records the first hit: 1 for the name, 2 for the script name, 3 for a label. An
        // item matching in several places is reported once.
        if (contains(firstName(), needle, matchCase)) where = 1;
        else if (contains(scriptName, needle, matchCase))
            where = 2;
        else if (withLabels && record.display.labels != nullptr) {
            for (std::int32_t i = 0; i < record.display.labelCount && where == 0; ++i)
                if (contains(record.display.labels[i].label, needle, matchCase)) where = 3;
        }
        if (where != 0) {
            const KOLVDocument* document = owningDocument();
            const std::string folder = document != nullptr ? document->fileSpec.dir : std::string();
            itemUpwardCalls().findAddResult(findWindow, folder.c_str(), firstName(), this, where);
        }
    }
    forEachChild(*this, [&](WatchObj& child) { child.findText(text, matchCase, withLabels, findWindow); });
}

// Searches depth first with exact case, so among equal names the item itself wins, then the
// earliest child's whole subtree before the next child. Null or empty names find nothing.
WatchObj* WatchObj::findByName(const char* name) {
    if (name == nullptr || *name == '\0') return nullptr;
    if (isNamed() && std::strcmp(firstName(), name) == 0) return this;
    ObjectList* list = getChildList();
    for (std::int32_t i = 1; list && i <= list->count(); ++i)
        if (auto* child = dynamic_cast<WatchObj*>(list->at(i)))
            if (WatchObj* found = child->findByName(name)) return found;
    return nullptr;
}

}  // namespace kolv
