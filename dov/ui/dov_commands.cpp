// dov's command table. A new command is one row here (and an entry in a menu layout below when
// it has one); the checks at the end refuse an id two rows share and a menu, toolbar or key entry
// without a row.
#include "dov/ui/dov_commands.h"

#include "dov/base/app_info.h"
#include "dov/base/command_line.h"
#include "dov/base/debug_log.h"
#include "dov/kolvane/kolvane_link.h"
#include "dov/model/module_catalogue.h"
#include "dov/ui/canvas_edit.h"
#include "dov/ui/command_table.h"
#include "dov/ui/dov_app.h"
#include "dov/ui/dov_view.h"
#include "dov/ui/eq_designer_wnd.h"
#include "dov/ui/preset_list.h"
#include "dov/ui/resources.h"
#include "dov/ui/settings.h"
#include "dov/ui/tools.h"
#include "dov/ui/ui_links.h"
#include "platform/mfc/message_box.h"

namespace dov {

namespace {

using ViewRow = CommandRow<CdovView>;
using AppRow = CommandRow<CdovApp>;

// The blocks of ids handed out while dov runs.
constexpr uint32_t kLastToolCommand = kFirstHelpCommand - 1;
// Each of these blocks ends one id below the start of the next, so moving a start constant moves
// the end of the block before it and the two cannot overlap.
constexpr uint32_t kLastHelpCommand = kFirstModuleCommand - 1;
constexpr uint32_t kLastModuleCommand = 0x4FFF;  // the catalogue stops below 0x5000

// Both entries stay enabled and read the same flag in opposite senses, so exactly one of the pair
// is ticked.
MenuState OnlineState(const CdovView& view) { return {true, !view.offlineMode()}; }
MenuState OfflineState(const CdovView& view) { return {true, view.offlineMode()}; }
// The commands that read the device are greyed while offline.
MenuState DeviceReadState(const CdovView& view) { return {!view.offlineMode(), false}; }

// Returning true ends the command here; false would hand it on to the frame.
bool ShowNoHelp(CdovApp&, uint32_t) {
    mfc::messageBox("No help file is installed for dov.", "", mfc::MB_OK | mfc::MB_ICONINFORMATION);
    return true;
}

// Exit and the status bar: the frame acts on what the application leaves.
bool FramesOwn(CdovApp&, uint32_t) { return false; }

}  // namespace

// The tables are static members of a struct, not arrays at file level, because friendship reaches
// the lambdas written inside it. That is how rows can use members such as knownFile_ and edit_.
struct DovCommandRows {
    // The instance under a right click and the list it is in: what its context menu acts on.
    struct OnInstance {
        // References only, nothing is owned. An OnInstance is made for one menu showing or one
        // command and must not be kept, since the remove row can end the instance it refers to.
        CdovView& view;
        CInstanceList& list;
        CInstance& instance;
    };
    using ContextRow = CommandRow<OnInstance>;

    // A row whose command is one call of a view method.
    template <void (CdovView::*Method)()>
    static bool Call(CdovView& view, uint32_t) {
        (view.*Method)();
        // The method returns nothing, so the command counts as handled even when the method found
        // nothing to do.
        return true;
    }

    // A row holds its first and last id (equal for a single command), a name, the menu text or
    // null when it has none, the handler, the state function and the changesGraph flag. The last
    // two may be left out: the entry then has no state and the command also runs while the view is
    // busy.
    static constexpr ViewRow kView[] = {
        {ID_ZOOM_IN, ID_ZOOM_IN, "ID_ZOOM_IN", "Zoom in     +",
         [](CdovView& v, uint32_t) { return v.OnEditCommand(ID_ZOOM_IN); }},
        {ID_ZOOM_OUT, ID_ZOOM_OUT, "ID_ZOOM_OUT", "Zoom out   -",
         [](CdovView& v, uint32_t) { return v.OnEditCommand(ID_ZOOM_OUT); }},
        {ID_INITIAL_SETUP, ID_INITIAL_SETUP, "ID_INITIAL_SETUP", nullptr,
         [](CdovView& v, uint32_t) {
             // The result is dropped on purpose of the dispatch: while Kolvane is still starting,
             // InitialSetup returns false but has already posted this same command again, so the
             // retry needs nothing from here.
             v.InitialSetup();
             return true;
         }},
        {ID_PEQ_DESIGNER, ID_PEQ_DESIGNER, "ID_PEQ_DESIGNER", nullptr,
         [](CdovView& v, uint32_t) {
             // KolvaneRefused stops the command only when the link has failed; with a link that is
             // still starting, the designer opens.
             if (!v.KolvaneRefused("PEQ Designer")) EqDesignerCommand();
             return true;
         }},
        {ID_FILE_SAVE, ID_FILE_SAVE, "ID_FILE_SAVE", "&Save Settings\tCtrl+S",
         [](CdovView& v, uint32_t) {
             // Without a known file this passes 0, the same mode as Save As; with one it passes 1.
             // A first save therefore takes the Save As path.
             v.SaveSettings(v.knownFile_.empty() ? 0 : 1);
             return true;
         },
         nullptr, true},
        {ID_FILE_SAVE_AS, ID_FILE_SAVE_AS, "ID_FILE_SAVE_AS", "Save Settings &As...",
         [](CdovView& v, uint32_t) {
             v.SaveSettings(0);
             return true;
         },
         nullptr, true},
        {ID_SAVE_SELECTED_AS, ID_SAVE_SELECTED_AS, "ID_SAVE_SELECTED_AS", "Save Selected Settings As...",
         [](CdovView& v, uint32_t) {
             // Mode 2 is passed whether or not a file is known. Like the other two saves, this row
             // carries the busy flag, so no save starts from a graph that is in the middle of a
             // change.
             v.SaveSettings(2);
             return true;
         },
         nullptr, true},
        {ID_LOG_WINDOW, ID_LOG_WINDOW, "ID_LOG_WINDOW", "Log Window",
         [](CdovView& v, uint32_t) {
             // The pointer is tested here because KolvaneRefused answers false when there is no
             // link at all, and the call would then go through a null pointer.
             if (v.kolvaneLink_ && !v.KolvaneRefused("Log Window")) v.kolvaneLink_->ShowLogWindow(false);
             return true;
         }},
        {ID_CONFIGURATION, ID_CONFIGURATION, "ID_CONFIGURATION", "Configuration...", Call<&CdovView::ConfigureCommand>},
        {ID_FILE_PRINT, ID_FILE_PRINT, "ID_FILE_PRINT", nullptr, Call<&CdovView::Print>},
        {ID_FILE_PRINT_DIRECT, ID_FILE_PRINT_DIRECT, "ID_FILE_PRINT_DIRECT", nullptr, Call<&CdovView::Print>},
        {ID_EDIT_COPY, ID_EDIT_COPY, "ID_EDIT_COPY", "&Copy\tCtrl+C",
         [](CdovView& v, uint32_t) {
             if (v.instanceList_) v.instanceList_->CopySelection();
             return true;
         }},
        {ID_EDIT_PASTE, ID_EDIT_PASTE, "ID_EDIT_PASTE", "&Paste\tCtrl+V", Call<&CdovView::PasteCommand>, nullptr, true},
        {ID_AUTO_PLACE, ID_AUTO_PLACE, "ID_AUTO_PLACE", "Auto Place Instances",
         [](CdovView& v, uint32_t) {
             if (v.instanceList_) v.instanceList_->AutoPlace();
             v.invalidate();
             return true;
         },
         nullptr, true},
        {ID_CREATE_INSTANCE, ID_CREATE_INSTANCE, "ID_CREATE_INSTANCE", "Create Instance...",
         Call<&CdovView::CreateInstanceCommand>, nullptr, true},
        {ID_CLEAR_MODIFY_ALL, ID_CLEAR_MODIFY_ALL, "ID_CLEAR_MODIFY_ALL", "all Instances",
         [](CdovView& v, uint32_t) {
             // The argument picks the range: false for all instances, true in the next row for the
             // selected ones.
             v.ClearModifyCommand(false);
             return true;
         },
         nullptr, true},
        {ID_CLEAR_MODIFY_SELECTED, ID_CLEAR_MODIFY_SELECTED, "ID_CLEAR_MODIFY_SELECTED", "selected Instances",
         [](CdovView& v, uint32_t) {
             v.ClearModifyCommand(true);
             return true;
         },
         nullptr, true},
        {ID_REMOVE_ALL_INSTANCES, ID_REMOVE_ALL_INSTANCES, "ID_REMOVE_ALL_INSTANCES", "Remove All Instances",
         Call<&CdovView::RemoveAllInstances>, nullptr, true},
        {ID_ONLINE_MODE, ID_ONLINE_MODE, "ID_ONLINE_MODE", "Online Mode", Call<&CdovView::GoOnline>, OnlineState},
        {ID_OFFLINE_MODE, ID_OFFLINE_MODE, "ID_OFFLINE_MODE", "Offline Mode", Call<&CdovView::GoOffline>, OfflineState},
        {ID_READ_FROM_DEVICE, ID_READ_FROM_DEVICE, "ID_READ_FROM_DEVICE", "Read from Device",
         Call<&CdovView::ReadFromDevice>, DeviceReadState, true},
        {ID_FLASH_LOG, ID_FLASH_LOG, "ID_FLASH_LOG", "generate Flash Log",
         [](CdovView& v, uint32_t id) { return v.OnDeviceCommand(id); }, DeviceReadState},
        {ID_INSTANCE_LOG, ID_INSTANCE_LOG, "ID_INSTANCE_LOG", "generate Instance Log",
         [](CdovView& v, uint32_t id) { return v.OnDeviceCommand(id); }, DeviceReadState},
        // The blocks handed out at run time; an id no tool, help file or module has is not live.
        {static_cast<uint32_t>(kFirstToolCommand), kLastToolCommand, "tools", nullptr,
         [](CdovView& v, uint32_t id) { return v.OnToolCommand(id); }},
        {kFirstHelpCommand, kLastHelpCommand, "module help", nullptr,
         [](CdovView& v, uint32_t id) {
             // The offset from the block's start is the index into the help files. With three
             // files, offsets 0 to 2 open one and offset 3 returns false. The row matches no id
             // below the start, so the unsigned subtraction cannot wrap.
             if (!v.catalogue_ || id - kFirstHelpCommand >= v.catalogue_->helpFiles().size()) return false;
             v.OpenHelp(v.catalogue_->helpFiles()[id - kFirstHelpCommand], std::string());
             return true;
         }},
        {kFirstModuleCommand, kLastModuleCommand, "module menus", nullptr,
         [](CdovView& v, uint32_t id) {
             // The catalogue decides which ids of the block are live. This test comes before the
             // busy test, so an id that belongs to no module is turned down and not treated as a
             // command skipped for now; that is why the row checks Busy itself and leaves the flag
             // unset.
             if (!v.catalogue_ || !v.catalogue_->IsModuleCommand(id)) return false;
             if (v.Busy()) return v.SkipWhileBusy(id);
             return v.OnModuleCommand(id);
         }},
    };

    // "Bypass" and "RSMX" are added only where they apply.
    static MenuState BypassState(const OnInstance& on) {
        // The third value says whether the entry is shown at all. Bypass needs both a way in and a
        // way out: an instance with no inputs and two outputs gets no entry.
        const CInstance& inst = on.instance;
        return {true, inst.m_bypass, !inst.m_inputs.empty() && !inst.m_outputs.empty()};
    }
    static MenuState RsmxState(const OnInstance& on) {
        const CInstance& inst = on.instance;
        // The module info is tested first, as the sampling rate is read through it. An instance of
        // type 2 with a nonzero rate and no parent gets the entry; type 4, a rate of 0 or a parent
        // leaves it out.
        const bool applies = inst.m_moduleInfo && inst.m_moduleInfo->RsmxSamplingRate() != 0 && !inst.Parent() &&
                             inst.m_moduleType >= 1 && inst.m_moduleType <= 3;
        return {true, inst.RsmxChild() != nullptr, applies};
    }

    // RunContext does not look at changesGraph, so no row here sets it. The create, remove and
    // RSMX handlers raise the edit state's busy flag around their own work instead.
    static constexpr ContextRow kContext[] = {
        {ID_INSTANCE_HELP, ID_INSTANCE_HELP, "ID_INSTANCE_HELP", "Help",
         [](OnInstance& on, uint32_t) {
             // An instance without module info has no help to open; the command still counts as
             // handled.
             if (const CModuleInfo* info = on.instance.m_moduleInfo)
                 on.view.OpenHelp(info->m_helpFile, info->m_htmlHelp);
             return true;
         }},
        {ID_INSTANCE_INFO, ID_INSTANCE_INFO, "ID_INSTANCE_INFO", "Info",
         [](OnInstance& on, uint32_t) {
             std::string caption;
             // InfoText also fills the caption, so it needs a statement of its own: inside the
             // messageBox call, the order in which the arguments are evaluated would not be fixed.
             const std::string text = on.instance.InfoText(&caption);
             mfc::messageBox(text, caption);
             return true;
         }},
        {ID_INSTANCE_CREATE_NEW, ID_INSTANCE_CREATE_NEW, "ID_INSTANCE_CREATE_NEW", "Create New Instance",
         [](OnInstance& on, uint32_t) {
             CModuleInfo* info = on.instance.m_moduleInfo;
             if (!info) return true;
             CdovView& view = on.view;
             // A zoom of zero or less would spoil the divisions below, so it is taken as 1.0, as
             // in drawing.
             const double zoom = gAppInfo.zoom > 0 ? gAppInfo.zoom : 1.0;
             // The flag is set and cleared by hand. A return added between the two lines would
             // leave the view busy.
             view.edit_.busy = true;
             // The copy gets the clicked instance's create parameter and the visible top left
             // corner as its position. Scroll offsets are in screen units, so they are divided by
             // the zoom and cut to whole numbers: an offset of 250 at zoom 1.5 gives 166.
             info->CreateInstanceWithValue(0, nullptr, on.instance.m_createParameter,
                                           static_cast<int32_t>(view.scrollX() / zoom),
                                           static_cast<int32_t>(view.scrollY() / zoom), true, false);
             view.edit_.busy = false;
             return true;
         }},
        {ID_INSTANCE_REMOVE, ID_INSTANCE_REMOVE, "ID_INSTANCE_REMOVE", "Remove Instance",
         [](OnInstance& on, uint32_t) {
             CanvasEditState& edit = on.view.edit_;
             edit.busy = true;
             // The removal goes by the selection, so the old selection is cleared and this
             // instance alone is marked; otherwise instances selected earlier would go with it.
             on.list.ClearSelection();
             on.instance.m_selected = true;
             on.list.RemoveInstances(false, false);
             // The instance may be gone from here on, so the remaining steps touch the edit state
             // only.
             edit.Forget();
             edit.mode = kModeIdle;
             edit.busy = false;
             return true;
         }},
        {ID_INSTANCE_BYPASS, ID_INSTANCE_BYPASS, "ID_INSTANCE_BYPASS", "Bypass",
         [](OnInstance& on, uint32_t) {
             // The context menu is built afresh for each showing, so no tick has to be changed
             // here.
             on.instance.ToggleBypass();
             return true;
         },
         BypassState},
        {ID_INSTANCE_RSMX, ID_INSTANCE_RSMX, "ID_INSTANCE_RSMX", "RSMX",
         [](OnInstance& on, uint32_t) {
             CanvasEditState& edit = on.view.edit_;
             edit.busy = true;
             // This is the same test that sets the tick in RsmxState, so a ticked entry removes
             // the child and an unticked one creates it.
             if (on.instance.RsmxChild()) on.instance.RemoveRsmxInstance();
             else
                 on.instance.CreateRsmxInstance();
             // Runs after either branch, while busy is still set, so that the list's RSMX state
             // follows the change.
             on.list.UpdateRsmxState();
             edit.busy = false;
             return true;
         },
         RsmxState},
    };

    // Exit and the status bar need rows although the frame carries them out: RunApp reports an id
    // without a row as handled, so the frame would not get them.
    static constexpr AppRow kApp[] = {
        {ID_FILE_OPEN, ID_FILE_OPEN, "ID_FILE_OPEN", "L&oad Settings...\tCtrl+O",
         [](CdovApp& a, uint32_t) {
             a.OnFileOpen();
             return true;
         }},
        {ID_FILE_MRU_FIRST, ID_FILE_MRU_LAST, "recent files", kRecentPlaceholder,
         [](CdovApp& a, uint32_t id) {
             // One row serves the whole block, and the id tells the handler which entry was
             // picked. The menu layout names just the first id, as a placeholder.
             a.OnOpenRecentFile(id);
             return true;
         }},
        {ID_FILE_PRESET_FIRST, ID_FILE_PRESET_LAST, "presets", kPresetPlaceholder,
         [](CdovApp& a, uint32_t id) {
             a.OnPreset(id);
             return true;
         }},
        {ID_APP_ABOUT, ID_APP_ABOUT, "ID_APP_ABOUT", "&About DOV...",
         [](CdovApp&, uint32_t) {
             // The dialog is a temporary that lives until doModal returns. The internal switch
             // decides whether its text has the build date line.
             CAboutDlg(gCmdInfo.internal).doModal();
             return true;
         }},
        {ID_HELP_INDEX, ID_HELP_INDEX, "ID_HELP_INDEX", "DOV Help", ShowNoHelp},
        {ID_HELP, ID_HELP, "ID_HELP", nullptr, ShowNoHelp},
        {ID_CONTEXT_HELP, ID_CONTEXT_HELP, "ID_CONTEXT_HELP", nullptr, ShowNoHelp},
        {mfc::ID_APP_EXIT, mfc::ID_APP_EXIT, "ID_APP_EXIT", "E&xit", FramesOwn},
        {mfc::ID_VIEW_STATUS_BAR, mfc::ID_VIEW_STATUS_BAR, "ID_VIEW_STATUS_BAR", "&Status Bar", FramesOwn},
    };
};

namespace {

// These are the rows the main menu, toolbar and keys may name, the view's and the application's
// together.
constexpr auto kSpans = Join(Spans(DovCommandRows::kView), Spans(DovCommandRows::kApp));
// The context menu's commands reach only their own rows, but share the id space with the rest.
constexpr auto kContextSpans = Spans(DovCommandRows::kContext);
// The context rows are joined in for this check alone. Adding them to kSpans would let a main menu
// entry name a command that RunView and RunApp cannot find.
static_assert(CommandIdsUnique<FindCommandClash(Join(kSpans, kContextSpans))>::value);

// The main menu (128); the command entries take their texts from the rows.
constexpr MenuEntry kMainMenuLayout[] = {
    Popup(0, "&File"),
    Command(1, ID_FILE_OPEN),
    Command(1, ID_FILE_SAVE),
    Command(1, ID_FILE_SAVE_AS),
    Command(1, ID_SAVE_SELECTED_AS),
    Separator(1),
    Popup(1, "Recent Settings"),
    Command(2, ID_FILE_MRU_FIRST),
    Popup(1, "Presets"),
    Command(2, ID_FILE_PRESET_FIRST),
    Separator(1),
    Command(1, ID_CONFIGURATION),
    Command(1, mfc::ID_APP_EXIT),
    Popup(0, "&Edit"),
    Command(1, ID_EDIT_COPY),
    Command(1, ID_EDIT_PASTE),
    Popup(0, "&View"),
    Command(1, ID_LOG_WINDOW),
    Separator(1),
    Command(1, mfc::ID_VIEW_STATUS_BAR),
    Separator(1),
    Command(1, ID_ZOOM_IN),
    Command(1, ID_ZOOM_OUT),
    Popup(0, "Instance"),
    Command(1, ID_REMOVE_ALL_INSTANCES),
    Popup(1, "Clear Modify Flag"),
    Command(2, ID_CLEAR_MODIFY_ALL),
    Command(2, ID_CLEAR_MODIFY_SELECTED),
    Command(1, ID_AUTO_PLACE),
    Command(1, ID_CREATE_INSTANCE),
    Separator(1),
    Popup(0, "Device"),
    Command(1, ID_ONLINE_MODE),
    Command(1, ID_OFFLINE_MODE),
    Separator(1),
    Command(1, ID_READ_FROM_DEVICE),
    Popup(0, "Tools"),
    Command(1, ID_FLASH_LOG),
    Command(1, ID_INSTANCE_LOG),
    Separator(1),
    Popup(0, "&Help"),
    Command(1, ID_HELP_INDEX),
    Separator(1),
    Command(1, ID_APP_ABOUT),
};
// An entry for ID_INSTANCE_HELP here would stop the build, because its row is in kContextSpans and
// not in kSpans.
static_assert(EveryEntryHasARow<FindMenuEntryWithoutRow(kMainMenuLayout, kSpans, "main menu")>::value);

constexpr auto kMainMenuRowsBuilt = BuildMenu(kMainMenuLayout, kSpans);

// Takes an array of any entry type with an id member, so the toolbar and the key table can go
// through the same check.
template <class Entry, size_t N>
constexpr std::array<uint32_t, N> Ids(const Entry (&entries)[N]) {
    // The braces are needed: before C++20 a constexpr function may not leave a variable
    // uninitialised.
    std::array<uint32_t, N> ids{};
    for (size_t i = 0; i < N; ++i) ids[i] = entries[i].id;
    return ids;
}

// Without this check, a button whose id has no row would do nothing when pressed, and without any
// message.
static_assert(EveryEntryHasARow<FindIdWithoutRow(Ids(kMainToolbar), kSpans, "toolbar")>::value);
static_assert(EveryEntryHasARow<FindIdWithoutRow(Ids(kMainAccelerators), kSpans, "keys")>::value);

// The instance's context menu (132), built afresh for each showing from its own rows.
constexpr MenuEntry kContextMenuLayout[] = {
    Command(0, ID_INSTANCE_HELP),   Command(0, ID_INSTANCE_INFO),   Command(0, ID_INSTANCE_CREATE_NEW),
    Command(0, ID_INSTANCE_REMOVE), Command(0, ID_INSTANCE_BYPASS), Command(0, ID_INSTANCE_RSMX),
};
// Checked against the context rows alone, since RunContext searches no other table.
static_assert(EveryEntryHasARow<FindMenuEntryWithoutRow(kContextMenuLayout, kContextSpans, "context menu")>::value);

}  // namespace

// Points into a constexpr array with static storage, so it stays valid for the whole run.
const mfc::MenuRow* const kMainMenu = kMainMenuRowsBuilt.data();
const size_t kMainMenuRows = kMainMenuRowsBuilt.size();

bool DovCommands::RunView(CdovView& view, uint32_t id) {
    const ViewRow* row = FindRow(DovCommandRows::kView, id);
    if (!row) return false;
    // Paste carries the flag and is skipped while the view is busy; zooming does not and still
    // runs. The test comes before the handler, so a skipped command has changed nothing.
    if (row->changesGraph && view.Busy()) return view.SkipWhileBusy(id);
    // A handler can still answer false, as the help row does for an id beyond its files; the
    // caller then treats the id as not the view's.
    return row->run(view, id);
}

bool DovCommands::RunApp(CdovApp& app, uint32_t id) {
    const AppRow* row = FindRow(DovCommandRows::kApp, id);
    // An id no row has does nothing: every command dov sends has a row.
    if (!row) return true;
    return row->run(app, id);
}

void DovCommands::BuildContextMenu(mfc::Menu& menu, CdovView& view, CInstanceList& list, CInstance& instance) {
    // The state functions read this instance as it is now, which settles the ticks and whether
    // Bypass and RSMX are added.
    const DovCommandRows::OnInstance on{view, list, instance};
    BuildPopupMenu(menu, kContextMenuLayout, DovCommandRows::kContext, on);
}

bool DovCommands::RunContext(CdovView& view, CInstanceList& list, CInstance& instance, uint32_t id) {
    const DovCommandRows::ContextRow* row = FindRow(DovCommandRows::kContext, id);
    if (!row) return false;
    // Not const, unlike the one for building the menu, because the handlers change what it refers
    // to.
    DovCommandRows::OnInstance on{view, list, instance};
    return row->run(on, id);
}

void DovCommands::ApplyMenuStates(CdovView& view) {
    // The state functions take a const view, so the cast makes the argument's type match theirs.
    // The application's rows are not passed, as none of them has a state.
    SetMenuStates(view.frame_.menu(), DovCommandRows::kView, static_cast<const CdovView&>(view));
}

}  // namespace dov
