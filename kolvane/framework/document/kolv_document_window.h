// The window of a Kolvane document as tables: window resource 101 with its menu bar and tool bar,
// the menu command ids and numbered command bases, and the document's dialogs (109 "Switch
// Interfaces...", 115 background colour, 116 default interface, 117 "Init Sets", 119 GUI style,
// 122 "Select WatchObj Dialog") with their control ids.
#pragma once

#include <cstdint>

#include "kolv/command_ids.h"
#include "platform/kit/window.h"

namespace kolv {

// ---- Tool bar controls ----
inline constexpr int kToolVerticalBar = 1;
inline constexpr int kToolHorizontalBar = 2;
inline constexpr int kToolAdd = 3;
inline constexpr int kToolRemove = 4;
inline constexpr int kToolAutoReadLabel = 5;
// 6 and 7 are kAutoReadOffButton and kAutoReadOnButton.
inline constexpr int kToolRead = 9;

// The graphic view's scroll bars' width, and the size of an item that has none yet.
inline constexpr std::int32_t kScrollBarSize = 16;
inline constexpr std::int32_t kDefaultItemWidth = 300;
inline constexpr std::int32_t kDefaultItemHeight = 19;

// The access lamp's place in the tool bar.
inline constexpr kit::Rect kAccessLampRect{11, 3, 21, 13};  // top, left, bottom, right

// ---- Menu commands ----
// Each id is a row of the command table (document_commands.cpp), which checks that no two rows
// share one; the I2C menu's preferences commands (after "Default Interface...", by id) are the
// kinds' table's (kolv/interface_kinds.h), the item pop-ups' ids the items' and kCmdAbout, which an
// item window's menu sends too, the lowest layer's (kolv/command_ids.h).
enum DocumentCommand : std::int32_t {
    kCmdNew = 1010,
    kCmdOpen = 1011,
    kCmdSave = 1012,
    kCmdSaveAs = 1013,
    kCmdDocumentScript = 1014,
    kCmdExit = 1016,
    kCmdDefaultInterface = 1017,
    kCmdGuiStyle = 1018,
    kCmdOffline = 1019,
    kCmdCut = 1021,
    kCmdCopy = 1022,
    kCmdPaste = 1023,
    kCmdDelete = 1024,
    kCmdFindWindow = 1025,
    kCmdSelectAll = 1026,
    kCmdFind = 1027,
    kCmdTile = 1028,
    kCmdStack = 1029,
    kCmdErrorWindow = 1030,
    kCmdLogWindow = 1037,
    kCmdAddWatch = 1041,
    kCmdRemoveWatch = 1042,
    kCmdSwitchInterfaces = 1043,
    kCmdReadThem = 1044,
    kCmdDeactivateThem = 1045,
    kCmdInitSetEditor = 1047,
    kCmdUpdateValues = 1048,
    kCmdInitTo = 1049,
    kCmdProgramHelp = 1051,
    kCmdDocumentHelp = 1052,
    kCmdWriteThem = 1053,
    kCmdSyncPlots = 1060,
    kCmdViewAsList = 1091,
    kCmdEditMode = 1092,
    kCmdBackgroundColor = 1093,
    kCmdLayoutAsList = 1094,
    kCmdClearRecent = 1422,  // the recent documents' "Clear Recent Items"
};
inline constexpr int kMenuRecentDocuments = 1421;  // the File menu's "&Recent Documents" submenu

// Numbered commands: a base and the low bits.
inline constexpr std::int32_t kCmdOpenRecent = 0x7000;       // + the recent file's index (0 to 9)
inline constexpr std::int32_t kCmdRaiseDocument = 0x7400;    // + the document's position (low 8 bits)
inline constexpr std::int32_t kCmdInitSetBase = 0x7800;      // set position: low 6 bits, kind: next 4
inline constexpr std::int32_t kCmdRaiseItemWindow = 0x7C00;  // + 64 * the item window's position + the document's
inline constexpr int kRecentMenuEntries = 10;
inline constexpr int kMaxMenuItemWindows = 16;  // the item window's position takes 4 bits
inline constexpr int kInitMenuApply = 1;
inline constexpr int kInitMenuUpdate = 2;

// The window resource 101: menu bar, tool bar controls; the rectangle is the window's.
kit::WindowDef documentWindowDef(const kit::Rect& rect);
// The menu bar alone (the Inits menu is the fourth, Window and Help the last two).
kit::MenuTree documentMenuBar();
inline constexpr int kInitsMenuPosition = 3;

// ---- Dialogs ----
// 117 "Init Sets".
inline constexpr int kInitSetsList = 1;
inline constexpr int kInitSetsEdit = 3;
inline constexpr int kInitSetsAdd = 4;
inline constexpr int kInitSetsDuplicate = 5;
inline constexpr int kInitSetsChange = 6;
inline constexpr int kInitSetsRemove = 7;
inline constexpr int kInitSetsDone = 9;
kit::WindowDef initSetsDialogDef();

// Buttons every other dialog shares.
inline constexpr int kDialogOk = 1;
inline constexpr int kDialogCancel = 2;

// 115 "Set Background color for FreeMode:": the list of the colour names.
inline constexpr int kColorList = 3;
kit::WindowDef backgroundColorDialogDef();

// 116 "Select Default I2C Interfaces...": the list of interface kinds.
inline constexpr int kDefaultInterfaceList = 3;
kit::WindowDef defaultInterfaceDialogDef();
// The list offers the kinds of the kinds' table with kOfferedAsDefault (kolv/interface_kinds.h).
// Runs dialog 116 with the current kind preselected; on "Ok" the chosen kind is stored in kind and
// its name under I2CDEFAULTINTERFACE. True when it was chosen.
bool runDefaultInterfaceDialog(std::uint16_t& kind);

// 119 "GUI Style Preferences...": two radio buttons.
inline constexpr int kGuiStyleDesktop = 3;
inline constexpr int kGuiStyleContainer = 4;
kit::WindowDef guiStyleDialogDef();
// Runs dialog 119: the choice goes to USEMULTIDOCGUI and the user is told when it takes effect.
void runGuiStyleDialog();

// 109 "Switch Interfaces...": from and to lists, and whether only the selected items change.
inline constexpr int kSwitchFromList = 3;
inline constexpr int kSwitchToList = 4;
inline constexpr int kSwitchSelectedOnly = 5;
kit::WindowDef switchInterfacesDialogDef();
// The kinds the two lists offer: "Any Interface" (from only) and "Default Interface" first, then the
// kinds of the kinds' table with kOfferedInSwitch.
inline constexpr std::uint16_t kAnyInterfaceKind = 65534;

// 122 "Select WatchObj Dialog": the open documents and their items.
inline constexpr int kSelectDocumentCombo = 3;
inline constexpr int kSelectItemList = 4;
kit::WindowDef selectWatchItemDialogDef();

}  // namespace kolv
