// Editing the canvas: hit tests of boxes, edge bands, labels, ports and wires; the rubber band;
// moves with snap and bounds; resizing; and the view's mouse, key, wheel and timer handlers with
// the edit modes, the context menu of an instance, the level meter and the zoom.
#include "dov/ui/canvas_edit.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dov/base/app_info.h"
#include "dov/base/debug_log.h"
#include "dov/device/tevo_i2c.h"
#include "dov/model/module_catalogue.h"
#include "dov/ui/canvas_draw.h"
#include "dov/ui/dov_app.h"
#include "dov/ui/dov_view.h"
#include "dov/ui/eq_designer_wnd.h"
#include "dov/ui/resources.h"

namespace dov {

namespace {

constexpr int32_t kGrid = 12;
constexpr int32_t kBoxWidth = 84;
constexpr int32_t kCanvasWidth = 5000;
constexpr int32_t kCanvasHeight = 3000;
// The module id of the parametric equaliser, whose label opens its designer.
constexpr int32_t kEqualiserModule = 530;

// The nearest multiple of the grid, halves away from zero.
int32_t snap(int32_t value) { return static_cast<int32_t>(std::round(static_cast<double>(value) / kGrid)) * kGrid; }

bool inside(const GraphRect& inner, const GraphRect& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

bool editable(const CInstance& inst) { return inst.m_moduleType >= 1 && inst.m_moduleType <= 5; }

bool hasChildren(const CInstance& inst) { return inst.m_childList && !inst.m_childList->empty(); }

int threadId() { return static_cast<int>(::gettid()); }

}  // namespace

// ---- wires -------------------------------------------------------------------------------------

bool CWire::HitTest(GraphPoint p, double zoom) const {
    const int32_t tolerance = static_cast<int32_t>(std::ceil(2 * zoom));
    for (size_t i = 1; i < points.size(); ++i) {
        const GraphPoint a = points[i - 1], b = points[i];
        const int32_t dx = b.x - a.x, dy = b.y - a.y;
        if (std::abs(dx) >= std::abs(dy)) {
            if (p.x < std::min(a.x, b.x) || p.x > std::max(a.x, b.x)) continue;
            const double y = dx == 0 ? a.y : a.y + static_cast<double>(dy) * (p.x - a.x) / dx;
            if (std::abs(p.y - y) <= tolerance) return true;
        } else {
            if (p.y < std::min(a.y, b.y) || p.y > std::max(a.y, b.y)) continue;
            const double x = a.x + static_cast<double>(dx) * (p.y - a.y) / dy;
            if (std::abs(p.x - x) <= tolerance) return true;
        }
    }
    return false;
}

bool CWire::InRect(const GraphRect& rect) const {
    if (points.size() < 2) return false;
    for (size_t i = 1; i < points.size(); ++i) {
        const GraphPoint a = points[i - 1], b = points[i];
        GraphRect box{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
        box.right = std::max(box.right, box.left + 1);
        box.bottom = std::max(box.bottom, box.top + 1);
        if (!inside(box, rect)) return false;
    }
    return true;
}

// ---- instances ---------------------------------------------------------------------------------

uint32_t CInstance::EdgeHandles(GraphPoint p) const {
    if (!hasChildren(*this)) return 0;
    const GraphRect& r = m_box.screen;
    const bool acrossX = p.x >= r.left - 4 && p.x < r.right + 4;
    const bool acrossY = p.y >= r.top - 4 && p.y < r.bottom + 4;
    uint32_t edges = 0;
    if (acrossX && p.y >= r.top - 4 && p.y < r.top + 4) edges |= kEdgeTop;
    if (acrossY && p.x >= r.right - 4 && p.x < r.right + 4) edges |= kEdgeRight;
    if (acrossX && p.y >= r.bottom - 4 && p.y < r.bottom + 4) edges |= kEdgeBottom;
    if (acrossY && p.x >= r.left - 4 && p.x < r.left + 4) edges |= kEdgeLeft;
    return edges;
}

CanvasHit CInstance::HitTest(const GraphPoint* point, uint32_t mask) {
    if (!point) {
        m_selected = false;
        m_labelPressed = false;
        m_boxEdges = 0;
        for (auto& input : m_inputs) {
            input->m_colorIndex = 0;
            input->m_wireState = 0;
        }
        for (auto& output : m_outputs) output->m_colorIndex = 0;
        if (m_childList) m_childList->HitTest(nullptr, false, mask);
        return {};
    }
    if (!m_present) return {};
    const GraphPoint p = *point;
    if (mask & kHitPort) {
        for (auto* side : {&m_inputs, &m_outputs})
            for (auto& channel : *side)
                if (channel->m_port.screen.contains(p)) return {&channel->m_port, this, channel.get()};
    }
    if ((mask & kHitLabel) && m_label.screen.contains(p)) return {&m_label, this, nullptr};
    if (mask & kHitBox) {
        m_boxEdges = EdgeHandles(p);
        if (m_boxEdges) return {&m_box, this, nullptr};
        if (m_box.screen.contains(p)) {
            const double zoom = m_box.zoom > 0 ? m_box.zoom : 1.0;
            const int32_t corner = static_cast<int32_t>(std::lround(8 * zoom)) + 3;
            const bool inCorner = p.x >= m_box.screen.right - corner && p.y >= m_box.screen.bottom - corner;
            if (m_expanded && hasChildren(*this) && !inCorner) {
                const CanvasHit child = m_childList->HitTest(point, false, mask);
                if (child.item) return child;
            }
            return {&m_box, this, nullptr};
        }
    }
    if (mask & kHitWire) {
        const double zoom = m_box.zoom > 0 ? m_box.zoom : 1.0;
        for (auto& input : m_inputs)
            if (input->m_wire.HitTest(p, zoom)) return {&input->m_wire.item, this, input.get()};
    }
    return {};
}

void CInstance::SelectInRect(const GraphRect& rect) {
    if (!m_present) return;
    for (auto* side : {&m_inputs, &m_outputs})
        for (auto& channel : *side)
            if (inside(channel->m_port.screen, rect)) channel->m_colorIndex = 1;
    for (auto& input : m_inputs)
        if (input->m_wire.InRect(rect)) input->m_wireState = 2;
    if (inside(m_label.screen, rect)) m_labelPressed = true;
    if (m_box.screen.width() > 0 && m_box.screen.height() > 0 && inside(m_box.screen, rect)) m_selected = true;
    if (m_expanded && m_childList) m_childList->SelectInRect(rect);
}

void CInstance::Move(GraphPoint delta, bool snapToGrid, bool force, const GraphPoint* lowerBound, bool setFlags) {
    const bool moving = m_selected || force;
    const bool wasSet = m_positionSet;
    GraphPoint childDelta = delta;
    if (moving) {
        const GraphPoint from = m_dragPosition;
        GraphPoint p{from.x + delta.x, from.y + delta.y};
        if (lowerBound) {
            p.x = std::max(p.x, lowerBound->x);
            p.y = std::max(p.y, lowerBound->y);
        } else {
            const int32_t width = kBoxWidth + (m_expanded ? m_extraWidth : 0);
            const int32_t height = m_boxHeight + (m_expanded ? m_extraHeight : 0);
            p.x = std::clamp(p.x, 0, std::max(0, kCanvasWidth - width));
            p.y = std::clamp(p.y, 0, std::max(0, kCanvasHeight - height));
        }
        if (snapToGrid) {
            p.x = snap(p.x);
            p.y = snap(p.y);
            m_dragPosition = p;
        }
        m_position = p;
        if (setFlags) {
            m_positionSet = true;
            m_graphicChanged = true;
        }
        // Children keep their place in a box that stopped at an edge.
        childDelta = {p.x - from.x, p.y - from.y};
    }
    if (!m_childList) return;
    for (auto& child : m_childList->m_instances) {
        if (!editable(*child)) continue;
        // Children that only follow their parent need new flags only when the parent had none.
        const bool childFlags = moving && !child->m_selected ? setFlags && !wasSet : setFlags;
        child->Move(moving ? childDelta : delta, snapToGrid, moving, &m_position, childFlags);
    }
}

void CInstance::Resize(GraphPoint delta, int32_t mode, bool snapToGrid) {
    if (mode == kModeResizeWidth || mode == kModeResizeBoth) m_extraWidth = std::max(0, m_extraWidthStart + delta.x);
    if (mode == kModeResizeHeight || mode == kModeResizeBoth) m_extraHeight = std::max(0, m_extraHeightStart + delta.y);
    if (snapToGrid) {
        m_extraWidth = snap(m_extraWidth);
        m_extraHeight = snap(m_extraHeight);
        m_extraWidthStart = m_extraWidth;
        m_extraHeightStart = m_extraHeight;
        m_graphicChanged = true;
    }
    m_expanded = m_extraWidth != 0 || m_extraHeight != 0;
}

// ---- instance lists ----------------------------------------------------------------------------

CanvasHit CInstanceList::HitTest(const GraphPoint* point, bool bringToFront, uint32_t mask) {
    if (!point) {
        for (auto& inst : m_instances) inst->HitTest(nullptr, mask);
        return {};
    }
    CanvasHit wire;
    for (size_t k = m_instances.size(); k-- > 0;) {
        CInstance* inst = m_instances[k].get();
        if (!editable(*inst)) continue;
        const CanvasHit hit = inst->HitTest(point, mask);
        if (!hit.item) continue;
        if (hit.kind() == kHitWire) {
            if (!wire.item) wire = hit;
            continue;
        }
        if (bringToFront && hit.kind() == kHitBox && hit.instance == inst)
            std::rotate(m_instances.begin() + static_cast<std::ptrdiff_t>(k),
                        m_instances.begin() + static_cast<std::ptrdiff_t>(k) + 1, m_instances.end());
        return hit;
    }
    return wire;
}

void CInstanceList::SelectInRect(GraphRect rect) {
    if (rect.left > rect.right) std::swap(rect.left, rect.right);
    if (rect.top > rect.bottom) std::swap(rect.top, rect.bottom);
    for (auto& inst : m_instances)
        if (editable(*inst)) inst->SelectInRect(rect);
}

void CInstanceList::MoveSelected(GraphPoint delta, bool snapToGrid, bool force, const GraphPoint* lowerBound,
                                 bool setFlags) {
    for (auto& inst : m_instances)
        if (editable(*inst)) inst->Move(delta, snapToGrid, force, lowerBound, setFlags);
}

// ---- edit state, zoom and the context menu ------------------------------------------------------

CanvasEditState::~CanvasEditState() {
    // A window closed by its user has cleared its entry already.
    for (auto& [instance, window] : eqWindows) delete window;
}

void CanvasEditState::Forget() {
    pressed = {};
    editInstance = nullptr;
    dragChannel = nullptr;
    hoverWire = nullptr;
    contextInstance = nullptr;
}

bool InGraph(CInstanceList* list, const CInstance* instance) {
    if (!list || !instance) return false;
    bool found = false;
    list->ForEach([&](CInstance& inst) { found = found || &inst == instance; });
    return found;
}

bool InGraph(CInstanceList* list, const CChannel* channel) {
    if (!list || !channel) return false;
    bool found = false;
    list->ForEach([&](CInstance& inst) {
        for (auto* side : {&inst.m_inputs, &inst.m_outputs})
            for (auto& c : *side) found = found || c.get() == channel;
    });
    return found;
}

double ZoomLimit() { return std::pow(kZoomStep, kZoomSteps); }

double SteppedZoom(double zoom, bool in) {
    // The zoom stays on the powers of the step, so that steps in and out return exactly.
    const double safe = zoom > 0 ? zoom : 1.0;
    long steps = std::lround(std::log(safe) / std::log(kZoomStep));
    steps = std::clamp(steps + (in ? 1L : -1L), static_cast<long>(-kZoomSteps), static_cast<long>(kZoomSteps));
    return std::pow(kZoomStep, static_cast<double>(steps));
}

std::string ZoomPaneText(double zoom) {
    char text[32];
    std::snprintf(text, sizeof text, "Zoom: %d%%", static_cast<int>(std::lround(zoom * 100)));
    return text;
}

void BuildInstanceContextMenu(mfc::Menu& menu, const CInstance& inst) {
    menu.clear();
    menu.appendItem("Help", ID_INSTANCE_HELP);
    menu.appendItem("Info", ID_INSTANCE_INFO);
    menu.appendItem("Create New Instance", ID_INSTANCE_CREATE_NEW);
    menu.appendItem("Remove Instance", ID_INSTANCE_REMOVE);
    if (!inst.m_inputs.empty() && !inst.m_outputs.empty()) {
        menu.appendItem("Bypass", ID_INSTANCE_BYPASS);
        menu.item(menu.count() - 1).checked = inst.m_bypass;
    }
    if (inst.m_moduleInfo && inst.m_moduleInfo->RsmxSamplingRate() != 0 && !inst.Parent() && inst.m_moduleType >= 1 &&
        inst.m_moduleType <= 3) {
        menu.appendItem("RSMX", ID_INSTANCE_RSMX);
        menu.item(menu.count() - 1).checked = inst.RsmxChild() != nullptr;
    }
}

// ---- the view's handlers -------------------------------------------------------------------------

CInstanceList* CdovView::editList() const { return instanceList_ ? instanceList_.get() : gGraph.instances; }

CInstance* CdovView::editInstance() {
    if (!InGraph(editList(), edit_.editInstance)) edit_.editInstance = nullptr;
    return edit_.editInstance;
}

CInstance* CdovView::contextInstance() {
    if (!InGraph(editList(), edit_.contextInstance)) edit_.contextInstance = nullptr;
    return edit_.contextInstance;
}

void CdovView::onMouse(mfc::ViewMouse event, unsigned flags, int x, int y) {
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
    CChannel* wire = edit_.hoverWire;
    edit_.hoverWire = nullptr;
    if (!InGraph(editList(), wire)) return;
    if (wire->m_wireState == 1) wire->m_wireState = 0;
    if (CChannel* source = wire->m_sourceChannel)
        for (CChannel* other : source->m_connectedInputs)
            if (other->m_wireState == 1) other->m_wireState = 0;
}

void CdovView::OnLButtonDown(unsigned flags, GraphPoint p) {
    edit_.press = edit_.current = p;
    edit_.moved = false;
    edit_.leftDown = true;
    setCapture();
    CInstanceList* list = editList();
    if (!list || edit_.busy) return;
    // A drag starts from where the boxes are shown.
    list->ForEach([](CInstance& inst) { inst.m_dragPosition = inst.m_position; });
    CanvasHit hit = list->HitTest(&p, true, kHitAll);
    const bool selectedBox = hit.kind() == kHitBox && hit.instance->m_selected && hit.instance->m_boxEdges == 0;
    if (!(flags & mfc::MK_CONTROL) && !selectedBox) {
        const uint32_t edges = hit.kind() == kHitBox ? hit.instance->m_boxEdges : 0;
        list->HitTest(nullptr, false, kHitAll);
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
                inst.m_selected = true;
                edit_.mode = kModeMove;
                setCursor(mfc::ViewCursor::Hand);
            }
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
            hit.channel->m_wireState = 2;
            edit_.mode = kModeWire;
            break;
        default: break;
    }
    invalidate();
}

void CdovView::PressLabel(CInstance& inst) {
    if (inst.m_moduleId == kEqualiserModule) {
        // The designer is a window of its own: the canvas lets the mouse go.
        releaseCapture();
        if (gGraph.kolvane) gGraph.kolvane->OpenDocument(inst.m_kolvFilePath, true);
        if (EqLink* link = EqDesignerLink()) {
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
    ClearHover();
    setCursor(mfc::ViewCursor::Arrow);
    const double zoom = gAppInfo.zoom > 0 ? gAppInfo.zoom : 1.0;
    if ((flags & mfc::MK_LBUTTON) && edit_.leftDown) {
        if (!(p == edit_.press)) edit_.moved = true;
        const GraphPoint pixels{p.x - edit_.press.x, p.y - edit_.press.y};
        switch (edit_.mode) {
            case kModeMove: {
                const GraphPoint delta{static_cast<int32_t>(std::lround(pixels.x / zoom)),
                                       static_cast<int32_t>(std::lround(pixels.y / zoom))};
                list->MoveSelected(delta, false, false, nullptr, true);
                setCursor(mfc::ViewCursor::Hand);
                break;
            }
            case kModeConnect:
                if (list->HitTest(&p, false, kHitPort).item) setCursor(mfc::ViewCursor::Cross);
                if (InGraph(list, edit_.dragChannel) && edit_.dragChannel->m_direction == CChannel::kInput)
                    edit_.dragChannel->m_wireState = 0;
                break;
            case kModeResizeWidth:
            case kModeResizeHeight:
            case kModeResizeBoth:
                if (CInstance* inst = editInstance()) inst->Resize(pixels, edit_.mode, false);
                break;
            default: break;
        }
    } else if (!(flags & mfc::MK_LBUTTON)) {
        const CanvasHit hit = list->HitTest(&p, false, kHitAll);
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
            if (CChannel* source = wire->m_sourceChannel)
                for (CChannel* other : source->m_connectedInputs)
                    if (other->m_wireState != 2) other->m_wireState = 1;
            edit_.hoverWire = wire;
        }
    }
    invalidate();
}

void CdovView::OnLButtonUp(GraphPoint p) {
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
                if (edit_.moved)
                    list->MoveSelected({static_cast<int32_t>(std::lround(pixels.x / zoom)),
                                        static_cast<int32_t>(std::lround(pixels.y / zoom))},
                                       true, false, nullptr, true);
                break;
            case kModeConnect:
                if (InGraph(list, edit_.dragChannel)) {
                    const CanvasHit hit = list->HitTest(&p, false, kHitPort);
                    edit_.dragChannel->ConnectTo(hit.channel);
                    edit_.dragChannel->m_connectionChanged = true;
                }
                edit_.dragChannel = nullptr;
                edit_.mode = kModeWire;
                break;
            case kModeLabel:
                if (InGraph(list, edit_.pressed.instance)) edit_.pressed.instance->m_labelPressed = false;
                edit_.mode = kModeIdle;
                break;
            case kModeRubberBand:
                list->SelectInRect({edit_.press.x, edit_.press.y, p.x, p.y});
                edit_.mode = kModeBandSelected;
                break;
            case kModeResizeWidth:
            case kModeResizeHeight:
            case kModeResizeBoth:
                if (CInstance* inst = editInstance()) inst->Resize(pixels, edit_.mode, true);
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
    const CanvasHit hit = list->HitTest(&p, true, kHitAll);
    edit_.pressed = hit;
    edit_.mode = kModeIdle;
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
    const CanvasHit hit = list->HitTest(&p, true, kHitAll);
    if (hit.kind() == kHitBox) {
        edit_.contextInstance = hit.instance;
        mfc::Menu menu;
        BuildInstanceContextMenu(menu, *hit.instance);
        if (const uint32_t id = trackPopupMenu(menu, client.x, client.y)) OnContextCommand(id);
    } else if (hit.kind() == kHitWire && gGraph.device) {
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
    CInstanceList* list = editList();
    CInstance* inst = contextInstance();
    if (!list || !inst) return;
    const double zoom = gAppInfo.zoom > 0 ? gAppInfo.zoom : 1.0;
    switch (id) {
        case ID_INSTANCE_HELP:
            if (inst->m_moduleInfo) OpenHelp(inst->m_moduleInfo->m_helpFile, inst->m_moduleInfo->m_htmlHelp);
            break;
        case ID_INSTANCE_INFO: {
            std::string caption;
            const std::string text = inst->InfoText(&caption);
            mfc::messageBox(text, caption);
            break;
        }
        case ID_INSTANCE_CREATE_NEW:
            if (inst->m_moduleInfo) {
                edit_.busy = true;
                inst->m_moduleInfo->CreateInstanceWithValue(0, nullptr, inst->m_createParameter,
                                                            static_cast<int32_t>(scrollX() / zoom),
                                                            static_cast<int32_t>(scrollY() / zoom), true, false);
                edit_.busy = false;
            }
            break;
        case ID_INSTANCE_REMOVE:
            edit_.busy = true;
            list->ClearSelection();
            inst->m_selected = true;
            list->RemoveInstances(false, false);
            edit_.Forget();
            edit_.mode = kModeIdle;
            edit_.busy = false;
            break;
        case ID_INSTANCE_BYPASS: inst->ToggleBypass(); break;
        case ID_INSTANCE_RSMX:
            edit_.busy = true;
            if (inst->RsmxChild()) inst->RemoveRsmxInstance();
            else
                inst->CreateRsmxInstance();
            list->UpdateRsmxState();
            edit_.busy = false;
            break;
        default: break;
    }
    invalidate();
}

void CdovView::DeleteSelection() {
    CInstanceList* list = editList();
    if (!list || edit_.busy) return;
    edit_.busy = true;
    DebugLog(0, "Delete ID: %d\n", threadId());
    switch (edit_.mode) {
        case kModeMove: list->RemoveInstances(false, false); break;
        case kModeWire: list->UpdateConnections(true); break;
        case kModeBandSelected:
            list->UpdateConnections(true);
            list->RemoveInstances(false, false);
            break;
        default: break;
    }
    edit_.mode = kModeIdle;
    edit_.Forget();
    edit_.busy = false;
}

void CdovView::EndEdit() {
    edit_.mode = kModeIdle;
    edit_.leftDown = false;
    edit_.Forget();
}

bool CdovView::onKeyDown(unsigned key, unsigned /*flags*/) {
    // Keys that arrive while a delete waits for Kolvane leave the graph alone.
    if (edit_.busy) return true;
    CInstanceList* list = editList();
    const double zoom = gAppInfo.zoom > 0 ? gAppInfo.zoom : 1.0;
    const int width = static_cast<int>(std::lround(kCanvasWidth * zoom));
    const int height = static_cast<int>(std::lround(kCanvasHeight * zoom));
    auto arrow = [&](int32_t dx, int32_t dy) {
        if (list && (edit_.mode == kModeMove || edit_.mode == kModeBandSelected)) {
            list->ForEach([](CInstance& inst) { inst.m_dragPosition = inst.m_position; });
            list->MoveSelected({dx * kGrid, dy * kGrid}, true, false, nullptr, true);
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
    postMouseMove();
    invalidate();
    return true;
}

bool CdovView::onMouseWheel(int delta, unsigned flags, int, int) {
    if (!(flags & mfc::MK_CONTROL) || delta == 0) return false;
    Zoom(delta > 0);
    return true;
}

void CdovView::Zoom(bool in) {
    const double zoom = SteppedZoom(gAppInfo.zoom, in);
    gAppInfo.zoom = zoom;
    const int width = static_cast<int>(std::lround(kCanvasWidth * zoom));
    const int height = static_cast<int>(std::lround(kCanvasHeight * zoom));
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
        paint.band = {std::min(edit_.press.x, edit_.current.x), std::min(edit_.press.y, edit_.current.y),
                      std::max(edit_.press.x, edit_.current.x), std::max(edit_.press.y, edit_.current.y)};
    }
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
