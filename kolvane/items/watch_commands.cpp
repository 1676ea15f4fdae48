// WatchObj's commands: routing through the pop-up target, the read-mode and item pop-up
// commands, the Edit commands of an item's window (the clipboard in the "kolv" format), user menu
// commands, align, front and back, the item position dialog, the description window and the help
// topic prompt.
#include <algorithm>
#include <cstdio>
#include <string>

#include "kolv/command_ids.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/objtree/list_layout.h"
#include "kolvane/framework/objtree/tree_root.h"
#include "kolvane/framework/services/error_codes.h"
#include "kolvane/framework/services/report_error.h"
#include "kolvane/framework/window/user_menus.h"
#include "kolvane/framework/window/window_events.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/view/item_resources.h"
#include "kolvane/items/watch_obj.h"
#include "kolvane/items/watch_view_support.h"
#include "platform/kit/app.h"

namespace kolv {

namespace {

constexpr std::size_t kHelpTopicLimit = 64;

void kitBeep() {
    if (kit::App* app = kit::App::current()) app->beep();
}

// The busy section of the item's document; refused or without a document the command does nothing.
class BusySection {
public:
    explicit BusySection(KOLVDocument* document) : document_(document) {
        entered_ = document_ != nullptr && document_->enterBusy();
    }
    ~BusySection() {
        if (entered_) document_->leaveBusy();
    }
    BusySection(const BusySection&) = delete;
    BusySection& operator=(const BusySection&) = delete;
    bool entered() const { return entered_; }

private:
    KOLVDocument* document_;
    bool entered_ = false;
};

// Lays the children of the owner out again after their places changed.
void relayoutChildren(BaseObj& owner) {
    auto* item = dynamic_cast<WatchObj*>(&owner);
    if (item != nullptr && item->kitWindow() != nullptr) {
        item->updateLayout(1, 0);
        return;
    }
    const bool shown = (owner.flags & (kObjVisible | kObjHasFrame)) == (kObjVisible | kObjHasFrame);
    if (!shown) {
        owner.flags |= kObjLayoutPending;
        return;
    }
    if ((owner.flags & kObjListLayout) != 0) {
        owner.updateLayout(1, 0);
    } else if (owner.tag == kTagDocument) {
        LongRect clip;
        owner.getClientRect(&clip);
        for (std::int32_t i = 1; owner.getChildList() && i <= owner.getChildList()->count(); ++i)
            owner.getChildList()->at(i)->layout(clip.empty ? nullptr : &clip, 0, 0);
    } else {
        LongRect clip;
        std::int32_t dx = 0;
        std::int32_t dy = 0;
        owner.getLayoutOrigin(&clip, &dx, &dy);
        owner.layout(clip.empty ? nullptr : &clip, dx, dy);
    }
    owner.invalidate(0, kDrawEverything);
}

}  // namespace

// =============================================================================================
// Routing

namespace {

// The commands of an item's own window (its menu bar and the script's user menus): one row each.
struct ItemWindowCommandRow {
    std::int32_t first;  // the id; a numbered range runs from first to last
    std::int32_t last;
    const char* name;  // the id's constant, named in the compiler's messages
    void (*run)(WatchObj& item, std::int32_t command);
    bool needsWindow = false;  // only while the item shows its own window
};

void pasteIntoWindow(WatchObj& item, std::int32_t) {
    // Pasted items are placed in the window's free space, as a drop would.
    const bool saved = itemsState().placeNewItems;
    itemsState().placeNewItems = true;
    item.paste();
    itemsState().placeNewItems = saved;
}

// clang-format off
constexpr ItemWindowCommandRow kItemWindowCommands[] = {
    // An item window has no undo; the entry is kept as the menu always showed it.
    {itemview::kCmdUndo, itemview::kCmdUndo, "kCmdUndo", [](WatchObj&, std::int32_t) {}},
    {itemview::kCmdCut, itemview::kCmdCut, "kCmdCut", [](WatchObj& w, std::int32_t) { w.cut(); }},
    {itemview::kCmdCopy, itemview::kCmdCopy, "kCmdCopy", [](WatchObj& w, std::int32_t) { w.copy(); }},
    {itemview::kCmdPaste, itemview::kCmdPaste, "kCmdPaste", pasteIntoWindow},
    {itemview::kCmdDelete, itemview::kCmdDelete, "kCmdDelete", [](WatchObj& w, std::int32_t) { w.deleteSelection(); }},
    {kCmdAbout, kCmdAbout, "kCmdAbout",
     [](WatchObj&, std::int32_t) { if (TreeRoot* root = treeRoot()) root->showAbout(true); }},
    {kUserMenuItemBase, kUserMenuItemBase + kUserMenuPositions * kUserMenuItemsPerMenu - 1, "kUserMenuItemBase",
     [](WatchObj& w, std::int32_t command) { w.runUserMenuCommand(command); }, true},
};
// clang-format on

// The menu bar's submenus carry no command.
constexpr IdRow kItemWindowSubmenus[] = {
    {itemview::kItemEditMenu, itemview::kItemEditMenu, "kItemEditMenu"},
    {itemview::kItemHelpMenu, itemview::kItemHelpMenu, "kItemHelpMenu"},
};
static_assert(IdCheck<firstIdClash(kItemWindowCommands, kItemWindowSubmenus)>::value);

constexpr const ItemWindowCommandRow* itemWindowCommand(std::int32_t id) {
    for (const ItemWindowCommandRow& row : kItemWindowCommands)
        if (row.first <= id && id <= row.last) return &row;
    return nullptr;
}

// Every command entry of the item window's menu bar has a row.
consteval MissingRow firstItemMenuEntryWithoutRow() {
    for (const kit::MenuRow& row : itemview::kItemWindowMenuRows)
        if (row.depth > 0 && row.tag != 0 && !itemWindowCommand(row.tag)) return {row.tag};
    return {};
}
static_assert(IdCheck<firstItemMenuEntryWithoutRow()>::value);

}  // namespace

void WatchObj::popupMenu(const kit::MenuTree& menu, kit::Point where) {
    kit::Window* window = getWindow(0);
    if (window == nullptr) return;
    itemsState().popupItem = this;
    gPopupCommandTarget = this;
    // A menu closed without a choice leaves no target behind for the next command.
    if (window->popupMenu(menu, where) == 0 && itemsState().popupItem == this) {
        itemsState().popupItem = nullptr;
        if (gPopupCommandTarget == this) gPopupCommandTarget = nullptr;
    }
}

void WatchObj::onCommand(std::int32_t command, bool shift, bool control) {
    if (itemsState().popupItem != nullptr && itemsState().popupItem != this) {
        itemsState().popupItem->onCommand(command, shift, control);
        return;
    }
    if (itemsState().popupItem == this) {
        itemsState().popupItem = nullptr;
        if (gPopupCommandTarget == this) gPopupCommandTarget = nullptr;
        runPopupCommand(command, shift, control);
        return;
    }
    if (const ItemWindowCommandRow* row = itemWindowCommand(command)) {
        if (row->needsWindow && kitWindow() == nullptr) return;
        row->run(*this, command);
        return;
    }
    WindowObj::onCommand(command, shift, control);
}

void WatchObj::runPopupCommand(std::int32_t command, bool shift, bool control) {
    namespace v = itemview;
    if (command >= v::kCmdReadModeFirst && command <= v::kCmdReadModeLast) {
        clearFailureAndRefresh();
        applyReadModeCommand(static_cast<std::int16_t>(command - v::kCmdReadModeFirst));
        return;
    }
    if (command >= v::kCmdDisplayFirst && command <= v::kCmdDisplayLast) {
        releaseOwnDisplay();
        clearFailureAndRefresh();
        setKindFromPosition(static_cast<std::int16_t>(command - v::kCmdDisplayFirst));
        recreateDisplayStates();
        clearFrame();
        if (BaseObj* owner = parent()) relayoutChildren(*owner);
        setDocumentModified(1);
        return;
    }
    switch (command) {
        case v::kCmdWriteable:
            clearFailureAndRefresh();
            applyWriteableToggle();
            return;
        case v::kCmdHexadecimal: applyNumberFormat(kFormatHex); return;
        case v::kCmdDecimal: applyNumberFormat(kFormatDecimal); return;
        case v::kCmdFixpoint: applyNumberFormat(kFormatFixpoint); return;
        case v::kCmdFloat: applyNumberFormat(kFormatFloat); return;
        case v::kCmdAllFormats: applyNumberFormat(kFormatAll); return;
        case v::kCmdScript: openScriptWindow(); return;
        case v::kCmdProperties: openProperties(); return;
        case v::kCmdSubItemWindow:
            if (kitWindow() == nullptr) {
                if (!hasChildren()) {
                    kitBeep();
                    return;
                }
                flags &= ~std::uint32_t{kObjShowsChildren};
                flags |= kWatchOwnWindow;
                clearSelection(0, 1);
                if (createWindow(kit::Rect{}) == 0) {
                    pendingWork |= kPendingDisplay;
                    finishPendingWork();
                }
                if (BaseObj* owner = parent()) relayoutChildren(*owner);
            } else {
                closeWindow();
            }
            return;
        case v::kCmdItemPosition: openPositionDialog(); return;
        case v::kCmdAlignTop:
        case v::kCmdAlignBottom:
        case v::kCmdAlignLeft:
        case v::kCmdAlignRight:
        case v::kCmdSameWidth:
        case v::kCmdSameHeight: align(command); return;
        case v::kCmdBringToFront:
        case v::kCmdSendToBack: {
            BaseObj* owner = parent();
            if (owner == nullptr) return;
            flags |= kWatchBeingCreated | kWatchKeepLayout;
            owner->insertChild(this, command == v::kCmdBringToFront ? kInsertFirst : kInsertLast, nullptr);
            flags &= ~std::uint32_t{kWatchBeingCreated | kWatchKeepLayout};
            relayoutChildren(*owner);
            setDocumentModified(1);
            return;
        }
        case v::kCmdHelp: {
            if (!shift && !control) {
                if (helpTopicID != nullptr && *helpTopicID != '\0')
                    itemUpwardCalls().showItemHelpTopic(*this, helpTopicID);
                return;
            }
            kit::App* app = kit::App::current();
            if (app == nullptr) return;
            const std::optional<std::string> topic =
                app->prompt("Specify a help topic ID for this watchItem!", helpTopicID != nullptr ? helpTopicID : "",
                            static_cast<int>(kHelpTopicLimit));
            if (!topic) return;
            setText(helpTopicID, topic->substr(0, kHelpTopicLimit).c_str());
            setDocumentModified(1);
            return;
        }
        default: WindowObj::onCommand(command, shift, control); return;
    }
}

void WatchObj::openScriptWindow() { itemUpwardCalls().openItemScriptWindow(*this); }

// =============================================================================================
// Menus and the clipboard

void WatchObj::updateMenus() {
    kit::Window* window = kitWindow();
    if (window == nullptr) return;
    const kit::App* app = kit::App::current();
    const bool hasItems = app != nullptr && app->clipboard(itemview::kItemClipboardFormat).has_value();
    const ObjectList* selection = getSelectionList();
    bool cutCopyDelete = false;
    bool pasteOn = hasItems;
    if (isEditingText()) {
        const kit::Control* edit = getTextEdit();
        cutCopyDelete = edit != nullptr && !edit->text().empty();
        pasteOn = app != nullptr && app->clipboard(kit::kClipboardText).has_value();
    } else if (selection != nullptr && selection->count() > 0) {
        cutCopyDelete = true;
    }
    window->setMenuEnabled(itemview::kCmdCut, cutCopyDelete);
    window->setMenuEnabled(itemview::kCmdCopy, cutCopyDelete);
    window->setMenuEnabled(itemview::kCmdDelete, cutCopyDelete);
    window->setMenuEnabled(itemview::kCmdPaste, pasteOn);
}

void WatchObj::copy() {
    const ObjectList* selection = getSelectionList();
    if (kitWindow() == nullptr || selection == nullptr || selection->count() == 0) return;
    const BusySection busy(viewDocument());
    if (!busy.entered()) return;
    if (const std::uint16_t rc = copySelection(itemview::kItemClipboardFormat)) reportError(ERR_CLIPBOARD_PUT, rc);
}

void WatchObj::cut() {
    const ObjectList* selection = getSelectionList();
    if (kitWindow() == nullptr || selection == nullptr || selection->count() == 0) return;
    std::uint16_t rc = 0;
    {
        const BusySection busy(viewDocument());
        if (!busy.entered()) return;
        rc = copySelection(itemview::kItemClipboardFormat);
    }
    if (rc != 0) {
        reportError(ERR_CLIPBOARD_PUT, rc);
        return;
    }
    deleteSelection();
}

void WatchObj::paste() {
    if (kitWindow() == nullptr) return;
    const BusySection busy(viewDocument());
    if (!busy.entered()) return;
    beginUpdate();
    const std::uint16_t rc = pasteFromClipboard(itemview::kItemClipboardFormat);
    endUpdate();
    updateLayout(1, 0);
    if (rc != 0 && rc != ERR_USER_CANCELED) reportError(ERR_CLIPBOARD_PUT, rc);
}

bool WatchObj::acceptPaste(BaseObj& target, const XmlObj& root) { return confirmPasteNesting(target, root); }

void WatchObj::deleteSelection() {
    ObjectList* selection = getSelectionList();
    KOLVDocument* document = viewDocument();
    if (selection == nullptr || selection->count() == 0 || document == nullptr) {
        kitBeep();
        return;
    }
    const BusySection busy(document);
    if (!busy.entered()) return;
    // The command may run inside one of the selected objects' own events: each leaves the tree
    // now and is deleted when the outermost event ends.
    for (std::int32_t i = selection->count(); i >= 1; --i) {
        BaseObj* object = selection->at(i);
        if (object == nullptr) continue;
        if (hotObject() == object) setHotObject(nullptr);
        scheduleDestroy(object);
    }
    if (gEventDepth == 0) destroyScheduledObjects();
    updateLayout(1, 0);
    setDocumentModified(1);
}

// =============================================================================================
// Align and the dialogs

void WatchObj::align(std::int32_t command) {
    BaseObj* owner = parent();
    ObjectList* selection = owner != nullptr ? owner->getSelectionList() : nullptr;
    if (selection == nullptr || selection->count() == 0) return;
    const LongRect first = selection->at(1)->destRect;
    const bool graphic = inGraphicView();
    for (std::int32_t i = 2; i <= selection->count(); ++i) {
        BaseObj* object = selection->at(i);
        LongRect r = object->destRect;
        const std::int32_t width = r.right - r.left;
        const std::int32_t height = r.bottom - r.top;
        switch (command) {
            case itemview::kCmdAlignTop: r.top = first.top, r.bottom = r.top + height; break;
            case itemview::kCmdAlignBottom: r.bottom = first.bottom, r.top = r.bottom - height; break;
            case itemview::kCmdAlignLeft: r.left = first.left, r.right = r.left + width; break;
            case itemview::kCmdAlignRight: r.right = first.right, r.left = r.right - width; break;
            case itemview::kCmdSameWidth: r.right = r.left + (first.right - first.left); break;
            case itemview::kCmdSameHeight: r.bottom = r.top + (first.bottom - first.top); break;
            default: return;
        }
        object->destRect = r;
        object->clearFrame();
        if (auto* item = dynamic_cast<WatchObj*>(object); item != nullptr && graphic) item->freeRect = r;
    }
    for (std::int32_t i = 1; i <= selection->count(); ++i) selection->at(i)->clearFrame();
    if (owner != nullptr) relayoutChildren(*owner);
    setDocumentModified(1);
}

namespace {

std::int32_t documentClientTop(const WatchObj& item) {
    KOLVDocument* document = item.viewDocument();
    return document != nullptr ? document->getClientTop() : 0;
}

void setField(kit::Window& window, int id, std::int32_t value) {
    if (kit::Control* c = window.control(id)) c->setText(std::to_string(value));
}

bool readField(kit::Window& window, int id, long* out) {
    const kit::Control* c = window.control(id);
    if (c == nullptr) return false;
    const std::string text = c->text();
    return std::sscanf(text.c_str(), "%ld", out) == 1;
}

}  // namespace

void WatchObj::openPositionDialog() {
    kit::App* app = kit::App::current();
    if (app == nullptr) return;
    kit::WindowDef def = itemview::itemPositionDialogDef();
    def.rect = itemview::dialogRectOver(getWindow(0), def.rect);
    app->runModal(def, &WatchObj::itemPositionDialogEvent, this);
}

long WatchObj::itemPositionDialogEvent(kit::Window& window, kit::Event& event) {
    auto* item = static_cast<WatchObj*>(window.appData());
    if (item == nullptr) return 0;
    switch (event.type) {
        case kit::EventType::create: {
            const LongRect& r = item->freeRect.empty ? item->destRect : item->freeRect;
            setField(window, itemview::kPositionLeft, r.left);
            setField(window, itemview::kPositionTop, r.top - documentClientTop(*item));
            setField(window, itemview::kPositionWidth, r.right - r.left);
            setField(window, itemview::kPositionHeight, r.bottom - r.top);
            std::string name;
            item->getName(name);
            window.setTitle("Item position of '" + name + "'");
            return 0;
        }
        case kit::EventType::control: {
            const int id = event.controlEvent.id;
            if (id == itemview::kPositionCancel) {
                window.endModal(0);
                return 0;
            }
            if (id != itemview::kPositionOk) return 0;
            long left = 0, top = 0, width = 0, height = 0;
            const bool read = readField(window, itemview::kPositionLeft, &left) &&
                              readField(window, itemview::kPositionTop, &top) &&
                              readField(window, itemview::kPositionWidth, &width) &&
                              readField(window, itemview::kPositionHeight, &height);
            // Sides beyond the 32-bit range or sizes below one pixel are refused.
            constexpr long kLimit = 1L << 30;
            if (!read || width < 1 || height < 1 || left < -kLimit || left > kLimit || top < -kLimit || top > kLimit ||
                width > kLimit || height > kLimit) {
                if (kit::App* app = kit::App::current()) app->beep();
                return 0;
            }
            const std::int32_t clientTop = documentClientTop(*item);
            LongRect r;
            lrectSet(&r, static_cast<std::int32_t>(left), static_cast<std::int32_t>(top) + clientTop,
                     static_cast<std::int32_t>(left + width), static_cast<std::int32_t>(top + height) + clientTop);
            item->freeRect = r;
            const KOLVDocument* document = item->viewDocument();
            if (document == nullptr || document->viewAsList == 0) item->destRect = r;
            item->setDocumentModified(1);
            item->clearFrame();
            if (BaseObj* owner = item->parent()) relayoutChildren(*owner);
            window.endModal(1);
            return 0;
        }
        case kit::EventType::close: window.endModal(0); return 0;
        default: return 0;
    }
}

void WatchObj::openDescriptionWindow() {
    kit::App* app = kit::App::current();
    if (app == nullptr) return;
    kit::WindowDef def = itemview::descriptionWindowDef();
    std::string name;
    getName(name);
    def.title = name;
    // The window keeps a copy of the text, never the item: it may outlive it.
    app->createWindow(def, nullptr, &WatchObj::descriptionWindowEvent, this);
}

long WatchObj::descriptionWindowEvent(kit::Window& window, kit::Event& event) {
    switch (event.type) {
        case kit::EventType::create:
            if (const auto* item = static_cast<const WatchObj*>(window.appData())) {
                if (kit::Control* text = window.control(itemview::kDescriptionText))
                    text->setText(item->description != nullptr ? item->description : "");
            }
            window.setAppData(nullptr);
            return 0;
        case kit::EventType::close:
        case kit::EventType::mouseDown:
        case kit::EventType::mouseUp:
        case kit::EventType::mouseDouble: window.destroy(); return 0;
        default: return 0;
    }
}

}  // namespace kolv
