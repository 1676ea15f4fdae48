// The view's part of editing the canvas: the mouse and key handlers, the edit modes, the level
// meter, showing the context menu, deleting, zooming and the edit state's part of a paint.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dov/base/app_info.h"
#include "dov/base/debug_log.h"
#include "dov/device/tevo_i2c.h"
#include "dov/ui/canvas_draw.h"
#include "dov/ui/canvas_edit.h"
#include "dov/ui/dov_app.h"
#include "dov/ui/dov_commands.h"
#include "dov/ui/dov_view.h"
#include "dov/ui/eq_designer_wnd.h"
#include "dov/ui/resources.h"

namespace dov {

namespace {

// Mouse events are turned into canvas coordinates, and a left press hit-tests them to choose
// edit_.mode; moves preview the edit of that mode and the release completes it. The mode can
// outlive the release, and the arrow and Delete keys use it to decide what they act on. edit_ also
// keeps pointers into the graph, which are checked with InGraph where the graph may have changed
// since they were stored. While edit_.busy is set, presses, moves and keys leave the graph alone.
// A right press opens a box's context menu or starts the level meter on a wire, which runs by
// timer until the button is released.
constexpr int32_t kGrid = 12;
// Sizes at zoom 1; the scroll area is these times the zoom, so zoom 0.5 gives 2500 by 1500.
constexpr int32_t kCanvasWidth = 5000;
constexpr int32_t kCanvasHeight = 3000;
// The module id of the parametric equaliser, whose label opens its designer.
constexpr int32_t kEqualiserModule = 530;

bool hasChildren(const CInstance& inst) { return inst.m_childList && !inst.m_childList->empty(); }

int threadId() { return static_cast<int>(::gettid()); }

}  // namespace

// Before the view has its own list the graph's shared one is used. The result can still be null,
// which the handlers check.
CInstanceList* CdovView::editList() const { return instanceList_ ? instanceList_.get() : gGraph.instances; }

// A stored pointer that is no longer in the graph is cleared rather than returned, so callers must
// take the result and not read edit_.editInstance directly.
CInstance* CdovView::editInstance() {
    if (!InGraph(editList(), edit_.editInstance)) edit_.editInstance = nullptr;
    return edit_.editInstance;
}

CInstance* CdovView::contextInstance() {
    if (!InGraph(editList(), edit_.contextInstance)) edit_.contextInstance = nullptr;
    return edit_.contextInstance;
}

void CdovView::onMouse(mfc::ViewMouse event, unsigned flags, int x, int y) {
    // The scroll offset is added but the zoom is not divided out: client x 40 at scroll 100
    // becomes 140, still in zoomed pixels. Handlers that need graph units divide later.
    const GraphPoint canvas{x + scrollX(), y + scrollY()};
    switch (event) {
        case mfc::ViewMouse::Move: OnMouseMove(flags, canvas); break;
        case mfc::ViewMouse::LeftDown: OnLButtonDown(flags, canvas); break;
        case mfc::ViewMouse::LeftUp: OnLButtonUp(canvas); break;
        case mfc::ViewMouse::LeftDoubleClick: OnLButtonDblClk(canvas); break;
        case mfc::ViewMouse::RightDown: OnRButtonDown(canvas, {x, y}); break;
        case mfc::ViewMouse::RightUp: OnRButtonUp(); break;
    }
}

void CdovView::ClearHover() {
    // The pointer is taken out of edit_ first and not followed unless the wire is still in the
    // graph. Only wire state 1, the hover mark, is reset; state 2 belongs to a pressed wire and
    // stays.
    CChannel* wire = edit_.hoverWire;
    edit_.hoverWire = nullptr;
    if (!InGraph(editList(), wire)) return;
    if (wire->m_wireState == 1) wire->m_wireState = 0;
    if (CChannel* source = wire->m_sourceChannel)
        for (CChannel* other : source->m_connectedInputs)
            if (other->m_wireState == 1) other->m_wireState = 0;
}

void CdovView::OnLButtonDown(unsigned flags, GraphPoint p) {
    // The press is recorded and the mouse captured even when the graph cannot be edited;
    // OnLButtonUp releases the capture on every path.
    edit_.press = edit_.current = p;
    edit_.moved = false;
    edit_.leftDown = true;
    setCapture();
    CInstanceList* list = editList();
    if (!list || edit_.busy) return;
    // A drag starts from where the boxes are shown.
    list->ForEach([](CInstance& inst) { inst.m_dragPosition = inst.m_position; });
    CanvasHit hit = HitTest(*list, &p, true, kHitAll);
    // A press inside a box that is already selected, away from its edges, keeps the whole
    // selection, so that several boxes can be dragged together. Ctrl keeps it too.
    const bool selectedBox = hit.kind() == kHitBox && hit.instance->m_selected && hit.instance->m_boxEdges == 0;
    if (!(flags & mfc::MK_CONTROL) && !selectedBox) {
        // The edges found by the first hit test are saved across the pass without a point and put
        // back, because the switch below chooses between resizing and moving by them.
        const uint32_t edges = hit.kind() == kHitBox ? hit.instance->m_boxEdges : 0;
        HitTest(*list, nullptr, false, kHitAll);
        edit_.hoverWire = nullptr;
        if (hit.kind() == kHitBox) hit.instance->m_boxEdges = edges;
        edit_.mode = kModeIdle;
    }
    edit_.pressed = hit;
    switch (hit.kind()) {
        case 0: edit_.mode = kModeRubberBand; break;
        case kHitBox: {
            CInstance& inst = *hit.instance;
            edit_.editInstance = &inst;
            const uint32_t edges = inst.m_boxEdges;
            // Only right, bottom or both together start a resize. Every other value, including the
            // left and top edges, falls through to a move.
            if (edges == kEdgeRight) {
                edit_.mode = kModeResizeWidth;
                setCursor(mfc::ViewCursor::SizeWE);
            } else if (edges == kEdgeBottom) {
                edit_.mode = kModeResizeHeight;
                setCursor(mfc::ViewCursor::SizeNS);
            } else if (edges == (kEdgeRight | kEdgeBottom)) {
                edit_.mode = kModeResizeBoth;
                setCursor(mfc::ViewCursor::SizeNWSE);
            } else {
                // Move mode is not left at the release, so a clicked box can afterwards be nudged
                // with the arrow keys or removed with Delete.
                inst.m_selected = true;
                edit_.mode = kModeMove;
                setCursor(mfc::ViewCursor::Hand);
            }
            // An expanded box with an extra width of 30 starts at 30, a collapsed one at 0.
            if (edges) {
                // A resize starts from what the box shows.
                inst.m_extraWidthStart = inst.m_expanded ? inst.m_extraWidth : 0;
                inst.m_extraHeightStart = inst.m_expanded ? inst.m_extraHeight : 0;
            }
            break;
        }
        case kHitLabel:
            edit_.mode = kModeLabel;
            hit.instance->m_labelPressed = true;
            PressLabel(*hit.instance);
            break;
        case kHitPort:
            hit.channel->m_colorIndex = 1;
            edit_.dragChannel = hit.channel;
            edit_.mode = kModeConnect;
            break;
        case kHitWire:
            // State 2 marks the pressed wire and is left alone by the hover code. In wire mode
            // Delete works on connections, not on instances.
            hit.channel->m_wireState = 2;
            edit_.mode = kModeWire;
            break;
        default: break;
    }
    invalidate();
}

void CdovView::PressLabel(CInstance& inst) {
    const bool equaliser = inst.m_moduleId == kEqualiserModule;
    // A refusal returns before anything is opened and leaves m_documentOpen as it was.
    if (KolvaneRefused(inst.m_name + (equaliser ? ": the equaliser designer" : ": showing its document"))) return;
    if (equaliser) {
        // The designer is a window of its own: the canvas lets the mouse go.
        releaseCapture();
        if (gGraph.kolvane) gGraph.kolvane->OpenDocument(inst.m_kolvFilePath, true);
        if (EqLink* link = EqDesignerLink()) {
            // The window slot is looked up by instance id, so each equaliser instance has a
            // designer slot of its own.
            OpenEqDesigner(*link, edit_.eqWindows[inst.m_instanceId], inst.m_instanceId, inst.m_kolvFileName,
                           inst.m_kolvFilePath, static_cast<int32_t>(inst.m_createParameter));
        } else {
            DebugLog(3, "PEQ Designer Instance %d: there is no Kolvane link to read the equaliser through\n",
                     inst.m_instanceId);
        }
    } else if (gGraph.kolvane) {
        // Kolvane shows the document's window; it is a window of Kolvane's own process. Its items
        // are read then: what they held may be stale (a bypass dov wrote past them, source
        // selects never read).
        gGraph.kolvane->OpenDocument(inst.m_kolvFilePath, false);
        gGraph.kolvane->ReadDocument(inst.m_kolvFileName);
    }
    inst.m_documentOpen = true;
}

void CdovView::OnMouseMove(unsigned flags, GraphPoint p) {
    if (edit_.busy) {
        DebugLog(0, "OnMouseMove ID: %d\n", threadId());
        return;
    }
    CInstanceList* list = editList();
    if (!list) return;
    edit_.current = p;
    // The old hover mark and cursor go first; the code below sets them again if the pointer is
    // still over something.
    ClearHover();
    setCursor(mfc::ViewCursor::Arrow);
    const double zoom = gAppInfo.zoom > 0 ? gAppInfo.zoom : 1.0;
    // Both the button flag and a press seen by this canvas are needed. With the button held but
    // leftDown false, as after EndEdit, neither branch runs.
    if ((flags & mfc::MK_LBUTTON) && edit_.leftDown) {
        // Once set, this stays set until the next press, even if the pointer returns to where it
        // started.
        if (!(p == edit_.press)) edit_.moved = true;
        // The offset is measured from the press, not from the previous move, so rounding errors do
        // not add up during a drag.
        const GraphPoint pixels{p.x - edit_.press.x, p.y - edit_.press.y};
        switch (edit_.mode) {
            case kModeMove: {
                // Pixels become graph units, rounded to the nearest: 25 pixels at zoom 2 are 12.5,
                // which gives 13.
                const GraphPoint delta{static_cast<int32_t>(std::lround(pixels.x / zoom)),
                                       static_cast<int32_t>(std::lround(pixels.y / zoom))};
                MoveSelected(*list, delta, false, false, nullptr, true);
                setCursor(mfc::ViewCursor::Hand);
                break;
            }
            case kModeConnect:
                if (HitTest(*list, &p, false, kHitPort).item) setCursor(mfc::ViewCursor::Cross);
                if (InGraph(list, edit_.dragChannel) && edit_.dragChannel->m_direction == CChannel::kInput)
                    edit_.dragChannel->m_wireState = 0;
                break;
            case kModeResizeWidth:
            case kModeResizeHeight:
            case kModeResizeBoth:
                // Resize is handed canvas pixels, not the zoom-divided offset that MoveSelected
                // gets. The false marks a preview; the release passes true.
                if (CInstance* inst = editInstance()) Resize(*inst, pixels, edit_.mode, false);
                break;
            default: break;
        }
    } else if (!(flags & mfc::MK_LBUTTON)) {
        const CanvasHit hit = HitTest(*list, &p, false, kHitAll);
        if (hit.kind() == kHitBox && hit.instance->m_boxEdges) {
            const uint32_t edges = hit.instance->m_boxEdges;
            const bool horizontal = edges & (kEdgeLeft | kEdgeRight), vertical = edges & (kEdgeTop | kEdgeBottom);
            setCursor(horizontal && vertical ? mfc::ViewCursor::SizeNWSE
                      : horizontal           ? mfc::ViewCursor::SizeWE
                                             : mfc::ViewCursor::SizeNS);
        } else if (hit.kind() == kHitPort) {
            setCursor(mfc::ViewCursor::Cross);
        } else if (hit.kind() == kHitWire) {
            CChannel* wire = hit.channel;
            if (wire->m_wireState != 2) wire->m_wireState = 1;
            // All inputs fed by the same source light up with the wire, except pressed ones.
            // ClearHover walks the same list to undo it.
            if (CChannel* source = wire->m_sourceChannel)
                for (CChannel* other : source->m_connectedInputs)
                    if (other->m_wireState != 2) other->m_wireState = 1;
            edit_.hoverWire = wire;
        }
    }
    invalidate();
}

void CdovView::OnLButtonUp(GraphPoint p) {
    // Read before it is cleared: a release without a matching press must not complete an edit.
    const bool wasDown = edit_.leftDown;
    edit_.leftDown = false;
    edit_.current = p;
    setCursor(mfc::ViewCursor::Arrow);
    CInstanceList* list = editList();
    if (list && wasDown && !edit_.busy) {
        const double zoom = gAppInfo.zoom > 0 ? gAppInfo.zoom : 1.0;
        const GraphPoint pixels{p.x - edit_.press.x, p.y - edit_.press.y};
        switch (edit_.mode) {
            case kModeMove:
                // A click without movement only selects, so no move is completed for it.
                if (edit_.moved)
                    MoveSelected(*list,
                                 {static_cast<int32_t>(std::lround(pixels.x / zoom)),
                                  static_cast<int32_t>(std::lround(pixels.y / zoom))},
                                 true, false, nullptr, true);
                break;
            case kModeConnect:
                // The dragged channel may have left the graph since the press; then nothing is
                // connected and only the edit state is reset.
                if (InGraph(list, edit_.dragChannel)) {
                    const CanvasHit hit = HitTest(*list, &p, false, kHitPort);
                    edit_.dragChannel->ConnectTo(hit.channel);
                    edit_.dragChannel->m_connectionChanged = true;
                }
                edit_.dragChannel = nullptr;
                // Wire mode lets a following Delete act on connections.
                edit_.mode = kModeWire;
                break;
            case kModeLabel:
                if (InGraph(list, edit_.pressed.instance)) edit_.pressed.instance->m_labelPressed = false;
                edit_.mode = kModeIdle;
                break;
            case kModeRubberBand:
                SelectInRect(*list, {edit_.press.x, edit_.press.y, p.x, p.y});
                // In this mode the arrow keys move the selected boxes and Delete takes both
                // connections and instances.
                edit_.mode = kModeBandSelected;
                break;
            case kModeResizeWidth:
            case kModeResizeHeight:
            case kModeResizeBoth:
                if (CInstance* inst = editInstance()) Resize(*inst, pixels, edit_.mode, true);
                break;
            default: break;
        }
    }
    invalidate();
    releaseCapture();
}

void CdovView::OnLButtonDblClk(GraphPoint p) {
    CInstanceList* list = editList();
    if (!list || edit_.busy) return;
    const CanvasHit hit = HitTest(*list, &p, true, kHitAll);
    edit_.pressed = hit;
    edit_.mode = kModeIdle;
    // Boxes without children have nothing to unfold, so a double click leaves their state
    // unchanged.
    if (hit.kind() == kHitBox && hasChildren(*hit.instance)) hit.instance->m_expanded = !hit.instance->m_expanded;
    invalidate();
}

void CdovView::OnRButtonDown(GraphPoint p, GraphPoint client) {
    CInstanceList* list = editList();
    if (!list || edit_.busy) return;
    // A meter whose button-up was never seen stops before another starts.
    if (meterActive) StopMeter();
    meterX = p.x;
    meterY = p.y;
    const CanvasHit hit = HitTest(*list, &p, true, kHitAll);
    if (hit.kind() == kHitBox) {
        edit_.contextInstance = hit.instance;
        mfc::Menu menu;
        DovCommands::BuildContextMenu(menu, *this, *list, *hit.instance);
        // An id of 0 means that nothing was chosen. The instance is not passed on;
        // OnContextCommand fetches it again through contextInstance().
        if (const uint32_t id = trackPopupMenu(menu, client.x, client.y)) OnContextCommand(id);
    } else if (hit.kind() == kHitWire && gGraph.device) {
        // The meter and its timer start only when StartProbe returns 0, so StopMeter always has a
        // started probe to end.
        if (gGraph.device->StartProbe(hit.channel->m_sourceSpec) == 0) {
            meterActive = true;
            meterLevel = 0;
            setTimer(kMeterTimer, kMeterPeriodMs);
        }
    }
    invalidate();
}

void CdovView::OnRButtonUp() {
    if (meterActive) StopMeter();
}

void CdovView::StopMeter() {
    // The timer stops before the probe does, and a tick that still arrives is dropped by the
    // meterActive test in onTimer.
    killTimer(kMeterTimer);
    meterActive = false;
    if (gGraph.device) gGraph.device->StopProbe();
    invalidate();
}

void CdovView::onTimer(uint32_t id) {
    if (id != kMeterTimer || !meterActive || !gGraph.device) return;
    meterLevel = gGraph.device->ReadProbeLevel();
    invalidate();
}

void CdovView::OnContextCommand(uint32_t id) {
    // The menu may have waited long enough for the instance to leave the graph.
    CInstanceList* list = editList();
    CInstance* inst = contextInstance();
    if (!list || !inst) return;
    if (DovCommands::RunContext(*this, *list, *inst, id)) invalidate();
}

void CdovView::DeleteSelection() {
    CInstanceList* list = editList();
    if (!list || edit_.busy) return;
    // Held until the edit state has been reset, so events handled during the removal find the
    // graph locked and Busy() reports true.
    edit_.busy = true;
    DebugLog(0, "Delete ID: %d\n", threadId());
    switch (edit_.mode) {
        case kModeMove: list->RemoveInstances(false, false); break;
        case kModeWire: list->UpdateConnections(true); break;
        case kModeBandSelected:
            // Connections are dealt with while the selected instances are still in the list.
            list->UpdateConnections(true);
            list->RemoveInstances(false, false);
            break;
        default: break;
    }
    edit_.mode = kModeIdle;
    // The removed instances and channels may be the ones edit_ points to, so its pointers are
    // dropped before busy is lowered.
    edit_.Forget();
    edit_.busy = false;
}

void CdovView::EndEdit() {
    edit_.mode = kModeIdle;
    // With this cleared, a button still held down neither continues the drag nor completes it on
    // release.
    edit_.leftDown = false;
    edit_.Forget();
}

bool CdovView::onKeyDown(unsigned key, unsigned /*flags*/) {
    // Keys that arrive while a delete waits for Kolvane leave the graph alone.
    if (edit_.busy) return true;
    CInstanceList* list = editList();
    const double zoom = gAppInfo.zoom > 0 ? gAppInfo.zoom : 1.0;
    // Worked out at the current zoom so that key steps grow with the canvas: at zoom 1 an arrow
    // scrolls 100 across or 60 down, and a page key 1500.
    const int width = static_cast<int>(std::lround(kCanvasWidth * zoom));
    const int height = static_cast<int>(std::lround(kCanvasHeight * zoom));
    auto arrow = [&](int32_t dx, int32_t dy) {
        if (list && (edit_.mode == kModeMove || edit_.mode == kModeBandSelected)) {
            // The start position is taken anew for every key press, so each press moves the
            // selection one further grid step of 12 graph units from where it now stands.
            list->ForEach([](CInstance& inst) { inst.m_dragPosition = inst.m_position; });
            MoveSelected(*list, {dx * kGrid, dy * kGrid}, true, false, nullptr, true);
        } else {
            scrollTo(scrollX() + dx * (width / 50), scrollY() + dy * (height / 50));
        }
    };
    switch (key) {
        case mfc::VK_PRIOR: scrollTo(scrollX(), scrollY() - height / 2); break;
        case mfc::VK_NEXT: scrollTo(scrollX(), scrollY() + height / 2); break;
        case mfc::VK_HOME: scrollTo(0, 0); break;
        case mfc::VK_END: scrollTo(width, height); break;
        case mfc::VK_LEFT: arrow(-1, 0); break;
        case mfc::VK_RIGHT: arrow(1, 0); break;
        case mfc::VK_UP: arrow(0, -1); break;
        case mfc::VK_DOWN: arrow(0, 1); break;
        case mfc::VK_DELETE: DeleteSelection(); break;
        case mfc::VK_OEM_PLUS: Zoom(true); break;
        case mfc::VK_OEM_MINUS: Zoom(false); break;
        default: return false;
    }
    // The canvas may have moved under a resting pointer; the posted move works out hover mark and
    // cursor again.
    postMouseMove();
    invalidate();
    return true;
}

bool CdovView::onMouseWheel(int delta, unsigned flags, int, int) {
    // False leaves the wheel to ordinary scrolling.
    if (!(flags & mfc::MK_CONTROL) || delta == 0) return false;
    Zoom(delta > 0);
    return true;
}

void CdovView::Zoom(bool in) {
    const double zoom = SteppedZoom(gAppInfo.zoom, in);
    gAppInfo.zoom = zoom;
    const int width = static_cast<int>(std::lround(kCanvasWidth * zoom));
    const int height = static_cast<int>(std::lround(kCanvasHeight * zoom));
    // A page is half the canvas and a line a fiftieth, but at least 1. Zoom 0.5 gives pages of
    // 1250 by 750 and lines of 50 by 30.
    setScrollSizes(width, height, width / 2, height / 2, std::max(1, width / 50), std::max(1, height / 50));
    frame_.setPaneText(4, ZoomPaneText(zoom));
    invalidate();
}

bool CdovView::OnEditCommand(uint32_t id) {
    if (id != ID_ZOOM_IN && id != ID_ZOOM_OUT) return false;
    Zoom(id == ID_ZOOM_IN);
    return true;
}

void CdovView::EditPaint(CanvasPaint& paint) {
    if (edit_.mode == kModeRubberBand && edit_.leftDown) {
        paint.rubberBand = true;
        // The corners are sorted because the drag can go in any direction: a press at (200, 150)
        // dragged to (80, 60) gives the band 80, 60, 200, 150.
        paint.band = {std::min(edit_.press.x, edit_.current.x), std::min(edit_.press.y, edit_.current.y),
                      std::max(edit_.press.x, edit_.current.x), std::max(edit_.press.y, edit_.current.y)};
    }
    // A paint can come after the dragged channel has left the graph, so it is checked before its
    // port is asked for.
    if (edit_.mode == kModeConnect && edit_.leftDown && InGraph(editList(), edit_.dragChannel)) {
        const GraphPoint from = edit_.dragChannel->PortCentre();
        paint.dragLine = true;
        paint.dragFromX = from.x;
        paint.dragFromY = from.y;
        paint.dragToX = edit_.current.x;
        paint.dragToY = edit_.current.y;
    }
}

}  // namespace dov
