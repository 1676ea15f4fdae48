// dov's view: first update, drawing, the configuration command and the settings at exit.
#include "dov/dov_view.h"

#include <filesystem>

#include "dov/app_info.h"
#include "dov/command_line.h"
#include "dov/debug_log.h"
#include "dov/dov_app.h"
#include "dov/eq_designer_wnd.h"
#include "dov/resources.h"
#include "dov/settings.h"
#include "platform/win/paths.h"

CdovView::CdovView(CMainFrame& frame) : frame_(frame) {}

CdovView::~CdovView() {
    CloseEqDesigners();
    delete gAppInfo.settings;  // writes the settings back
    gAppInfo.settings = nullptr;
    if (gAppInfo.view == this) gAppInfo.view = nullptr;
}

void CdovView::onInitialUpdate() {
    gAppInfo.view = this;
    title_ = gCmdInfo.device + " " + gCmdInfo.projectName + " - dov";
    gAppInfo.startFolder = std::filesystem::current_path().string();
    gAppInfo.programFolder = win::programDir();
    // The device link's initial setup sets the window's title later; until it exists, here.
    frame_.setTitle(title_);

    gAppInfo.canvasWidth = 5000;
    gAppInfo.canvasHeight = 3000;
    gAppInfo.zoom = 1.0;
    setScrollSizes(5000, 3000, 2500, 1500, 100, 60);

    gAppInfo.settings = new CSettingsDialog(gCmdInfo);
    BuildToolMenu(frame_.menu(), gAppInfo.settings->tools());
    frame_.drawMenuBar();

    frame_.setPaneText(1, "Ready");
    frame_.setPaneText(2, "");
    frame_.setPaneText(3, "");
    frame_.setPaneText(4, "Zoom: 100%");
    makeBrushes();
    invalidate();
    DebugLog(1, "dov %s started: device <%s>, project <%s>, temporary folder <%s>\n", kDovVersion,
             gCmdInfo.device.c_str(), gCmdInfo.projectName.c_str(), gAppInfo.settings->record().path_tempFiles.c_str());
}

void CdovView::makeBrushes() {
    if (!gAppInfo.settings) return;
    const auto& colors = gAppInfo.settings->record().color;
    brushOnline = colors[color_Background_Online];
    brushOffline = colors[color_Background_Offline];
    brushPrint = colors[color_Background_Print];
}

void CdovView::onDraw(mfc::DC& dc) {
    // Until the device link reports its state, the canvas shows the online background.
    dc.fillSolidRect(dc.clipBox(), brushOnline);
}

bool CdovView::onCommand(uint32_t id) {
    if (id == ID_PEQ_DESIGNER) {
        EqDesignerCommand();
        return true;
    }
    if (id == ID_CONFIGURATION) {
        if (gAppInfo.settings && gAppInfo.settings->doModal() == mfc::IDOK) {
            makeBrushes();
            invalidate();
        }
        return true;
    }
    return false;
}

void CdovView::LoadSettings(const std::string& path) {
    // The graph and its loader come later; the request is kept in the log until then.
    DebugLog(1, "Load Settings <%s>: loading settings files is not built yet\n", path.c_str());
}
