// dov's application, main frame and About box.
#include "dov/ui/dov_app.h"

#include "dov/base/app_info.h"
#include "dov/base/command_line.h"
#include "dov/base/debug_log.h"
#include "dov/kolvane/kolvane_link.h"
#include "dov/ui/dov_commands.h"
#include "dov/ui/dov_view.h"
#include "dov/ui/resources.h"
#include "dov/ui/settings.h"
#include "dov/ui/ui_links.h"
#include "platform/mfc/file_dialog.h"
#include "platform/mfc/message_box.h"
#include "platform/win/paths.h"

#include <cstring>
#include <optional>

namespace dov {

// ---- the debug log -------------------------------------------------------------------------

namespace {

// Runs dov as a single instance: the constructor takes the lock, and initInstance either reports a
// failure and stops or reads the command line, picks the registry key and builds the frame with
// its view. Commands are offered to the view first and to the application's own rows after that.
// Files from the dialog, the recent list and the presets all pass openable before the view loads
// them. The preset list is made on first need and shared by the menu and the preset command. The
// log host here lets the debug log ask for current settings and show message boxes.
class AppLogHost final : public DebugLogHost {
public:
    bool verbose() const override { return gCmdInfo.verbose; }
    std::optional<std::string> folder() const override {
        // The log may ask before the settings exist; it then gets no folder. The path is read at
        // each call, so a changed setting counts at once.
        if (!gUi.settings) return std::nullopt;
        return gUi.settings->record().path_tempFiles;
    }
    bool quietWarnings() const override { return gAppInfo.gFileLoading; }
    void box(const std::string& text, const std::string& caption, DebugBox kind) const override {
        // A kind that is neither error nor warning shows a plain box without an icon.
        unsigned style = mfc::MB_OK;
        if (kind == DebugBox::Error) style |= mfc::MB_ICONSTOP;
        else if (kind == DebugBox::Warning)
            style |= mfc::MB_ICONEXCLAMATION;
        mfc::messageBox(text, caption, style);
    }
};

}  // namespace

// The log is given the host's address, so the host is static and outlives this call.
void ConnectDebugLog() {
    static const AppLogHost host;
    SetDebugLogHost(&host);
}

// ---- the main frame -------------------------------------------------------------------------

CMainFrame::CMainFrame() { mfc::loadMenu(menu(), kMainMenu, kMainMenuRows); }

// The cast is unchecked and relies on initInstance giving the frame a CdovView. Before that a null
// view stays null, which is why callers test the result.
CdovView* CMainFrame::dovView() const { return static_cast<CdovView*>(view()); }

// ---- the About box --------------------------------------------------------------------------

CAboutDlg::CAboutDlg(bool internal) : Dialog(kAboutTemplate), internal_(internal) {}

// Only the internal text has the date line; otherwise the date is an empty string and the legal
// notice follows the version.
std::string CAboutDlg::aboutText(bool internal) {
    const std::string date = internal ? std::string("Date: ") + kBuildDate + "\n\r" : std::string();
    return std::string(kProductName) + "\r\nVersion: " + kDovVersion + "\r\n" + date + kLegalNotice;
}

bool CAboutDlg::onInitDialog() {
    setText(IDC_ABOUT_TEXT, aboutText(internal_));
    return true;
}

// ---- the application ------------------------------------------------------------------------

CdovApp::CdovApp() : WinApp("dov", "DOV"), recentFiles_(ID_FILE_MRU_FIRST, "Recent File List", "File%d", 8, 30) {
    // Connected first, so that the rest of the start can already log through the host.
    ConnectDebugLog();
    // Taken for the process's life: a second dov finds it held; a crashed one held nothing.
    instanceLockError_ = instanceMutex_.open(kInstanceMutexName);
    // The lock is tried only if the mutex opened. The constructor just records the outcome;
    // initInstance looks at the open error first, since anotherInstance_ says nothing when the
    // open failed.
    if (instanceLockError_ == 0) anotherInstance_ = !instanceMutex_.tryLock();
}

CdovApp::~CdovApp() = default;

// Returning false ends the application before any window is made. Both lock checks come before the
// command line and the registry are touched.
bool CdovApp::initInstance() {
    if (instanceLockError_ != 0) {
        // Without the lock a second copy would empty the first one's temporary folder; the same
        // folder holds the sockets to Kolvane, so nothing would reach it either.
        mfc::messageBox("Cannot check for another instance of DOV tool: " + win::userRuntimeDirPath() + ": " +
                            std::strerror(instanceLockError_) +
                            " (the folder must be yours, mode 0700).\nQuit application.",
                        "Warning", mfc::MB_OK | mfc::MB_ICONEXCLAMATION);
        return false;
    }
    if (anotherInstance_) {
        mfc::messageBox("Another instance of DOV tool is already running.\nQuit application.", "Warning",
                        mfc::MB_OK | mfc::MB_ICONEXCLAMATION);
        return false;
    }

    gCmdInfo.ParseCommandLine(arguments());
    // The project file's name comes from the command line, so parsing has to come first.
    if (!gCmdInfo.projectFileName.empty()) gCmdInfo.ReadProjectFile();
    gCmdInfo.CheckNames();

    // Device A with project P gives a key ending in A\P, and without a project one ending in A, so
    // each pair keeps its own recent files. The key must be set before the list is read from it.
    std::string key = "Tarvelin\\DOV\\" + gCmdInfo.device;
    if (!gCmdInfo.projectName.empty()) key += "\\" + gCmdInfo.projectName;
    setRegistryKey(key);
    recentFiles_.readList(appRegistryKey());

    auto frame = std::make_unique<CMainFrame>();
    // The reference is needed because the move into setMainWnd empties the pointer, while show
    // still has to reach the frame.
    CMainFrame& f = *frame;
    f.create("dov", mainToolbar(), mainAccelerators(), statusPaneWidths());
    f.setView(std::make_unique<CdovView>(f));
    // Both handlers capture the application and are in place before the frame is shown.
    f.onCommand = [this](uint32_t id) { return onCommand(id); };
    f.onUpdateMenu = [this](mfc::Menu& menu) { OnUpdateMenu(menu); };
    setMainWnd(std::move(frame));
    f.show();
    return true;
}

// The list goes back to the key it was read from at the start.
int CdovApp::exitInstance() {
    recentFiles_.writeList(appRegistryKey());
    return 0;
}

// A script waits only while the link is up; with no link or one in another state it goes on at
// once.
void CdovApp::onScriptWait() {
    CKolvaneLink* link = CKolvaneLink::Current();
    if (link && link->LinkState() == CKolvaneLink::kUp) link->WaitIdle();
}

bool CdovApp::onCommand(uint32_t id) {
    CMainFrame* frame = static_cast<CMainFrame*>(mainWnd());
    // A command the view handles ends here. The application's rows see only what the view refused,
    // or everything while there is no frame or view.
    if (frame && frame->dovView() && frame->dovView()->onCommand(id)) return true;
    return DovCommands::RunApp(*this, id);
}

bool CdovApp::openable(const std::string& path) {
    if (win::isRegularFile(path)) return true;
    DebugLog(3, "Could not open %s\n", path.c_str());
    return false;
}

void CdovApp::OnFileOpen() {
    mfc::FileDialog dialog(true, "wini", "*.wini", mfc::OFN_HIDEREADONLY | mfc::OFN_ENABLESIZING,
                           "DOV files (*.wini)|*.wini|i2c files (*.i2c)|*.i2c|Comatibility mode (*.dov)|*.dov||");
    if (dialog.doModal() != mfc::IDOK) return;
    const std::string path = dialog.pathName();
    if (!openable(path)) return;
    auto* frame = static_cast<CMainFrame*>(mainWnd());
    if (frame && frame->dovView()) frame->dovView()->LoadSettings(path);
    // A path enters the recent list only after passing openable; a cancelled dialog changes
    // nothing.
    recentFiles_.add(path);
}

void CdovApp::OnOpenRecentFile(uint32_t id) {
    // An id below the first one wraps to a huge index, which the size test on the next line turns
    // away.
    const size_t index = id - ID_FILE_MRU_FIRST;
    if (index >= recentFiles_.size() || recentFiles_[index].empty()) return;
    // A copy, because remove and add change the list the string came from.
    const std::string path = recentFiles_[index];
    if (!openable(path)) {
        // An entry whose file is gone is dropped from the list, so it is not offered again.
        recentFiles_.remove(index);
        return;
    }
    auto* frame = static_cast<CMainFrame*>(mainWnd());
    if (frame && frame->dovView()) frame->dovView()->LoadSettings(path);
    recentFiles_.add(path);
}

void CdovApp::OnPreset(uint32_t id) {
    // The settings hold the preset folder, needed both to fill the list and to build the path.
    if (!gUi.settings) return;
    // A preset chosen before the menu was ever shown (a script, a key) finds the list made.
    if (!presets_) {
        presets_ = std::make_unique<CPresetFileList>();
        presets_->Fill(gUi.settings->record().path_presets);
    }
    const size_t index = id - ID_FILE_PRESET_FIRST;
    if (index >= presets_->size() || (*presets_)[index].empty()) return;
    // The list holds names without their extension: an entry named flat becomes flat.wini in the
    // preset folder. Presets are not added to the recent files.
    const std::string path = win::joinPath(gUi.settings->record().path_presets, (*presets_)[index] + ".wini");
    if (!openable(path)) return;
    auto* frame = static_cast<CMainFrame*>(mainWnd());
    if (frame && frame->dovView()) frame->dovView()->LoadSettings(path);
}

void CdovApp::OnUpdateMenu(mfc::Menu& menu) {
    for (const mfc::MenuItem& item : menu.items()) {
        if (item.popup || item.separator) continue;
        // The pop-up is recognised by the first id of its block. The return follows the update at
        // once, so the loop does not walk on over items that updateMenu may have changed.
        if (item.id == ID_FILE_MRU_FIRST) {
            recentFiles_.updateMenu(menu, kRecentPlaceholder);
            return;
        }
        if (item.id == ID_FILE_PRESET_FIRST) {
            // Made on first use and not read again while dov runs.
            if (!presets_) {
                presets_ = std::make_unique<CPresetFileList>();
                if (gUi.settings) presets_->Fill(gUi.settings->record().path_presets);
            }
            presets_->updateMenu(menu, kPresetPlaceholder);
            return;
        }
    }
}

}  // namespace dov
