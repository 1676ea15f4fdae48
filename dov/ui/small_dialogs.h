// dov's four small dialogs: "Create Instance", the save dialog's export options, the "Busy..."
// progress window and the resizable message window. Each lives for one use.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/mfc/wnd.h"

namespace dov {

class CModuleInfo;

// A dialog's number text: "0x%x" first, then "%d"; neither gives 0.
uint32_t ReadDialogNumber(const std::string& text);

class CCreateDialog : public mfc::Wnd {
public:
    enum {
        IDD = 135,
        IDC_MODULE_NAME = 1030,
        IDC_MODULE_ID = 1031,
        IDC_INSTANCE_ID = 1032,
        IDC_CREATE_PARAMETER = 1033
    };
    CCreateDialog();

    // The combo lists the catalogue's modules of a type above 0, in catalogue order; the texts
    // show the values.
    void FillModules();
    // A module chosen in the combo (index into its list) and the module id edited.
    void ChooseModule(int index);
    void ModuleIdEdited();
    // Reads the three texts into the values.
    void Exchange();

    std::string m_moduleIdText;
    std::string m_instanceIdText = "1";
    std::string m_createParameterText = "0x00000000";
    uint32_t m_moduleId = 0, m_instanceId = 0, m_createParameter = 0;

protected:
    bool onInitDialog() override;
    void onNotify(uint32_t id, int value) override;
    void onOK() override;

private:
    void showInstanceFor(const CModuleInfo& entry);
    std::vector<CModuleInfo*> modules_;  // the combo's entries, in catalogue order
};

// The save dialog with its export options; the options come first, then the file.
class CFileDialogSettings : public mfc::Wnd {
public:
    enum {
        IDD = 131,
        IDC_CONNECTIONS = 1000,
        IDC_SETTINGS = 1001,
        IDC_GROUP = 1005,
        IDC_MODIFIED_ONLY = 1006,
        IDC_APPEND = 1007,
        IDC_SELECTED_ONLY = 1008,
        IDC_CLEAR_MODIFY = 1009
    };
    // bit 0 connections, 1 settings, 2 modified only, 3 append, 4 selected only, 5 clear modify flag
    explicit CFileDialogSettings(unsigned extraFlags = 0);

    // All bits from the word (-1 leaves them), and the selected-only mode.
    void SetOptions(int32_t word, bool selectedOnly);
    // The option word; in selected-only mode the modified-only bit is the remembered one.
    int32_t Options() const;
    // The check boxes read into the options (every click).
    void ReadChecks();
    // The options, then the file; IDOK with a path.
    int doModalWithFile();
    const std::string& pathName() const { return path_; }

protected:
    bool onInitDialog() override;
    void onNotify(uint32_t id, int value) override;
    void onOK() override;

private:
    void showOptions();
    std::array<bool, 6> options_{true, true, false, false, false, false};
    bool rememberedModifiedOnly_ = false;
    bool selectedOnly_ = false;
    unsigned flags_;
    std::string path_;
};

class CProgressDialog : public mfc::Wnd {
public:
    enum { IDD = 101, IDC_TEXT = 1058, IDC_BAR = 1059 };
    // Made and shown at once; a range of 0 hides the bar.
    explicit CProgressDialog(int range);
    void Step(const std::string& text, int position);
};

class CEditBoxDialog : public mfc::Wnd {
public:
    enum { IDD = 143, IDC_TEXT = 1055, IDC_DESCRIPTION = 1057 };
    CEditBoxDialog();

    std::string m_text;
    std::string m_description;
    std::string m_caption = "File Load Messages";
    bool m_fixedPitch = false;

    // The opening layout (doModal runs it; tests may call it after create()).
    void Arrange();

protected:
    bool onInitDialog() override;
    void onSize(int width, int height) override;

private:
    bool arranged_ = false;
    // Distances of the text's bottom right and of the buttons to the client's bottom right corner.
    int textRight_ = 0, textBottom_ = 0;
    std::array<int, 2> okOffset_{}, cancelOffset_{};
};

}  // namespace dov
