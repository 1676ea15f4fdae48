// dov's view: first update and initial set-up, drawing and printing, and what goes at exit, in order.
#include "dov/ui/dov_view.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "dov/base/app_info.h"
#include "dov/base/command_line.h"
#include "dov/base/debug_log.h"
#include "dov/device/tevo_i2c.h"
#include "dov/kolvane/kolvane_link.h"
#include "dov/model/graph.h"
#include "dov/model/module_catalogue.h"
#include "dov/ui/canvas_draw.h"
#include "dov/ui/eq_designer_wnd.h"
#include "dov/ui/resources.h"
#include "dov/ui/settings.h"
#include "dov/ui/small_dialogs.h"
#include "dov/ui/ui_links.h"
#include "platform/mfc/message_box.h"
#include "platform/mfc/win_app.h"
#include "platform/win/clock.h"
#include "platform/win/paths.h"

namespace dov {

CdovView::CdovView(mfc::FrameWnd& frame) : frame_(frame) {}

CdovView::~CdovView() {
    // The graph goes first, quietly: nothing of its end reaches the device or Kolvane.
    gGraph.loading = true;
    if (instanceList_) instanceList_->RemoveInstances(true, true);
    DeleteGraph();
    CloseEqDesigners();
    if (EqDesignerLink() == eqLink_.get()) SetEqDesignerLink(nullptr);
    eqLink_.reset();
    // The device link must not reach a Kolvane link that is going.
    if (deviceLink_) deviceLink_->setKolvaneSide(nullptr);
    kolvaneSide_.reset();
    if (kolvaneLink_) {
        // Only a link that is up can still carry a text; one still connecting is not waited for.
        if (kolvaneLink_->LinkState() == CKolvaneLink::kUp) {
            kolvaneLink_->ShowLogWindow(true);
            kolvaneLink_->WaitIdle();
        }
        // The worker is joined before the process it may still be starting is looked at.
        kolvaneLink_->Shutdown();
        // A Kolvane that was running before dov stays for whoever else uses it.
        kolvaneLink_->EndStartedKolvane();
    }
    DeleteDeviceLink();
    kolvaneLink_.reset();
    delete gUi.settings;  // writes the settings back
    gUi.settings = nullptr;
    if (gUi.view == this) gUi.view = nullptr;
}

std::string CdovView::FileTitle(const std::string& name) {
    std::string title = name + " - dov " + gCmdInfo.device;
    if (!gCmdInfo.projectName.empty() && gCmdInfo.projectName != name) title += " " + gCmdInfo.projectName;
    return title;
}

std::string CdovView::StartTitle() {
    return gCmdInfo.device + (gCmdInfo.projectName.empty() ? "" : " " + gCmdInfo.projectName) + " - dov";
}

void CdovView::onInitialUpdate() {
    gUi.view = this;
    title_ = StartTitle();
    gAppInfo.startFolder = std::filesystem::current_path().string();
    gAppInfo.programFolder = win::programDir();
    // The device link's initial setup sets the window's title later; until it exists, here.
    frame_.setTitle(title_);

    gAppInfo.canvasWidth = 5000;
    gAppInfo.canvasHeight = 3000;
    gAppInfo.zoom = 1.0;
    setScrollSizes(5000, 3000, 2500, 1500, 100, 60);

    gUi.settings = new CSettingsDialog(gCmdInfo);
    BuildToolMenu(frame_.menu(), gUi.settings->tools());
    frame_.drawMenuBar();
    // Its worker finds or starts Kolvane and connects; the initial set-up waits for it.
    kolvaneLink_ = std::make_unique<CKolvaneLink>();
    // A Kolvane that ends while dov runs is started again with the instances' documents.
    kolvaneLink_->KeepDocumentsIn(gUi.settings->record().path_tempFiles);
    kolvaneLink_->SetNoticeHandler(
        [this](const KolvaneNotice& notice) { post([this, notice] { OnKolvaneNotice(notice); }); });
    // Before the device link connects: a processor running its ROM firmware has Kolvane open the
    // download document then.
    kolvaneSide_ = std::make_unique<KolvaneSideOf<CKolvaneLink>>(*kolvaneLink_);

    frame_.setPaneText(1, "Ready");
    frame_.setPaneText(2, "");
    frame_.setPaneText(3, "");
    frame_.setPaneText(4, "Zoom: 100%");
    CreateDeviceLink();
    CreateInstanceList();
    eqLink_ = std::make_unique<EqLinkOf<CKolvaneLink>>(*kolvaneLink_);
    SetEqDesignerLink(eqLink_.get());
    makeBrushes();
    invalidate();
    DebugLog(1, "dov %s started: device <%s>, project <%s>, temporary folder <%s>\n", kDovVersion,
             gCmdInfo.device.c_str(), gCmdInfo.projectName.c_str(), gUi.settings->record().path_tempFiles.c_str());
    if (mfc::WinApp* app = mfc::WinApp::current()) app->postCommand(ID_INITIAL_SETUP);
}

bool CdovView::InitialSetup() {
    if (!setupStarted_) {
        setupStarted_ = true;
        setupStart_ = win::tickCount();
    }
    if (kolvaneLink_ && kolvaneLink_->LinkState() == CKolvaneLink::kStarting) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (mfc::WinApp* app = mfc::WinApp::current()) app->postCommand(ID_INITIAL_SETUP);
        return false;
    }
    DebugLog(1, "INITIAL Setup started with  %d msdelay\n", static_cast<int>(win::tickCount() - setupStart_));
    if (deviceLinkOnline()) GoOnline();
    else
        GoOffline();
    {
        busy_ = true;
        CProgressDialog progress(4);
        auto step = [&](const char* text, int position) {
            progress.Step(text, position);
            frame_.setPaneText(1, text);
        };
        step("Reading Flash", 1);
        if (deviceLink_) deviceLink_->ReadFlashModules();
        step("Reading Device", 2);
        if (deviceLink_) deviceLink_->ReadInstances(nullptr);
        step("Reading Symbol files", 3);
        ReadCatalogueAtSetup();
        invalidate();
        step("Done", 4);
        frame_.setPaneText(1, "Ready");
        progress.hide();
        busy_ = false;
    }
    // A test's command script acts on a dov that is ready.
    if (mfc::WinApp* app = mfc::WinApp::current()) app->startCommandScript();
    return true;
}

void CdovView::OnKolvaneNotice(const KolvaneNotice& notice) {
    const bool failed = notice.kind == KolvaneNotice::Kind::Failed;
    frame_.setPaneText(1, failed ? "No Kolvane" : "Kolvane started again");
    mfc::messageBox(notice.text, failed ? "KOLV ERROR" : "Warning",
                    mfc::MB_OK | (failed ? mfc::MB_ICONSTOP : mfc::MB_ICONEXCLAMATION));
}

bool CdovView::KolvaneRefused(const std::string& action) {
    if (!kolvaneLink_ || kolvaneLink_->LinkState() != CKolvaneLink::kFailed) return false;
    frame_.setPaneText(1, "No Kolvane");
    DebugLog(3, "%s needs Kolvane, which is not running: nothing was done.\n", action.c_str());
    return true;
}

void CdovView::makeBrushes() {
    if (!gUi.settings) return;
    const auto& colors = gUi.settings->record().color;
    brushOnline = colors[color_Background_Online];
    brushOffline = colors[color_Background_Offline];
    brushPrint = colors[color_Background_Print];
    gGraph.routeStraight = gUi.settings->record().autorouter_straight != 0;
}

void CdovView::onDraw(mfc::DC& dc) {
    // Re-entrant paints while the graph is being changed by a load or a delete are left out.
    if (gGraph.loading || busy()) {
        dc.fillSolidRect(dc.clipBox(), deviceLink_ && !deviceLinkOnline() ? brushOffline : brushOnline);
        return;
    }
    // What the canvas shows starts here: new instances of a load go to this corner.
    gAppInfo.scrollX = scrollX();
    gAppInfo.scrollY = scrollY();
    CMemDC1 memory(dc);
    CanvasPaint paint;
    paint.zoom = gAppInfo.zoom > 0 ? gAppInfo.zoom : 1.0;
    // An offline device link shows the offline background.
    paint.background = deviceLink_ && !deviceLinkOnline() ? brushOffline : brushOnline;
    paint.meterActive = meterActive;
    paint.meterX = meterX;
    paint.meterY = meterY;
    paint.meterLevel = meterLevel;
    PaintCanvas(memory.dc(), paint, instanceList_.get());
}

void CdovView::Print() {
    const std::string title = frame_.title();
    mfc::printPages(title, [&](mfc::DC& dc) {
        dc.textOut(40, 40, title, 0x000000);
        CanvasPaint paint;
        paint.zoom = gAppInfo.zoom > 0 ? gAppInfo.zoom : 1.0;
        paint.background = brushPrint;
        PaintCanvas(dc, paint, instanceList_.get());
    });
}

}  // namespace dov
