// dov's application, main frame and About box: the single-instance check, the command line and
// project file, the settings key, the recent-file and preset lists, the frame with its menu,
// toolbar and status panes, and the File menu's open commands.
#pragma once

#include <memory>
#include <string>

#include "dov/ui/preset_list.h"
#include "platform/mfc/dialog.h"
#include "platform/mfc/frame_wnd.h"
#include "platform/mfc/menu.h"
#include "platform/mfc/recent_files.h"
#include "platform/mfc/win_app.h"
#include "platform/win/named_mutex.h"

namespace dov {

class CdovView;

// Hands the debug log the verbose switch, the settings' temporary folder, the file-loading state
// and the layer's message box (the application at its start; tests in their set-up).
void ConnectDebugLog();

class CMainFrame : public mfc::FrameWnd {
public:
    CMainFrame();
    CdovView* dovView() const;
};

class CAboutDlg : public mfc::Dialog {
public:
    explicit CAboutDlg(bool internal);
    // "%s\r\nVersion: %s\r\n%s%s": product, version, the build date line when internal, notice.
    static std::string aboutText(bool internal);

protected:
    bool onInitDialog() override;

private:
    bool internal_;
};

class CdovApp : public mfc::WinApp {
    friend struct DovCommandRows;

public:
    CdovApp();
    ~CdovApp() override;

    static CdovApp* get() { return static_cast<CdovApp*>(current()); }

    void OnFileOpen();
    void OnOpenRecentFile(uint32_t id);
    void OnPreset(uint32_t id);
    // Updates the recent-file and preset submenus before they open.
    void OnUpdateMenu(mfc::Menu& menu);
    mfc::RecentFileList& recentFiles() { return recentFiles_; }
    CPresetFileList* presets() { return presets_.get(); }

protected:
    bool initInstance() override;
    int exitInstance() override;
    // A script's wait first lets the texts queued for Kolvane go: they travel on the worker thread.
    void onScriptWait() override;

private:
    bool onCommand(uint32_t id);
    // Whether the path names a file; logs "Could not open" when it does not.
    bool openable(const std::string& path);

    win::NamedMutex instanceMutex_;
    bool anotherInstance_ = false;
    int instanceLockError_ = 0;  // the lock could not be opened: no check was possible
    mfc::RecentFileList recentFiles_;
    std::unique_ptr<CPresetFileList> presets_;
};

// The single-instance lock's name.
inline constexpr const char* kInstanceMutexName = "__DOV_ONE_INSTANCE_RUNNING__";

}  // namespace dov
