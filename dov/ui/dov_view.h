// dov's view: the scrolling canvas that owns the running program state. It makes the settings,
// the Kolvane link, the device link and the top-level instance list at its first update, reads the
// device and the module catalogue in its initial set-up, carries out the menu commands (files,
// online and offline, device reads and logs, instances, help) and takes everything down again, in
// order, when it goes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "dov/ui/canvas_edit.h"
#include "platform/mfc/dc.h"
#include "platform/mfc/frame_wnd.h"
#include "platform/mfc/scroll_view.h"
#include "platform/mfc/types.h"

class EqLink;

namespace dov {

class CKolvaneLink;
struct KolvaneNotice;
class CTevoI2c;
class DeviceKolvaneSide;
class DeviceViewSide;
class CInstanceList;
class CModuleInfoList;
class GraphKolvaneSide;
class GraphViewSide;

// Gives the device link the layer's message boxes and its ending state (the view before it makes
// its link; tests in their set-up).
void ConnectDeviceBoxes();

class CdovView : public mfc::ScrollView {
    friend struct DovCommands;
    friend struct DovCommandRows;

public:
    // The frame that shows it: only the layer's frame is asked of it (title, menu, panes).
    explicit CdovView(mfc::FrameWnd& frame);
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
    // The title after a file is loaded or saved: its name, " - dov ", the device and the project;
    // the project is left out when the file bears its name (the sample "road.wini" of project
    // "road" would read "road - dov tevo road").
    static std::string FileTitle(const std::string& name);
    // The title before a file: the device, the project and " - dov" (no blank for no project).
    static std::string StartTitle();
    // The canvas colours: online, offline and print background.
    mfc::COLORREF brushOnline = 0, brushOffline = 0, brushPrint = 0;

    // What needs Kolvane is refused with a message naming it while there is no Kolvane (none could
    // be started, or one that ended could not be started again): true when refused.
    bool KolvaneRefused(const std::string& action);

private:
    void makeBrushes();
    // The link's word that Kolvane has gone, on the GUI thread: the status bar and one box.
    void OnKolvaneNotice(const KolvaneNotice& notice);

    mfc::FrameWnd& frame_;
    std::string title_;
    std::unique_ptr<CKolvaneLink> kolvaneLink_;
    uint32_t setupStart_ = 0;
    bool setupStarted_ = false;

    // ---- the device link (dov_view_device.cpp) ----
public:
    // First update, step 7: the device link binds the interface library and checks the
    // firmware; panes 2 and 3 show its texts.
    void CreateDeviceLink();
    // The commands "generate Flash Log" and "generate Instance Log"; false for another command.
    bool OnDeviceCommand(uint32_t id);
    CTevoI2c* deviceLink() const { return deviceLink_.get(); }
    bool deviceLinkOnline() const;

private:
    void DeleteDeviceLink();
    class DeviceSide;
    std::unique_ptr<DeviceViewSide> deviceSide_;  // outlives the link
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
    std::unique_ptr<GraphViewSide> graphView_;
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

    // ---- life cycle and commands (dov_view_commands.cpp, dov_view_save.cpp) ----
public:
    // Connects again; online, the panes, title, menu checks, Kolvane and the device commands
    // follow, with a note when dov was offline before. A failed connection goes offline.
    void GoOnline();
    void GoOffline();
    bool offlineMode() const { return offline_; }
    // kind 0 Save As, 1 Save (the known file, the last options), 2 Save Selected As.
    void SaveSettings(int kind);
    // Writes the settings file of the option word (the save dialog's bits) into a temporary file
    // beside it, has Kolvane append the settings, and renames it into place; false when nothing
    // was saved (the old file stays as it was).
    bool SaveSettingsTo(const std::string& path, int32_t options, bool selectedOnly);
    int32_t saveOptions() const { return saveOptions_; }
    void RemoveAllInstances();
    // Connects, then the graph becomes the device's instances; nothing while offline.
    void ReadFromDevice();
    // Opens a help file with the desktop's opener; a topic goes after it as "::topic".
    void OpenHelp(const std::string& helpFile, const std::string& topic);
    // Whether the graph is being changed by a command of the view or a load: another command
    // that changes it is refused meanwhile.
    bool Busy() const;
    // The text of a log file (at most 100000 bytes); none when it cannot be opened.
    static std::optional<std::string> ReadLogText(const std::string& path);

private:
    // A command that changes the graph, refused while it is being changed (logged).
    bool SkipWhileBusy(uint32_t id);
    void PasteCommand();
    void ClearModifyCommand(bool selectedOnly);
    // The settings dialog; after OK the canvas takes the new colours.
    void ConfigureCommand();
    // The position new instances take: the scroll origin divided by the zoom.
    int32_t originX() const;
    int32_t originY() const;
    void ShowLogFile(const std::string& path, const std::string& caption);
    bool offline_ = false;      // the view shows offline mode
    bool busy_ = false;         // a command of the view is changing the graph
    int32_t saveOptions_ = -1;  // the save dialog's last options (-1: its defaults)

    // ---- printing and instance creation (dov_view.cpp, dov_view_load.cpp) ----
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

    // ---- canvas editing (canvas_edit.cpp) ----
public:
    void onMouse(mfc::ViewMouse event, unsigned flags, int x, int y) override;
    // Ctrl with the wheel zooms; without it the wheel scrolls.
    bool onMouseWheel(int delta, unsigned flags, int x, int y) override;
    bool onKeyDown(unsigned key, unsigned flags) override;
    // The level meter's timer reads the level.
    void onTimer(uint32_t id) override;
    // Zoom in and out; false for another command.
    bool OnEditCommand(uint32_t id);
    // A command of an instance's context menu on the context instance.
    void OnContextCommand(uint32_t id);
    void Zoom(bool in);
    // What a paint draws of an edit: the rubber band and the connection being dragged.
    void EditPaint(struct CanvasPaint& paint);
    const CanvasEditState& editState() const { return edit_; }
    int32_t editMode() const { return edit_.mode; }
    // The instance under an edit (the module commands create children of an expanded one).
    CInstance* editInstance();
    CInstance* contextInstance();
    // Set while a delete, creation or removal runs (a load waits for its end).
    bool busy() const { return edit_.busy; }
    // Ends any edit: mode 0, nothing under edit (before the graph is rebuilt).
    void EndEdit();

private:
    CInstanceList* editList() const;
    void OnLButtonDown(unsigned flags, GraphPoint point);
    void OnMouseMove(unsigned flags, GraphPoint point);
    void OnLButtonUp(GraphPoint point);
    void OnLButtonDblClk(GraphPoint point);
    void OnRButtonDown(GraphPoint point, GraphPoint client);
    void OnRButtonUp();
    void PressLabel(CInstance& instance);
    void DeleteSelection();
    void StopMeter();
    void ClearHover();
    CanvasEditState edit_;
};

}  // namespace dov
