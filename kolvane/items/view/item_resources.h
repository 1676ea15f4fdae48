// The watch items' window resources as kit tables: the item window (110) with its menu bar (1300),
// the item position dialog (114) and the description window, with their command and control ids,
// and the command ids of the pop-ups: the read-mode and number-format pop-up (1100), the item
// pop-up (1200) and the two help menus (1230, 1232). The items build the pop-ups from their
// command rows (items/watch_commands.cpp), which check these ids.
#pragma once

#include "kolv/command_ids.h"
#include "kolv/display_kinds.h"
#include "platform/kit/menu.h"
#include "platform/kit/window.h"

namespace kolv::itemview {

// Menu bar 1300 of an item's own window; its About is the document window's kCmdAbout
// (kolv/command_ids.h). The items route its entries through a table of rows that names each one.
inline constexpr int kCmdUndo = 32041;
inline constexpr int kCmdCut = 32042;
inline constexpr int kCmdCopy = 32043;
inline constexpr int kCmdPaste = 32044;
inline constexpr int kCmdDelete = 32045;
inline constexpr int kItemEditMenu = 1301;
inline constexpr int kItemHelpMenu = 1302;
inline constexpr kit::MenuRow kItemWindowMenuRows[] = {
    {0, kItemEditMenu, "&Edit", 0, kit::menuflag::enabled},
    {1, kCmdUndo, "&Undo\tCtrl+Z", 'Z', kit::menuflag::enabled},
    {1, 0, nullptr, 0, kit::menuflag::separator},
    {1, kCmdCut, "Cu&t\tCtrl+X", 'X', kit::menuflag::enabled},
    {1, kCmdCopy, "&Copy\tCtrl+C", 'C', kit::menuflag::enabled},
    {1, kCmdPaste, "&Paste\tCtrl+V", 'V', kit::menuflag::enabled},
    {1, kCmdDelete, "&Delete", 0, kit::menuflag::enabled},
    {0, kItemHelpMenu, "&Help", 0, kit::menuflag::enabled},
    {1, kCmdAbout, "About...", 0, kit::menuflag::enabled},
};

// Pop-up 1100: read modes (1101 + mode), writeable, number formats.
inline constexpr int kCmdReadModeFirst = 1101;
inline constexpr int kCmdReadModeLast = 1106;
inline constexpr int kCmdWriteable = 1107;
inline constexpr int kCmdHexadecimal = 1108;
inline constexpr int kCmdDecimal = 1109;
inline constexpr int kCmdFixpoint = 1110;
inline constexpr int kCmdFloat = 8110;
inline constexpr int kCmdAllFormats = 1111;

// Pop-up 1200; its Align submenu's own id.
inline constexpr int kAlignMenu = 1120;
inline constexpr int kCmdAlignTop = 1123;
inline constexpr int kCmdAlignBottom = 1124;
inline constexpr int kCmdAlignLeft = 1125;
inline constexpr int kCmdAlignRight = 1126;
inline constexpr int kCmdSameWidth = 1127;
inline constexpr int kCmdSameHeight = 1128;
inline constexpr int kCmdSubItemWindow = 1202;
inline constexpr int kCmdItemPosition = 1203;
inline constexpr int kCmdBringToFront = 1204;
inline constexpr int kCmdSendToBack = 1205;
inline constexpr int kCmdScript = 1206;
inline constexpr int kCmdHelp = 1207;
inline constexpr int kCmdProperties = 1208;
// The Display submenu's own id, and a command per display kind, by its position in the list.
inline constexpr int kDisplayMenu = 1250;
inline constexpr int kCmdDisplayFirst = kDisplayKindMenuFirst;
inline constexpr int kCmdDisplayLast = kDisplayKindMenuLast;

// User menu commands are the window layer's (framework/window/user_menus.h).

// Item position dialog 114.
inline constexpr int kPositionLeft = 5;
inline constexpr int kPositionWidth = 6;
inline constexpr int kPositionTop = 7;
inline constexpr int kPositionHeight = 8;
inline constexpr int kPositionOk = 9;
inline constexpr int kPositionCancel = 10;

// Description window: its one text view.
inline constexpr int kDescriptionText = 1;

// The clipboard format of watch items.
inline constexpr const char* kItemClipboardFormat = "kolv";

// The smallest item window.
inline constexpr int kItemWindowMinWidth = 400;
inline constexpr int kItemWindowMinHeight = 100;

kit::MenuTree itemWindowMenuBar();  // 1300

// Window definition 110: a document window with menu bar 1300 and its two scroll bars.
kit::WindowDef itemWindowDef();
// Window definition 114: the modal item position dialog.
kit::WindowDef itemPositionDialogDef();
// A dialog's rectangle over the window it belongs to: its place in the definition counts from the
// owner's top-left corner instead of the screen's, kept on the screen. No owner: as defined.
kit::Rect dialogRectOver(const kit::Window* owner, const kit::Rect& defined);
// The description window: a modeless window with a read-only text view.
kit::WindowDef descriptionWindowDef();

}  // namespace kolv::itemview
