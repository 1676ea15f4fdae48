// dov's settings: defaults, reading and writing the settings store, the temporary folder and the
// configuration dialog.
#include "dov/ui/settings.h"
#include "dov/ui/command_table.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "dov/base/app_info.h"
#include "dov/base/command_line.h"
#include "dov/base/debug_log.h"
#include "dov/base/temp_folder.h"
#include "platform/mfc/message_box.h"
#include "platform/win/paths.h"
#include "platform/win/settings_store.h"

namespace dov {

// Keeps the settings of one device and project in a record for the life of the dialog object and
// lets the user edit that record. The constructor layers the values: built-in defaults, then what
// the store holds, then the folder overrides of the command line; last it prepares and empties the
// temporary folder. The dialog handlers copy between record and controls, OK reading them in and
// Cancel restoring a snapshot. The destructor writes the record back, so an edit reaches the store
// when the object goes and not on OK.
const char* const kColorNames[kColorCount] = {
    "color_Background_Online",    "color_Background_Offline",    "color_Background_Print",
    "color_ModuleInputInterface", "color_ModuleOutputInterface", "color_ModulePostprocessing",
    "color_ModuleControl",        "color_ModuleControlPostproc", "color_Connection",
};

// Names, defaults and dialog controls run parallel to ColorIndex and are read with the same index.
// A new colour needs an entry at the same place in all three tables: a short initialiser still
// compiles and leaves a null name, a default of 0 (black) or no edit.
const uint32_t kColorDefaults[kColorCount] = {0x636466, 0x000000, 0xFFFFFF, 0xD14124, 0xEA7600,
                                              0x0096A9, 0x4E8E64, 0x4E8E64, 0x41B6E6};

namespace {

// The edit of each colour in the dialog; 0 for the two without one.
constexpr uint32_t kColorControls[kColorCount] = {1011, 1021, 0, 1017, 1015, 1018, 1019, 0, 1025};

constexpr uint32_t IDC_PATH_KOLV = 1010, IDC_PATH_TEMP = 1020, IDC_PATH_PRESETS = 1023, IDC_FOLDER_DEFAULT = 1022,
                   IDC_COLOR_DEFAULT = 1024, IDC_AUTOROUTER_STRAIGHT = 1000, IDC_WARN_FILE_EXISTS = 1001;
constexpr uint32_t IDC_STATIC = 0xFFFF;

using mfc::ControlKind;

// The bare numbers are the colour edits; they have to agree with kColorControls, through which
// fillColors and onOK reach them. A label is tied to its edit by position alone.
constexpr mfc::DialogControl kSettingsControls[] = {
    {IDC_STATIC, ControlKind::GroupBox, "Directories", 5, 2, 290, 76},
    {IDC_STATIC, ControlKind::Label, "Project Directory", 12, 14, 72, 10},
    {IDC_PATH_KOLV, ControlKind::Edit, "", 88, 12, 200, 12},
    {IDC_STATIC, ControlKind::Label, "Temporary Files", 12, 30, 72, 10},
    {IDC_PATH_TEMP, ControlKind::Edit, "", 88, 28, 200, 12},
    {IDC_STATIC, ControlKind::Label, "Preset Files", 12, 46, 72, 10},
    {IDC_PATH_PRESETS, ControlKind::Edit, "", 88, 44, 200, 12},
    {IDC_FOLDER_DEFAULT, ControlKind::Button, "Default", 238, 60, 50, 14},
    {IDC_STATIC, ControlKind::GroupBox, "Colors", 5, 82, 290, 132},
    {IDC_STATIC, ControlKind::Label, "Background Online", 12, 96, 100, 10},
    {1011, ControlKind::Edit, "", 118, 94, 70, 12},
    {IDC_STATIC, ControlKind::Label, "Background Offline", 12, 112, 100, 10},
    {1021, ControlKind::Edit, "", 118, 110, 70, 12},
    {IDC_STATIC, ControlKind::Label, "Module  Input Interface", 12, 128, 100, 10},
    {1017, ControlKind::Edit, "", 118, 126, 70, 12},
    {IDC_STATIC, ControlKind::Label, "Module Output Interface", 12, 144, 100, 10},
    {1015, ControlKind::Edit, "", 118, 142, 70, 12},
    {IDC_STATIC, ControlKind::Label, "Module Postprocessing", 12, 160, 100, 10},
    {1018, ControlKind::Edit, "", 118, 158, 70, 12},
    {IDC_STATIC, ControlKind::Label, "Module Control", 12, 176, 100, 10},
    {1019, ControlKind::Edit, "", 118, 174, 70, 12},
    {IDC_STATIC, ControlKind::Label, "Connections", 12, 192, 100, 10},
    {1025, ControlKind::Edit, "", 118, 190, 70, 12},
    {IDC_COLOR_DEFAULT, ControlKind::Button, "Default", 238, 196, 50, 14},
    {IDC_AUTOROUTER_STRAIGHT, ControlKind::CheckBox, "Autorouter use straight lines", 12, 218, 180, 12},
    {IDC_WARN_FILE_EXISTS, ControlKind::CheckBox, "Save-As promt file exists", 12, 232, 180, 12},
    {mfc::IDOK, ControlKind::DefaultButton, "OK", 182, 244, 50, 14},
    {mfc::IDCANCEL, ControlKind::Button, "Cancel", 238, 244, 50, 14},
};
// Worked out by the compiler, so the table has to stay constexpr; a clash of control ids stops the
// build.
static_assert(ControlIdsUnique<FindControlClash(kSettingsControls, "DOV Configuration")>::value);

const mfc::DialogTemplate kSettingsTemplate = {
    CSettingsDialog::IDD, "DOV Configuration", 300, 262, ControlList(kSettingsControls),
};

// The settings text has red in the high byte and COLORREF has it in the low one, so the bytes swap
// ends: 0xD14124 splits into D1, 41 and 24 and becomes the COLORREF 0x2441D1. toRgb is the way
// back.
mfc::COLORREF fromRgb(uint32_t rgb) { return mfc::RGB(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF); }
uint32_t toRgb(mfc::COLORREF c) { return mfc::GetRValue(c) << 16 | mfc::GetGValue(c) << 8 | mfc::GetBValue(c); }

// An empty optional makes the callers keep what is already in the record, so the defaults have to
// be set before anything is read.
std::optional<std::string> readText(const std::string& key, const char* name) {
    return win::readStringValue(win::Hive::CurrentUser, key, name, 1024);
}

// Changes the value only when the text starts with a decimal number: "1" gives 1, while a missing
// value or "yes" leaves the default.
void readNumber(const std::string& key, const char* name, int32_t& value) {
    const auto text = readText(key, name);
    int number = 0;
    if (text && std::sscanf(text->c_str(), "%d", &number) == 1) value = number;
}

// Opens the key anew for each value, so a failure costs that one value and the others are still
// tried.
void writeText(const std::string& keyPath, const char* name, const std::string& text) {
    win::RegKey key;
    if (win::RegKey::create(win::Hive::CurrentUser, keyPath, key) != 0) return;
    key.setString(name, text);
}

// The error_code form keeps a vanished working folder from throwing out of the constructor; the
// result is then an empty string.
std::string currentDir() {
    std::error_code error;
    const auto path = std::filesystem::current_path(error);
    return error ? std::string() : path.string();
}

}  // namespace

// The prefix has to be in lower case, and bits above the low 24 are dropped. "0xEA7600" gives red
// EA, green 76, blue 00; "255" is decimal, so 0x0000FF, pure blue; "0XFF" fails the first pattern
// and yields the 0 before the X, black.
mfc::COLORREF ColorFromText(const std::string& text) {
    unsigned int number = 0;
    if (std::sscanf(text.c_str(), "0x%x", &number) != 1) {
        int decimal = 0;
        number = std::sscanf(text.c_str(), "%d", &decimal) == 1 ? static_cast<unsigned>(decimal) : 0;
    }
    return fromRgb(number & 0xFFFFFF);
}

std::string ColorToText(mfc::COLORREF color) {
    char text[16];
    // Padding to six digits keeps leading zeros: 0x0096A9 is written "0x0096a9". ColorFromText
    // reads that back to the same colour.
    std::snprintf(text, sizeof text, "0x%6.6x", toRgb(color));
    return text;
}

std::string DeviceKeyPath(const std::string& device) { return "SOFTWARE\\TARVELIN\\DOV\\" + device; }

// Without a project the folders and the device values share one key. Their names differ except for
// dovVersion, which the destructor then writes twice, the device's last.
std::string ProjectKeyPath(const std::string& device, const std::string& project) {
    return project.empty() ? DeviceKeyPath(device) : DeviceKeyPath(device) + "\\" + project;
}

// The fields are copied out of gCmdInfo here, so the command line has to be parsed before the
// object is made.
CSettingsDialog::CSettingsDialog() : CSettingsDialog(gCmdInfo) {}

// The order of the steps ranks the sources: a later one replaces what an earlier one set. It also
// touches the disk, as folderDefaults builds the default temporary folder even when a stored path
// replaces it a moment later.
CSettingsDialog::CSettingsDialog(const CNewCommandLineInfo& info)
    : Dialog(kSettingsTemplate),
      device_(info.device),
      project_(info.projectName),
      projectDirectory_(info.projectDirectory),
      tempDirectory_(info.tempDirectory),
      presetDirectory_(info.presetDirectory) {
    // Set before folderDefaults, because absolute() joins relative overrides to it.
    workDir_ = gAppInfo.startFolder.empty() ? currentDir() : gAppInfo.startFolder;
    folderDefaults(record_);
    const std::string defaultTemp = record_.path_tempFiles;  // made, or reported, by the defaults
    colorDefaults(record_);
    record_.autorouter_straight = 0;
    record_.general_warn_file_exists = 1;

    // Colours, options and tools belong to the device and are shared by its projects; the folders
    // further down are read per project.
    const std::string deviceKey = DeviceKeyPath(device_);
    for (int i = 0; i < kColorCount; ++i) {
        if (auto text = readText(deviceKey, kColorNames[i])) record_.colorText[i] = *text;
    }
    readNumber(deviceKey, "autorouter_straight", record_.autorouter_straight);
    readNumber(deviceKey, "general_warn_file_exists", record_.general_warn_file_exists);
    if (auto text = readText(deviceKey, "dovVersion")) deviceVersion_ = *text;
    if (auto text = readText(deviceKey, "custom_tools")) record_.custom_tools = *text;
    readNumber(deviceKey, "addIncludesToWinifiles", record_.addIncludesToWinifiles);
    readNumber(deviceKey, "loadKolvfromSubdirectories", record_.loadKolvfromSubdirectories);

    const std::string projectKey = ProjectKeyPath(device_, project_);
    if (auto text = readText(projectKey, "path_kolv")) record_.path_kolv = *text;
    if (auto text = readText(projectKey, "path_tempFiles")) record_.path_tempFiles = *text;
    if (auto text = readText(projectKey, "path_presets")) record_.path_presets = *text;
    if (auto text = readText(projectKey, "dovVersion")) projectVersion_ = *text;

    // Done after the reading, so default and stored texts take the same path. A stored text that
    // names no colour becomes black here, but the text itself stays and is written back.
    for (int i = 0; i < kColorCount; ++i) record_.color[i] = ColorFromText(record_.colorText[i]);
    // An override beats the stored value.
    applyFolderOverrides(record_, false);
    tools_ = BuildToolList(info.toolNames, info.toolCommands);

    int error = 0;
    const std::string& temp = record_.path_tempFiles;
    // A stored folder may have gone since; every instance document goes there, so it is made
    // again, or said once that it cannot be.
    bool usable = true;
    // The default folder was already tried by folderDefaults, and a temporary folder override
    // yields that same path, so neither is tried twice.
    if (temp != defaultTemp && !temp.empty() && !win::isDirectory(temp)) {
        const std::string parent = std::filesystem::path(temp).parent_path().string();
        bool created = false;
        // The parents are made without a marker. The last part goes through createTempFolderPart,
        // which tells whether it made the folder; one that was there before is not marked here, so
        // its files are not claimed as dov's.
        if ((parent.empty() || win::makeDirectories(parent) == 0) && createTempFolderPart(temp, created) == 0) {
            if (created) markTempFolder(temp);
        } else {
            DebugLog(3, "Cannot create temporary directory <%s>\n", temp.c_str());
            usable = false;
        }
    }
    // A folder that could not be made is passed off as Emptied: it has been logged already, and
    // trying to empty it would only add a second message.
    switch (usable ? emptyTempFolder(temp, &error) : TempFolderResult::Emptied) {
        case TempFolderResult::Emptied: break;
        case TempFolderResult::NotMarked:
            DebugLog(2, "Temporary directory <%s> was not made by dov: its files are left as they are\n", temp.c_str());
            break;
        case TempFolderResult::NotFolder:
            if (error == ENOENT) DebugLog(1, "Temporary directory <%s> does not exist\n", temp.c_str());
            else
                DebugLog(2, "Temporary directory <%s> is not a folder dov can empty (%s): left as it is\n",
                         temp.c_str(), std::strerror(error));
            break;
        case TempFolderResult::Failed:
            DebugLog(2, "Temporary directory <%s> could not be emptied completely: %s\n", temp.c_str(),
                     std::strerror(error));
            break;
    }
}

// Writes whatever the record holds, whether or not the dialog was ever opened. Overrides were
// merged into the record, so a folder given on the command line becomes the stored one for later
// runs. Colours are written from colorText, so code that changes a colour through record() has to
// change its text too.
CSettingsDialog::~CSettingsDialog() {
    const std::string projectKey = ProjectKeyPath(device_, project_);
    writeText(projectKey, "path_kolv", record_.path_kolv);
    writeText(projectKey, "path_tempFiles", record_.path_tempFiles);
    writeText(projectKey, "path_presets", record_.path_presets);
    writeText(projectKey, "dovVersion", projectVersion_);
    const std::string deviceKey = DeviceKeyPath(device_);
    for (int i = 0; i < kColorCount; ++i) writeText(deviceKey, kColorNames[i], record_.colorText[i]);
    writeText(deviceKey, "dovVersion", deviceVersion_);
    writeText(deviceKey, "custom_tools", record_.custom_tools);
    writeText(deviceKey, "autorouter_straight", std::to_string(record_.autorouter_straight));
    writeText(deviceKey, "general_warn_file_exists", std::to_string(record_.general_warn_file_exists));
    writeText(deviceKey, "addIncludesToWinifiles", std::to_string(record_.addIncludesToWinifiles));
    writeText(deviceKey, "loadKolvfromSubdirectories", std::to_string(record_.loadKolvfromSubdirectories));
}

// Only a leading slash counts as absolute: "/data/kolv" stays as it is, while "kolv" is joined to
// workDir_.
std::string CSettingsDialog::absolute(const std::string& path) const {
    return !path.empty() && path[0] == '/' ? path : win::joinPath(workDir_, path);
}

// More than a calculation: through applyFolderOverrides it also creates the temporary folder on
// disk.
void CSettingsDialog::folderDefaults(SettingsRecord& record) {
    // "C:\Tarvelin\dov_for_<device>[\<project>]\kolv" lives in the user's data folder.
    const std::string projectPart = project_.empty() ? "" : "/" + project_;
    // For device "X1" and project "amp" the part below the data folder is
    // "Tarvelin/dov_for_X1/amp/kolv"; without a project it is "Tarvelin/dov_for_X1/kolv".
    record.path_kolv = win::joinPath(win::appDataDir(), "Tarvelin/dov_for_" + device_ + projectPart + "/kolv");
    applyFolderOverrides(record, true);
}

// The three overrides of the command line and project file. With createTemp (the defaults, at start
// and by "Default") the temporary folder is built part by part and the preset folder follows the
// project folder; without, only the overrides given replace what was read.
void CSettingsDialog::applyFolderOverrides(SettingsRecord& record, bool createTemp) {
    // Comes first because the default preset folder below is derived from path_kolv.
    if (!projectDirectory_.empty()) record.path_kolv = absolute(projectDirectory_);
    if (createTemp || !tempDirectory_.empty()) {
        // An override names the base and not the folder itself: "/scratch" with device "X1" and
        // project "amp" leads to /scratch/Tarvelin/dov/X1/amp, so the files already in /scratch
        // are not the ones emptied.
        std::string temp = tempDirectory_.empty() ? win::appDataDir() : absolute(tempDirectory_);
        std::vector<std::string> parts = {"Tarvelin", "dov", device_};
        if (!project_.empty()) parts.push_back(project_);
        if (createTemp) win::makeDirectories(temp);
        // Taken by reference, because the last part is recognised by its address. Comparing the
        // text would go wrong for a project named "dov", which equals an earlier part.
        for (const std::string& part : parts) {
            temp = win::joinPath(temp, part);
            if (!createTemp) continue;
            bool created = false;
            // After a failure the loop goes on, since the full path is still wanted for the
            // record.
            if (createTempFolderPart(temp, created) != 0) {
                DebugLog(3, "Cannot create temporary directory <%s>\n", temp.c_str());
            } else if (created && &part == &parts.back()) {
                // The marker is what tells emptyTempFolder that dov made the folder, so it goes on
                // the innermost one alone, and only when this call created it.
                markTempFolder(temp);
            }
        }
        record.path_tempFiles = temp;
    }
    if (!presetDirectory_.empty()) record.path_presets = absolute(presetDirectory_);
    else if (createTemp)
        record.path_presets = record.path_kolv + "/presets";
}

void CSettingsDialog::colorDefaults(SettingsRecord& record) {
    for (int i = 0; i < kColorCount; ++i) {
        record.color[i] = fromRgb(kColorDefaults[i]);
        // Derived from the colour, so that number and text agree.
        record.colorText[i] = ColorToText(record.color[i]);
    }
}

void CSettingsDialog::fillFolders() {
    setText(IDC_PATH_KOLV, record_.path_kolv);
    setText(IDC_PATH_TEMP, record_.path_tempFiles);
    setText(IDC_PATH_PRESETS, record_.path_presets);
}

void CSettingsDialog::fillColors() {
    for (int i = 0; i < kColorCount; ++i) {
        if (kColorControls[i]) setText(kColorControls[i], record_.colorText[i]);
    }
}

void CSettingsDialog::fillChecks() {
    setChecked(IDC_AUTOROUTER_STRAIGHT, record_.autorouter_straight != 0);
    setChecked(IDC_WARN_FILE_EXISTS, record_.general_warn_file_exists != 0);
}

bool CSettingsDialog::onInitDialog() {
    record_.path_kolvAtOpen = record_.path_kolv;
    // Taken after path_kolvAtOpen is set, so the snapshot carries it too.
    atOpen_ = record_;
    fillFolders();
    fillColors();
    fillChecks();
    return true;
}

void CSettingsDialog::onCommand(uint32_t control) {
    if (control != IDC_FOLDER_DEFAULT && control != IDC_COLOR_DEFAULT) return;
    // The defaults show in the controls; the record stays as it was until OK.
    const SettingsRecord saved = record_;
    if (control == IDC_FOLDER_DEFAULT) {
        // Creates the default temporary folder at once, even if the dialog is then cancelled;
        // restoring the record below does not remove it.
        folderDefaults(record_);
        fillFolders();
    } else {
        colorDefaults(record_);
        fillColors();
    }
    // The check boxes are not reset to defaults, but ticks not yet confirmed go back to the
    // record's values.
    fillChecks();
    record_ = saved;
}

void CSettingsDialog::onOK() {
    record_.path_kolv = text(IDC_PATH_KOLV);
    record_.path_tempFiles = text(IDC_PATH_TEMP);
    record_.path_presets = text(IDC_PATH_PRESETS);
    for (int i = 0; i < kColorCount; ++i) {
        if (!kColorControls[i]) continue;
        record_.color[i] = ColorFromText(text(kColorControls[i]));
        record_.colorText[i] = ColorToText(record_.color[i]);
        // Shows what was understood, which matters when the dialog stays open: "ff" has neither
        // prefix nor decimal digits, so it turns into "0x000000".
        setText(kColorControls[i], record_.colorText[i]);
    }
    record_.autorouter_straight = checked(IDC_AUTOROUTER_STRAIGHT) ? 1 : 0;
    record_.general_warn_file_exists = checked(IDC_WARN_FILE_EXISTS) ? 1 : 0;

    // Compared with the folder at opening and not with the last attempt, so the notice comes back
    // at each OK while the two differ.
    if (record_.path_kolv != record_.path_kolvAtOpen)
        mfc::messageBox("KOLV File path has been changed. Please restart the application!", "KOLV Path");
    // Both folders are tested before deciding, so two bad paths are reported in one go. The preset
    // folder is not tested.
    const bool tempExists = win::isDirectory(record_.path_tempFiles);
    if (!tempExists)
        mfc::messageBox("Temp Directory <" + record_.path_tempFiles +
                        "> does not exist. Please enter a valid directory");
    const bool kolvExists = win::isDirectory(record_.path_kolv);
    if (!kolvExists)
        mfc::messageBox("Kolv Directory <" + record_.path_kolv + "> does not exist. Please enter a valid directory");
    if (tempExists && kolvExists) endDialog(mfc::IDOK);
}

void CSettingsDialog::onCancel() {
    // A refused OK has already read the controls: those values go, or a folder the dialog refused
    // would be written back at exit.
    record_ = atOpen_;
    endDialog(mfc::IDCANCEL);
}

}  // namespace dov
