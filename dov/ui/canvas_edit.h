// Editing dov's canvas with the mouse and the keyboard: the edit modes of the view, what it
// holds between events, the zoom limits and the ids of an instance's context menu.
#pragma once

#include <cstdint>
#include <map>

#include "dov/model/graph.h"

namespace dov {

class CEqDesignerWnd;

// What a hit test of the canvas met: the item (its kind says which) and its owners.
struct CanvasHit {
    CGraphicItem* item = nullptr;
    CInstance* instance = nullptr;
    CChannel* channel = nullptr;  // a port's channel, or the input a wire ends at
    uint32_t kind() const { return item ? item->kind : 0; }
};
// Hit-test kinds.
inline constexpr uint32_t kHitBox = 1, kHitLabel = 2, kHitPort = 4, kHitWire = 8, kHitAll = 15;
// Edge bands of a box: the sub-state bits.
inline constexpr uint32_t kEdgeTop = 1, kEdgeRight = 2, kEdgeBottom = 4, kEdgeLeft = 8;

// ---- wires ----
// Whether the point lies on a segment: within its extent along its main direction and at most
// the tolerance (2 times the zoom, rounded up) across it.
bool HitTest(const CWire& wire, GraphPoint point, double zoom);
// Whether every segment's bounding box (at least one pixel wide and high) lies in the rectangle.
bool InRect(const CWire& wire, const GraphRect& rect);

// ---- instances ----
// The item of the kinds in the mask at the point; without a point, every state word of the
// instance (children included) is cleared and nothing is hit.
CanvasHit HitTest(CInstance& instance, const GraphPoint* point, uint32_t mask);
// The edge bands of the box under the point (kEdge bits); 0 without children.
uint32_t EdgeHandles(const CInstance& instance, GraphPoint point);
// Marks what lies wholly inside: ports, wires, label, box (children of an expanded box too).
void SelectInRect(CInstance& instance, const GraphRect& rect);
// Moves a selected instance (or any, with force) to its drag position plus the delta, bounded
// and with snap on the grid; its children follow.
void Move(CInstance& instance, GraphPoint delta, bool snap, bool force, const GraphPoint* lowerBound, bool setFlags);
// Sets the extra width (mode 7), height (8) or both (9) from their start values and the delta in
// pixels; with snap on the grid, and they become the new start values.
void Resize(CInstance& instance, GraphPoint delta, int32_t mode, bool snap);

// ---- instance lists ----
// Tests the present instances of types 1 to 5 from the top of the drawing down; a wire is given
// back only when nothing else is hit. With bring-to-front a hit box's instance goes to the end of
// the list. Without a point every state word of the list is cleared.
CanvasHit HitTest(CInstanceList& list, const GraphPoint* point, bool bringToFront, uint32_t mask);
// Rubber-band selection with a rectangle in any corner order.
void SelectInRect(CInstanceList& list, GraphRect rect);
void MoveSelected(CInstanceList& list, GraphPoint delta, bool snap, bool force, const GraphPoint* lowerBound,
                  bool setFlags);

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

// The commands of an instance's context menu (menu 132).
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
