// WatchObj's commands: routing through the pop-up target, the pop-ups' commands as a table of
// rows that also builds the pop-up menus, the Edit commands of an item's window (the clipboard in the "kolv" format),
// user menu commands, align, front and back, the item position dialog, the description window and the help topic
// prompt.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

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

// Longest help topic, in characters. It is given to the prompt as its input limit and applied
// again when the answer is cut before it is stored.
constexpr std::size_t kHelpTopicLimit = 64;

void kitBeep() {
    if (kit::App* app = kit::App::current()) app->beep();
}

// The busy section of the item's document; refused or without a document the command does nothing.
class BusySection {
public:
    // Enters the document's busy state and remembers whether that worked. The document is only
    // borrowed, so it has to outlive this object. A null document leaves entered() false, which
    // callers treat like a refusal and return.
    explicit BusySection(KOLVDocument* document) : document_(document) {
        entered_ = document_ != nullptr && document_->enterBusy();
    }
    ~BusySection() {
        // Leaves only what was entered: after a refusal the busy state belongs to someone else and
        // must stay as it is.
        if (entered_) document_->leaveBusy();
    }
    // A copy would call leaveBusy() a second time for a single enterBusy(), so copying is ruled
    // out.
    BusySection(const BusySection&) = delete;
    BusySection& operator=(const BusySection&) = delete;
    bool entered() const { return entered_; }

private:
    KOLVDocument* document_;
    bool entered_ = false;
};

// Lays the children of the owner out again after their places changed.
void relayoutChildren(BaseObj& owner) {
    // An owner that is an item with its own window lays out inside that window. This test comes
    // first because the visibility flags below concern the owner's place in its parent's view, not
    // that window.
    auto* item = dynamic_cast<WatchObj*>(&owner);
    if (item != nullptr && item->kitWindow() != nullptr) {
        item->updateLayout(1, 0);
        return;
    }
    // Both bits must be set. An owner that is visible but has no frame yet, or the reverse, counts
    // as not shown; it is only marked kObjLayoutPending and nothing is laid out or redrawn now.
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
        // Child lists count from 1. The list is fetched anew on each pass, so the loop does not
        // hold a list pointer or a count across the layout() calls.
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
    // A single command has first equal to last. Both ends belong to the range, which is why the
    // user menu row ends at base + menus * entries - 1.
    std::int32_t first;  // the id; a numbered range runs from first to last
    std::int32_t last;
    const char* name;  // the id's constant, named in the compiler's messages
    void (*run)(WatchObj& item, std::int32_t command);
    // Defaults to false, so rows that leave it out also run for an item without a window. The user
    // menu row is the one that sets it.
    bool needsWindow = false;  // only while the item shows its own window
};

// Runs paste() with placeNewItems switched on. The flag is state shared through itemsState(), so
// the earlier value is put back afterwards instead of plain false; a caller that had already
// turned it on still finds it on.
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

// Finds the row whose range holds the id, or null. It is constexpr so that the same lookup serves
// onCommand() at run time and the menu check below while compiling.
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

namespace v = itemview;

// The commands of the item's pop-ups (the access menu, the item menu and the help menus): one
// row each, with the text and state its entries are built with.
struct ItemPopupCommandRow {
    // A range is used where one function serves many ids, as for the display kinds. The function
    // gets the command id itself and subtracts the range's start to learn which entry was chosen.
    std::int32_t first;  // the id; a numbered range runs from first to last
    std::int32_t last;
    const char* name;      // the id's constant, named in the compiler's messages
    const char* menuText;  // null for the Display submenu's range: the display kinds' texts
    void (*run)(WatchObj& item, std::int32_t command, bool shift, bool control);
    // Copied unchanged into the menu row by popupFromLines(). It says whether an entry can be
    // checked, not whether it is checked now.
    std::uint32_t state;  // the entry's flags when the menu is built
};

constexpr std::uint32_t kOn = kit::menuflag::enabled;
constexpr std::uint32_t kCheck = kit::menuflag::enabled | kit::menuflag::checkable;

// The mode is the distance from the first read mode id: kCmdReadModeFirst gives 0, the "Not
// Readable" entry, and kCmdReadModeFirst + 2 gives 2, "Slow read". The ids must therefore stay
// consecutive and in the order of the modes. The old failure mark and text are cleared before the
// mode changes.
void chooseReadMode(WatchObj& item, std::int32_t command, bool, bool) {
    item.clearFailureAndRefresh();
    item.applyReadModeCommand(static_cast<std::int16_t>(command - v::kCmdReadModeFirst));
}

// The format is a template argument, so each instance has the plain signature that the table's run
// pointer needs. Unlike the read modes, the format ids need no particular order.
template <std::int16_t format>
void chooseNumberFormat(WatchObj& item, std::int32_t, bool, bool) {
    item.applyNumberFormat(format);
}

// Switches the item to the display kind at the command's position in the range, so
// kCmdDisplayFirst + 3 selects position 3. The item's own display is released while the old kind
// is still set; the display states are built again only after the new kind is in place. The frame
// is then cleared and the owner laid out, since the item may need another size.
void chooseDisplayKind(WatchObj& item, std::int32_t command, bool, bool) {
    item.releaseOwnDisplay();
    item.clearFailureAndRefresh();
    item.setKindFromPosition(static_cast<std::int16_t>(command - v::kCmdDisplayFirst));
    item.recreateDisplayStates();
    item.clearFrame();
    if (BaseObj* owner = item.parent()) relayoutChildren(*owner);
    item.setDocumentModified(1);
}

// Opens the item's children in a window of their own, or closes that window if it is open. An item
// without children only beeps.
void toggleSubItemWindow(WatchObj& item, std::int32_t, bool, bool) {
    if (item.kitWindow() != nullptr) {
        item.closeWindow();
        return;
    }
    if (!item.hasChildren()) {
        kitBeep();
        return;
    }
    // The children are shown either in place or in the own window, so the in-place flag goes
    // before the window flag is set and the window is created.
    item.flags &= ~std::uint32_t{kObjShowsChildren};
    item.flags |= kWatchOwnWindow;
    item.clearSelection(0, 1);
    if (item.createWindow(kit::Rect{}) == 0) {
        // Runs only when createWindow() returns 0: the display work is marked as pending and
        // finished at once, without waiting for a later pass.
        item.pendingWork |= kPendingDisplay;
        item.finishPendingWork();
    }
    // The item no longer shows its children in place, so its neighbours may have to move.
    if (BaseObj* owner = item.parent()) relayoutChildren(*owner);
}

// Changes the stacking order by inserting the item into its own parent's list again: first for
// Bring to Front, last for Send to Back. An item without a parent has no order to change and is
// left alone.
void moveInStack(WatchObj& item, std::int32_t command, bool, bool) {
    BaseObj* owner = item.parent();
    if (owner == nullptr) return;
    // Not placed anew: it keeps its place in the free layout.
    item.flags |= kWatchBeingCreated | kWatchKeepLayout;
    owner->insertChild(&item, command == v::kCmdBringToFront ? kInsertFirst : kInsertLast, nullptr);
    // The two flags hold only for the insertion. They are cleared before the relayout, which
    // should meet the item in its normal state.
    item.flags &= ~std::uint32_t{kWatchBeingCreated | kWatchKeepLayout};
    relayoutChildren(*owner);
    item.setDocumentModified(1);
}

// Shows the item's help topic; with shift or control, asks for a new one.
void helpTopic(WatchObj& item, std::int32_t, bool shift, bool control) {
    if (!shift && !control) {
        // A missing topic and an empty one are treated alike: plain Help then does nothing.
        if (item.helpTopicID != nullptr && *item.helpTopicID != '\0')
            itemUpwardCalls().showItemHelpTopic(item, item.helpTopicID);
        return;
    }
    kit::App* app = kit::App::current();
    if (app == nullptr) return;
    const std::optional<std::string> topic =
        app->prompt("Specify a help topic ID for this watchItem!", item.helpTopicID != nullptr ? item.helpTopicID : "",
                    static_cast<int>(kHelpTopicLimit));
    // A cancelled prompt has no value and leaves the old topic and the document's modified mark
    // untouched. An empty answer is a value and does replace the topic.
    if (!topic) return;
    setText(item.helpTopicID, topic->substr(0, kHelpTopicLimit).c_str());
    item.setDocumentModified(1);
}

void alignSelection(WatchObj& item, std::int32_t command, bool, bool) { item.align(command); }

// clang-format off
constexpr ItemPopupCommandRow kItemPopupCommands[] = {
    {v::kCmdReadModeFirst, v::kCmdReadModeFirst, "kCmdReadModeFirst", "Not Readable", chooseReadMode, kCheck},
    {v::kCmdReadModeFirst + 1, v::kCmdReadModeFirst + 1, "kCmdReadModeFirst + 1", "On Request", chooseReadMode, kCheck},
    {v::kCmdReadModeFirst + 2, v::kCmdReadModeFirst + 2, "kCmdReadModeFirst + 2", "Slow read", chooseReadMode, kCheck},
    {v::kCmdReadModeFirst + 3, v::kCmdReadModeFirst + 3, "kCmdReadModeFirst + 3", "Quick read", chooseReadMode, kCheck},
    {v::kCmdReadModeFirst + 4, v::kCmdReadModeFirst + 4, "kCmdReadModeFirst + 4", "Fast read", chooseReadMode, kCheck},
    {v::kCmdReadModeLast, v::kCmdReadModeLast, "kCmdReadModeLast", "User speed", chooseReadMode, kCheck},
    {v::kCmdWriteable, v::kCmdWriteable, "kCmdWriteable", "Writable",
     [](WatchObj& w, std::int32_t, bool, bool) { w.clearFailureAndRefresh(); w.applyWriteableToggle(); }, kCheck},
    {v::kCmdHexadecimal, v::kCmdHexadecimal, "kCmdHexadecimal", "Hexadecimal", chooseNumberFormat<kFormatHex>, kCheck},
    {v::kCmdDecimal, v::kCmdDecimal, "kCmdDecimal", "Decimal", chooseNumberFormat<kFormatDecimal>, kCheck},
    {v::kCmdFixpoint, v::kCmdFixpoint, "kCmdFixpoint", "Fixpoint", chooseNumberFormat<kFormatFixpoint>, kCheck},
    {v::kCmdFloat, v::kCmdFloat, "kCmdFloat", "Float", chooseNumberFormat<kFormatFloat>, kCheck},
    {v::kCmdAllFormats, v::kCmdAllFormats, "kCmdAllFormats", "All Formats", chooseNumberFormat<kFormatAll>, kCheck},
    {v::kCmdDisplayFirst, v::kCmdDisplayLast, "kCmdDisplayFirst", nullptr, chooseDisplayKind, kCheck},
    {v::kCmdScript, v::kCmdScript, "kCmdScript", "Script...",
     [](WatchObj& w, std::int32_t, bool, bool) { w.openScriptWindow(); }, kOn},
    {v::kCmdProperties, v::kCmdProperties, "kCmdProperties", "Properties...",
     [](WatchObj& w, std::int32_t, bool, bool) { w.openProperties(); }, kOn},
    {v::kCmdSubItemWindow, v::kCmdSubItemWindow, "kCmdSubItemWindow", "Sub-item window", toggleSubItemWindow, kCheck},
    {v::kCmdItemPosition, v::kCmdItemPosition, "kCmdItemPosition", "Item Position...",
     [](WatchObj& w, std::int32_t, bool, bool) { w.openPositionDialog(); }, kOn},
    {v::kCmdAlignTop, v::kCmdAlignTop, "kCmdAlignTop", "Align Top", alignSelection, kOn},
    {v::kCmdAlignLeft, v::kCmdAlignLeft, "kCmdAlignLeft", "Align Left", alignSelection, kOn},
    {v::kCmdAlignBottom, v::kCmdAlignBottom, "kCmdAlignBottom", "Align Bottom", alignSelection, kOn},
    {v::kCmdAlignRight, v::kCmdAlignRight, "kCmdAlignRight", "Align Right", alignSelection, kOn},
    {v::kCmdSameWidth, v::kCmdSameWidth, "kCmdSameWidth", "Same Width", alignSelection, kOn},
    {v::kCmdSameHeight, v::kCmdSameHeight, "kCmdSameHeight", "Same Height", alignSelection, kOn},
    {v::kCmdBringToFront, v::kCmdBringToFront, "kCmdBringToFront", "Bring to Front", moveInStack, kOn},
    {v::kCmdSendToBack, v::kCmdSendToBack, "kCmdSendToBack", "Send to Back", moveInStack, kOn},
    {v::kCmdHelp, v::kCmdHelp, "kCmdHelp", "Help...", helpTopic, kOn},
};
// clang-format on

// The pop-ups' submenus carry no command.
constexpr IdRow kItemPopupSubmenus[] = {
    {v::kDisplayMenu, v::kDisplayMenu, "kDisplayMenu"},
    {v::kAlignMenu, v::kAlignMenu, "kAlignMenu"},
};

// Every command an item takes, from its pop-ups and from its own window, has one row; the pop-ups'
// ids stay inside the ranges the document window hands to the item that opened the menu.
static_assert(
    IdCheck<firstIdClash(kItemPopupCommands, kItemPopupSubmenus, kItemWindowCommands, kItemWindowSubmenus)>::value);
static_assert(IdCheck<firstOutsideItemPopupRanges(kItemPopupCommands)>::value);
static_assert(IdCheck<firstOutsideItemPopupRanges(kItemPopupSubmenus)>::value);

// Finds the pop-up row for an id, or null. It is used while compiling to check the layouts, when a
// menu is built, and when a chosen command is run, so all three work from the same table.
constexpr const ItemPopupCommandRow* itemPopupCommand(std::int32_t id) {
    for (const ItemPopupCommandRow& row : kItemPopupCommands)
        if (row.first <= id && id <= row.last) return &row;
    return nullptr;
}

// The pop-ups' layouts: a command entry (no text) takes its text and state from its row; the
// Display range's entry stands for one entry per display kind; submenus and separators as shown.
constexpr kit::MenuRow entry(std::int32_t id) { return {0, id, nullptr, 0, 0}; }
// Depth 1 puts the entry under the submenu line before it, so the order of the lines decides which
// submenu an entry lands in.
constexpr kit::MenuRow subEntry(std::int32_t id) { return {1, id, nullptr, 0, 0}; }
// A submenu line brings its own text. That text is also what tells popupFromLines() and the check
// below not to look for a command row.
constexpr kit::MenuRow submenu(std::int32_t id, const char* text) { return {0, id, text, 0, kOn}; }
constexpr kit::MenuRow separator() { return {0, 0, nullptr, 0, kit::menuflag::separator}; }
// clang-format off
constexpr kit::MenuRow kAccessMenuLines[] = {
    entry(v::kCmdReadModeFirst),
    entry(v::kCmdReadModeFirst + 1),
    entry(v::kCmdReadModeFirst + 2),
    entry(v::kCmdReadModeFirst + 3),
    entry(v::kCmdReadModeFirst + 4),
    entry(v::kCmdReadModeLast),
    separator(),
    entry(v::kCmdWriteable),
    separator(),
    entry(v::kCmdHexadecimal),
    entry(v::kCmdDecimal),
    entry(v::kCmdFixpoint),
    entry(v::kCmdFloat),
    entry(v::kCmdAllFormats),
};
// The single kCmdDisplayFirst line becomes the whole Display submenu when the menu is built. A new
// display kind therefore needs no line here, only a wider id range and a name in
// kDisplayKindNames.
constexpr kit::MenuRow kItemMenuLines[] = {
    submenu(v::kDisplayMenu, "Display"),
    subEntry(v::kCmdDisplayFirst),
    entry(v::kCmdScript),
    entry(v::kCmdProperties),
    entry(v::kCmdSubItemWindow),
    entry(v::kCmdItemPosition),
    submenu(v::kAlignMenu, "Align"),
    subEntry(v::kCmdAlignTop),
    subEntry(v::kCmdAlignLeft),
    subEntry(v::kCmdAlignBottom),
    subEntry(v::kCmdAlignRight),
    subEntry(v::kCmdSameWidth),
    subEntry(v::kCmdSameHeight),
    entry(v::kCmdBringToFront),
    entry(v::kCmdSendToBack),
    separator(),
    entry(v::kCmdHelp),
};
constexpr kit::MenuRow kHelpMenuLines[] = {entry(v::kCmdHelp)};
constexpr kit::MenuRow kHelpScriptMenuLines[] = {
    entry(v::kCmdHelp),
    separator(),
    entry(v::kCmdScript),
};
// clang-format on

// Every command entry of a pop-up has a row, with a text unless it is the Display range.
template <std::size_t N>
consteval MissingRow firstPopupEntryWithoutRow(const kit::MenuRow (&lines)[N]) {
    for (const kit::MenuRow& line : lines) {
        if (line.tag == 0 || line.text != nullptr) continue;
        const ItemPopupCommandRow* row = itemPopupCommand(line.tag);
        if (row == nullptr || (row->menuText == nullptr && row->first != v::kCmdDisplayFirst)) return {line.tag};
    }
    return {};
}
static_assert(IdCheck<firstPopupEntryWithoutRow(kAccessMenuLines)>::value);
static_assert(IdCheck<firstPopupEntryWithoutRow(kItemMenuLines)>::value);
static_assert(IdCheck<firstPopupEntryWithoutRow(kHelpMenuLines)>::value);
static_assert(IdCheck<firstPopupEntryWithoutRow(kHelpScriptMenuLines)>::value);

template <std::size_t N>
kit::MenuTree popupFromLines(const kit::MenuRow (&lines)[N]) {
    std::vector<kit::MenuRow> rows;
    for (const kit::MenuRow& line : lines) {
        const ItemPopupCommandRow* row = line.text == nullptr ? itemPopupCommand(line.tag) : nullptr;
        if (row == nullptr) {
            rows.push_back(line);
        } else if (row->menuText == nullptr) {
            // Each id takes its text from the same position in kDisplayKindNames: the id
            // kCmdDisplayFirst + 2 is named by element 2. The names must cover the range up to
            // kCmdDisplayLast. The entries keep the line's depth and so stay in the same submenu.
            for (std::int32_t id = row->first; id <= row->last; ++id)
                rows.push_back({line.depth, id, kDisplayKindNames[id - row->first].menuText, 0, row->state});
        } else {
            rows.push_back({line.depth, line.tag, row->menuText, 0, row->state});
        }
    }
    return kit::buildMenu(rows.data(), rows.size());
}

}  // namespace

// Shows a pop-up and makes this item the target of the command chosen from it. The target is set
// before the menu opens so that it is in place whenever the command arrives; onCommand() clears it
// when it takes the command.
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

// Routes a command in three steps: to the item whose pop-up is open, then to the item window's
// table, then to the base class. A command for another item's pop-up is forwarded once, since the
// receiver finds itself as the target and takes the second branch.
void WatchObj::onCommand(std::int32_t command, bool shift, bool control) {
    if (itemsState().popupItem != nullptr && itemsState().popupItem != this) {
        itemsState().popupItem->onCommand(command, shift, control);
        return;
    }
    if (itemsState().popupItem == this) {
        // The target is cleared before the command runs. Commands sent while it runs, or after it,
        // then take the normal route and are not mistaken for a choice from this pop-up.
        itemsState().popupItem = nullptr;
        if (gPopupCommandTarget == this) gPopupCommandTarget = nullptr;
        runPopupCommand(command, shift, control);
        return;
    }
    if (const ItemWindowCommandRow* row = itemWindowCommand(command)) {
        // A command that needs the window is dropped here when there is none; it does not go on to
        // the base class.
        if (row->needsWindow && kitWindow() == nullptr) return;
        row->run(*this, command);
        return;
    }
    WindowObj::onCommand(command, shift, control);
}

// Runs a pop-up's choice from the pop-up table only. An id without a row goes to the base class,
// not to the item window's table.
void WatchObj::runPopupCommand(std::int32_t command, bool shift, bool control) {
    if (const ItemPopupCommandRow* row = itemPopupCommand(command)) {
        row->run(*this, command, shift, control);
        return;
    }
    WindowObj::onCommand(command, shift, control);
}

kit::MenuTree itemAccessMenu() { return popupFromLines(kAccessMenuLines); }
kit::MenuTree itemMenu() { return popupFromLines(kItemMenuLines); }
kit::MenuTree itemHelpMenu() { return popupFromLines(kHelpMenuLines); }
kit::MenuTree itemHelpScriptMenu() { return popupFromLines(kHelpScriptMenuLines); }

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

// Does nothing without an own window or a selection. The busy section lasts until the function
// returns, so it also covers the error report.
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
    // A failed copy ends the cut here, so the items are not deleted without being on the
    // clipboard.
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
    // The insertions are bracketed by beginUpdate() and endUpdate(), and the layout is done once
    // afterwards. Both closing calls come before the result is looked at, so a failed or cancelled
    // paste also ends the update.
    beginUpdate();
    const std::uint16_t rc = pasteFromClipboard(itemview::kItemClipboardFormat);
    endUpdate();
    updateLayout(1, 0);
    // ERR_USER_CANCELED is the user's own choice and is not reported as an error.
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
        // The hot object is a plain pointer kept elsewhere, so it is reset before its object is
        // scheduled for deletion.
        if (hotObject() == object) setHotObject(nullptr);
        scheduleDestroy(object);
    }
    // At depth 0 no event handler is running that could still use the objects, so they are deleted
    // at once. Otherwise they stay scheduled.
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
    // Starts at 2 because object 1 is the reference and keeps its place and size.
    for (std::int32_t i = 2; i <= selection->count(); ++i) {
        BaseObj* object = selection->at(i);
        LongRect r = object->destRect;
        const std::int32_t width = r.right - r.left;
        const std::int32_t height = r.bottom - r.top;
        switch (command) {
            // Aligning moves an object and keeps its size, so the opposite side is worked out from
            // the saved width or height. With a reference right side of 200, an object from 40 to
            // 100 has width 60 and ends up from 140 to 200. The two size commands keep left and
            // top and move the far side instead.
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
        // In the graphic view the new place is also the item's free-layout place. In other views
        // freeRect is left alone, so aligning there does not disturb the stored free layout.
        if (auto* item = dynamic_cast<WatchObj*>(object); item != nullptr && graphic) item->freeRect = r;
    }
    for (std::int32_t i = 1; i <= selection->count(); ++i) selection->at(i)->clearFrame();
    if (owner != nullptr) relayoutChildren(*owner);
    setDocumentModified(1);
}

namespace {

// Offset between the coordinates stored in the items and those shown in the position dialog. It is
// 0 without a document.
std::int32_t documentClientTop(const WatchObj& item) {
    KOLVDocument* document = item.viewDocument();
    return document != nullptr ? document->getClientTop() : 0;
}

void setField(kit::Window& window, int id, std::int32_t value) {
    if (kit::Control* c = window.control(id)) c->setText(std::to_string(value));
}

// Reads a whole number from a field; false if the control is missing or its text does not begin
// with a number. Text after the number is ignored, so "12 px" gives 12.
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
    // The definition is a local copy, so its rectangle can be moved over the item's window without
    // affecting later dialogs. The item travels as the window's app data and is read back in
    // itemPositionDialogEvent().
    kit::WindowDef def = itemview::itemPositionDialogDef();
    def.rect = itemview::dialogRectOver(getWindow(0), def.rect);
    app->runModal(def, &WatchObj::itemPositionDialogEvent, this);
}

long WatchObj::itemPositionDialogEvent(kit::Window& window, kit::Event& event) {
    auto* item = static_cast<WatchObj*>(window.appData());
    if (item == nullptr) return 0;
    switch (event.type) {
        case kit::EventType::create: {
            // The free-layout place is preferred. An item that has none yet starts from where it
            // is currently shown.
            const LongRect& r = item->freeRect.empty ? item->destRect : item->freeRect;
            setField(window, itemview::kPositionLeft, r.left);
            // The top is shown relative to the document's client area and the offset is added back
            // on OK. With a client top of 30, a stored top of 130 is shown as 100, and entering
            // 100 gives 130 again. Left needs no such step.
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
            // The fields are read in order and reading stops at the first that fails. A refused
            // entry beeps and leaves the dialog open, with the item unchanged.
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
            // In the list view the list decides where the item is shown, so only freeRect takes
            // the new place and destRect is kept. In the graphic view, or without a document, both
            // change.
            if (document == nullptr || document->viewAsList == 0) item->destRect = r;
            item->setDocumentModified(1);
            // The old frame is cleared before the owner is laid out, so that the layout works from
            // the new rectangle.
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

// Fills the description window when it is created and closes it on a close request or on a mouse
// press, release or double click. The item is used during the create event only.
long WatchObj::descriptionWindowEvent(kit::Window& window, kit::Event& event) {
    switch (event.type) {
        case kit::EventType::create:
            if (const auto* item = static_cast<const WatchObj*>(window.appData())) {
                if (kit::Control* text = window.control(itemview::kDescriptionText))
                    text->setText(item->description != nullptr ? item->description : "");
            }
            // Drops the item pointer once the text has been copied into the control, so later
            // events cannot reach an item that may have been deleted.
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
