// Scrolling of a window: the list topline by lines and pages, objects with a scroll-bar control of
// their own (ScrollBarRecord), and the list position shown on a kit scroll bar.
#include <algorithm>

#include "kolvane/framework/objtree/list_layout.h"
#include "kolvane/framework/window/window_obj.h"

namespace kolv {

namespace {

// The position an operation leads to, kept within 0 and the maximum. A page is never less than
// one unit, so that a window too small for a page still moves.
std::int32_t scrolledPosition(std::int16_t operation, std::int32_t position, std::int32_t current, std::int32_t maximum,
                              std::int32_t page) {
    const std::int32_t top = std::max(0, maximum);
    page = std::max(1, page);
    std::int32_t next = current;
    switch (operation) {
        case kScrollLineUp: next = current - 1; break;
        case kScrollLineDown: next = current + 1; break;
        case kScrollPageUp: next = current - page; break;
        case kScrollPageDown: next = current + page; break;
        case kScrollToPosition:
        case kScrollTrack: next = position; break;
        default: return current;
    }
    // A move towards the range never jumps past where it started (a topline beyond a maximum
    // that shrank stays until scrolled up).
    if (next > top && next > current) next = std::max(current, top);
    return std::max(0, next);
}

// The container-relative top of the top row's visible line.
std::int32_t topRowY(const BaseObj* container, const BaseObj* row) {
    if (!row) return 0;
    std::int32_t y = 0;
    for (const BaseObj* o = row; o && o != container; o = o->parent()) y += o->destRect.top;
    return y + row->ownTopline * row->lineHeight;
}

}  // namespace

void WindowObj::scrollLines(std::int16_t operation, std::int32_t position) {
    if (!window_) return;
    window_->update();
    const std::int32_t page = getClientHeight() / kScrollLineHeight - 1;
    const std::int32_t next = scrolledPosition(operation, position, topline, maxTopline, page);
    if (next == topline) return;
    topline = next;
    applyLineScroll();
}

void WindowObj::applyLineScroll() {
    endTextEdit(false);
    const std::int32_t oldY = topRowY(this, topChild);
    std::int32_t newY = 0;
    BaseObj* newTop = scrollToLine(topline, &newY);
    if (backBuffer_ || !window_ || !newTop) {
        topChild = newTop;
        relayoutAndRedraw();
        return;
    }
    // The rows move by the distance between the old and the new top line; placing them again
    // from the new top also gives the rows that enter or leave the visible area their frames.
    const std::int32_t distance = oldY - newY;
    topChild = newTop;
    updateLayout(1, 0);
    LongRect client;
    getClientRect(&client);
    window_->scrollRect(kitRectOf(client), 0, distance);
}

void WindowObj::scrollWithBar(std::int16_t operation, std::int32_t position, ScrollBarRecord* bar) {
    if (!bar) return;
    const std::int32_t extent = bar->horizontal ? bar->area.width() : bar->area.height();
    // A step below one pixel would make the page infinite: it counts as one unit.
    const std::int32_t page = bar->step >= 1 ? extent / bar->step - 1 : 1;
    const std::int32_t old = bar->position;
    bar->position = std::min(scrolledPosition(operation, position, old, bar->maximum, page), std::max(0, bar->maximum));
    if (bar->position != old) applyBarScroll(bar, old - bar->position);
}

void WindowObj::applyBarScroll(ScrollBarRecord* bar, std::int32_t delta) {
    endTextEdit(false);
    if (!bar) return;
    const std::int32_t distance = bar->step * delta;
    const std::int32_t dh = bar->horizontal ? distance : 0;
    const std::int32_t dv = bar->horizontal ? 0 : distance;
    moveChildrenBy(dh, dv);
    if (!backBuffer_ && window_) window_->scrollRect(bar->area, dh, dv);
    createBuffers();
}

void WindowObj::setListScrollBar(kit::Control& bar) const {
    const std::int32_t maximum = std::max(0, maxTopline);
    bar.setScrollRange(0, maximum);
    bar.setProportion(std::max(1, totalLines - maximum));
    bar.setScrollPos(std::clamp(topline, 0, maximum));
    bar.setEnabled(maxTopline >= 1);
}

}  // namespace kolv
