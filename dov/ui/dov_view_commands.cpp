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

constexpr const char* kRequeryNote =
    "To requery the instantiated modules and the flash content from device, close and reopen the application.";

// Marks a view command as changing the graph for as long as it runs.
class BusyScope {
public:
    explicit BusyScope(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
    ~BusyScope() { flag_ = was_; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool& flag_;
    bool was_;
};

// Commands that change the graph or read it whole: none of them may start inside another.
bool changesGraph(uint32_t id) {
    switch (id) {
        case ID_FILE_SAVE:
        case ID_FILE_SAVE_AS:
        case ID_SAVE_SELECTED_AS:
        case ID_EDIT_PASTE:
        case ID_REMOVE_ALL_INSTANCES:
        case ID_CLEAR_MODIFY_ALL:
        case ID_CLEAR_MODIFY_SELECTED:
        case ID_AUTO_PLACE:
        case ID_CREATE_INSTANCE:
        case ID_READ_FROM_DEVICE: return true;
        default: return false;
    }
}

}  // namespace

bool CdovView::Busy() const { return busy_ || edit_.busy || gGraph.loading; }

int32_t CdovView::originX() const {
    const double zoom = gAppInfo.zoom > 0 ? gAppInfo.zoom : 1.0;
    return static_cast<int32_t>(scrollX() / zoom);
}

int32_t CdovView::originY() const {
    const double zoom = gAppInfo.zoom > 0 ? gAppInfo.zoom : 1.0;
    return static_cast<int32_t>(scrollY() / zoom);
}

bool CdovView::onCommand(uint32_t id) {
    if (OnEditCommand(id)) return true;
    if (id == ID_INITIAL_SETUP) {
        InitialSetup();
        return true;
    }
    if ((changesGraph(id) || (catalogue_ && catalogue_->IsModuleCommand(id))) && Busy()) {
        DebugLog(1, "Command %u skipped: the graph is being changed\n", static_cast<unsigned>(id));
        return true;
    }
    if (OnDynamicCommand(id)) return true;
    if (OnViewCommand(id)) return true;
    return OnDeviceCommand(id);
}

bool CdovView::OnViewCommand(uint32_t id) {
    switch (id) {
        case ID_PEQ_DESIGNER:
            if (!KolvaneRefused("PEQ Designer")) EqDesignerCommand();
            return true;
        case ID_FILE_SAVE: SaveSettings(knownFile_.empty() ? 0 : 1); return true;
        case ID_FILE_SAVE_AS: SaveSettings(0); return true;
        case ID_SAVE_SELECTED_AS: SaveSettings(2); return true;
        case ID_LOG_WINDOW:
            if (kolvaneLink_ && !KolvaneRefused("Log Window")) kolvaneLink_->ShowLogWindow(false);
            return true;
        case ID_CONFIGURATION:
            if (gUi.settings && gUi.settings->doModal() == mfc::IDOK) {
                makeBrushes();
                MakeDrawingObjects(gAppInfo.zoom > 0 ? gAppInfo.zoom : 1.0);
                invalidate();
            }
            return true;
        case ID_FILE_PRINT:
        case ID_FILE_PRINT_DIRECT: Print(); return true;
        case ID_EDIT_COPY:
            if (instanceList_) instanceList_->CopySelection();
            return true;
        case ID_EDIT_PASTE:
            if (instanceList_) {
                BusyScope busy(busy_);
                instanceList_->Paste({originX(), originY()});
            }
            invalidate();
            return true;
        case ID_AUTO_PLACE:
            if (instanceList_) instanceList_->AutoPlace();
            invalidate();
            return true;
        case ID_CREATE_INSTANCE: CreateInstanceCommand(); return true;
        case ID_CLEAR_MODIFY_ALL:
        case ID_CLEAR_MODIFY_SELECTED: {
            BusyScope busy(busy_);
            ClearModifyFlags(id == ID_CLEAR_MODIFY_SELECTED);
            return true;
        }
        case ID_REMOVE_ALL_INSTANCES: RemoveAllInstances(); return true;
        case ID_ONLINE_MODE: GoOnline(); return true;
        case ID_OFFLINE_MODE: GoOffline(); return true;
        case ID_READ_FROM_DEVICE: ReadFromDevice(); return true;
        default: return false;
    }
}

bool CdovView::OnDynamicCommand(uint32_t id) {
    if (OnModuleCommand(id)) return true;
    if (OnToolCommand(id)) return true;
    if (catalogue_ && id >= kFirstHelpCommand && id - kFirstHelpCommand < catalogue_->helpFiles().size()) {
        OpenHelp(catalogue_->helpFiles()[id - kFirstHelpCommand], std::string());
        return true;
    }
    return false;
}

// ---- online and offline -----------------------------------------------------------------------

void CdovView::GoOnline() {
    if (!deviceLink_) return;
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
    mfc::Menu& menu = frame_.menu();
    menu.checkCommand(ID_ONLINE_MODE, true);
    menu.checkCommand(ID_OFFLINE_MODE, false);
    deviceLink_->setOnline(true);
    if (kolvaneLink_) kolvaneLink_->SetOffline(false);
    for (uint32_t command : {ID_READ_FROM_DEVICE, ID_FLASH_LOG, ID_INSTANCE_LOG}) menu.enableCommand(command, true);
    frame_.drawMenuBar();
    invalidate();
    if (wasOffline) mfc::messageBox(kRequeryNote, "Note:", mfc::MB_OK);
}

void CdovView::GoOffline() {
    offline_ = true;
    if (deviceLink_) {
        deviceLink_->setDeviceText("OFFLINE");
        deviceLink_->setSoftwareText("");
        deviceLink_->setOnline(false);
    }
    frame_.setPaneText(2, "OFFLINE");
    frame_.setPaneText(3, "");
    frame_.setTitle(title_ + " [Offline]");
    mfc::Menu& menu = frame_.menu();
    menu.checkCommand(ID_OFFLINE_MODE, true);
    menu.checkCommand(ID_ONLINE_MODE, false);
    if (kolvaneLink_) kolvaneLink_->SetOffline(true);
    for (uint32_t command : {ID_READ_FROM_DEVICE, ID_FLASH_LOG, ID_INSTANCE_LOG}) menu.enableCommand(command, false);
    frame_.drawMenuBar();
    invalidate();
}

// ---- the graph's commands ---------------------------------------------------------------------

void CdovView::RemoveAllInstances() {
    if (!instanceList_) return;
    BusyScope busy(busy_);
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
    argv.push_back(!helpFile.empty() && helpFile.front() == '-' ? "./" + helpFile : helpFile);
    if (!topic.empty()) argv.push_back("::" + topic);
    win::Process process;
    if (helpFile.empty() || !win::isRegularFile(helpFile) || win::Process::start(argv, process) != 0) {
        DebugLog(3, "Cannot open Help file");
        return;
    }
    DebugLog(1, "Help file <%s> opened\n", helpFile.c_str());
}

}  // namespace dov
