// dov's resources.
#include "dov/ui/resources.h"

namespace dov {

const mfc::MenuRow kMainMenu[] = {
    {0, "&File", 0},
    {1, "L&oad Settings...\tCtrl+O", ID_FILE_OPEN},
    {1, "&Save Settings\tCtrl+S", ID_FILE_SAVE},
    {1, "Save Settings &As...", ID_FILE_SAVE_AS},
    {1, "Save Selected Settings As...", ID_SAVE_SELECTED_AS},
    {1, "", 0},
    {1, "Recent Settings", 0},
    {2, kRecentPlaceholder, ID_FILE_MRU_FIRST},
    {1, "Presets", 0},
    {2, kPresetPlaceholder, 32842},
    {1, "", 0},
    {1, "Configuration...", ID_CONFIGURATION},
    {1, "E&xit", mfc::ID_APP_EXIT},
    {0, "&Edit", 0},
    {1, "&Copy\tCtrl+C", ID_EDIT_COPY},
    {1, "&Paste\tCtrl+V", ID_EDIT_PASTE},
    {0, "&View", 0},
    {1, "Log Window", ID_LOG_WINDOW},
    {1, "", 0},
    {1, "&Status Bar", mfc::ID_VIEW_STATUS_BAR},
    {1, "", 0},
    {1, "Zoom in     +", ID_ZOOM_IN},
    {1, "Zoom out   -", ID_ZOOM_OUT},
    {0, "Instance", 0},
    {1, "Remove All Instances", ID_REMOVE_ALL_INSTANCES},
    {1, "Clear Modify Flag", 0},
    {2, "all Instances", ID_CLEAR_MODIFY_ALL},
    {2, "selected Instances", ID_CLEAR_MODIFY_SELECTED},
    {1, "Auto Place Instances", ID_AUTO_PLACE},
    {1, "Create Instance...", ID_CREATE_INSTANCE},
    {1, "", 0},
    {0, "Device", 0},
    {1, "Online Mode", ID_ONLINE_MODE},
    {1, "Offline Mode", ID_OFFLINE_MODE},
    {1, "", 0},
    {1, "Read from Device", ID_READ_FROM_DEVICE},
    {0, "Tools", 0},
    {1, "generate Flash Log", ID_FLASH_LOG},
    {1, "generate Instance Log", ID_INSTANCE_LOG},
    {1, "", 0},
    {0, "&Help", 0},
    {1, "DOV Help", ID_HELP_INDEX},
    {1, "", 0},
    {1, "&About DOV...", ID_APP_ABOUT},
};
const size_t kMainMenuRows = std::size(kMainMenu);

std::vector<mfc::ToolbarButton> mainToolbar() {
    return {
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
}

std::vector<mfc::Accelerator> mainAccelerators() {
    using mfc::ACC_CTRL, mfc::ACC_SHIFT;
    return {
        {ACC_CTRL, "O", ID_FILE_OPEN},        {ACC_CTRL, "S", ID_FILE_SAVE},
        {ACC_CTRL, "P", ID_FILE_PRINT},       {ACC_CTRL, "C", ID_EDIT_COPY},
        {ACC_CTRL, "V", ID_EDIT_PASTE},       {ACC_CTRL, "Insert", ID_EDIT_COPY},
        {ACC_SHIFT, "Insert", ID_EDIT_PASTE}, {0, "F1", ID_HELP},
        {ACC_SHIFT, "F1", ID_CONTEXT_HELP},
    };
}

std::vector<int> statusPaneWidths() { return {220, 110, 110, 110}; }

const mfc::DialogTemplate kAboutTemplate = {
    IDD_ABOUTBOX,
    "About DOV",
    235,
    80,
    {
        {IDC_ABOUT_TEXT, mfc::ControlKind::Label, "", 12, 8, 210, 48},
        {mfc::IDOK, mfc::ControlKind::DefaultButton, "OK", 178, 60, 50, 14},
    },
};

}  // namespace dov
