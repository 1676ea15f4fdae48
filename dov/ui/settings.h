// dov's settings: folders, canvas colours and options, read from the settings store once when the
// object is made and written back value by value when it goes; the same object is the modal
// "DOV Configuration" dialog that edits them, and it owns the tool list.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dov/ui/tools.h"
#include "platform/mfc/dialog.h"
#include "platform/mfc/types.h"

namespace dov {

class CNewCommandLineInfo;

// The nine colours, in the order of their table.
enum ColorIndex {
    color_Background_Online,
    color_Background_Offline,
    color_Background_Print,
    color_ModuleInputInterface,
    color_ModuleOutputInterface,
    color_ModulePostprocessing,
    color_ModuleControl,
    color_ModuleControlPostproc,
    color_Connection,
    kColorCount
};

struct SettingsRecord {
    std::string path_kolv;                             // the folder of the module documents
    std::string path_kolvAtOpen;                       // path_kolv when the dialog opened
    std::string path_tempFiles;                        // dov's temporary folder
    std::string path_presets;                          // the preset folder
    std::string custom_tools;                          // stored and written back
    std::array<std::string, kColorCount> colorText{};  // "0x" and six hex digits, RGB
    std::array<mfc::COLORREF, kColorCount> color{};    // red in the low byte
    int32_t autorouter_straight = 0;                   // the autorouter draws straight lines
    int32_t general_warn_file_exists = 1;              // "Save As" asks before overwriting
    int32_t addIncludesToWinifiles = 0;                // stored and written back
    int32_t loadKolvfromSubdirectories = 0;            // stored and written back
};

// The value names of the colours, and their defaults as RGB numbers.
extern const char* const kColorNames[kColorCount];
extern const uint32_t kColorDefaults[kColorCount];
inline constexpr const char* kDovVersion = "2.0.0.2109";

// The colour a text names: "0x%x", else "%d", else 0; the number as RGB, turned into a colour.
mfc::COLORREF ColorFromText(const std::string& text);
// "0x%6.6x" of the colour's RGB number.
std::string ColorToText(mfc::COLORREF color);

// "SOFTWARE\TARVELIN\DOV\<device>" and that with "\<project>" (the device key without a project).
std::string DeviceKeyPath(const std::string& device);
std::string ProjectKeyPath(const std::string& device, const std::string& project);

class CSettingsDialog : public mfc::Dialog {
public:
    enum { IDD = 133 };
    // Reads the settings of the device and project the command line names, builds the tool list
    // and empties the temporary folder when dov made it.
    explicit CSettingsDialog(const CNewCommandLineInfo& info);
    CSettingsDialog();  // from gCmdInfo
    // Writes every value back, the folders as this run used them.
    ~CSettingsDialog() override;

    const SettingsRecord& record() const { return record_; }
    SettingsRecord& record() { return record_; }
    std::vector<ToolEntry>& tools() { return tools_; }
    const std::string& deviceVersion() const { return deviceVersion_; }
    const std::string& projectVersion() const { return projectVersion_; }
    int mode = 0;  // 0 all controls, 1 folders only, 2 colours only

protected:
    bool onInitDialog() override;
    void onCommand(uint32_t control) override;
    void onOK() override;
    void onCancel() override;

private:
    void folderDefaults(SettingsRecord& record);
    static void colorDefaults(SettingsRecord& record);
    void applyFolderOverrides(SettingsRecord& record, bool createTemp);
    std::string absolute(const std::string& path) const;
    void fillFolders();
    void fillColors();
    void fillChecks();

    std::string device_;
    std::string project_;
    std::string projectDirectory_;
    std::string tempDirectory_;
    std::string presetDirectory_;
    std::string workDir_;
    SettingsRecord record_;
    // The record as the dialog found it: Cancel puts it back, also after a refused OK.
    SettingsRecord atOpen_;
    std::string deviceVersion_ = kDovVersion;
    std::string projectVersion_ = kDovVersion;
    std::vector<ToolEntry> tools_;
};

}  // namespace dov
