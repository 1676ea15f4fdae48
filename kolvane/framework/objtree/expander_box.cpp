// The expander box at the left of a list row with children: a press in it is tracked until the
// mouse-up, which shows or hides the children when released inside; a press elsewhere selects
// the row. Also the drawing of the box in its states and shapes.
#include <vector>

#include "kolvane/framework/objtree/base_obj.h"
#include "kolvane/framework/objtree/object_window.h"

namespace kolv {

namespace {

// Points of the three shapes as {v, h} offsets from the box's top + 3 and left + 2.
const std::vector<kit::Point> kCollapsedShape = {{0, 5}, {10, 5}, {5, 10}, {0, 5}};
// Each shape repeats its first point to close the outline. The collapsed triangle has its upright
// side at h 5 and its tip at h 10, so it points right; this one has its flat side at v 5 and its
// tip at v 10, so it points down.
const std::vector<kit::Point> kExpandedShape = {{5, 0}, {10, 5}, {5, 10}, {5, 0}};
const std::vector<kit::Point> kTransitionShape = {{7, 0}, {7, 7}, {0, 7}, {7, 0}};

// Reads the flag at the moment of the call, so the same call gives a different shape before and
// after toggleExpanded.
std::int16_t shapeOf(const BaseObj& object) {
    return (object.flags & kObjShowsChildren) ? kExpanderExpanded : kExpanderCollapsed;
}

void drawBox(BaseObj& object, std::uint16_t state, std::int16_t shape) {
    if (kit::Window* window = object.getWindow(0)) object.drawExpander(window, state, &object.frame, shape);
}

// Undoes beginExpanderTracking. The window's tracking object is cleared only if it is still this
// one, so tracking that another object has taken over survives; the pointer and both flags are
// reset in any case.
void endTracking(BaseObj& object, BaseObj* windowObject) {
    auto* window = dynamic_cast<ObjectWindow*>(windowObject);
    if (window && window->trackingObject() == &object) window->setTrackingObject(nullptr);
    if (kit::Window* kw = object.getWindow(0)) kw->releasePointer();
    object.expanderPressed = 0;
    object.expanderInside = 0;
}

}  // namespace

// The search starts with the object itself and passes over an ObjectWindow that has no kit window,
// going on to its parents.
ObjectWindow* objectWindowOf(BaseObj* object) {
    for (BaseObj* o = object; o; o = o->parent()) {
        auto* w = dynamic_cast<ObjectWindow*>(o);
        if (w && w->kitWindow()) return w;
    }
    return nullptr;
}

LongRect BaseObj::expanderBox() const {
    LongRect box;
    // The box is one line high however tall the frame is: with top 100 and lineHeight 16 it ends
    // at 116. An empty frame leaves the box as LongRect constructs it.
    if (!frame.empty) lrectSet(&box, frame.left, frame.top, frame.left + kExpanderBoxWidth, frame.top + lineHeight);
    return box;
}

void BaseObj::beginExpanderTracking(BaseObj* window, const LongRect*) {
    drawBox(*this, kExpanderPressed, shapeOf(*this));
    if (auto* w = dynamic_cast<ObjectWindow*>(window)) w->setTrackingObject(this);
    if (kit::Window* kw = getWindow(0)) kw->trapPointer();
    expanderPressed = 1;
    // The press was inside the box, so the first move that stays inside finds no change and
    // redraws nothing.
    expanderInside = 1;
}

std::uint16_t BaseObj::mouseDownSelf(BaseObj* window, kit::Point point, bool shift, bool control, std::int16_t) {
    // Only a row in list layout with children has a live box; in other cases a press at the same
    // place goes on to the selection code.
    if ((flags & kObjListLayout) && hasChildren()) {
        const LongRect box = expanderBox();
        if (lrectHasPoint(&box, point)) {
            beginExpanderTracking(window, nullptr);
            return 1;
        }
    }
    // A plain click on a selected object keeps the selection (it may be the start of a drag).
    if (!((flags & kObjSelected) && !shift && !control)) select(shift, control);
    return 1;
}

std::uint16_t BaseObj::mouseMoveSelf(BaseObj*, kit::Point point, bool, bool, std::int16_t) {
    if (!expanderPressed) return 0;
    const LongRect box = expanderBox();
    const std::uint16_t inside = lrectHasPoint(&box, point) ? 1 : 0;
    // Redraws only when the pointer crosses the edge of the box, not on every move. Leaving shows
    // the box released while tracking goes on, and coming back shows it pressed again.
    if (inside != expanderInside) {
        expanderInside = inside;
        drawBox(*this, static_cast<std::uint16_t>(kExpanderErase | (inside ? kExpanderPressed : 0)), shapeOf(*this));
    }
    return 1;
}

std::uint16_t BaseObj::mouseUpSelf(BaseObj* window, kit::Point point, bool, bool, std::int16_t) {
    if (!expanderPressed) return 1;
    const LongRect box = expanderBox();
    std::uint16_t result = 1;
    // Tests the release point itself instead of relying on expanderInside, which is only as fresh
    // as the last move handled.
    if (lrectHasPoint(&box, point)) {
        drawBox(*this, kExpanderErase | kExpanderTransitionShape | kExpanderPressed, kExpanderTransition);
        if (ObjectWindow* w = objectWindowOf(window)) w->endTextEdit(false);
        // Asked before the toggle, so the answer describes the selection as it was before the
        // children were shown or hidden.
        const bool selectedBelow = hasSelectedDescendant();
        toggleExpanded();
        // The flag now holds the new state, so this applies only when the children have just been
        // hidden: a selection among them would otherwise remain on rows out of view.
        if (!(flags & kObjShowsChildren) && selectedBelow) clearSelection(0, 0);
        drawBox(*this, kExpanderErase, shapeOf(*this));
        // 3 tells the caller that the children were toggled; a release outside the box, or one
        // without tracking, gives 1.
        result = 3;
    } else {
        drawBox(*this, kExpanderErase, shapeOf(*this));
    }
    endTracking(*this, window);
    return result;
}

void BaseObj::drawExpander(kit::Drawable* drawable, std::uint16_t state, const LongRect* rect, std::int16_t shape) {
    if (!drawable || !rect || rect->empty) return;
    if (!(flags & kObjListLayout) || ownTopline != 0) return;
    const std::int32_t top = rect->top;
    const std::int32_t left = rect->left;
    // The tools are saved after the early returns and put back at the end, so every path leaves
    // the drawable's pen and brush as they were.
    const kit::DrawTools saved = drawable->tools();
    // The erased square must cover all three shapes, since the new one may differ from the old.
    // Their offsets run from 0 to 10, so they reach from top + 3 to top + 13 and from left + 2 to
    // left + 12, within the square.
    if (state & kExpanderErase) {
        drawable->setPen(kit::Pen{1, kit::PenPattern::hollow, getBackgroundColor()});
        drawable->setBrush(kit::Brush{kit::BrushPattern::solid, getBackgroundColor()});
        drawable->drawRect(
            kit::Rect::make(kit::Top{top + 1}, kit::Left{left + 1}, kit::Bottom{top + 14}, kit::Right{left + 14}));
    }
    // The state bit overrides the shape argument. In the choice below, an unknown shape value
    // falls back to the collapsed one.
    if (state & kExpanderTransitionShape) shape = kExpanderTransition;
    const std::vector<kit::Point>& offsets = shape == kExpanderExpanded     ? kExpandedShape
                                             : shape == kExpanderTransition ? kTransitionShape
                                                                            : kCollapsedShape;
    std::vector<kit::Point> points;
    points.reserve(offsets.size());
    // Frames use 32-bit coordinates but points are clamped to 16 bits. With top 100 and left 20,
    // the offset {10, 5} becomes v 113, h 27.
    for (const kit::Point& p : offsets)
        points.push_back({kit::Rect::clamp16(top + 3 + p.v), kit::Rect::clamp16(left + 2 + p.h)});
    drawable->setPen(kit::Pen::standard());
    drawable->setBrush(
        kit::Brush{kit::BrushPattern::solid, (state & kExpanderPressed) ? kit::colors::black : kit::colors::cyan});
    drawable->drawPolygon(points);
    drawable->setTools(saved);
}

}  // namespace kolv
