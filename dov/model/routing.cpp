// Layout of instances on the canvas, wire routing around the boxes, and the automatic placement
// in columns. Screen coordinates here are canvas pixels (logical units times the zoom); the view
// applies the scroll position when it draws.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dov/model/graph.h"

namespace dov {

namespace {

// Turns logical positions into canvas rectangles, draws wires from an input back to its source
// around the boxes in between, and arranges instances in columns. A layout pass must come first,
// because routing reads the screen and hit rectangles it sets. While wires are routed, the hit
// rectangles grow, so that later wires keep clear of earlier ones; the next layout sets them back.
// A per-list index, valid only during the routing of that list, narrows the box searches.
// Automatic placement works on the connections alone and hands positions over at its end.
constexpr int32_t kHorizontal = 5;
constexpr int32_t kVertical = 6;
// The route gives up past this many points (the wire holds 20, the last point is added after).
constexpr size_t kRoutePointLimit = 16;
// The canvas in logical units.
constexpr int32_t kRouteCanvasWidth = 5000;
constexpr int32_t kRouteCanvasHeight = 3000;
// The automatic placement's grid: column pitch, first column's x, each column's first y, the gap
// below a box, and how many columns fit across the canvas (a box is 84 wide).
constexpr int32_t kPlaceColumnWidth = 132;
constexpr int32_t kPlaceLeft = 96;
constexpr int32_t kPlaceTop = 72;
constexpr int32_t kPlaceGap = 24;
// (5000 - 84 - 96) / 132 + 1 gives 37 columns. The last one starts at 36 * 132 + 96 = 4848 and its
// box ends at 4932; a further one would end at 5064, off the canvas.
constexpr size_t kPlaceColumnsPerRow = (kRouteCanvasWidth - 84 - kPlaceLeft) / kPlaceColumnWidth + 1;

// Truncates toward zero, so 5 at zoom 0.5 becomes 2.
int32_t scaled(double value, double zoom) { return static_cast<int32_t>(value * zoom); }

// A box at the canvas's edge leaves no room for the bends outside it: they run along the edge.
// Clamping keeps each segment horizontal or vertical.
void keepOnCanvas(std::vector<GraphPoint>& points, double zoom) {
    // The clamp needs bounds in the right order, which holds because the caller replaces a zoom
    // that is not above 0 with 1.
    const int32_t right = scaled(kRouteCanvasWidth, zoom), bottom = scaled(kRouteCanvasHeight, zoom);
    for (GraphPoint& p : points) {
        p.x = std::clamp(p.x, 0, right);
        p.y = std::clamp(p.y, 0, bottom);
    }
}

// Builds one wire by recursion, with horizontal and vertical steps calling each other. The
// references tie it to the wire and scratch data of a single Route call, so it must not outlive
// that call.
struct Router {
    CWire& wire;
    CChannel& input;
    CInstance* source;
    GraphPoint c;
    GraphPoint target;
    RouteScratch& scratch;
    double zoom;

    // An exact comparison suffices because the steps copy the target's coordinates into the
    // points.
    bool arrived() const { return !wire.points.empty() && wire.points.back() == target; }

    // Leaves two points, which Route recognises by their number and turns into a straight line.
    // The flag makes the outer steps of the recursion stop as well.
    void abandon() {
        scratch.abandoned = true;
        wire.points = {c, target};
    }

    // One step; false once the route was given up.
    bool step(int32_t direction, CInstance* obstacle) {
        if (scratch.abandoned) return false;
        target.x = source->m_box.hit.right;
        ++scratch.steps;
        // The step count is needed beside the point count: backing off removes points, so a route
        // could otherwise go back and forth without reaching the point limit.
        if (wire.points.size() >= kRoutePointLimit ||
            scratch.steps > static_cast<int32_t>(RouteScratch::kMaxAdjustments)) {
            abandon();
            return false;
        }
        // A copy, not a reference, because adding points below can move the vector's storage.
        const GraphPoint last = wire.points.back();
        CInstanceList* list = input.m_owner->m_list;
        if (direction == kHorizontal) {
            GraphPoint next{target.x, last.y};
            CInstance* found = list ? list->FindObstacle(kHorizontal, last, target, scratch) : nullptr;
            if (found) {
                const bool right = target.x > last.x;
                // The leg stops at the near edge of the hit rectangle: the left one when heading
                // right, the right one when heading left.
                next.x = right ? found->m_box.hit.left : found->m_box.hit.right;
                // Reaching the source from its right is the goal, not an obstacle. Coming from its
                // left, the wire stops at the left edge and still has to go round the box.
                if (found == source && next.x != found->m_box.hit.left) found = nullptr;
            }
            wire.points.push_back(next);
            // The box that stopped this leg goes along, so that the vertical step knows what to
            // walk around.
            if (!step(kVertical, found)) return false;
            if (!arrived()) return step(kVertical, nullptr);
            return true;
        }
        GraphPoint next{last.x, target.y};
        std::vector<CInstance*> raised;
        if (obstacle) {
            const GraphRect& hit = obstacle->m_box.hit;
            // Compares the whole vertical way over the top with that under the bottom. For a hit
            // rectangle from 100 to 160, a start at 120 and a target at 130, the top costs 20 + 30
            // = 50 and the bottom 40 + 30 = 70. The 64-bit values keep the differences from
            // overflowing.
            const int64_t viaTop = std::llabs(int64_t{last.y} - hit.top) + std::llabs(int64_t{target.y} - hit.top);
            const int64_t viaBottom =
                std::llabs(int64_t{last.y} - hit.bottom) + std::llabs(int64_t{target.y} - hit.bottom);
            const bool above = viaTop <= viaBottom;
            // Passes 4 units outside the chosen edge, at y 96 for a top edge of 100 and zoom 1.
            // Equal ways go above.
            next.y = above ? hit.top - scaled(4, zoom) : hit.bottom + scaled(4, zoom);
            int32_t* edge = &obstacle->m_box.hit.top;
            if (!above) edge = &obstacle->m_box.hit.bottom;
            // The point beyond the edge may lie in a neighbouring box, which decides between the
            // three cases below.
            CInstance* inside = list ? list->InstanceAt(next) : nullptr;
            if (!inside) {
                scratch.Record(edge, above ? -4 : 4, obstacle);
                wire.points.push_back(next);
            } else if (inside == obstacle && (obstacle == source || obstacle == input.m_owner)) {
                // The wire's own end boxes cannot be avoided altogether. Raising the counter makes
                // FindObstacle pass over this box for the rest of the route.
                scratch.Record(edge, above ? -4 : 4, obstacle);
                ++inside->m_routeCounter;
                raised.push_back(inside);
                wire.points.push_back(next);
            } else {
                // Walking around this box leads into another: back off and try past it.
                if (wire.points.size() < 3) {
                    abandon();
                    return false;
                }
                wire.points.resize(wire.points.size() - 2);
                // With its counter raised, the box no longer stops the next horizontal leg, which
                // can then run on to a later obstacle.
                ++obstacle->m_routeCounter;
                raised.push_back(obstacle);
            }
        } else {
            wire.points.push_back(next);
        }
        bool ok = true;
        if (!arrived()) ok = step(kHorizontal, nullptr);
        // The counters are lowered once the deeper steps are done, whether they succeeded or not.
        // The early returns above come before a counter is raised; a new return below that point
        // must undo the raise too, or the box stays invisible to later wires.
        for (CInstance* box : raised) --box->m_routeCounter;
        return ok;
    }
};

bool overlaps(int32_t a0, int32_t a1, int32_t b0, int32_t b1) {
    return std::max(std::min(a0, a1), std::min(b0, b1)) < std::min(std::max(a0, a1), std::max(b0, b1));
}

// Whether the horizontal leg (y, x0..x1) crosses the vertical segment (x, y0..y1) inside both.
bool legCrosses(int32_t y, int32_t x0, int32_t x1, int32_t x, int32_t y0, int32_t y1) {
    return x > std::min(x0, x1) && x < std::max(x0, x1) && y > std::min(y0, y1) && y < std::max(y0, y1);
}

// Crossings between the legs around bend i of one wire and the vertical segment at bend i of the other.
int crossingsAt(const std::vector<GraphPoint>& a, const std::vector<GraphPoint>& b, size_t i) {
    // Needs i of at least 1 and a point i + 1 in both wires. Each wire's two legs are tested
    // against the other's vertical segment, so the result lies between 0 and 4.
    int count = 0;
    for (const auto* pair : {&a, &b}) {
        const auto& p = *pair;
        const auto& q = pair == &a ? b : a;
        if (legCrosses(p[i].y, p[i - 1].x, p[i].x, q[i].x, q[i].y, q[i + 1].y)) ++count;
        if (i + 2 < p.size() && legCrosses(p[i + 1].y, p[i + 1].x, p[i + 2].x, q[i].x, q[i].y, q[i + 1].y)) ++count;
    }
    return count;
}

}  // namespace

// Adds origin and extension in logical units and scales afterwards: left 10 at origin 100 and zoom
// 1.5 gives 165, and the hit rectangle starts 18 further left, at 147. Setting the hit rectangle
// anew drops the growth that earlier routing added to it.
void CGraphicItem::Layout(double z, GraphPoint origin) {
    zoom = z;
    const bool extended = extensionEnabled && *extensionEnabled;
    const int32_t l = left + origin.x + (extended ? extension[0] : 0);
    const int32_t t = top + origin.y + (extended ? extension[1] : 0);
    const int32_t r = right + origin.x + (extended ? extension[2] : 0);
    const int32_t b = bottom + origin.y + (extended ? extension[3] : 0);
    screen = {scaled(l, z), scaled(t, z), scaled(r, z), scaled(b, z)};
    const int32_t wide = scaled(12, z), high = scaled(4, z);
    hit = {screen.left - wide, screen.top - high, screen.right + wide, screen.bottom + high};
}

// Reads the screen rectangle, so it follows the last layout and not a position changed since.
GraphPoint CChannel::PortCentre() const {
    const GraphRect& r = m_port.screen;
    return {r.left + r.width() / 2, r.top + r.width() / 2};
}

void CInstance::Layout(double zoom) {
    // An expanded box grows to the right and downward only; its upper left corner stays where it
    // is.
    m_box.extension = {0, 0, m_extraWidth, m_extraHeight};
    m_box.extensionEnabled = &m_expanded;
    m_box.Layout(zoom, m_position);
    m_label.left = 5;
    m_label.top = 5;
    m_label.right = 79;
    m_label.bottom = 25;
    m_label.kind = 2;
    m_label.Layout(zoom, m_position);
    for (auto& input : m_inputs) input->m_port.Layout(zoom, m_position);
    for (auto& output : m_outputs) {
        // The same amount on left and right moves the output port with the box's right edge
        // without widening it. Input ports have no such shift, as the left edge does not move.
        output->m_port.extension = {m_extraWidth, 0, m_extraWidth, 0};
        output->m_port.extensionEnabled = &m_expanded;
        output->m_port.Layout(zoom, m_position);
    }
}

// Rebuilds the wire from the input's port back to the source's port. At zoom 1, an input at
// (500,100), an output at (200,180) and a source hit rectangle ending at 220 give, with nothing
// between, (500,100), (488,100), (220,100), (220,180), (200,180).
void CChannel::Route() {
    if (m_direction != kInput) return;
    // Noted before the early returns, so that it also matches for an unconnected input.
    m_wire.routedTo = m_sourceChannel;
    if (!m_sourceChannel || !m_sourceInstance || !m_owner) {
        m_wire.points.clear();
        return;
    }
    // A box without a usable zoom counts as zoom 1, which keeps the scaled distances above zero.
    const double zoom = m_owner->m_box.zoom > 0 ? m_owner->m_box.zoom : 1.0;
    const GraphPoint c = PortCentre();
    const GraphPoint s = m_sourceChannel->PortCentre();
    if (gGraph.routeStraight) {
        m_wire.points = {c, s};
        return;
    }
    const GraphRect& own = m_owner->m_box.screen;
    const GraphRect& from = m_sourceInstance->m_box.screen;
    // Vertical distance between the two boxes, whichever is higher: boxes at 100..160 and 40..90
    // give 10 in either order. If they overlap vertically it stays negative and passes the test
    // below as a small gap.
    int32_t gap = own.top - from.bottom;
    if (gap < 0) gap = from.top - own.bottom;
    const int32_t dx = c.x - s.x;
    // An input at most 36 units to the right of its source, with less than 24 between the boxes,
    // gets a straight line, since there is no room for bends.
    if (dx > 0 && dx <= scaled(36, zoom) && gap < scaled(24, zoom)) {
        m_wire.points = {c, s};
        return;
    }
    RouteScratch scratch;
    // Starts with a short stub to the left of the input port; the router needs at least one point
    // to go on from.
    m_wire.points = {c, {c.x - scaled(12, zoom), c.y}};
    Router router{m_wire, *this, m_sourceInstance, c, {m_sourceInstance->m_box.hit.right, s.y}, scratch, zoom};
    // The result can be ignored because a route that was given up shows in its number of points.
    router.step(kHorizontal, nullptr);
    // A given-up route returns here before the adjustments are applied, so it pushes no edges
    // outward.
    if (m_wire.points.size() < 3) {
        m_wire.points.resize(2);
        m_wire.points[0] = c;
        m_wire.points[1] = s;
        return;
    }
    // Keeps one place free for the final point, which leads from the source's hit edge to its
    // port.
    if (m_wire.points.size() >= CWire::kMaxPoints) m_wire.points.resize(CWire::kMaxPoints - 1);
    m_wire.points.push_back({s.x, m_wire.points.back().y});
    keepOnCanvas(m_wire.points, zoom);
    // The next wire around the same box keeps its distance.
    for (const RouteAdjustment& a : scratch.adjustments) {
        *a.edge += scaled(a.offset, zoom);
        // The index search relies on knowing how far hit rectangles reach, so each moved edge must
        // be reported, or a grown box could be missed.
        if (a.owner && a.owner->m_list) a.owner->m_list->NoteRouteGrowth(*a.owner);
    }
}

// Routes the inputs first and then separates segments that run on top of each other, one bend
// after the other along the wires.
void CInstance::RouteWires() {
    if (!m_present) return;
    for (auto& input : m_inputs)
        if (!input->m_routeSuspended) input->Route();
    const int32_t apart = scaled(4, m_box.zoom > 0 ? m_box.zoom : 1.0);
    for (size_t bend = 1;; ++bend) {
        // Asks for a point behind the segment from bend to bend + 1. As bend starts at 1, the
        // first and last points, which sit on the ports, are not moved.
        auto longEnough = [&](const CChannel& ch) { return ch.m_wire.points.size() > bend + 2; };
        size_t candidates = 0;
        for (auto& input : m_inputs) candidates += longEnough(*input) ? 1 : 0;
        if (candidates < 2) break;
        // Moving one segment can bring it onto another, so the pairs are tried again, at most five
        // times in case they keep pushing one another.
        for (int pass = 0; pass < 5; ++pass) {
            bool changed = false;
            for (size_t a = 1; a < m_inputs.size(); ++a)
                for (size_t b = 0; b < a; ++b) {
                    auto& pa = m_inputs[a]->m_wire.points;
                    auto& pb = m_inputs[b]->m_wire.points;
                    if (!longEnough(*m_inputs[a]) || !longEnough(*m_inputs[b])) continue;
                    GraphPoint& a0 = pa[bend];
                    GraphPoint& a1 = pa[bend + 1];
                    const GraphPoint& b0 = pb[bend];
                    const GraphPoint& b1 = pb[bend + 1];
                    // Two vertical segments on the same x with a common stretch: the wire of the
                    // later input moves right, so two at x 220 become 220 and 224 at zoom 1. The
                    // earlier one stays.
                    if (a0.x == a1.x && b0.x == b1.x && a0.x == b0.x && overlaps(a0.y, a1.y, b0.y, b1.y)) {
                        a0.x += apart;
                        a1.x += apart;
                        changed = true;
                    } else if (a0.y == a1.y && b0.y == b1.y && a0.y == b0.y && overlaps(a0.x, a1.x, b0.x, b1.x)) {
                        // Likewise for horizontal segments on one y, moved downward.
                        a0.y += apart;
                        a1.y += apart;
                        changed = true;
                    } else if (a0.x == a1.x && b0.x == b1.x && a0.x != b0.x && std::abs(a0.x - b0.x) <= 24) {
                        // Close bends whose wires cross swap places when that uncrosses them.
                        const int before = crossingsAt(pa, pb, bend);
                        if (before == 0) continue;
                        // The swap is made on trial and taken back unless it lowers the number of
                        // crossings, so a pair cannot swap back and forth for nothing.
                        const int32_t xa = a0.x, xb = b0.x;
                        pa[bend].x = pa[bend + 1].x = xb;
                        pb[bend].x = pb[bend + 1].x = xa;
                        if (crossingsAt(pa, pb, bend) < before) {
                            changed = true;
                        } else {
                            pa[bend].x = pa[bend + 1].x = xa;
                            pb[bend].x = pb[bend + 1].x = xb;
                        }
                    }
                }
            // A pass without a change means that this bend is settled.
            if (!changed) break;
        }
    }
}

// Visits the index entries whose hit rectangle can meet the stretch x0..x1, y0..y1 (bounds
// included), in no particular order; all present instances without index.
template <class Visit>
void forArea(CInstanceList& list, int64_t x0, int64_t x1, int64_t y0, int64_t y1, Visit visit) {
    // Without a valid index the visitor sees more boxes than needed, so visitors have to test the
    // rectangles themselves.
    if (!list.m_routeIndexValid) {
        for (size_t k = 0; k < list.m_instances.size(); ++k)
            if (list.m_instances[k]->m_present) visit(k, list.m_instances[k].get());
        return;
    }
    // The hit rectangle holds the box and reaches at most this far past it.
    const int64_t reachX = int64_t{scaled(12, list.m_routeZoom)} + list.m_routeGrowthX;
    const int64_t reachY = int64_t{scaled(4, list.m_routeZoom)} + list.m_routeGrowth;
    // The index holds the left edge of a box, so the search range is widened by the widest box as
    // well as the reach. With a width of 84, a reach of 12 and a search at x 500, left edges from
    // 404 to 512 qualify.
    const int64_t leftLow = x0 - reachX - list.m_routeWidth, leftHigh = x1 + reachX;
    const int64_t topLow = y0 - reachY - list.m_routeHeight, topHigh = y1 + reachY;
    // The start table has one entry more than there are cells, so that the last cell has an end
    // too.
    const int64_t cells = static_cast<int64_t>(list.m_routeCellStart.size()) - 1;
    int64_t first = (leftLow - list.m_routeCellLeft) / list.m_routeCellWidth;
    int64_t last = (leftHigh - list.m_routeCellLeft) / list.m_routeCellWidth;
    // Tested on the coordinate and not on the cell, because division truncates toward zero and
    // would put a place just left of the first cell into cell 0.
    if (leftHigh < list.m_routeCellLeft || first >= cells) return;
    first = std::max<int64_t>(first, 0);
    last = std::min(last, cells - 1);
    const auto& index = list.m_routeIndex;
    for (int64_t cell = first; cell <= last; ++cell) {
        const auto begin = index.begin() + static_cast<ptrdiff_t>(list.m_routeCellStart[static_cast<size_t>(cell)]);
        const auto end = index.begin() + static_cast<ptrdiff_t>(list.m_routeCellStart[static_cast<size_t>(cell) + 1]);
        // Entries of a cell are sorted by top edge, so the search jumps to the first possible one
        // and stops after the last.
        auto it = std::lower_bound(begin, end, topLow,
                                   [](const CInstanceList::RouteEntry& e, int64_t v) { return e.top < v; });
        for (; it != end && it->top <= topHigh; ++it)
            if (it->left >= leftLow && it->left <= leftHigh) visit(it->index, it->instance);
    }
}

// Keeps the largest distance by which a hit rectangle exceeds its usual margin, per axis. A screen
// top of 100 with a hit top of 92 at zoom 1 gives 100 - 4 - 92 = 4. The values only grow until the
// index is built again.
void CInstanceList::NoteRouteGrowth(const CInstance& instance) {
    const int32_t margin = scaled(4, m_routeZoom);
    const int32_t wide = scaled(12, m_routeZoom);
    const GraphRect& s = instance.m_box.screen;
    const GraphRect& h = instance.m_box.hit;
    m_routeGrowth = std::max({m_routeGrowth, s.top - margin - h.top, h.bottom - (s.bottom + margin)});
    m_routeGrowthX = std::max({m_routeGrowthX, s.left - wide - h.left, h.right - (s.right + wide)});
}

CInstance* CInstanceList::InstanceAt(GraphPoint point) {
    CInstance* found = nullptr;
    size_t foundIndex = 0;
    forArea(*this, point.x, point.x, point.y, point.y, [&](size_t k, CInstance* inst) {
        // Where boxes overlap, the later one in the list wins. The index is compared explicitly
        // because the visits come in no fixed order.
        if (inst->m_box.hit.contains(point) && (!found || k > foundIndex)) {
            found = inst;
            foundIndex = k;
        }
    });
    return found;
}

// Finds the nearest box that blocks a straight leg and records the edge at which the wire will
// turn.
CInstance* CInstanceList::FindObstacle(int32_t direction, GraphPoint from, GraphPoint to, RouteScratch& scratch) {
    CInstance* best = nullptr;
    size_t bestIndex = 0;
    // Equal edges: the earlier instance in the list wins.
    auto better = [&](int32_t edge, int32_t bestEdge, bool smaller, size_t k) {
        if (!best) return true;
        if (edge != bestEdge) return smaller ? edge < bestEdge : edge > bestEdge;
        return k < bestIndex;
    };
    auto consider = [&](size_t k, CInstance* inst) {
        // A raised counter marks a box that the current route has chosen to ignore.
        if (!inst->m_present || inst->m_routeCounter != 0) return;
        const GraphRect& s = inst->m_box.screen;
        const GraphRect& h = inst->m_box.hit;
        // A box around the target cannot be avoided on the way to it.
        if (h.contains(to)) return;
        bool take = false;
        if (direction == kHorizontal) {
            if (from.y < h.top || from.y >= h.bottom) return;
            // Heading left, the box itself must lie wholly before the start while its hit edge is
            // not past the target; of several, the one with the greatest right hit edge is met
            // first. Testing the screen rectangle against the start lets a wire that begins inside
            // the margin still see the box.
            if (to.x < from.x)
                take =
                    s.right < from.x && h.right >= to.x && better(h.right, best ? best->m_box.hit.right : 0, false, k);
            else
                take = s.left > from.x && h.left <= to.x && better(h.left, best ? best->m_box.hit.left : 0, true, k);
        } else {
            if (from.x < h.left || from.x >= h.right) return;
            if (to.y < from.y)
                take = s.bottom < from.y && h.bottom >= to.y &&
                       better(h.bottom, best ? best->m_box.hit.bottom : 0, false, k);
            else
                take = s.top > from.y && h.top <= to.y && better(h.top, best ? best->m_box.hit.top : 0, true, k);
        }
        if (take) {
            best = inst;
            bestIndex = k;
        }
    };
    // Only a box whose hit rectangle meets the way from the start to the target can be taken.
    if (direction == kHorizontal)
        forArea(*this, std::min(from.x, to.x), std::max(from.x, to.x), from.y, from.y, consider);
    else
        forArea(*this, from.x, from.x, std::min(from.y, to.y), std::max(from.y, to.y), consider);
    // The recorded offset points away from the box, against the direction of travel, so that the
    // next wire stops 4 units earlier.
    if (best) {
        GraphRect& h = best->m_box.hit;
        if (direction == kHorizontal) {
            if (to.x < from.x) scratch.Record(&h.right, 4, best);
            else
                scratch.Record(&h.left, -4, best);
        } else if (to.y < from.y) {
            scratch.Record(&h.bottom, 4, best);
        } else {
            scratch.Record(&h.top, -4, best);
        }
    }
    return best;
}

// Sorts the present boxes into vertical strips by their left edge. The early returns leave the
// index invalid, and the searches then go through the whole list.
void CInstanceList::BuildRouteIndex(double zoom) {
    m_routeIndex.clear();
    m_routeCellStart.clear();
    m_routeIndexValid = false;
    m_routeWidth = m_routeHeight = m_routeGrowth = m_routeGrowthX = 0;
    m_routeZoom = zoom;
    // Written as a negation so that a NaN zoom is refused too.
    if (!(zoom > 0)) return;
    int64_t lowest = 0, highest = 0;
    for (size_t k = 0; k < m_instances.size(); ++k) {
        CInstance* inst = m_instances[k].get();
        if (!inst->m_present) continue;
        const GraphRect& s = inst->m_box.screen;
        // The search bounds hold only for boxes the right way round inside their hit rectangle.
        if (s.width() < 0 || s.height() < 0) return;
        // The cell is filled in below, once the width of the cells is known.
        m_routeIndex.push_back({0, s.top, s.left, k, inst});
        m_routeWidth = std::max(m_routeWidth, s.width());
        m_routeHeight = std::max(m_routeHeight, s.height());
        lowest = m_routeIndex.size() == 1 ? s.left : std::min<int64_t>(lowest, s.left);
        highest = m_routeIndex.size() == 1 ? s.left : std::max<int64_t>(highest, s.left);
    }
    // Cells about a hit rectangle wide, no more of them than a few per box.
    const int64_t count = static_cast<int64_t>(m_routeIndex.size());
    int64_t width = std::max<int64_t>(1, int64_t{m_routeWidth} + 2 * scaled(12, zoom));
    // Bounds the table at four cells per box plus one, however far apart the boxes are. Three
    // boxes with left edges from 0 to 13000 get 13000 / 13 + 1 = 1001 as width and so 13 cells.
    width = std::max(width, (highest - lowest) / (4 * count + 1) + 1);
    if (width > INT32_MAX) return;
    m_routeCellLeft = static_cast<int32_t>(lowest);
    m_routeCellWidth = static_cast<int32_t>(width);
    const size_t cells = static_cast<size_t>((highest - lowest) / width + 1);
    for (RouteEntry& e : m_routeIndex) e.cell = static_cast<size_t>((int64_t{e.left} - lowest) / width);
    // The order by cell and then by top is what the start table and the binary search depend on.
    std::sort(m_routeIndex.begin(), m_routeIndex.end(), [](const RouteEntry& a, const RouteEntry& b) {
        return a.cell != b.cell ? a.cell < b.cell : a.top != b.top ? a.top < b.top : a.index < b.index;
    });
    m_routeCellStart.assign(cells + 1, 0);
    // Counts each box one slot further on, so that the running sum below turns counts into start
    // positions: cells with 2, 0 and 1 boxes give 0, 2, 2, 3.
    for (const RouteEntry& e : m_routeIndex) ++m_routeCellStart[e.cell + 1];
    for (size_t c = 0; c < cells; ++c) m_routeCellStart[c + 1] += m_routeCellStart[c];
    m_routeIndexValid = true;
}

// Lays out the whole list before its first wire is routed, because a wire needs the final
// rectangles of its source and of the boxes between.
void CInstanceList::LayoutAndRoute(double zoom) {
    for (auto& inst : m_instances)
        if (inst->m_present) {
            inst->Layout(zoom);
            if (inst->m_expanded && inst->m_childList) inst->m_childList->LayoutAndRoute(zoom);
        }
    BuildRouteIndex(zoom);
    for (auto& inst : m_instances)
        if (inst->m_present) inst->RouteWires();
    // Boxes may move after this, so later searches must not rely on the index.
    m_routeIndexValid = false;
}

// ---- automatic placement ------------------------------------------------------------------------

int32_t CInstance::ComputeColumn() {
    // Negative means not yet computed; the list's AutoPlace sets -1 first, or old columns would be
    // reused.
    if (m_connectionPathLength >= 0) return m_connectionPathLength;
    m_placeScratch = 1;  // being visited: a loop back here does not count
    int32_t column = -1;
    for (auto& input : m_inputs) {
        CInstance* source = input->m_sourceInstance;
        if (!source || source->m_placeScratch || !source->m_hasChannels) continue;
        column = std::max(column, source->ComputeColumn() + 1);
    }
    // Without a source that counts, module types up to the input interface go to column 0 and
    // others to column 1.
    if (column < 0) column = m_moduleType <= kTypeInputInterface ? 0 : 1;
    m_placeScratch = 0;
    m_connectionPathLength = column;
    if (m_list) m_list->m_highestColumn = std::max(m_list->m_highestColumn, column);
    return column;
}

// Follows the outputs depth first within the same list, so the instances fed get their places
// noted before this one. Marking it visited at the start ends the recursion in loops.
void CInstance::AutoPlace() {
    m_visited = true;
    m_positionSet = true;
    for (auto& output : m_outputs)
        for (CChannel* fed : output->m_connectedInputs) {
            CInstance* next = fed->m_owner;
            if (next && !next->m_visited && next->m_list == m_list && next->m_hasChannels) next->AutoPlace();
        }
    if (!m_list) return;
    const int32_t column = std::max(0, m_connectionPathLength);
    if (static_cast<size_t>(column) >= m_list->m_columnY.size())
        m_list->m_columnY.resize(static_cast<size_t>(column) + 1, kPlaceTop);
    // The reference is taken after the recursion and the resize, both of which can move the
    // vector's storage.
    int32_t& y = m_list->m_columnY[static_cast<size_t>(column)];
    // Placed once every column's height is known (the rows of a wrapped chain depend on it).
    m_list->m_placements.push_back({this, column, y});
    // The next free place in the column: a box of height 60 at y 72 puts the next one at 156.
    y += m_boxHeight + kPlaceGap;
}

// Works in three stages: columns from the connections, heights per column, then positions. The
// reset must cover the whole list before the first column is computed, because the recursion runs
// through other instances.
void CInstanceList::AutoPlace() {
    m_highestColumn = 0;
    for (auto& inst : m_instances) {
        inst->m_positionSet = true;
        if (inst->m_hasChannels) {
            inst->m_connectionPathLength = -1;
            inst->m_visited = false;
            inst->m_placeScratch = 0;
        }
    }
    for (auto& inst : m_instances)
        if (inst->m_hasChannels) inst->ComputeColumn();
    m_columnY.assign(static_cast<size_t>(m_highestColumn) + 1, kPlaceTop);
    m_placements.clear();
    // Starts from the instances in column 0 and then from those in column 1 not reached yet, so
    // that chains are laid out from their beginnings.
    for (int32_t column : {0, 1})
        for (auto& inst : m_instances)
            if (inst->m_hasChannels && inst->m_present && !inst->m_visited && inst->m_connectionPathLength == column)
                inst->AutoPlace();

    // Columns beyond the canvas's width wrap into further rows, each below the tallest column of
    // the row above, so that a long chain neither leaves the canvas nor piles up at its edge.
    const size_t rows = m_columnY.size() / kPlaceColumnsPerRow + 1;
    std::vector<int32_t> rowTop(rows, kPlaceTop);
    for (size_t row = 1; row < rows; ++row) {
        int32_t bottom = kPlaceTop;
        for (size_t c = (row - 1) * kPlaceColumnsPerRow; c < std::min(row * kPlaceColumnsPerRow, m_columnY.size()); ++c)
            bottom = std::max(bottom, m_columnY[c]);
        // If the tallest column of the first row ends at 400, the second row starts at 72 + 328 +
        // 24 = 424.
        rowTop[row] = rowTop[row - 1] + (bottom - kPlaceTop) + kPlaceGap;
    }
    for (const Placement& p : m_placements) {
        const auto row = static_cast<size_t>(p.column) / kPlaceColumnsPerRow;
        const auto column = static_cast<int32_t>(static_cast<size_t>(p.column) % kPlaceColumnsPerRow);
        // The noted y counts from the top of the first row and is moved to its own row. Column 40
        // lies in row 1, column 3: x is 3 * 132 + 96 = 492, and a y of 156 becomes 156 - 72 + 424
        // = 508.
        GraphPoint target{kPlaceColumnWidth * column + kPlaceLeft, p.y - kPlaceTop + rowTop[row]};
        if (const CInstance* parent = p.instance->Parent())
            target = {target.x - parent->m_position.x, target.y - parent->m_position.y};
        p.instance->PlaceAt(target);
    }
    // The entries hold plain pointers to instances, so they are dropped as soon as they have been
    // used.
    m_placements.clear();
}

}  // namespace dov
