// A watch item's device access: read and write with the item's script first, through the chosen
// bus interface and the item's data library, with the access flags of the access, the document's
// access lamp, the write-all collection and the report of failures to the I2C error window.
#include <cstdio>
#include <cstring>
#include <string>

#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/data_type_list.h"
#include "kolvane/bus/error_window.h"
#include "kolvane/bus/interface.h"
#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/document/document_file.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/document/program_state.h"
#include "kolvane/framework/services/error_codes.h"
#include "kolvane/framework/services/error_texts.h"
#include "kolvane/framework/services/report_error.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/script/tcl_script_obj.h"
#include "kolvane/items/watch_obj.h"

namespace kolv {

namespace {

// Each access passes through two layers. The outer one, read or write, raises the access flags and
// the document's lamp, and offers the access to the item's script. If the script does not handle
// it, the inner layer, readDirect or writeDirect, picks the interface, calls the data library on
// the shared item record and reports failures. writeOrDefer stands in front of write and consults
// the document's write-all state, which decides whether the item writes now, only marks itself, or
// flushes an earlier mark.
constexpr std::uint32_t kFlagsShownAndLaidOut = kObjVisible | kObjHasFrame;
// The longest reason of an interface shown beside an access error.
constexpr std::size_t kInterfaceReasonMax = 255;

// The record text of an access through an invalid interface kind.
void putInvalidInterfaceText(ItemRecord& item) {
    // The table text may be null, so a fixed text stands in. The precision limits the copy to 63
    // characters.
    const char* text = errorTableText(138);
    std::snprintf(item.text, ITEM_TEXT_SIZE, "%.63s", text != nullptr ? text : "Invalid I2C interface");
    item.valueFormat |= VF_INVALID;
}

// Switches the owning document's access lamp for the life of one access.
class AccessLamp {
public:
    // A null document is allowed and makes both ends do nothing, so items outside a KOLVDocument
    // need no check at the call.
    explicit AccessLamp(KOLVDocument* document) : document_(document) {
        if (document_ != nullptr) document_->drawAccessLamp(true);
    }
    ~AccessLamp() {
        if (document_ != nullptr) document_->drawAccessLamp(false);
    }
    // A copy would switch the lamp off a second time, while the access may still be running.
    AccessLamp(const AccessLamp&) = delete;
    AccessLamp& operator=(const AccessLamp&) = delete;

private:
    KOLVDocument* document_;
};

}  // namespace

// Gives null when the item's document is missing or of another type, and callers test for that.
KOLVDocument* WatchObj::owningDocument() const {
    return dynamic_cast<KOLVDocument*>(documentOf(const_cast<WatchObj*>(this)));
}

// Offline mode overrides the item's own choice of interface. The result can be null for a kind
// that has no interface, which readDirect and writeDirect turn into ERR_INVALID_INTERFACE.
Interface* WatchObj::accessInterface() const {
    if (busState().offline != 0) return busState().dummyInterface.get();
    return interfaceForKind(usedInterfaceKind, programState().defaultInterfaceKind);
}

ErrorCode WatchObj::read() {
    if (!libraryUsable()) return ERR_NO_DATA_SOURCE;
    ItemRecord& item = record.item;
    if (busState().offline != 0) item.accessFlags |= ACC_OFFLINE;
    ErrorCode result = ERR_NONE;
    {
        const AccessLamp lamp(owningDocument());
        if ((flags & kWatchReadAll) != 0) item.accessFlags |= ACC_READ_ALL;
        bool handled = false;
        if (script != nullptr) {
            // Clears the mark of an earlier access, so that an invalid value seen after the script
            // comes from this one.
            item.valueFormat &= ~VF_INVALID;
            handled = script->runEvent(kEventRead) != 0;
        }
        if (handled) {
            // readDirect sets the access time itself, so a read handled by the script has to set
            // it here. The result then stays ERR_NONE.
            lastAccessTime = programState().milliseconds;
            DataTypeList::closeProgress();
        } else {
            result = readDirect();
        }
        item.accessFlags &= ~(ACC_OFFLINE | ACC_READ_ALL);
    }
    return result;
}

// Does the library read without asking the script. The first-read flag is raised only for this
// call and dropped on both the offline and the online path.
ErrorCode WatchObj::readDirect() {
    if (!libraryUsable()) return ERR_NO_DATA_SOURCE;
    ItemRecord& item = record.item;
    item.stamp = programState().milliseconds;
    if (readBefore == 0) item.accessFlags |= ACC_FIRST_READ;
    fillFileRecord();
    // An offline read goes to the dummy interface and returns its result without a report to the
    // error window.
    if (busState().offline != 0) {
        const ErrorCode result = dataLibrary->read(typeIndex, busState().dummyInterface.get(), &item);
        item.accessFlags &= ~ACC_FIRST_READ;
        lastAccessTime = programState().milliseconds;
        return result;
    }
    Interface* bus = accessInterface();
    ErrorCode result = ERR_NONE;
    if (bus == nullptr) {
        putInvalidInterfaceText(item);
        reportAccessError(false);
        lastAccessTime = programState().milliseconds;
        // Not success: a fast item would otherwise repeat the failing read at once.
        result = ERR_INVALID_INTERFACE;
    } else {
        const bool fastEcp = usedInterfaceKind == kEcpKind && itemUpwardCalls().ecpFastMode();
        if (fastEcp) item.accessFlags |= ACC_ECP_FAST;
        result = dataLibrary->read(typeIndex, bus, &item);
        // Dropped straight after the call, since the record outlives this access and the next one
        // may use another mode.
        item.accessFlags &= ~ACC_ECP_FAST;
        lastAccessTime = programState().milliseconds;
        if (result != ERR_NONE) reportAccessError(false, result, bus);
    }
    item.accessFlags &= ~ACC_FIRST_READ;
    return result;
}

ErrorCode WatchObj::write() {
    if (!libraryUsable()) return ERR_INVALID_PARAMETER;
    ItemRecord& item = record.item;
    if (busState().offline != 0) item.accessFlags |= ACC_OFFLINE;
    ErrorCode result = ERR_NONE;
    {
        const AccessLamp lamp(owningDocument());
        if ((flags & kWatchWriteAll) != 0) item.accessFlags |= ACC_WRITE_ALL;
        if (script != nullptr) {
            item.valueFormat &= ~VF_INVALID;
            // Stays set through the direct write too, when the script leaves the event unhandled.
            // It must be cleared before the refresh below.
            flags |= kWatchWriteScriptRunning;
            if (script->runEvent(kEventWrite) == 0) result = writeDirect();
            flags &= ~std::uint32_t{kWatchWriteScriptRunning};
            DataTypeList::closeProgress();
            // Makes up for a refresh that was left pending or blocked by a display lock during the
            // script, with one redraw after it has ended.
            if ((flags & (kWatchValueRefreshPending | kWatchDisplayLocked)) != 0) refreshValue(true);
            flags &= ~std::uint32_t{kWatchValueRefreshPending};
        } else {
            result = writeDirect();
        }
        item.accessFlags &= ~(ACC_OFFLINE | ACC_WRITE_ALL);
    }
    return result;
}

// Order matters here: the optional read comes first, then the name and file fields are filled,
// then the library writes. Returns before the library call also skip the action children.
ErrorCode WatchObj::writeDirect() {
    if (!libraryUsable()) return ERR_NO_DATA_SOURCE;
    if (writeable == 0) return ERR_NOT_WRITEABLE;
    ItemRecord& item = record.item;
    item.stamp = programState().milliseconds;
    // Taken before the read and the write can change the text. It lets a successful write still
    // reach reportAccessError, so that an old message in the list is replaced or redrawn.
    const bool showedMessage = item.text[0] != '\0' && record.display.inListLayout != 0;

    if ((flags & kWatchReadBeforeWrite) != 0) {
        item.accessFlags |= ACC_READ_FOR_WRITE;
        // Goes through read() and not readDirect(), so the item's read script also takes part.
        const ErrorCode readResult = read();
        item.accessFlags &= ~ACC_READ_FOR_WRITE;
        // Merging the chosen control state into a value that could not be read would send
        // stale bits to the device.
        if (readResult != ERR_NONE) return readResult;
        // The display puts the state of its control into the freshly read record, which is what
        // the library then writes.
        if (itemsState().displayManager != nullptr)
            itemsState().displayManager->handleEvent(displayKind, &record, DPY_EV_CONTROL, nullptr, nullptr, nullptr);
    }

    // The record borrows the item's name pointer and does not own it; an unnamed item passes null.
    item.name = isNamed() ? const_cast<char*>(firstName()) : nullptr;
    const bool nameIsText = (flags & kWatchNameIsText) != 0;
    std::string folder;
    if (nameIsText) {
        if (item.name != nullptr) {
            folder = documentFolder();
            std::snprintf(item.text, ITEM_TEXT_SIZE, "%.63s", item.name);
        } else {
            item.text[0] = '\0';
        }
    }
    fillFileRecord();
    // The folder goes back on every path when the scope ends.
    const CurrentDirectoryScope folderScope(folder);

    ErrorCode result = ERR_NONE;
    if (busState().offline != 0) {
        result = dataLibrary->write(typeIndex, busState().dummyInterface.get(), &item);
    } else if (Interface* bus = accessInterface()) {
        // The default kind is replaced by the program's actual one, because the fast mode test and
        // the table row below depend on the real interface.
        const InterfaceKind kind =
            usedInterfaceKind == kDefaultKind ? programState().defaultInterfaceKind : usedInterfaceKind;
        const bool fastEcp = kind == kEcpKind && itemUpwardCalls().ecpFastMode();
        if (fastEcp) item.accessFlags |= ACC_ECP_FAST;
        result = dataLibrary->write(typeIndex, bus, &item);
        item.accessFlags &= ~ACC_ECP_FAST;
        const InterfaceKindRow* row = interfaceKindRow(kind);
        // A kind without a table row is reported. Quiet kinds skip only the report; the caller
        // still gets the error code.
        const bool reported = row == nullptr || !row->offeredIn(kQuietWriteFailures);
        if (reported && (result != ERR_NONE || showedMessage)) reportAccessError(true, result, bus);
    } else {
        beep();
        putInvalidInterfaceText(item);
        reportAccessError(true);
        result = ERR_INVALID_INTERFACE;
    }

    // The request is taken up only after a successful write, and cleared so that it marks the
    // document once.
    if (result == ERR_NONE && (item.accessFlags & ACC_RELOAD_DOCUMENT) != 0) {
        item.accessFlags &= ~ACC_RELOAD_DOCUMENT;
        if (Document* document = documentOf(this)) document->flags |= kObjDocHardwareWrite;
    }
    // Runs even if this item's own write failed; the children's results are not returned.
    if (valueKind(item.valueFormat) == VALUE_KIND_ACTION) writeActionChildren((flags & kWatchReadBeforeWrite) != 0);
    return result;
}

// Recursion runs through child->write(), whose direct write comes back here for the next level. A
// child of another kind is passed over together with its subtree, and a child whose script handles
// the write does not reach its own children this way. List positions count from 1.
void WatchObj::writeActionChildren(bool readFirst) {
    ObjectList* children = getChildList();
    if (children == nullptr) return;
    for (std::int32_t i = 1; i <= children->count(); ++i) {
        auto* child = dynamic_cast<WatchObj*>(children->at(i));
        if (child == nullptr || valueKind(child->record.item.valueFormat) != VALUE_KIND_ACTION) continue;
        // The mark is how the request travels down: the child's writeDirect reads it and hands it
        // on to its own children.
        if (readFirst) child->flags |= kWatchReadBeforeWrite;
        child->write();
        if (readFirst) child->flags &= ~std::uint32_t{kWatchReadBeforeWrite};
    }
}

// Without a KOLVDocument the state counts as kWriteAllNone, so the item writes at once.
void WatchObj::writeOrDefer(bool readFirst) {
    const KOLVDocument* document = owningDocument();
    const std::uint16_t state = document != nullptr ? document->writeAllState : std::uint16_t{kWriteAllNone};
    constexpr std::uint32_t kMarks = kWatchWriteDeferred | kWatchReadBeforeWrite;
    if (state == kWriteAllCollecting) {
        // Marks are bits, so three changes while collecting still give one write at the flush. A
        // read-first request from any of them is kept.
        flags |= kWatchWriteDeferred;
        if (readFirst) flags |= kWatchReadBeforeWrite;
        return;
    }
    if (state == kWriteAllFlushing) {
        if ((flags & kWatchWriteDeferred) != 0) {
            write();
            // Cleared only after write(), because writeDirect still needs the read-first mark.
            flags &= ~kMarks;
        }
        // Descends even if this item had nothing deferred. The children get false because each
        // carries its own read-first mark from the collecting phase.
        if (ObjectList* children = getChildList()) {
            for (std::int32_t i = 1; i <= children->count(); ++i)
                if (auto* child = dynamic_cast<WatchObj*>(children->at(i))) child->writeOrDefer(false);
        }
        return;
    }
    if (readFirst) flags |= kWatchReadBeforeWrite;
    write();
    flags &= ~kMarks;
}

// The message is the record's text, and the context is built around it, for example: while writing
// "Gain" (reason). With no error window or an empty text, the item is only invalidated.
void WatchObj::reportAccessError(bool writing, ErrorCode code, Interface* bus) {
    if (gErrorWindow != nullptr && record.item.text[0] != '\0') {
        std::string context = writing ? "while writing" : "while reading";
        if (isNamed() && *firstName() != '\0') {
            context += " \"";
            context += firstName();
            context += '"';
        }
        // The bounded length keeps the copy inside the array even if the text fills it without a
        // terminator.
        const std::string message(record.item.text, strnlen(record.item.text, ITEM_TEXT_SIZE));
        // A library's text names the transfer; the interface knows why it failed, and an item on
        // "Interface DLL" without a library loaded says so.
        if (interfaceKindOfFailureCode(code) != nullptr || code == ERR_NO_INTERFACE_LIBRARY) {
            const std::string reason = errorCodeText(code, kInterfaceReasonMax);
            // A reason already contained in the message is not repeated.
            if (!reason.empty() && message.find(reason) == std::string::npos) context += " (" + reason + ")";
        } else if (code != ERR_NONE && bus != nullptr) {
            // An adapter whose failures carry the common codes tells why in its own text.
            const InterfaceKind kind =
                usedInterfaceKind == kDefaultKind ? programState().defaultInterfaceKind : usedInterfaceKind;
            const InterfaceKindRow* row = interfaceKindRow(kind);
            if (row != nullptr && row->offeredIn(kFailureReasonText)) {
                char reason[kInterfaceReasonMax + 1] = {};
                // The buffer is zeroed and one character longer than the limit passed on, so text
                // of up to 255 characters stays terminated.
                bus->getErrorText(reason, kInterfaceReasonMax);
                if (reason[0] != '\0') context += std::string(" (") + reason + ")";
            }
        }
        context += '.';
        ErrorWindow::report(message.c_str(), context.c_str(), record.display.inListLayout == 0);
    } else {
        invalidate(2, 0);
    }
}

void WatchObj::refreshValue(bool whole) {
    if (itemsState().displayManager == nullptr) return;
    kit::Window* window = getWindow(0);
    // Both bits must be set; a visible item without a frame does not count as laid out.
    const bool laidOut = (flags & kFlagsShownAndLaidOut) == kFlagsShownAndLaidOut;
    if (!laidOut && (flags & kObjShowsChildren) == 0) return;
    if (record.display.inListLayout == 0) itemsState().displayBackground = itemsState().itemBackground;
    const KOLVDocument* document = owningDocument();
    const bool hiddenInGraphic =
        record.display.inListLayout == 0 && hideInGraphicMode != 0 && (document == nullptr || document->editMode == 0);
    // Drawing at once needs a whole refresh, a laid-out item that is not hidden, and a window.
    // Otherwise the display still receives the event, but with a null window.
    std::uint8_t draw = whole && laidOut && !hiddenInGraphic && window != nullptr ? 1 : 0;
    kit::Rect rect;
    if (laidOut) {
        rect = kit::Rect::make(kit::Top{frame.top}, kit::Left{frame.left}, kit::Bottom{frame.bottom},
                               kit::Right{frame.right});
    }
    const std::int32_t answer = itemsState().displayManager->handleEvent(displayKind, &record, DPY_EV_VALUE_CHANGED,
                                                                         draw != 0 ? window : nullptr, &rect, &draw);
    // The display can ask for a repaint through its answer; without a layout there is no frame to
    // repaint.
    if (laidOut && (answer & DPY_RES_INVALIDATE) != 0) invalidate(0, 0);
}

}  // namespace kolv
