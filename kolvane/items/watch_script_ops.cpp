// The watch items' side of scripting: what readValue, writeValue, the document commands and the
// traced variables do to an item or a document, installed into the script layer (which is built
// below the items).
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kolv/error_codes.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/items/items_startup.h"
#include "kolvane/items/model/display_record.h"
#include "kolvane/items/model/item_vocabulary.h"
#include "kolvane/items/script/script_context.h"
#include "kolvane/items/script/script_ops.h"
#include "kolvane/items/script/tcl_script_obj.h"
#include "kolvane/items/script/traced_vars.h"
#include "kolvane/items/view/item_resources.h"
#include "kolvane/items/watch_obj.h"
#include "platform/ground/no_case.h"

namespace kolv {

namespace {

// Script requests arrive through two adapter objects, which the install functions at the end
// register with the script layer. The item adapter downcasts and forwards; property access first
// answers a few names on the spot and passes the rest to the item's own property code. The
// document adapter checks the object's type before using it, so an unsuitable object is ignored or
// answered with an error code or an empty result. asItem makes no such check: its object must
// already be a WatchObj, which isItem can establish. The adapters hold no state of their own; it
// lives in the items and documents.
WatchObj& asItem(BaseObj& object) { return static_cast<WatchObj&>(object); }

// A whole text that is one number (decimal or 0x hexadecimal), blanks around allowed.
bool indexNumber(const char* text, long* out) {
    // On each false return *out is left untouched, so a caller may use it only after true.
    if (text == nullptr) return false;
    // strtol reports overflow through errno but never resets it, so an old error would otherwise
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    // Base 0 lets the prefix choose the radix: "16" and "0x10" both give 16, while a leading 0
    // alone means octal, so "010" gives 8.
    const long n = std::strtol(text, &end, 0);
    // end == text means no digits were found, as for an empty or blank text.
    if (end == text || errno != 0) return false;
    while (*end == ' ' || *end == '\t') ++end;
    // Anything but blanks after the digits rejects the text, so "3x" is not taken as 3.
    if (*end != '\0') return false;
    *out = n;
    return true;
}

// Whether the element name picks an existing value element (value, arrayValue) or label
// (dpyLabel, dpyLabelValue; a label write may add one at the end).
bool elementValid(WatchObj& item, const char* name, const char* index, bool writing) {
    const bool indexed = std::strcmp(name, "value") == 0 || std::strcmp(name, "arrayValue") == 0 ||
                         std::strcmp(name, "dpyLabel") == 0 || std::strcmp(name, "dpyLabelValue") == 0;
    // Other properties ignore the index here, and a missing index does not pick a single element,
    // so both count as valid.
    if (!indexed || index == nullptr) return true;
    long n = 0;
    if (!indexNumber(index, &n)) return false;
    if (std::strcmp(name, "dpyLabel") == 0 || std::strcmp(name, "dpyLabelValue") == 0) {
        // Without a label array the count is taken as 0 whatever labelCount says, so no read index
        // can pass.
        const long count = item.record.display.labels != nullptr ? item.record.display.labelCount : 0;
        // With 3 labels, reads and dpyLabelValue writes accept 0 to 2; a dpyLabel write also
        // accepts 3, the position just past the end.
        const long limit = writing && std::strcmp(name, "dpyLabel") == 0 ? count : count - 1;
        return n >= 0 && n <= limit;
    }
    const ItemRecord& r = item.record.item;
    const std::uint32_t count = elementCount(r);
    // An item that is no array, or whose range covers one element, has only index 0, even when
    // fromField is another number.
    if ((r.valueFormat & VF_ARRAY) == 0 || count <= 1 || r.fromField == r.toField) return n == 0;
    // Array indexes are field numbers, not offsets. With fromField 5 and an element count of 3,
    // indexes 5, 6 and 7 pass. The signed cast keeps a negative start negative, and subtracting
    // before the comparison avoids adding the count to from.
    const long from = static_cast<std::int32_t>(r.fromField);
    return n >= from && n - from < static_cast<long>(count);
}

// The variables served here rather than by a property row; traced from the start like the rows'.
[[maybe_unused]] const bool kAccessVariablesAdded = [] {
    // The initializer runs for its side effect during static initialization; nothing reads the
    // bool. A name handled specially in setProperty and getProperty below belongs in this list
    // too, or it is not registered as an item variable here.
    for (const char* name : {"watchType", "dalFlags", "active", "showChildsInWindow"}) addItemVariable(name);
    return true;
}();

// Names served here are tried first, so they win over a property of the same name in the item. The
// result is an error code, 0 for success.
std::uint16_t setProperty(WatchObj& item, const char* name, const char* text, const char* index) {
    if (std::strcmp(name, "watchType") == 0) return item.setWatchType(text != nullptr ? text : "");
    // The write is dropped but reported as success, so a script assigning to it gets no error.
    if (std::strcmp(name, "dalFlags") == 0) return 0;  // read-only
    if (std::strcmp(name, "active") == 0) {
        // Only "true" in any letter case switches the item on; null or any other text switches it
        // off.
        item.setActive(text != nullptr && ground::equalsNoCase(text, "true"));
        return 0;
    }
    if (std::strcmp(name, "showChildsInWindow") == 0) {
        // The item-window command does the switch both ways.
        const bool want = isTrueOrYes(text);
        const bool has = item.kitWindow() != nullptr;
        // The command toggles, so it may run only when the state has to change. Opening also needs
        // children to show, while closing is allowed without them.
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
    // Both bits are remembered because the item may already have been locked, or had a refresh
    // waiting, before this write.
    const std::uint32_t before = item.flags & kHeld;
    item.flags |= kWatchDisplayLocked;
    const std::uint16_t rc = item.setProperty(name, text, index);
    // Puts both bits back as they were. A refresh request raised during the write is thereby
    // dropped, while one that was waiting earlier survives, as does an earlier lock.
    item.flags = (item.flags & ~kHeld) | before;
    return rc;
}

std::uint16_t getProperty(WatchObj& item, const char* name, std::string& out, const char* index) {
    // Cleared first, so no text from an earlier call is left for the item's getProperty to start
    // with.
    out.clear();
    if (std::strcmp(name, "watchType") == 0) {
        item.getWatchTypeText(out);
        return 0;
    }
    if (std::strcmp(name, "dalFlags") == 0) {
        // "0x", at most eight hexadecimal digits and the terminator take 11 bytes, so the text
        // cannot be cut off.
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

// The watch items as scripts reach them.
class WatchItemAccess final : public ScriptItemAccess {
public:
    bool isItem(BaseObj& object) override { return dynamic_cast<WatchObj*>(&object) != nullptr; }
    std::uint16_t read(BaseObj& object) override { return asItem(object).read(); }
    std::uint16_t readDirect(BaseObj& object) override { return asItem(object).readDirect(); }
    std::uint16_t write(BaseObj& object) override { return asItem(object).write(); }
    std::uint16_t writeDirect(BaseObj& object) override { return asItem(object).writeDirect(); }
    void showReadValue(BaseObj& object) override {
        WatchObj& item = asItem(object);
        // While the display is locked the new value is only noted as pending; refreshing at once
        // would bypass the lock.
        if ((item.flags & kWatchDisplayLocked) != 0) {
            item.flags |= kWatchValueRefreshPending;
            return;
        }
        item.refreshValue(true);
    }
    std::string errorText(BaseObj& object) override {
        const ItemRecord& r = asItem(object).record.item;
        // The length is bounded because the text may fill its array without a terminator.
        return std::string(r.text, strnlen(r.text, ITEM_TEXT_SIZE));
    }
    bool inWriteAll(BaseObj& object) override { return (asItem(object).flags & kWatchWriteAll) != 0; }
    std::uint16_t setProperty(BaseObj& object, const char* name, const char* text, const char* index) override {
        // The kolv:: prefix is needed: inside this class the plain name finds the member itself,
        // not the file's function. The two calls below are qualified for the same reason.
        return kolv::setProperty(asItem(object), name, text, index);
    }
    std::uint16_t getProperty(BaseObj& object, const char* name, std::string& out, const char* index) override {
        return kolv::getProperty(asItem(object), name, out, index);
    }
    bool elementValid(BaseObj& object, const char* name, const char* index, bool writing) override {
        return kolv::elementValid(asItem(object), name, index, writing);
    }
};

// Gives null for an object of another type, which the callers below use as their type check.
KOLVDocument* asDocument(BaseObj& object) { return dynamic_cast<KOLVDocument*>(&object); }

// The code of an operation on a KOLVDocument; other objects are no documents of this program.
template <class F>
std::uint16_t documentCode(BaseObj& object, F f) {
    // f runs only when the cast succeeds, so the lambdas passed in can take a reference and need
    // no null test.
    KOLVDocument* document = asDocument(object);
    return document != nullptr ? static_cast<std::uint16_t>(f(*document)) : ERR_INVALID_PARAMETER;
}

// The Kolvane documents as scripts reach them; user menus also on watch items.
class KolvDocumentAccess final : public ScriptDocumentAccess {
public:
    void readAllWatchItems(BaseObj& object) override {
        if (KOLVDocument* d = asDocument(object)) d->readAllWatchItems(false);
    }
    void writeAllWatchItems(BaseObj& object) override {
        if (KOLVDocument* d = asDocument(object)) d->writeAllWatchItems();
    }
    void deactivateAllWatchItems(BaseObj& object) override {
        if (KOLVDocument* d = asDocument(object)) d->deactivateAllWatchItems();
    }
    void syncPlots(BaseObj& object) override {
        if (KOLVDocument* d = asDocument(object)) d->syncPlots();
    }
    void sendEventToAllItems(BaseObj& object, const char* event) override {
        if (KOLVDocument* d = asDocument(object)) d->sendEventToAllItems(event);
    }
    std::uint16_t addWatchItem(BaseObj& object, const char* name) override {
        return documentCode(object, [&](KOLVDocument& d) { return d.addWatchItem(name); });
    }
    std::uint16_t applyInits(BaseObj& object, const char* set) override {
        return documentCode(object, [&](KOLVDocument& d) { return d.applyInits(d.findInitSet(set)); });
    }
    std::uint16_t updateInits(BaseObj& object, const char* set) override {
        return documentCode(object, [&](KOLVDocument& d) { return d.updateInits(d.findInitSet(set)); });
    }
    std::uint16_t addInitSet(BaseObj& object, const char* set) override {
        return documentCode(object, [&](KOLVDocument& d) { return d.addInitSet(set); });
    }
    std::uint16_t removeInitSet(BaseObj& object, const char* set) override {
        return documentCode(object, [&](KOLVDocument& d) { return d.removeInitSet(set); });
    }
    std::uint16_t duplicateInitSet(BaseObj& object, const char* from, const char* to) override {
        return documentCode(object, [&](KOLVDocument& d) { return d.duplicateInitSet(from, to); });
    }
    std::uint16_t changeInitSet(BaseObj& object, const char* from, const char* to) override {
        return documentCode(object, [&](KOLVDocument& d) { return d.changeInitSet(from, to); });
    }
    std::uint16_t setMenu(BaseObj& target, const char* title, const char* specification, std::string* reason) override {
        // The item is tried first, since documentCode would refuse it. An object that is neither
        // item nor document ends with ERR_INVALID_PARAMETER, and then reason is not written.
        if (auto* item = dynamic_cast<WatchObj*>(&target)) return item->setMenu(title, specification, reason);
        return documentCode(target, [&](KOLVDocument& d) { return d.setMenu(title, specification, reason); });
    }
    std::uint16_t deleteMenu(BaseObj& target, const char* title) override {
        if (auto* item = dynamic_cast<WatchObj*>(&target)) return item->deleteMenu(title);
        return documentCode(target, [&](KOLVDocument& d) { return d.deleteMenu(title); });
    }
    bool initMenuItemsEnabled(BaseObj& object) override {
        const KOLVDocument* d = asDocument(object);
        // An object that is no document reads as disabled.
        return d != nullptr && d->initMenuItemsEnabled != 0;
    }
    void setInitMenuItemsEnabled(BaseObj& object, bool on) override {
        if (KOLVDocument* d = asDocument(object)) d->setInitMenuItemsEnabled(on);
    }
    std::string getBackgroundColorText(BaseObj& object) override {
        std::string text;
        if (KOLVDocument* d = asDocument(object)) d->getBackgroundColorText(text);
        return text;
    }
    std::uint16_t setBackgroundColorText(BaseObj& object, const char* text) override {
        return documentCode(object, [&](KOLVDocument& d) { return d.setBackgroundColorText(text); });
    }
};

}  // namespace

void installScriptItemOps() {
    // The adapter is static because the script layer is given its address and uses it after this
    // function returns. Calling again registers the same object.
    static WatchItemAccess access;
    setScriptItemAccess(&access);
}

void installScriptDocumentOps() {
    static KolvDocumentAccess access;
    setScriptDocumentAccess(&access);
}

}  // namespace kolv
