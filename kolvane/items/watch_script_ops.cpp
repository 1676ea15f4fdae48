// The watch items' side of scripting: what readValue, writeValue and the traced variables do to an
// item, installed into the script layer (which is built below the items).
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include "kolv/error_codes.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/items/items_startup.h"
#include "kolvane/items/model/display_record.h"
#include "kolvane/items/model/item_vocabulary.h"
#include "kolvane/items/script/script_context.h"
#include "kolvane/items/script/script_ops.h"
#include "kolvane/items/script/tcl_script_obj.h"
#include "kolvane/items/view/item_resources.h"
#include "kolvane/items/watch_obj.h"
#include "platform/ground/no_case.h"

namespace kolv {

namespace {

WatchObj& asItem(BaseObj& object) { return static_cast<WatchObj&>(object); }

// A whole text that is one number (decimal or 0x hexadecimal), blanks around allowed.
bool indexNumber(const char* text, long* out) {
    if (text == nullptr) return false;
    errno = 0;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 0);
    if (end == text || errno != 0) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0') return false;
    *out = n;
    return true;
}

// Whether the element name picks an existing value element (value, arrayValue) or label
// (dpyLabel, dpyLabelValue; a label write may add one at the end).
bool elementValid(WatchObj& item, const char* name, const char* index, bool writing) {
    const bool indexed = std::strcmp(name, "value") == 0 || std::strcmp(name, "arrayValue") == 0 ||
                         std::strcmp(name, "dpyLabel") == 0 || std::strcmp(name, "dpyLabelValue") == 0;
    if (!indexed || index == nullptr) return true;
    long n = 0;
    if (!indexNumber(index, &n)) return false;
    if (std::strcmp(name, "dpyLabel") == 0 || std::strcmp(name, "dpyLabelValue") == 0) {
        const long count = item.record.display.labels != nullptr ? item.record.display.labelCount : 0;
        const long limit = writing && std::strcmp(name, "dpyLabel") == 0 ? count : count - 1;
        return n >= 0 && n <= limit;
    }
    const ItemRecord& r = item.record.item;
    const std::uint32_t count = elementCount(r);
    if ((r.valueFormat & VF_ARRAY) == 0 || count <= 1 || r.fromField == r.toField) return n == 0;
    const long from = static_cast<std::int32_t>(r.fromField);
    return n >= from && n - from < static_cast<long>(count);
}

std::uint16_t setProperty(WatchObj& item, const char* name, const char* text, const char* index) {
    if (std::strcmp(name, "watchType") == 0) return item.setWatchType(text != nullptr ? text : "");
    if (std::strcmp(name, "dalFlags") == 0) return 0;  // read-only
    if (std::strcmp(name, "active") == 0) {
        item.setActive(text != nullptr && ground::equalsNoCase(text, "true"));
        return 0;
    }
    if (std::strcmp(name, "showChildsInWindow") == 0) {
        // The item-window command does the switch both ways.
        const bool want = isTrueOrYes(text);
        const bool has = item.kitWindow() != nullptr;
        if (want != has && (!want || item.hasChildren()))
            item.runPopupCommand(itemview::kCmdSubItemWindow, false, false);
        return 0;
    }
    // A read script may set the value it computed without the display starting another round:
    // the display waits as for a locked one, and the read refreshes it when the script is done.
    const bool quiet = (std::strcmp(name, "value") == 0 || std::strcmp(name, "arrayValue") == 0 ||
                        std::strcmp(name, "errorMsg") == 0) &&
                       isOnScriptContextStack(&item, kEventRead);
    if (!quiet) return item.setProperty(name, text, index);
    constexpr std::uint32_t kHeld = kWatchDisplayLocked | kWatchValueRefreshPending;
    const std::uint32_t before = item.flags & kHeld;
    item.flags |= kWatchDisplayLocked;
    const std::uint16_t rc = item.setProperty(name, text, index);
    item.flags = (item.flags & ~kHeld) | before;
    return rc;
}

std::uint16_t getProperty(WatchObj& item, const char* name, std::string& out, const char* index) {
    out.clear();
    if (std::strcmp(name, "watchType") == 0) {
        item.getWatchTypeText(out);
        return 0;
    }
    if (std::strcmp(name, "dalFlags") == 0) {
        char text[24];
        std::snprintf(text, sizeof text, "0x%" PRIx32, item.record.item.accessFlags);
        out = text;
        return 0;
    }
    if (std::strcmp(name, "active") == 0) {
        out = item.active != 0 ? "true" : "false";
        return 0;
    }
    if (std::strcmp(name, "showChildsInWindow") == 0) {
        out = item.hasChildren() && item.kitWindow() != nullptr ? "true" : "false";
        return 0;
    }
    return item.getProperty(name, out, index);
}

}  // namespace

void installScriptItemOps() {
    ScriptItemOps& ops = scriptItemOps();
    ops.isItem = [](BaseObj& object) { return dynamic_cast<WatchObj*>(&object) != nullptr; };
    ops.read = [](BaseObj& object) -> std::uint16_t { return asItem(object).read(); };
    ops.readDirect = [](BaseObj& object) -> std::uint16_t { return asItem(object).readDirect(); };
    ops.write = [](BaseObj& object) -> std::uint16_t { return asItem(object).write(); };
    ops.writeDirect = [](BaseObj& object) -> std::uint16_t { return asItem(object).writeDirect(); };
    ops.showReadValue = [](BaseObj& object) {
        WatchObj& item = asItem(object);
        if ((item.flags & kWatchDisplayLocked) != 0) {
            item.flags |= kWatchValueRefreshPending;
            return;
        }
        item.refreshValue(true);
    };
    ops.errorText = [](BaseObj& object) {
        const ItemRecord& r = asItem(object).record.item;
        return std::string(r.text, strnlen(r.text, ITEM_TEXT_SIZE));
    };
    ops.inWriteAll = [](BaseObj& object) { return (asItem(object).flags & kWatchWriteAll) != 0; };
    ops.setProperty = [](BaseObj& object, const char* name, const char* text, const char* index) {
        return setProperty(asItem(object), name, text, index);
    };
    ops.getProperty = [](BaseObj& object, const char* name, std::string& out, const char* index) {
        return getProperty(asItem(object), name, out, index);
    };
    ops.elementValid = [](BaseObj& object, const char* name, const char* index, bool writing) {
        return elementValid(asItem(object), name, index, writing);
    };
}

}  // namespace kolv

namespace kolv {

namespace {

KOLVDocument* asDocument(BaseObj& object) { return dynamic_cast<KOLVDocument*>(&object); }

// A document operation on a KOLVDocument; other objects are no documents of this program.
template <class F>
auto onDocument(F f) {
    return [f](BaseObj& object, auto... args) {
        if (KOLVDocument* document = asDocument(object)) return f(*document, args...);
        using R = decltype(f(std::declval<KOLVDocument&>(), args...));
        if constexpr (std::is_same_v<R, void>) {
            return;
        } else if constexpr (std::is_same_v<R, bool>) {
            return false;
        } else if constexpr (std::is_same_v<R, std::string>) {
            return std::string();
        } else {
            return static_cast<R>(ERR_INVALID_PARAMETER);
        }
    };
}

}  // namespace

void installScriptDocumentOps() {
    ScriptDocumentOps& ops = scriptDocumentOps();
    ops.readAllWatchItems = onDocument([](KOLVDocument& d) { d.readAllWatchItems(false); });
    ops.writeAllWatchItems = onDocument([](KOLVDocument& d) { d.writeAllWatchItems(); });
    ops.deactivateAllWatchItems = onDocument([](KOLVDocument& d) { d.deactivateAllWatchItems(); });
    ops.syncPlots = onDocument([](KOLVDocument& d) { d.syncPlots(); });
    ops.sendEventToAllItems = onDocument([](KOLVDocument& d, const char* event) { d.sendEventToAllItems(event); });
    ops.addWatchItem =
        onDocument([](KOLVDocument& d, const char* name) -> std::uint16_t { return d.addWatchItem(name); });
    ops.applyInits =
        onDocument([](KOLVDocument& d, const char* set) -> std::uint16_t { return d.applyInits(d.findInitSet(set)); });
    ops.updateInits =
        onDocument([](KOLVDocument& d, const char* set) -> std::uint16_t { return d.updateInits(d.findInitSet(set)); });
    ops.addInitSet = onDocument([](KOLVDocument& d, const char* set) -> std::uint16_t { return d.addInitSet(set); });
    ops.removeInitSet =
        onDocument([](KOLVDocument& d, const char* set) -> std::uint16_t { return d.removeInitSet(set); });
    ops.duplicateInitSet = onDocument([](KOLVDocument& d, const char* from, const char* to) -> std::uint16_t {
        return d.duplicateInitSet(from, to);
    });
    ops.changeInitSet = onDocument(
        [](KOLVDocument& d, const char* from, const char* to) -> std::uint16_t { return d.changeInitSet(from, to); });
    ops.setMenu = [](BaseObj& target, const char* title, const char* specification,
                     std::string* reason) -> std::uint16_t {
        if (auto* item = dynamic_cast<WatchObj*>(&target)) return item->setMenu(title, specification, reason);
        if (KOLVDocument* document = asDocument(target)) return document->setMenu(title, specification, reason);
        return ERR_INVALID_PARAMETER;
    };
    ops.deleteMenu = [](BaseObj& target, const char* title) -> std::uint16_t {
        if (auto* item = dynamic_cast<WatchObj*>(&target)) return item->deleteMenu(title);
        if (KOLVDocument* document = asDocument(target)) return document->deleteMenu(title);
        return ERR_INVALID_PARAMETER;
    };
    ops.initMenuItemsEnabled = onDocument([](KOLVDocument& d) { return d.initMenuItemsEnabled != 0; });
    ops.setInitMenuItemsEnabled = onDocument([](KOLVDocument& d, bool on) { d.setInitMenuItemsEnabled(on); });
    ops.getBackgroundColorText = onDocument([](KOLVDocument& d) {
        std::string text;
        d.getBackgroundColorText(text);
        return text;
    });
    ops.setBackgroundColorText = onDocument([](KOLVDocument& d, const char* text) -> std::uint16_t {
        return static_cast<std::uint16_t>(d.setBackgroundColorText(text));
    });
}

}  // namespace kolv
