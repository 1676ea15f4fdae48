// Selection of objects by clicks (plain, extend and toggle), highlighting of the descendants of a
// selected object, and the routing of mouse events from a window down to the object under the
// pointer by frames and list rows.
#include <algorithm>
#include <cstdint>

#include "kolvane/framework/objtree/base_obj.h"
#include "kolvane/framework/objtree/list_layout.h"

namespace kolv {

namespace {

using MouseFn = std::uint16_t (BaseObj::*)(BaseObj*, kit::Point, bool, bool, std::int16_t);

// One mouse event's way through the tree: the operation children are asked with, the object's
// own reaction, and whether a point outside the frame still reaches the shown children (rows
// of a list may lie outside their parent's frame).
struct MouseRoute {
    MouseFn dispatch;
    MouseFn self;
    bool outsideAsksChildren;
};

constexpr MouseRoute kDownRoute{&BaseObj::mouseDown, &BaseObj::mouseDownSelf, true};
constexpr MouseRoute kDoubleRoute{&BaseObj::mouseDouble, &BaseObj::mouseDoubleSelf, true};
constexpr MouseRoute kUpRoute{&BaseObj::mouseUp, &BaseObj::mouseUpSelf, false};
constexpr MouseRoute kMoveRoute{&BaseObj::mouseMove, &BaseObj::mouseMoveSelf, false};

struct MouseArgs {
    BaseObj* window;
    kit::Point point;
    bool shift;
    bool control;
    std::int16_t button;
};

// Asks the children in list order until one handles the event; its answer, else 0. A handler may
// take children out of the list, so the count is read afresh each time.
std::uint16_t askChildren(BaseObj& object, MouseFn fn, const MouseArgs& a) {
    for (std::int32_t i = 1; object.getChildList() && i <= object.getChildList()->count(); ++i) {
        BaseObj* child = object.getChildList()->at(i);
        if (const std::uint16_t r = (child->*fn)(a.window, a.point, a.shift, a.control, a.button)) return r;
    }
    return 0;
}

bool inRowBand(const BaseObj& object, kit::Point p) {
    const LongRect band = rowBandOf(object.frame, object.lineCount, object.lineHeight);
    // The band's last pixel row belongs to the next row, so its bottom is not included.
    return lrectHasPoint(&band, p) && p.v < band.bottom;
}

std::uint16_t route(BaseObj& object, const MouseRoute& r, const MouseArgs& a) {
    const bool inFrame = (object.flags & kObjHasFrame) && lrectHasPoint(&object.frame, a.point);
    if (inFrame) {
        if (object.flags & kObjListLayout) {
            if ((object.flags & kObjOwnRowsVisible) && inRowBand(object, a.point))
                return (object.*r.self)(a.window, a.point, a.shift, a.control, a.button);
            return askChildren(object, r.dispatch, a);
        }
        if (object.flags & kObjShowsChildren) {
            if (const std::uint16_t handled = askChildren(object, r.dispatch, a)) return handled;
        }
        return (object.*r.self)(a.window, a.point, a.shift, a.control, a.button);
    }
    if (r.outsideAsksChildren && (object.flags & kObjShowsChildren)) return askChildren(object, r.dispatch, a);
    return 0;
}

void markSelected(BaseObj& object) {
    object.flags |= kObjSelected;
    object.highlightChildren(true);
}

// Whether the list holds an object whose parent is not parent.
bool holdsOtherParents(const ObjectList* list, const BaseObj* parent) {
    for (std::int32_t i = 1; list && i <= list->count(); ++i) {
        if (list->at(i)->parent() != parent) return true;
    }
    return false;
}

bool anySelectedBelow(const BaseObj& object) {
    const ObjectList* list = object.getChildList();
    for (std::int32_t i = 1; list && i <= list->count(); ++i) {
        const BaseObj* child = list->at(i);
        if ((child->flags & kObjSelected) || anySelectedBelow(*child)) return true;
    }
    return false;
}

}  // namespace

void BaseObj::highlightChildren(bool on) {
    for (std::int32_t i = 1; children_ && i <= children_->count(); ++i) {
        BaseObj* child = children_->at(i);
        if (on) child->setHighlight();
        else
            child->clearHighlight();
        child->highlightChildren(on);
    }
}

bool BaseObj::hasSelectedDescendant() const {
    if (flags & kObjSelected) return false;
    return anySelectedBelow(*this);
}

void BaseObj::select(bool extend, bool toggle) {
    // The selection that shows an object is its window's, reached through the parent (an object
    // with a window of its own keeps the selection of its children, not its own).
    BaseObj* owner = parent_;
    if (!owner) return;
    if (extend && toggle) toggle = false;
    ObjectList* list = owner->getSelectionList();
    BaseObj* anchor = owner->getSelectionAnchor();

    if (toggle) {
        const std::int32_t position = list ? list->find(this) : 0;
        if (position > 0) {
            list->removeAt(position);
            flags &= ~static_cast<std::uint32_t>(kObjSelected);
            highlightChildren(false);
        } else {
            if (holdsOtherParents(list, parent_)) owner->clearSelection(0, 0);
            markSelected(*this);
            owner->addToSelection(this);
        }
        owner->setSelectionAnchor(this);
    } else if (extend && anchor && anchor->parent_ == parent_ && anchor->index_ >= 1 && index_ >= 1) {
        owner->clearSelection(0, 0);
        const std::int32_t from = std::min(anchor->index_, index_);
        const std::int32_t to = std::max(anchor->index_, index_);
        for (std::int32_t i = from; i <= to; ++i) {
            BaseObj* sibling = parent_->children_->at(i);
            if (!sibling) continue;
            markSelected(*sibling);
            owner->addToSelection(sibling);
        }
    } else {
        owner->clearSelection(0, 0);
        markSelected(*this);
        owner->addToSelection(this);
        owner->setSelectionAnchor(this);
    }
    invalidate(0, 2);
}

std::uint16_t BaseObj::mouseDown(BaseObj* window, kit::Point point, bool shift, bool control, std::int16_t button) {
    return route(*this, kDownRoute, {window, point, shift, control, button});
}

std::uint16_t BaseObj::mouseDouble(BaseObj* window, kit::Point point, bool shift, bool control, std::int16_t button) {
    return route(*this, kDoubleRoute, {window, point, shift, control, button});
}

std::uint16_t BaseObj::mouseUp(BaseObj* window, kit::Point point, bool shift, bool control, std::int16_t button) {
    return route(*this, kUpRoute, {window, point, shift, control, button});
}

std::uint16_t BaseObj::mouseMove(BaseObj* window, kit::Point point, bool shift, bool control, std::int16_t button) {
    return route(*this, kMoveRoute, {window, point, shift, control, button});
}

std::uint16_t BaseObj::mouseDoubleSelf(BaseObj*, kit::Point, bool, bool, std::int16_t) {
    openProperties();
    clearSelection(0, 0);
    return 1;
}

}  // namespace kolv
