// The view's menu commands: online and offline mode, reading the device, removing all instances,
// copy and paste, placement, the module menus, custom tools and module help.
#include <algorithm>
#include <fstream>
#include <vector>

#include "dov/base/app_info.h"
#include "dov/base/command_line.h"
#include "dov/base/debug_log.h"
#include "dov/device/tevo_i2c.h"
#include "dov/kolvane/kolvane_link.h"
#include "dov/model/graph.h"
#include "dov/model/module_catalogue.h"
#include "dov/ui/canvas_draw.h"
#include "dov/ui/dov_app.h"
#include "dov/ui/dov_commands.h"
#include "dov/ui/dov_view.h"
#include "dov/ui/eq_designer_wnd.h"
#include "dov/ui/resources.h"
#include "dov/ui/settings.h"
#include "dov/ui/small_dialogs.h"
#include "dov/ui/ui_links.h"
#include "platform/mfc/message_box.h"
#include "platform/win/paths.h"
#include "platform/win/process.h"

namespace dov {

namespace {

// Menu commands enter through onCommand, which passes them to DovCommands::RunView; the handlers
// here then work on the instance list, the device link, the Kolvane link and the frame's panes.
// Handlers that change the graph hold busy_ through a BusyScope, and Busy() joins that flag with
// the canvas edit's and the graph's own loading flag. GoOnline and GoOffline carry one mode to the
// links, panes, title and menu, and a failed connection ends in GoOffline. ReadFromDevice empties
// the list before it applies what the device reports.
constexpr const char* kRequeryNote =
    "To requery the instantiated modules and the flash content from device, close and reopen the application.";

// Marks a view command as changing the graph for as long as it runs.
class BusyScope {
public:
    // The earlier value is kept so that scopes can nest: an inner scope saves true and restores
    // true, and only the outer one brings the flag back to false.
    explicit BusyScope(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
    ~BusyScope() { flag_ = was_; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool& flag_;
    bool was_;
};

}  // namespace

bool CdovView::Busy() const { return busy_ || edit_.busy || gGraph.loading; }

int32_t CdovView::originX() const {
    // A zoom of zero or less counts as 1, which keeps the division defined. A scroll position of
    // 600 at zoom 2 gives 300.
    const double zoom = gAppInfo.zoom > 0 ? gAppInfo.zoom : 1.0;
    return static_cast<int32_t>(scrollX() / zoom);
}

int32_t CdovView::originY() const {
    const double zoom = gAppInfo.zoom > 0 ? gAppInfo.zoom : 1.0;
    return static_cast<int32_t>(scrollY() / zoom);
}

bool CdovView::onCommand(uint32_t id) { return DovCommands::RunView(*this, id); }

// Busy() is not tested here, so the caller must have done that. True is what onCommand returns for
// a command that was handled.
bool CdovView::SkipWhileBusy(uint32_t id) {
    DebugLog(1, "Command %u skipped: the graph is being changed\n", static_cast<unsigned>(id));
    return true;
}

void CdovView::PasteCommand() {
    if (instanceList_) {
        BusyScope busy(busy_);
        instanceList_->Paste({originX(), originY()});
    }
    invalidate();
}

void CdovView::ClearModifyCommand(bool selectedOnly) {
    BusyScope busy(busy_);
    ClearModifyFlags(selectedOnly);
}

void CdovView::ConfigureCommand() {
    if (gUi.settings && gUi.settings->doModal() == mfc::IDOK) {
        makeBrushes();
        MakeDrawingObjects(gAppInfo.zoom > 0 ? gAppInfo.zoom : 1.0);
        invalidate();
    }
}

// ---- online and offline -----------------------------------------------------------------------

void CdovView::GoOnline() {
    if (!deviceLink_) return;
    // Taken before offline_ is cleared below, because the closing note is only for a change from
    // offline to online.
    const bool wasOffline = offline_;
    deviceLink_->Connect();
    if (!deviceLink_->online()) {
        GoOffline();
        return;
    }
    offline_ = false;
    frame_.setPaneText(2, deviceLink_->deviceText());
    frame_.setPaneText(3, deviceLink_->softwareText());
    frame_.setTitle(title_);
    DovCommands::ApplyMenuStates(*this);
    deviceLink_->setOnline(true);
    if (kolvaneLink_) kolvaneLink_->SetOffline(false);
    frame_.drawMenuBar();
    invalidate();
    if (wasOffline) mfc::messageBox(kRequeryNote, "Note:", mfc::MB_OK);
}

// Also reached from the device link's Lost callback, so either link may be absent.
void CdovView::GoOffline() {
    offline_ = true;
    if (deviceLink_) {
        deviceLink_->setDeviceText("OFFLINE");
        deviceLink_->setSoftwareText("");
        deviceLink_->setOnline(false);
    }
    frame_.setPaneText(2, "OFFLINE");
    frame_.setPaneText(3, "");
    // The suffix goes only into the shown title. title_ stays as it was, so repeated calls do not
    // add it twice and GoOnline can restore it.
    frame_.setTitle(title_ + " [Offline]");
    DovCommands::ApplyMenuStates(*this);
    if (kolvaneLink_) kolvaneLink_->SetOffline(true);
    frame_.drawMenuBar();
    invalidate();
}

// ---- the graph's commands ---------------------------------------------------------------------

void CdovView::RemoveAllInstances() {
    if (!instanceList_) return;
    BusyScope busy(busy_);
    // The edit ends first so that edit_ does not keep instances that are about to be removed.
    EndEdit();
    frame_.setPaneText(1, "Remove All Instances");
    gGraph.loading = true;
    instanceList_->RemoveInstances(true, false);
    gGraph.loading = false;
    if (deviceLink_) deviceLink_->RemoveAllInstances();
    if (kolvaneLink_)
        kolvaneLink_->LogMessage("<WR  RemoveAllInstances                                >", "// remove all instances",
                                 true);
    frame_.setPaneText(1, "Ready");
    invalidate();
}

void CdovView::ReadFromDevice() {
    // The command is greyed while offline: a connection here would go online behind the menu.
    if (!deviceLink_ || !instanceList_ || offline_) return;
    // The result and online() are looked at separately: a failed connection with the link still
    // online just returns, leaving mode and graph alone.
    const int connected = deviceLink_->Connect();
    frame_.setPaneText(2, deviceLink_->deviceText());
    frame_.setPaneText(3, deviceLink_->softwareText());
    if (!connected) {
        // The device went away: the view says so rather than showing online mode.
        if (!deviceLink_->online()) GoOffline();
        return;
    }
    BusyScope busy(busy_);
    CProgressDialog progress(0);
    progress.Step("Reading from Device", 0);
    frame_.setPaneText(1, "Reading from Device");
    gGraph.loading = true;
    instanceList_->RemoveInstances(true, true);
    EndEdit();
    gGraph.loading = false;
    // This must come before ApplyDeviceInstances, which takes the list the link holds after the
    // read. busy_ stays set while loading is lowered, so Busy() remains true.
    deviceLink_->ReadInstances(nullptr);
    gGraph.loading = true;
    instanceList_->ApplyDeviceInstances(deviceLink_->instances());
    gGraph.loading = false;
    if (gCmdInfo.verbose) instanceList_->Dump();
    progress.hide();
    frame_.setPaneText(1, "Ready");
    invalidate();
}

// ---- help ---------------------------------------------------------------------------------------

void CdovView::OpenHelp(const std::string& helpFile, const std::string& topic) {
    // The opener gets the file and the topic as arguments of their own, never through a shell.
    const char* opener = std::getenv("KOLV_OPENER");
    std::vector<std::string> argv{opener && *opener ? opener : "xdg-open"};
    // A leading dash would read as an option to the opener, so "-guide" is passed as "./-guide".
    argv.push_back(!helpFile.empty() && helpFile.front() == '-' ? "./" + helpFile : helpFile);
    if (!topic.empty()) argv.push_back("::" + topic);
    win::Process process;
    // The checks run left to right, so no process is started for an empty name or something that
    // is not a regular file.
    if (helpFile.empty() || !win::isRegularFile(helpFile) || win::Process::start(argv, process) != 0) {
        DebugLog(3, "Cannot open Help file");
        return;
    }
    DebugLog(1, "Help file <%s> opened\n", helpFile.c_str());
}

}  // namespace dov
