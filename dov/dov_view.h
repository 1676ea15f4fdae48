// dov's view: the scrolling canvas that owns the running program state. This form makes the
// settings and the Kolvane link at its first update, fills the status panes, makes the canvas
// colours, paints the canvas and waits for the link in its initial set-up; when it goes it hides
// Kolvane's log, ends a Kolvane it started, deletes the link and the settings (written back).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/mfc/gui.h"

class CMainFrame;
class CKolvaneLink;
class CTevoI2c;
class DeviceKolvaneSide;
class EqLink;
class CInstanceList;
class CModuleInfoList;
class GraphKolvaneSide;

class CdovView : public mfc::ScrollView {
public:
    explicit CdovView(CMainFrame& frame);
    ~CdovView() override;

    void onInitialUpdate() override;
    void onDraw(mfc::DC& dc) override;
    // The view's commands; false for one it does not handle.
    bool onCommand(uint32_t id);
    // Loads a settings file (the open, recent-file and preset commands).
    void LoadSettings(const std::string& path);
    // The set-up after the first update, posted until the Kolvane link is up or has failed;
    // true once it has run.
    bool InitialSetup();

    const std::string& titleText() const { return title_; }
    // The canvas colours: online, offline and print background.
    mfc::COLORREF brushOnline = 0, brushOffline = 0, brushPrint = 0;

private:
    void makeBrushes();

    CMainFrame& frame_;
    std::string title_;
    std::unique_ptr<CKolvaneLink> kolvaneLink_;
    uint32_t setupStart_ = 0;
    bool setupStarted_ = false;

    // ---- the device link (dov_view_device.cpp) ----
public:
    // First update, step 7: the device link binds the interface library and checks the
    // firmware; panes 2 and 3 show its texts.
    void CreateDeviceLink();
    // Initial set-up, steps 5 and 6: the flash's module list and the device's instances.
    void ReadDeviceAtSetup();
    // The commands "generate Flash Log" and "generate Instance Log"; false for another command.
    bool OnDeviceCommand(uint32_t id);
    CTevoI2c* deviceLink() const { return deviceLink_.get(); }
    bool deviceLinkOnline() const;

private:
    void DeleteDeviceLink();
    std::unique_ptr<CTevoI2c> deviceLink_;
    std::unique_ptr<DeviceKolvaneSide> kolvaneSide_;
    std::unique_ptr<EqLink> eqLink_;

    // ---- the module catalogue and the graph (dov_view_graph.cpp) ----
public:
    // First update, step 8: the top-level instance list "global_Instance_List".
    void CreateInstanceList();
    // Initial set-up, step 7: the catalogue from path_kolv, matched with the device's flash and
    // instances, its menus, the device's instances as the graph, and with verbose the dumps.
    void ReadCatalogueAtSetup();
    // A module menu command: a new instance of the module at the scroll origin; false for another id.
    bool OnModuleCommand(uint32_t id);
    CInstanceList* instanceList() const { return instanceList_.get(); }
    CModuleInfoList* moduleCatalogue() const { return catalogue_.get(); }

private:
    // The graph goes quietly before the links it would reach.
    void DeleteGraph();
    std::unique_ptr<GraphKolvaneSide> graphKolvane_;
    std::unique_ptr<CModuleInfoList> catalogue_;
    std::unique_ptr<CInstanceList> instanceList_;

    // ---- loading settings files (dov_view_load.cpp) ----
public:
    // Kolvane reads every watch item of each top-level instance's document.
    void ReadAllDocuments();
    // The command "Clear Modify Flag": created and connection-changed flags cleared, removed
    // instances dropped, the instances' settings exported to Kolvane with reset.
    void ClearModifyFlags(bool selectedOnly);
    const std::string& knownFile() const { return knownFile_; }

private:
    std::string knownFile_;  // the file a plain Save writes

    // ---- drawing (dov_view_draw.cpp) ----
public:
    // The framework's printing of the view: the title, then the graph on the print background.
    void Print();
    // "Create Instance...": the dialog, then the catalogue's create operation.
    void CreateInstanceCommand();
    // The level meter, drawn at the point while active.
    bool meterActive = false;
    int meterX = 0, meterY = 0;
    double meterLevel = 0;

    // ---- custom tools (tool_run.cpp) ----
public:
    // A command of the Tools menu's tool items runs that tool; false for another id.
    bool OnToolCommand(uint32_t id);

private:
    // Made at the first run; its tools dialog keeps the values entered last.
    std::shared_ptr<class CToolRunner> toolRunner_;
};
