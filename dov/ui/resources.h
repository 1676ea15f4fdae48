// dov's resources as C++ tables: command ids, the toolbar and accelerators, the status panes and
// the About box (100). The main menu (128) is built from the command table (dov_commands.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/mfc/dialog.h"
#include "platform/mfc/frame_wnd.h"
#include "platform/mfc/menu.h"

namespace dov {

// The preset list's entries, each with a command of the block from ID_FILE_PRESET_FIRST.
inline constexpr size_t kPresetCount = 16;

enum : uint32_t {
    ID_FILE_OPEN = 57601,
    ID_FILE_SAVE = 57603,
    ID_FILE_SAVE_AS = 57604,
    ID_FILE_PRINT = 57607,
    ID_FILE_PRINT_DIRECT = 57608,
    ID_FILE_PRINT_PREVIEW = 57609,
    ID_FILE_MRU_FIRST = 57616,
    ID_FILE_MRU_LAST = 57631,
    ID_EDIT_COPY = 57634,
    ID_EDIT_PASTE = 57637,
    ID_APP_ABOUT = 57664,
    ID_HELP_INDEX = 57667,
    ID_CONTEXT_HELP = 57669,
    ID_HELP = 57670,
    ID_ZOOM_IN = 32786,
    ID_ZOOM_OUT = 32787,
    ID_REMOVE_ALL_INSTANCES = 32797,
    ID_READ_FROM_DEVICE = 32798,
    ID_LOG_WINDOW = 32799,
    ID_CONFIGURATION = 32806,
    // The view's posted initial set-up (a window message, WM_USER+16, on the other system).
    ID_INITIAL_SETUP = 0x0400 + 16,
    ID_FLASH_LOG = 32810,
    ID_INSTANCE_LOG = 32811,
    ID_CLEAR_MODIFY_ALL = 32813,
    ID_CLEAR_MODIFY_SELECTED = 32815,
    ID_AUTO_PLACE = 32817,
    ID_ONLINE_MODE = 32818,
    ID_OFFLINE_MODE = 32819,
    ID_CREATE_INSTANCE = 32824,
    ID_FILE_PRESET_FIRST = 32842,
    ID_FILE_PRESET_LAST = ID_FILE_PRESET_FIRST + kPresetCount - 1,
    ID_SAVE_SELECTED_AS = 32858,
    ID_PEQ_DESIGNER = 32890,  // opens an equaliser designer until the canvas does
};

inline constexpr uint32_t IDR_MAINFRAME = 128;
inline constexpr uint32_t IDD_ABOUTBOX = 100;
inline constexpr uint32_t IDC_ABOUT_TEXT = 1029;

// The placeholders the recent-file and preset submenus show while empty.
inline constexpr const char* kRecentPlaceholder = "Recent File";
inline constexpr const char* kPresetPlaceholder = "Preset";

extern const mfc::MenuRow* const kMainMenu;
extern const size_t kMainMenuRows;

inline constexpr mfc::ToolbarButton kMainToolbar[] = {
    {ID_FILE_OPEN, "Load Settings"},
    {ID_FILE_SAVE, "Save Settings"},
    {ID_FILE_PRINT, "Print"},
    {0, ""},
    {ID_ZOOM_IN, "Zoom in"},
    {ID_ZOOM_OUT, "Zoom out"},
    {0, ""},
    {ID_APP_ABOUT, "About"},
    {ID_CONTEXT_HELP, "Help"},
};

inline constexpr mfc::Accelerator kMainAccelerators[] = {
    {mfc::ACC_CTRL, "O", ID_FILE_OPEN},        {mfc::ACC_CTRL, "S", ID_FILE_SAVE},
    {mfc::ACC_CTRL, "P", ID_FILE_PRINT},       {mfc::ACC_CTRL, "C", ID_EDIT_COPY},
    {mfc::ACC_CTRL, "V", ID_EDIT_PASTE},       {mfc::ACC_CTRL, "Insert", ID_EDIT_COPY},
    {mfc::ACC_SHIFT, "Insert", ID_EDIT_PASTE}, {0, "F1", ID_HELP},
    {mfc::ACC_SHIFT, "F1", ID_CONTEXT_HELP},
};
std::vector<mfc::ToolbarButton> mainToolbar();
std::vector<mfc::Accelerator> mainAccelerators();
// The widths of the status panes after the message pane.
std::vector<int> statusPaneWidths();

extern const mfc::DialogTemplate kAboutTemplate;
inline constexpr const char* kProductName = "DOV Audio GUI Tool";
inline constexpr const char* kBuildDate = "2016/10/12 15:39:13";
inline constexpr const char* kLegalNotice = "Copyright (C) Tarvelin. All rights reserved.";

}  // namespace dov
