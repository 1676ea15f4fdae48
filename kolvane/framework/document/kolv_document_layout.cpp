// A Kolvane document's graphic view: its scroll bars, scrolling an item into sight and after a
// moved selection, the places of new items and "Layout as list...".
#include <algorithm>
#include <cstdint>
#include <optional>

#include "kolvane/framework/document/document_seams.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/document/kolv_document_window.h"
#include "kolvane/framework/objtree/list_layout.h"
#include "kolvane/framework/objtree/long_rect.h"
#include "kolvane/framework/window/window_events.h"
#include "platform/kit/app.h"

namespace kolv {

namespace {

// The most steps a bar reaches: a file may name any position and any place, and a move over the
// whole range must stay a distance in pixels that the items' places can take.
constexpr std::int64_t kMaxScrollSteps = std::int64_t{1} << 24;

// Whole steps that cover a distance in pixels; none for a distance of 0 or less.
std::int32_t stepsFor(std::int64_t pixels) {
    return pixels > 0 ? static_cast<std::int32_t>(
                            std::min((pixels + kGraphicScrollStep - 1) / kGraphicScrollStep, kMaxScrollSteps))
                      : 0;
}

// One direction of the graphic view: the items reach from low to high, the area shows areaLow to
// areaHigh (window coordinates). Without a bar the position stays as it is (it is saved with the
// places, and scrolling back to 0 later brings the items back to where they were). With one, the
// position reaches back at least to the first item and the range on to the last one.
void scrollRange(bool shown, std::int32_t low, std::int32_t high, std::int32_t areaLow, std::int32_t areaHigh,
                 std::int32_t& position, std::int32_t& maximum) {
    if (!shown) {
        maximum = 0;
        return;
    }
    position = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::max(position, stepsFor(std::int64_t{areaLow} - low)), 0, kMaxScrollSteps));
    maximum = static_cast<std::int32_t>(
        std::min<std::int64_t>(std::int64_t{position} + stepsFor(std::int64_t{high} - areaHigh), kMaxScrollSteps));
}

// The bars are placed at every layout: only what changed goes to the window system.
void showBar(kit::Control* bar, std::int32_t position, std::int32_t maximum, std::int32_t pageSteps) {
    if (!bar) return;
    if (bar->scrollMin() != 0 || bar->scrollMax() != maximum) bar->setScrollRange(0, maximum);
    if (bar->scrollPos() != position) bar->setScrollPos(position);
    const std::int32_t proportion = std::max(1, pageSteps);
    if (bar->proportion() != proportion) bar->setProportion(proportion);
    // The list view greys its bar while its rows fit.
    if (!bar->isEnabled()) bar->setEnabled(true);
}

void placeBar(kit::Control* bar, const kit::Rect& rect, bool shown) {
    if (!bar) return;
    if (bar->rect() != rect) bar->setRect(rect);
    if (bar->isVisible() != shown) bar->setVisible(shown);
}

}  // namespace

void KOLVDocument::placeScrollBars() {
    kit::Window* window = kitWindow();
    if (!window) return;
    const kit::Rect client = window->clientRect();
    const int top = toolBarHeight + 1;
    kit::Control* vbar = window->control(kToolVerticalBar);
    kit::Control* hbar = window->control(kToolHorizontalBar);
    const bool list = viewAsList != 0;
    if (!list && !loading) {
        // While a file is read its items come one by one: the positions it names stay until the
        // document is laid out.
        LongRect bounds;
        lrectSetEmpty(&bounds);
        const ObjectList* children = getChildList();
        for (std::int32_t i = 1; children && i <= children->count(); ++i) {
            const BaseObj* child = children->at(i);
            if (child->isVisible() && !child->destRect.empty) lrectUniteInto(&bounds, child->destRect);
        }
        // A bar takes its width from the other direction, which may then need its bar too.
        bool needV = false;
        bool needH = false;
        for (int round = 0; round < 3 && !bounds.empty; ++round) {
            const std::int32_t right = client.right - (needV ? kScrollBarSize : 0);
            const std::int32_t bottom = client.bottom - (needH ? kScrollBarSize : 0);
            const bool v = bounds.top < top || bounds.bottom > bottom;
            const bool h = bounds.left < client.left || bounds.right > right;
            if (v == needV && h == needH) break;
            needV = needV || v;
            needH = needH || h;
        }
        vScrollShown = needV ? 1 : 0;
        hScrollShown = needH ? 1 : 0;
        LongRect area;
        getClientRect(&area);
        scrollRange(needV, bounds.top, bounds.bottom, area.top, area.bottom, verticalScroll, verticalScrollMax);
        scrollRange(needH, bounds.left, bounds.right, area.left, area.right, horizontalScroll, horizontalScrollMax);
        showBar(vbar, verticalScroll, verticalScrollMax, (area.bottom - area.top) / kGraphicScrollStep - 1);
        showBar(hbar, horizontalScroll, horizontalScrollMax, (area.right - area.left) / kGraphicScrollStep - 1);
    }
    const bool showV = list || vScrollShown;
    const bool showH = !list && hScrollShown;
    placeBar(vbar,
             kit::Rect::make(kit::Top{top}, kit::Left{client.right - kScrollBarSize},
                             kit::Bottom{client.bottom - (showH ? kScrollBarSize : 0)}, kit::Right{client.right}),
             showV);
    if (vbar && list) setListScrollBar(*vbar);
    placeBar(hbar,
             kit::Rect::make(kit::Top{client.bottom - kScrollBarSize}, kit::Left{0}, kit::Bottom{client.bottom},
                             kit::Right{client.right - (showV ? kScrollBarSize : 0)}),
             showH);
}

void KOLVDocument::scrollGraphicView(bool horizontal, std::int16_t operation, std::int32_t position) {
    kit::Window* window = kitWindow();
    if (!window || viewAsList) return;
    LongRect area;
    getClientRect(&area);
    ScrollBarRecord bar;
    bar.area = kitRectOf(area);
    bar.horizontal = horizontal ? 1 : 0;
    bar.step = static_cast<std::int16_t>(kGraphicScrollStep);
    bar.maximum = horizontal ? horizontalScrollMax : verticalScrollMax;
    bar.position = horizontal ? horizontalScroll : verticalScroll;
    scrollWithBar(operation, position, &bar);
    (horizontal ? horizontalScroll : verticalScroll) = bar.position;
    // The thumb follows also when the position stayed (the kit leaves it to the program), and a
    // drag goes on over the range it started with.
    if (kit::Control* control = window->control(horizontal ? kToolHorizontalBar : kToolVerticalBar))
        control->setScrollPos(bar.position);
    if (operation != kScrollTrack) placeScrollBars();
}

void KOLVDocument::setTopChild(BaseObj* object) {
    if (viewAsList || !object || !kitWindow()) {
        WindowObj::setTopChild(object);
        return;
    }
    LongRect clip;
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    object->getLayoutOrigin(&clip, &dx, &dy);
    const LongRect place = lrectMoved(object->destRect, dx, dy);
    if (place.empty) return;
    LongRect area;
    getClientRect(&area);
    const auto floorSteps = [](std::int64_t pixels) {
        return static_cast<std::int32_t>(pixels >= 0 ? pixels / kGraphicScrollStep
                                                     : -((-pixels + kGraphicScrollStep - 1) / kGraphicScrollStep));
    };
    const std::int32_t down = floorSteps(std::int64_t{place.top} - area.top);
    if (down != 0) scrollGraphicView(false, kScrollToPosition, verticalScroll + down);
    std::int32_t across = 0;
    if (place.left < area.left) across = -stepsFor(std::int64_t{area.left} - place.left);
    else if (place.right > area.right)
        across = std::min(stepsFor(std::int64_t{place.right} - area.right),
                          floorSteps(std::int64_t{place.left} - area.left));
    if (across != 0) scrollGraphicView(true, kScrollToPosition, horizontalScroll + across);
    redraw();
}

// ---- New items ----

void KOLVDocument::placeNewItem(BaseObj& item) {
    LongRect area;
    getClientRect(&area);
    std::int32_t width = item.destRect.right - item.destRect.left;
    std::int32_t height = item.destRect.bottom - item.destRect.top;
    if (width <= 0 || height <= 0) {
        width = kDefaultItemWidth;
        height = kDefaultItemHeight;
    }
    // The cursor starts at the top again when the document is opened, where the items of an
    // earlier session sit: a place that lies over another item is passed, until the cursor has
    // been round once (then the first place it gave is taken).
    LongRect r;
    std::optional<LongRect> first;
    for (int steps = 0; steps < kMaxPlacementSteps; ++steps) {
        freeTop += 20;
        if (freeTop > area.bottom - (hScrollShown ? kScrollBarSize : 0)) {
            freeTop = toolBarHeight + 10;
            freeLeft += 20;
            if (freeLeft > area.right - (vScrollShown ? kScrollBarSize : 0)) freeLeft = 10;
        }
        lrectSet(&r, freeLeft, freeTop, freeLeft + width, freeTop + height);
        if (!first) {
            first = r;
        } else if (r.left == first->left && r.top == first->top) {
            break;
        }
        if (!placeTaken(r, item)) break;
    }
    if (placeTaken(r, item)) {
        r = *first;
        freeLeft = r.left;
        freeTop = r.top;
    }
    // In the list view the row's place is the list layout's: a graphic rectangle would be drawn
    // over the rows until the next layout.
    if (!viewAsList) {
        item.destRect = r;
        item.setFrame(&r);
    }
    // A watch item keeps the rectangle as its place in the graphic view, in either view. Not
    // through moved(): before it is inserted the item is laid out for no view and would not take it.
    documentSeams().setFreeRect(item, r);
}

bool KOLVDocument::placeTaken(const LongRect& rect, BaseObj& newItem) {
    DocumentSeams& seams = documentSeams();
    const ObjectList* list = getChildList();
    for (std::int32_t i = 1; list && i <= list->count(); ++i) {
        BaseObj* other = list->at(i);
        if (other == &newItem || other->tag != kTagWatch) continue;
        const LongRect place = seams.freeRect(*other);
        if (!place.empty && lrectIntersect(nullptr, &place, &rect)) return true;
    }
    return false;
}

void KOLVDocument::followSelection(std::int32_t dx, std::int32_t dy) {
    placeScrollBars();
    ObjectList* selection = getSelectionList();
    LongRect bounds;
    lrectSetEmpty(&bounds);
    for (std::int32_t i = 1; selection && i <= selection->count(); ++i)
        if (BaseObj* item = selection->at(i); item->parent() == this) lrectUniteInto(&bounds, item->destRect);
    if (bounds.empty) return;
    LongRect area;
    getClientRect(&area);
    // The view scrolls along when the selection leaves the area the way it moved.
    const auto follow = [&](bool horizontal, std::int32_t d, std::int32_t low, std::int32_t high, std::int32_t areaLow,
                            std::int32_t areaHigh) {
        std::int32_t steps = 0;
        if (d > 0 && high > areaHigh) steps = std::min(stepsFor(high - areaHigh), (low - areaLow) / kGraphicScrollStep);
        if (d < 0 && low < areaLow) steps = -stepsFor(areaLow - low);
        if (steps == 0) return;
        const std::int32_t position = horizontal ? horizontalScroll : verticalScroll;
        scrollGraphicView(horizontal, kScrollToPosition, position + steps);
    };
    follow(false, dy, bounds.top, bounds.bottom, area.top, area.bottom);
    follow(true, dx, bounds.left, bounds.right, area.left, area.right);
}

void KOLVDocument::layoutAsList() {
    kit::App* app = kit::App::current();
    if (!app || app->ask("Do you really want to layout all items as a list?", {"Ok", "Cancel"}) != 0) return;
    // One column below the tool bar, each item at its own height.
    std::int32_t top = toolBarHeight + 10;
    const ObjectList* children = getChildList();
    for (std::int32_t i = 1; children && i <= children->count(); ++i) {
        BaseObj* child = children->at(i);
        if (child->tag != kTagWatch) continue;
        std::int32_t width = child->destRect.right - child->destRect.left;
        std::int32_t height = child->destRect.bottom - child->destRect.top;
        if (child->destRect.empty || width <= 0 || height <= 0) {
            width = kDefaultItemWidth;
            height = kDefaultItemHeight;
        }
        LongRect r;
        lrectSet(&r, 10, top, 10 + width, top + height);
        child->destRect = r;
        child->setFrame(&r);
        child->moved();
        top += height + 1;
    }
    // The column starts at the top of what the bars reach.
    horizontalScroll = 0;
    verticalScroll = 0;
    setModified(kModifiedItemLayout);
    placeScrollBars();
    layoutFreeItems();
    redraw();
}

}  // namespace kolv
