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

// A hit test gives back the item and its owners. List and instance overloads call each other, so
// hit tests, rubber band and moves descend through child lists alike. Moves and resizes add the
// delta to a stored start value, and only a call with snap replaces that start value, so a drag
// can pass its whole delta each time without adding it up twice. Marks set on instances and
// channels stay until a hit test without a point clears them. The InGraph functions tell whether a
// kept pointer still belongs to the graph.
constexpr int32_t kGrid = 12;

// The nearest multiple of the grid, halves away from zero.
int32_t snap(int32_t value) { return static_cast<int32_t>(std::round(static_cast<double>(value) / kGrid)) * kGrid; }

// Shared edges count as inside, so a rectangle holds itself.
bool inside(const GraphRect& inner, const GraphRect& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// Other types are passed over by hit tests with a point, by the rubber band and by moves; clearing
// without a point still reaches them.
bool editable(const CInstance& inst) { return inst.m_moduleType >= 1 && inst.m_moduleType <= 5; }

bool hasChildren(const CInstance& inst) { return inst.m_childList && !inst.m_childList->empty(); }

}  // namespace

// ---- wires -------------------------------------------------------------------------------------

bool HitTest(const CWire& wire, GraphPoint p, double zoom) {
    // Zoom 1.0 gives 2 pixels, 1.1 gives 3 and 0.5 gives 1.
    const int32_t tolerance = static_cast<int32_t>(std::ceil(2 * zoom));
    const auto& points = wire.points;
    for (size_t i = 1; i < points.size(); ++i) {
        const GraphPoint a = points[i - 1], b = points[i];
        const int32_t dx = b.x - a.x, dy = b.y - a.y;
        // Dividing by the longer extent keeps the divisor from zero, except when both ends
        // coincide; the dx == 0 case below covers that.
        if (std::abs(dx) >= std::abs(dy)) {
            if (p.x < std::min(a.x, b.x) || p.x > std::max(a.x, b.x)) continue;
            // From (0,0) to (10,5), a point at (4,3) meets y = 2, is 1 pixel off and hits at zoom
            // 1.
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

bool InRect(const CWire& wire, const GraphRect& rect) {
    const auto& points = wire.points;
    // Without this a wire with no segment would pass the loop untested and count as inside.
    if (points.size() < 2) return false;
    for (size_t i = 1; i < points.size(); ++i) {
        const GraphPoint a = points[i - 1], b = points[i];
        GraphRect box{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
        // A level segment at y = 20 gets bottom 21, so a rectangle ending at 20 does not hold it.
        box.right = std::max(box.right, box.left + 1);
        box.bottom = std::max(box.bottom, box.top + 1);
        if (!inside(box, rect)) return false;
    }
    return true;
}

// ---- instances ---------------------------------------------------------------------------------

uint32_t EdgeHandles(const CInstance& inst, GraphPoint p) {
    if (!hasChildren(inst)) return 0;
    const GraphRect& r = inst.m_box.screen;
    // Bands are half-open: with left at 100, the left band covers x from 96 to 103. A point near a
    // corner lies in two bands and gets both bits, such as top and right giving 3.
    const bool acrossX = p.x >= r.left - 4 && p.x < r.right + 4;
    const bool acrossY = p.y >= r.top - 4 && p.y < r.bottom + 4;
    uint32_t edges = 0;
    if (acrossX && p.y >= r.top - 4 && p.y < r.top + 4) edges |= kEdgeTop;
    if (acrossY && p.x >= r.right - 4 && p.x < r.right + 4) edges |= kEdgeRight;
    if (acrossX && p.y >= r.bottom - 4 && p.y < r.bottom + 4) edges |= kEdgeBottom;
    if (acrossY && p.x >= r.left - 4 && p.x < r.left + 4) edges |= kEdgeLeft;
    return edges;
}

CanvasHit HitTest(CInstance& inst, const GraphPoint* point, uint32_t mask) {
    // This comes before the m_present test, so an instance that is not present is cleared too.
    if (!point) {
        inst.m_selected = false;
        inst.m_labelPressed = false;
        inst.m_boxEdges = 0;
        for (auto& input : inst.m_inputs) {
            input->m_colorIndex = 0;
            input->m_wireState = 0;
        }
        for (auto& output : inst.m_outputs) output->m_colorIndex = 0;
        if (inst.m_childList) HitTest(*inst.m_childList, nullptr, false, mask);
        return {};
    }
    if (!inst.m_present) return {};
    const GraphPoint p = *point;
    // The order of the tests is the priority: port, label, edge band, child, box, then wire.
    if (mask & kHitPort) {
        for (auto* side : {&inst.m_inputs, &inst.m_outputs})
            for (auto& channel : *side)
                if (channel->m_port.screen.contains(p)) return {&channel->m_port, &inst, channel.get()};
    }
    if ((mask & kHitLabel) && inst.m_label.screen.contains(p)) return {&inst.m_label, &inst, nullptr};
    if (mask & kHitBox) {
        // The bits are stored on the instance as a side effect. A port or label hit returns
        // earlier and leaves the former bits in place.
        inst.m_boxEdges = EdgeHandles(inst, p);
        // An edge band wins over children beneath it and also reaches 4 pixels outside the box.
        if (inst.m_boxEdges) return {&inst.m_box, &inst, nullptr};
        if (inst.m_box.screen.contains(p)) {
            const double zoom = inst.m_box.zoom > 0 ? inst.m_box.zoom : 1.0;
            // The lower right corner is 11 pixels at zoom 1 and 19 at zoom 2. A point there hits
            // the box itself even where a child lies.
            const int32_t corner = static_cast<int32_t>(std::lround(8 * zoom)) + 3;
            const bool inCorner = p.x >= inst.m_box.screen.right - corner && p.y >= inst.m_box.screen.bottom - corner;
            if (inst.m_expanded && hasChildren(inst) && !inCorner) {
                // Passing false keeps the children's drawing order. The hit names the child as its
                // instance, which the calling list uses to tell it from a hit on this box.
                const CanvasHit child = HitTest(*inst.m_childList, point, false, mask);
                if (child.item) return child;
            }
            return {&inst.m_box, &inst, nullptr};
        }
    }
    if (mask & kHitWire) {
        const double zoom = inst.m_box.zoom > 0 ? inst.m_box.zoom : 1.0;
        for (auto& input : inst.m_inputs)
            if (HitTest(input->m_wire, p, zoom)) return {&input->m_wire.item, &inst, input.get()};
    }
    return {};
}

// This only adds marks; what was marked before stays marked.
void SelectInRect(CInstance& inst, const GraphRect& rect) {
    if (!inst.m_present) return;
    for (auto* side : {&inst.m_inputs, &inst.m_outputs})
        for (auto& channel : *side)
            if (inside(channel->m_port.screen, rect)) channel->m_colorIndex = 1;
    for (auto& input : inst.m_inputs)
        if (InRect(input->m_wire, rect)) input->m_wireState = 2;
    if (inside(inst.m_label.screen, rect)) inst.m_labelPressed = true;
    // A box without any extent could otherwise pass the inside test.
    if (inst.m_box.screen.width() > 0 && inst.m_box.screen.height() > 0 && inside(inst.m_box.screen, rect))
        inst.m_selected = true;
    if (inst.m_expanded && inst.m_childList) SelectInRect(*inst.m_childList, rect);
}

void Move(CInstance& inst, GraphPoint delta, bool snapToGrid, bool force, const GraphPoint* lowerBound, bool setFlags) {
    const bool moving = inst.m_selected || force;
    // Read before the flag is set below, because the children's flags depend on the earlier value.
    const bool wasSet = inst.m_positionSet;
    GraphPoint childDelta = delta;
    if (moving) {
        const GraphPoint from = inst.m_dragPosition;
        GraphPoint p = BoundedPosition(inst, {from.x + delta.x, from.y + delta.y}, lowerBound);
        if (snapToGrid) {
            // A start of 50 with delta 17 gives 67, which snaps to 72; the children then receive
            // 22, not 17.
            p.x = snap(p.x);
            p.y = snap(p.y);
            inst.m_dragPosition = p;
        }
        // Without snap only the position changes, so the next call starts from the same drag
        // position.
        inst.m_position = p;
        if (setFlags) {
            inst.m_positionSet = true;
            inst.m_graphicChanged = true;
        }
        // Children keep their place in a box that stopped at an edge.
        childDelta = {p.x - from.x, p.y - from.y};
    }
    if (!inst.m_childList) return;
    for (auto& child : inst.m_childList->m_instances) {
        if (!editable(*child)) continue;
        // Children that only follow their parent need new flags only when the parent had none.
        const bool childFlags = moving && !child->m_selected ? setFlags && !wasSet : setFlags;
        // Below a moving parent each editable child is forced along, with the parent's new
        // position as its lower bound. Below a resting parent the plain delta goes down and only
        // selected children move.
        Move(*child, moving ? childDelta : delta, snapToGrid, moving, &inst.m_position, childFlags);
    }
}

// The extra size never falls below zero. A mode other than the three resize modes leaves both
// sizes as they are, though snap still rounds them.
void Resize(CInstance& inst, GraphPoint delta, int32_t mode, bool snapToGrid) {
    if (mode == kModeResizeWidth || mode == kModeResizeBoth)
        inst.m_extraWidth = std::max(0, inst.m_extraWidthStart + delta.x);
    if (mode == kModeResizeHeight || mode == kModeResizeBoth)
        inst.m_extraHeight = std::max(0, inst.m_extraHeightStart + delta.y);
    if (snapToGrid) {
        inst.m_extraWidth = snap(inst.m_extraWidth);
        inst.m_extraHeight = snap(inst.m_extraHeight);
        inst.m_extraWidthStart = inst.m_extraWidth;
        inst.m_extraHeightStart = inst.m_extraHeight;
        inst.m_graphicChanged = true;
    }
    // Expansion follows from the size: an extra width of 5 snaps to 0, and with no extra height
    // the box closes.
    inst.m_expanded = inst.m_extraWidth != 0 || inst.m_extraHeight != 0;
}

// ---- instance lists ----------------------------------------------------------------------------

CanvasHit HitTest(CInstanceList& list, const GraphPoint* point, bool bringToFront, uint32_t mask) {
    auto& instances = list.m_instances;
    if (!point) {
        for (auto& inst : instances) HitTest(*inst, nullptr, mask);
        return {};
    }
    CanvasHit wire;
    // Later entries lie on top, so the walk runs backwards; the test before the decrement keeps
    // the unsigned index from wrapping.
    for (size_t k = instances.size(); k-- > 0;) {
        CInstance* inst = instances[k].get();
        if (!editable(*inst)) continue;
        const CanvasHit hit = HitTest(*inst, point, mask);
        if (!hit.item) continue;
        if (hit.kind() == kHitWire) {
            // The first wire met is the topmost and is kept while lower instances may still offer
            // another kind of hit.
            if (!wire.item) wire = hit;
            continue;
        }
        // A hit on a child does not reorder this list. With A, B, C, D and a hit on B the order
        // becomes A, C, D, B. The hit stays valid because the pointers to the instances move, not
        // the instances.
        if (bringToFront && hit.kind() == kHitBox && hit.instance == inst)
            std::rotate(instances.begin() + static_cast<std::ptrdiff_t>(k),
                        instances.begin() + static_cast<std::ptrdiff_t>(k) + 1, instances.end());
        return hit;
    }
    return wire;
}

// The rectangle is a copy, so putting its corners in order leaves the caller's drag points alone.
void SelectInRect(CInstanceList& list, GraphRect rect) {
    if (rect.left > rect.right) std::swap(rect.left, rect.right);
    if (rect.top > rect.bottom) std::swap(rect.top, rect.bottom);
    for (auto& inst : list.m_instances)
        if (editable(*inst)) SelectInRect(*inst, rect);
}

void MoveSelected(CInstanceList& list, GraphPoint delta, bool snapToGrid, bool force, const GraphPoint* lowerBound,
                  bool setFlags) {
    for (auto& inst : list.m_instances)
        if (editable(*inst)) Move(*inst, delta, snapToGrid, force, lowerBound, setFlags);
}

// ---- edit state, zoom and the context menu ------------------------------------------------------

CanvasEditState::~CanvasEditState() {
    // A window closed by its user has cleared its entry already.
    for (auto& [instance, window] : eqWindows) delete window;
}

// The mode, the press points and the equaliser windows are kept.
void CanvasEditState::Forget() {
    pressed = {};
    editInstance = nullptr;
    dragChannel = nullptr;
    hoverWire = nullptr;
    contextInstance = nullptr;
}

// Only addresses are compared and the argument is never dereferenced, so a pointer to a removed
// instance may be passed.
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

// About 5.56; the lower limit is its inverse, about 0.18.
double ZoomLimit() { return std::pow(kZoomStep, kZoomSteps); }

double SteppedZoom(double zoom, bool in) {
    // The zoom stays on the powers of the step, so that steps in and out return exactly.
    const double safe = zoom > 0 ? zoom : 1.0;
    // Zoom 1.25 lies nearest to the 2nd power, so a step in gives the 3rd, 1.331. At the 18th a
    // step in changes nothing.
    long steps = std::lround(std::log(safe) / std::log(kZoomStep));
    steps = std::clamp(steps + (in ? 1L : -1L), static_cast<long>(-kZoomSteps), static_cast<long>(kZoomSteps));
    return std::pow(kZoomStep, static_cast<double>(steps));
}

std::string ZoomPaneText(double zoom) {
    char text[32];
    std::snprintf(text, sizeof text, "Zoom: %d%%", static_cast<int>(std::lround(zoom * 100)));
    return text;
}

}  // namespace dov
