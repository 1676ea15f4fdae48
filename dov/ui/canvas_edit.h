// Editing dov's canvas with the mouse and the keyboard: the edit modes of the view, what it
// holds between events, the zoom limits and the context menu of an instance.
#pragma once

#include <cstdint>
#include <map>

#include "dov/model/graph.h"
#include "platform/mfc/menu.h"

namespace dov {

class CEqDesignerWnd;

// The view's edit modes.
enum EditMode : int32_t {
    kModeIdle = 0,
    kModeMove = 1,          // moving the selection
    kModeConnect = 2,       // dragging a new connection from a port
    kModeWire = 3,          // a wire is selected
    kModeLabel = 4,         // a label is pressed
    kModeRubberBand = 5,    // dragging a rubber band
    kModeBandSelected = 6,  // a rubber-band selection exists
    kModeResizeWidth = 7,
    kModeResizeHeight = 8,
    kModeResizeBoth = 9,
};

// The context menu of an instance (menu 132) and the items appended for one showing.
inline constexpr uint32_t IDR_INSTANCE_CONTEXT = 132;
enum : uint32_t {
    ID_INSTANCE_HELP = 32804,
    ID_INSTANCE_INFO = 32805,
    ID_INSTANCE_CREATE_NEW = 32820,
    ID_INSTANCE_REMOVE = 32821,
    ID_INSTANCE_BYPASS = 32834,
    ID_INSTANCE_RSMX = 32841,
};
// The level meter's timer.
inline constexpr uint32_t kMeterTimer = 1;
inline constexpr int kMeterPeriodMs = 50;
// The zoom steps by this factor and stays within its 18th powers.
inline constexpr double kZoomStep = 1.1;
inline constexpr int kZoomSteps = 18;
double ZoomLimit();
// The zoom one step in or out, kept within the limits.
double SteppedZoom(double zoom, bool in);
// "Zoom: %d%%" with the zoom times 100 rounded.
std::string ZoomPaneText(double zoom);

// The instance's context menu: menu 132 with "Bypass" and "RSMX" appended when they apply.
void BuildInstanceContextMenu(mfc::Menu& menu, const CInstance& instance);

// What the view keeps between mouse and key events. Pointers into the graph are checked against
// it before each use, since a load or a command may have removed what they point to.
struct CanvasEditState {
    CanvasEditState() = default;
    ~CanvasEditState();
    CanvasEditState(const CanvasEditState&) = delete;
    CanvasEditState& operator=(const CanvasEditState&) = delete;

    int32_t mode = kModeIdle;
    GraphPoint press;    // canvas pixels
    GraphPoint current;  // canvas pixels
    bool moved = false;
    bool leftDown = false;
    CanvasHit pressed;                  // the item of the last press
    CInstance* editInstance = nullptr;  // the instance under an edit
    CChannel* dragChannel = nullptr;    // the port a connection is dragged from
    CChannel* hoverWire = nullptr;      // the input whose wire is under the mouse
    CInstance* contextInstance = nullptr;
    bool busy = false;  // a delete, creation or removal runs: no paint, no mouse moves
    // The equaliser windows opened from labels, by instance number (their back references).
    std::map<int32_t, CEqDesignerWnd*> eqWindows;

    // Forgets every pointer into the graph.
    void Forget();
};

// Whether the instance or channel is still part of the graph under the list.
bool InGraph(CInstanceList* list, const CInstance* instance);
bool InGraph(CInstanceList* list, const CChannel* channel);

}  // namespace dov
