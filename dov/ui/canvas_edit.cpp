// Editing the canvas: hit tests of boxes, edge bands, labels, ports and wires; the rubber band;
// moves with snap and bounds; resizing; the edit state, the zoom steps and the context menu of an
// instance. The view's handlers are in dov_view_edit.cpp.
#include "dov/ui/canvas_edit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dov/model/module_catalogue.h"
#include "dov/ui/eq_designer_wnd.h"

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

}  // namespace dov
