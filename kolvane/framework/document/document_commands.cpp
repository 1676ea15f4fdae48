// The document window's command table, its menu bar built from it, and the dispatch through it.
#include "kolvane/framework/document/document_commands.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

#include "kolv/command_ids.h"
#include "kolv/interface_kinds.h"
#include "kolvane/framework/document/document_seams.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/document/program_state.h"
#include "kolvane/framework/objtree/tree_root.h"
#include "kolvane/framework/services/report_error.h"
#include "kolvane/framework/services/subsystem_hooks.h"
#include "kolvane/framework/window/user_menus.h"
#include "kolvane/framework/window/window_events.h"
#include "platform/kit/app.h"

namespace kolv {

namespace {

// The last column of a command row: documentMenuBar copies these flags into the menu entry. C
// contains enabled as well, so a checkable command starts out selectable just like an E one.
constexpr std::uint32_t E = kit::menuflag::enabled;
constexpr std::uint32_t C = kit::menuflag::enabled | kit::menuflag::checkable;
constexpr std::uint32_t S = kit::menuflag::separator;

using D = KOLVDocument;
using Call = DocumentCommandCall;
// Short forms for the owner column of the rows. runDocumentCommand does not look at the owner: it
// calls a found row's handler whoever owns the command.
constexpr CommandOwner kDoc = CommandOwner::document;
constexpr CommandOwner kApp = CommandOwner::application;
constexpr CommandOwner kPopup = CommandOwner::itemPopup;

// Decides where the chosen file goes before the dialog opens. With a null target the file gets a
// new document, so a document that has a file or unsaved changes is not overwritten.
void openInto(D& d, const Call&) {
    // Into the only, untitled and unchanged document, when that is all there is.
    TreeRoot* root = treeRoot();
    // Without a root there is no list. The target then stays null and the dialog still opens.
    const ObjectList* list = root ? root->getChildList() : nullptr;
    Document* target = nullptr;
    // The list counts from 1, so at(1) is its sole child here. One more child, a file already
    // taken or a single modified bit is enough to keep the target null.
    if (list && list->count() == 1 && list->at(1) == &d && d.untitled && d.modifiedFlags == 0) target = &d;
    Document::showOpenDialog(target, &d);
    // showOpenDialog returns nothing, so the untitled flag tells what happened: a cancelled dialog
    // leaves it set and attached() is skipped. A file opened into a new document does not concern
    // d either.
    if (target == &d && !d.untitled) d.attached();
}

// Switches edit mode to the opposite of its present state, then drops the selection and redraws.
// In list view or on a locked document the command does nothing, although runDocumentCommand still
// reports it as handled.
void toggleEditMode(D& d, const Call&) {
    if (d.viewAsList || d.locked) return;
    d.applyEditMode(d.editMode == 0);
    d.clearSelection(0, 0);
    d.redraw();
}

// Unpacks the command id: bits 0 to 5 give the init set's index and bits 6 to 9 what to do with
// it. Offset 0x45 in the range means kind 1, set 5. The base is not subtracted, so kCmdInitSetBase
// must have its low ten bits clear for this to hold.
void runInitSetMenu(D& d, const Call& call) {
    const std::int32_t kind = (call.id >> 6) & 0xF;
    InitSetName* set = d.initSetAt(call.id & 0x3F);
    // An index without a set is ignored.
    if (!set) return;
    // Every kind other than kInitMenuApply updates the set, including kind values that no menu
    // entry uses.
    if (kind == kInitMenuApply) d.applyInits(set);
    else
        d.updateInits(set);
}

// The item pop-up menus: the object that opened the menu takes the command.
void toPopupTarget(D& d, const Call& call) {
    // With no target the command is dropped. The document is excluded as a target because it is
    // already the one dispatching: if its onCommand went through this table, the call would come
    // back here without end.
    if (gPopupCommandTarget && gPopupCommandTarget != &d)
        gPopupCommandTarget->onCommand(call.id, call.shift, call.control);
}

// One handler serves all the interface kinds; the command id it passes on is what tells them
// apart.
void configureInterface(D&, const Call& call) { documentSeams().configureInterface(call.id); }

// clang-format off
constexpr DocumentCommandRow kDocumentCommands[] = {
    // File
    {kCmdNew, kCmdNew, "kCmdNew", "New", kDoc, [](D&, const Call&) { newDocument(); }, E},
    {kCmdOpen, kCmdOpen, "kCmdOpen", "Open...", kDoc, openInto, E},
    {kCmdSave, kCmdSave, "kCmdSave", "Save", kDoc, [](D& d, const Call&) { d.save(); }, E},
    {kCmdSaveAs, kCmdSaveAs, "kCmdSaveAs", "Save as...", kDoc, [](D& d, const Call&) { d.saveAs(); }, E},
    // The script window belongs to the scripting layer.
    {kCmdDocumentScript, kCmdDocumentScript, "kCmdDocumentScript", "Document Script...", kApp,
     [](D& d, const Call&) { scriptHooks().openDocumentScript(d); }, E},
    {kCmdExit, kCmdExit, "kCmdExit", "E&xit", kApp, [](D&, const Call&) { applicationCommands().exitProgram(); }, E},
    // Edit
    {kCmdCut, kCmdCut, "kCmdCut", "Cu&t", kDoc, [](D& d, const Call&) { d.cutSelection(); }, E},
    {kCmdCopy, kCmdCopy, "kCmdCopy", "&Copy", kDoc, [](D& d, const Call&) { d.copySelectionToClipboard(); }, E},
    {kCmdPaste, kCmdPaste, "kCmdPaste", "&Paste", kDoc, [](D& d, const Call&) { d.pasteFromClipboardFormats(); }, E},
    {kCmdDelete, kCmdDelete, "kCmdDelete", "&Delete", kDoc, [](D& d, const Call&) { d.removeSelectedItems(); }, E},
    {kCmdSelectAll, kCmdSelectAll, "kCmdSelectAll", "Select &All", kDoc, [](D& d, const Call&) { d.selectAll(); d.redraw(); }, E},
    {kCmdFind, kCmdFind, "kCmdFind", "&Find...", kApp, [](D&, const Call&) { applicationCommands().openFindWindow(); }, E},
    // I2C
    {kCmdAddWatch, kCmdAddWatch, "kCmdAddWatch", "Add Watch...", kDoc, [](D& d, const Call&) { d.addWatchItemWithDialog(); }, E},
    {kCmdRemoveWatch, kCmdRemoveWatch, "kCmdRemoveWatch", "Remove Watch", kDoc, [](D& d, const Call&) { d.removeSelectedItems(); }, E},
    {kCmdSwitchInterfaces, kCmdSwitchInterfaces, "kCmdSwitchInterfaces", "Switch Interfaces...", kDoc,
     [](D& d, const Call&) { d.runSwitchInterfacesDialog(); }, E},
    {kCmdReadThem, kCmdReadThem, "kCmdReadThem", "Read them", kDoc, [](D& d, const Call&) { d.readAllWatchItems(false); d.redraw(); }, E},
    {kCmdWriteThem, kCmdWriteThem, "kCmdWriteThem", "Write them", kDoc, [](D& d, const Call&) { d.writeAllWatchItems(); d.redraw(); }, E},
    {kCmdDeactivateThem, kCmdDeactivateThem, "kCmdDeactivateThem", "Deactivate them", kDoc,
     [](D& d, const Call&) { d.deactivateAllWatchItems(); }, E},
    {kCmdSyncPlots, kCmdSyncPlots, "kCmdSyncPlots", "Sync Plot Displays", kDoc, [](D& d, const Call&) { d.syncPlots(); }, E},
    {kCmdViewAsList, kCmdViewAsList, "kCmdViewAsList", "View as List", kDoc,
     [](D& d, const Call&) { d.setViewMode(d.viewAsList == 0, true); d.setModified(kModifiedContent); }, C},
    {kCmdEditMode, kCmdEditMode, "kCmdEditMode", "Edit Mode", kDoc, toggleEditMode, C},
    {kCmdBackgroundColor, kCmdBackgroundColor, "kCmdBackgroundColor", "Set Background Color...", kDoc,
     [](D& d, const Call&) { d.runBackgroundColorDialog(); }, E},
    {kCmdLayoutAsList, kCmdLayoutAsList, "kCmdLayoutAsList", "Layout as list...", kDoc, [](D& d, const Call&) { d.layoutAsList(); }, E},
    {kCmdOffline, kCmdOffline, "kCmdOffline", "Offline I2C", kApp, [](D&, const Call&) { applicationCommands().toggleOffline(); }, C},
    {kCmdDefaultInterface, kCmdDefaultInterface, "kCmdDefaultInterface", "Default Interface...", kApp,
     [](D&, const Call&) { runDefaultInterfaceDialog(programState().defaultInterfaceKind); }, E},
    {kCmdGuiStyle, kCmdGuiStyle, "kCmdGuiStyle", "GUI Style...", kApp, [](D&, const Call&) { runGuiStyleDialog(); }, E},
    // Inits
    {kCmdInitSetEditor, kCmdInitSetEditor, "kCmdInitSetEditor", "Init Set Editor...", kDoc, [](D& d, const Call&) { d.runInitSetsDialog(); }, E},
    {kCmdInitTo, kCmdInitTo, "kCmdInitTo", "Init to", kDoc, [](D& d, const Call&) { d.applyInits(d.initSets); }, E},
    {kCmdUpdateValues, kCmdUpdateValues, "kCmdUpdateValues", "Update values for", kDoc, [](D& d, const Call&) { d.updateInits(d.initSets); }, E},
    {kCmdInitSetBase, kCmdInitSetBase + 0x3FF, "kCmdInitSetBase", nullptr, kDoc, runInitSetMenu, E},
    // Window
    {kCmdLogWindow, kCmdLogWindow, "kCmdLogWindow", "&Log Window", kApp, [](D&, const Call&) { applicationCommands().openLogWindow(); }, C},
    {kCmdFindWindow, kCmdFindWindow, "kCmdFindWindow", "&Find Window", kApp, [](D&, const Call&) { applicationCommands().openFindWindow(); }, E},
    {kCmdErrorWindow, kCmdErrorWindow, "kCmdErrorWindow", "I2C Error Window", kDoc, [](D&, const Call&) { documentSeams().showErrorWindow(); }, E},
    {kCmdTile, kCmdTile, "kCmdTile", "&Tile Windows", kApp, [](D&, const Call&) { applicationCommands().tileWindows(); }, E},
    {kCmdStack, kCmdStack, "kCmdStack", "&Stack Windows", kApp, [](D&, const Call&) { applicationCommands().cascadeWindows(); }, E},
    {kCmdRaiseDocument, kCmdRaiseDocument + 0xFF, "kCmdRaiseDocument", nullptr, kApp,
     [](D&, const Call& call) { applicationCommands().raiseDocument(call.id - kCmdRaiseDocument); }, E},
    {kCmdRaiseItemWindow, kCmdRaiseItemWindow + 64 * kMaxMenuItemWindows - 1, "kCmdRaiseItemWindow", nullptr, kApp,
     [](D&, const Call& call) {
         // Here the base is subtracted first, so its value does not matter. The offset then splits
         // into a 6-bit and a 4-bit part: 133 is 2 * 64 + 5 and gives the arguments 5 and 2. The
         // 4-bit mask keeps blocks apart only while kMaxMenuItemWindows is at most 16.
         const int low = call.id - kCmdRaiseItemWindow;
         applicationCommands().activateWindowMenuItem(low & 63, (low >> 6) & 15);
     }, E},
    // File's recent documents
    {kCmdOpenRecent, kCmdOpenRecent + kRecentMenuEntries - 1, "kCmdOpenRecent", nullptr, kApp,
     [](D&, const Call& call) { applicationCommands().openRecentDocument(call.id - kCmdOpenRecent); }, E},
    {kCmdClearRecent, kCmdClearRecent, "kCmdClearRecent", "Clear Recent Items", kApp, [](D&, const Call&) { applicationCommands().clearRecentFiles(); }, E},
    // Help
    {kCmdAbout, kCmdAbout, "kCmdAbout", "About...", kApp, [](D&, const Call&) { applicationCommands().showAboutBox(); }, E},
    {kCmdProgramHelp, kCmdProgramHelp, "kCmdProgramHelp", "Kolvane Help...", kApp,
     [](D&, const Call&) { if (!applicationCommands().showProgramHelp()) beep(); }, E},
    {kCmdDocumentHelp, kCmdDocumentHelp, "kCmdDocumentHelp", "Document Help...", kDoc, [](D& d, const Call&) { d.showHelpTopic(nullptr); }, E},
    // The script's own menus
    {kUserMenuItemBase, kUserMenuItemBase + 0x3FF, "kUserMenuItemBase", nullptr, kDoc,
     [](D& d, const Call& call) { d.runUserMenuCommand(call.id); }, E},
    // The item pop-ups, whose ids the items keep inside these ranges
    {kItemPopupCommandFirst, kItemPopupCommandLast, "kItemPopupCommandFirst", nullptr, kPopup, toPopupTarget, E},
    {kItemPopupFloatCommand, kItemPopupFloatCommand, "kItemPopupFloatCommand", nullptr, kPopup, toPopupTarget, E},
};
// clang-format on

// The interface kinds' preferences commands, a row each.
constexpr auto kInterfaceKindCommands = [] {
    // The array takes its size from kInterfaceKinds and is filled at compile time, so a kind added
    // to that table gets its command, its menu entry and its id check without a change here.
    std::array<DocumentCommandRow, std::size(kInterfaceKinds)> rows{};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const InterfaceKindRow& kind = kInterfaceKinds[i];
        // First and last are the same id, which lets rowOf compare only the first. The preferences
        // text serves both as the row's name and as its menu text.
        rows[i] = {kind.preferencesCommand,
                   kind.preferencesCommand,
                   kind.preferencesText,
                   kind.preferencesText,
                   CommandOwner::interfaceKind,
                   configureInterface,
                   E};
    }
    return rows;
}();

// Ids the menu bar gives submenus, which carry no command.
constexpr IdRow kDocumentSubmenuIds[] = {{kMenuRecentDocuments, kMenuRecentDocuments, "kMenuRecentDocuments"}};

// Compilation stops when ids in these tables overlap. rowOf returns the first match, so a row
// whose id also lies in an earlier range would never run. The submenu ids take part too, although
// rowOf does not search them.
static_assert(IdCheck<firstIdClash(kDocumentCommands, kInterfaceKindCommands, kDocumentSubmenuIds)>::value);

// ---- The menu bar ----

// A line of the menu bar: a command entry takes its text and state from its row.
struct MenuLine {
    // 0 for a title in the bar, 1 for an entry under it, 2 for an entry inside a submenu.
    std::int16_t level;
    // Positive for a command or a submenu, 0 for a line that sends nothing, negative for the place
    // of the interface kinds.
    std::int32_t id;
    // Null together with a positive id marks a command entry, whose text is looked up. A submenu
    // has an id as well, so it must bring its own text.
    const char* text;
    // The shortcut letter, 0 for none. It belongs to the menu line, not to the command's row.
    char key;
    // Used only for lines that stand for themselves; a command entry's 0 is replaced by its row's
    // state.
    std::uint32_t flags;
};
constexpr MenuLine title(const char* text) { return {0, 0, text, 0, E}; }
constexpr MenuLine entry(std::int32_t id, char key = 0) { return {1, id, nullptr, key, 0}; }
constexpr MenuLine separator() { return {1, 0, nullptr, 0, S}; }
// Where the interface kinds' preferences entries go, by command id.
constexpr std::int32_t kInterfaceKindEntries = -1;

// The order here is the order in the menu bar, and a submenu's lines follow directly after it with
// a higher level. "No recent documents" has neither id nor flags, so it shows as a disabled line.
constexpr MenuLine kDocumentMenuLines[] = {
    title("&File"),
    entry(kCmdNew, 'N'),
    entry(kCmdOpen, 'O'),
    entry(kCmdSave, 'S'),
    entry(kCmdSaveAs),
    separator(),
    entry(kCmdDocumentScript),
    separator(),
    {1, kMenuRecentDocuments, "&Recent Documents", 0, E},
    {2, 0, "No recent documents", 0, 0},
    separator(),
    entry(kCmdExit, 'Q'),
    title("&Edit"),
    entry(kCmdCut, 'X'),
    entry(kCmdCopy, 'C'),
    entry(kCmdPaste, 'V'),
    entry(kCmdDelete),
    separator(),
    entry(kCmdSelectAll, 'A'),
    entry(kCmdFind, 'F'),
    title("&I2C"),
    entry(kCmdAddWatch),
    entry(kCmdRemoveWatch),
    entry(kCmdSwitchInterfaces),
    separator(),
    entry(kCmdReadThem, 'R'),
    entry(kCmdWriteThem, 'W'),
    entry(kCmdDeactivateThem),
    entry(kCmdSyncPlots),
    separator(),
    entry(kCmdViewAsList),
    entry(kCmdEditMode),
    entry(kCmdBackgroundColor),
    entry(kCmdLayoutAsList),
    separator(),
    entry(kCmdOffline),
    entry(kCmdDefaultInterface),
    {1, kInterfaceKindEntries, nullptr, 0, 0},
    separator(),
    entry(kCmdGuiStyle),
    title("I&nits"),
    entry(kCmdInitSetEditor),
    separator(),
    entry(kCmdInitTo),
    entry(kCmdUpdateValues),
    title("&Window"),
    entry(kCmdLogWindow),
    entry(kCmdFindWindow),
    entry(kCmdErrorWindow),
    separator(),
    entry(kCmdTile),
    entry(kCmdStack),
    separator(),
    title("&Help"),
    entry(kCmdAbout),
    separator(),
    entry(kCmdProgramHelp),
    entry(kCmdDocumentHelp),
    separator(),
};

// Finds the row whose id range contains the id, or null. Being constexpr, the same lookup serves
// the compile-time check of the menu lines, the building of the menu bar and the dispatch at run
// time.
constexpr const DocumentCommandRow* rowOf(std::int32_t id) {
    for (const DocumentCommandRow& row : kDocumentCommands)
        if (row.first <= id && id <= row.last) return &row;
    for (const DocumentCommandRow& row : kInterfaceKindCommands)
        if (row.first == id) return &row;
    return nullptr;
}

// A command entry needs a row with a menu text.
consteval MissingRow firstEntryWithoutRow() {
    for (const MenuLine& line : kDocumentMenuLines) {
        // Passes over titles, separators and the interface kinds' placeholder by their id, and
        // over the recent documents submenu by its text.
        if (line.id <= 0 || line.text) continue;
        const DocumentCommandRow* row = rowOf(line.id);
        // A row that covers a range has no menu text, so entry(kCmdInitSetBase) would be rejected
        // here although rowOf finds it.
        if (!row || !row->menuText) return {line.id};
    }
    return {};
}
// documentMenuBar relies on this: it uses the result of rowOf for a command entry without testing
// it for null.
static_assert(IdCheck<firstEntryWithoutRow()>::value);

// Stands in while no application is registered, so gApplicationCommands is never null and the
// handlers can call through it without a test.
ApplicationCommands gNoApplication;
ApplicationCommands* gApplicationCommands = &gNoApplication;

}  // namespace

ApplicationCommands& applicationCommands() { return *gApplicationCommands; }

ApplicationCommands* setApplicationCommands(ApplicationCommands* commands) {
    ApplicationCommands* previous = gApplicationCommands;
    gApplicationCommands = commands ? commands : &gNoApplication;
    return previous;
}

// Null for an id that no command has, which includes the ids of submenus.
const DocumentCommandRow* findDocumentCommand(std::int32_t id) { return rowOf(id); }

// True means that a row was found and its handler called, not that anything changed: a handler may
// decline, as toggleEditMode does for a locked document. With an unknown id nothing runs, and the
// caller can try the id elsewhere.
bool runDocumentCommand(KOLVDocument& document, const DocumentCommandCall& call) {
    const DocumentCommandRow* row = rowOf(call.id);
    if (!row) return false;
    row->run(document, call);
    return true;
}

// Expands the menu lines into a flat list of rows, in order, and lets the kit build the tree from
// it. No document is consulted, so the entries carry the tables' fixed states and not those of a
// particular document.
kit::MenuTree documentMenuBar() {
    std::vector<kit::MenuRow> rows;
    for (const MenuLine& line : kDocumentMenuLines) {
        // Tested first, because the placeholder would otherwise reach the last push_back and
        // become an entry with id -1 and no text.
        if (line.id == kInterfaceKindEntries) {
            // The kinds' preferences commands, by command id.
            std::vector<const DocumentCommandRow*> kinds;
            // The table is constant and keeps the order of kInterfaceKinds, so pointers to its
            // rows are sorted instead of the rows.
            for (const DocumentCommandRow& kind : kInterfaceKindCommands) kinds.push_back(&kind);
            std::sort(kinds.begin(), kinds.end(),
                      [](const DocumentCommandRow* a, const DocumentCommandRow* b) { return a->first < b->first; });
            for (const DocumentCommandRow* kind : kinds)
                rows.push_back({1, kind->first, kind->menuText, 0, kind->state});
            continue;
        }
        // The same condition by which firstEntryWithoutRow picks the lines it checks. The two must
        // stay in step, or row could be null here.
        if (line.id > 0 && !line.text) {
            const DocumentCommandRow* row = rowOf(line.id);
            rows.push_back({line.level, line.id, row->menuText, line.key, row->state});
            continue;
        }
        // Titles, separators, the submenu and its line go in as written.
        rows.push_back({line.level, line.id, line.text, line.key, line.flags});
    }
    return kit::buildMenu(rows.data(), rows.size());
}

}  // namespace kolv
