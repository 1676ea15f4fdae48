// Scrolling a window: the list topline by lines, pages and positions, what the kit's scroll bar
// shows, pixels moved or repainted, tiny windows, and objects with a scroll bar of their own.
#include <gtest/gtest.h>

#include "kolvane/framework/window/tests/window_fixture.h"

namespace windowtest {
namespace {

using kit::Rect;
using kolv::ScrollBarRecord;

// Adds nothing to WindowTest; it groups the scroll tests under a name of their own.
class ScrollTest : public WindowTest {};

TEST_F(ScrollTest, LineScrollingAndTheScrollBar) {
    std::vector<Row*> rows;
    // Ten rows of 19 pixels in a height of 100: five fit whole, so the topline runs from 0 to 10 -
    // 5 = 5.
    TestWindow* w = makeListWindow({1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 100, &rows);
    kit::ControlDef def;
    def.type = kit::ControlType::vScrollBar;
    def.id = 7;
    def.rect = Rect::make(kit::Top{0}, kit::Left{284}, kit::Bottom{100}, kit::Right{300});
    kit::Control* bar = w->kitWindow()->createControl(def);
    w->setListScrollBar(*bar);
    EXPECT_EQ(bar->scrollMin(), 0);
    EXPECT_EQ(bar->scrollMax(), 5);
    EXPECT_EQ(bar->proportion(), 5);  // a page shows five lines of ten
    EXPECT_TRUE(bar->isEnabled());

    struct Step {
        std::int16_t operation;
        std::int32_t position;
        std::int32_t topline;
    };
    // Each step starts from the topline the one before has left. A page moves by four lines, one
    // fewer than are visible, so one line stays in view: 1 to 5 and back to 1. Targets outside the
    // range are clamped, 99 to 5 and -4 to 0.
    const std::vector<Step> steps = {
        {kolv::kScrollLineDown, 0, 1},   {kolv::kScrollPageDown, 0, 5}, {kolv::kScrollLineDown, 0, 5},
        {kolv::kScrollPageUp, 0, 1},     {kolv::kScrollLineUp, 0, 0},   {kolv::kScrollLineUp, 0, 0},
        {kolv::kScrollToPosition, 3, 3}, {kolv::kScrollTrack, 99, 5},   {kolv::kScrollToPosition, -4, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.operation);
        w->scrollLines(s.operation, s.position);
        EXPECT_EQ(w->topline, s.topline);
        // The row at the topline is the top child and sits at the list's upper edge, 1.
        EXPECT_EQ(w->topChild, rows[static_cast<std::size_t>(s.topline)]);
        EXPECT_EQ(rows[static_cast<std::size_t>(s.topline)]->frame.top, 1);
        // The test passes the bar in again after each step, so that it shows the new topline.
        w->setListScrollBar(*bar);
        EXPECT_EQ(bar->scrollPos(), s.topline);
    }
}

TEST_F(ScrollTest, ScrollingMovesPixelsOrRepaintsAndNothingAtTheEnd) {
    TestWindow* w = makeListWindow({1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 100);
    w->paints.clear();
    w->kitWindow()->clearRecorded();
    w->scrollLines(kolv::kScrollLineDown, 0);
    std::vector<kit::DrawOp> scrolls;
    for (const kit::DrawOp& op : w->kitWindow()->recorded())
        if (op.kind == kit::DrawKind::scroll) scrolls.push_back(op);
    ASSERT_EQ(scrolls.size(), 1u);
    EXPECT_EQ(scrolls[0].dv, -kRowHeight);
    // The moved area leaves out the 16 pixels at the right, 284 to 300, and one pixel at the top
    // and bottom.
    EXPECT_EQ(scrolls[0].rect, Rect::make(kit::Top{1}, kit::Left{0}, kit::Bottom{99}, kit::Right{284}));
    kit_.processPendingEvents();
    // Moving the content up by 19 uncovers 80 to 99 at the bottom, and the rest is not painted
    // again.
    EXPECT_EQ(w->paints,
              std::vector<Rect>{Rect::make(kit::Top{99 - kRowHeight}, kit::Left{0}, kit::Bottom{99}, kit::Right{284})})
        << "only the uncovered band";

    // Position 5 is the last topline, so the line down that follows has nowhere to go and must
    // neither move nor paint anything.
    w->scrollLines(kolv::kScrollToPosition, 5);
    kit_.processPendingEvents();
    w->paints.clear();
    w->kitWindow()->clearRecorded();
    w->scrollLines(kolv::kScrollLineDown, 0);
    kit_.processPendingEvents();
    EXPECT_TRUE(w->kitWindow()->recorded().empty());
    EXPECT_TRUE(w->paints.empty());

    // With a back buffer no pixels are moved on the screen; a scroll repaints the whole client
    // area instead.
    w->bufferFlags = kolv::kBufferBack;
    w->createBuffers();
    kit_.processPendingEvents();
    w->paints.clear();
    w->kitWindow()->clearRecorded();
    w->scrollLines(kolv::kScrollLineUp, 0);
    for (const kit::DrawOp& op : w->kitWindow()->recorded()) EXPECT_NE(op.kind, kit::DrawKind::scroll);
    kit_.processPendingEvents();
    ASSERT_EQ(w->paints.size(), 1u);
    EXPECT_EQ(w->paints[0], w->kitWindow()->clientRect());
}

TEST_F(ScrollTest, WindowsSmallerThanAPageStillScroll) {
    for (const int height : {10, 0}) {
        SCOPED_TRACE(height);
        std::vector<Row*> rows;
        TestWindow* w = makeListWindow({1, 1, 1}, 10, &rows);
        // The window is created 10 pixels high in both rounds; the height 0 is set in destRect,
        // and the layout is run again to take it up.
        if (height == 0) {
            kolv::lrectSet(&w->destRect, 0, 0, 300, 0);
            w->updateLayout(1, 0);
        }
        // Not even one row of 19 pixels fits, yet the last row can still become the top one: 3 - 1
        // = 2.
        EXPECT_EQ(w->maxTopline, 2);
        // A page that holds no whole line still moves by one, so the topline goes 0, 1, 2 and then
        // stays at 2.
        w->scrollLines(kolv::kScrollPageDown, 0);
        EXPECT_EQ(w->topline, 1);
        w->scrollLines(kolv::kScrollPageDown, 0);
        w->scrollLines(kolv::kScrollPageDown, 0);
        EXPECT_EQ(w->topline, 2);
        EXPECT_EQ(w->topChild, rows[2]);
        delete w;
    }
}

TEST_F(ScrollTest, AllRowsVisibleGiveADisabledBar) {
    TestWindow* w = makeListWindow({1, 1, 1}, 200);
    kit::ControlDef def;
    def.type = kit::ControlType::vScrollBar;
    kit::Control* bar = w->kitWindow()->createControl(def);
    w->setListScrollBar(*bar);
    // With nothing to scroll the range is 0 to 0, and the page is the three rows there are.
    EXPECT_EQ(bar->scrollMax(), 0);
    EXPECT_EQ(bar->proportion(), 3);
    EXPECT_FALSE(bar->isEnabled());
}

TEST_F(ScrollTest, ObjectsWithTheirOwnScrollBar) {
    TestWindow* w = makeListWindow({}, 200);
    // Without list layout the item keeps the destRect given to it below and is not placed as a
    // row.
    w->flags &= ~static_cast<std::uint32_t>(kolv::kObjListLayout);
    auto* item = new Row("item");
    kolv::lrectSet(&item->destRect, 100, 100, 150, 120);
    w->insertChild(item, kolv::kInsertLast, nullptr);

    struct Step {
        std::int16_t operation;
        std::int32_t position;
        std::int32_t expected;
    };
    struct Case {
        const char* what;
        std::int16_t horizontal, step;
        std::vector<Step> steps;
    };
    // A page is the area's length divided by the step, less one unit: 100 / 10 - 1 = 9, so the
    // position goes 1, 10, 19 and then stops at the maximum of 20. The horizontal bar with step 5
    // pages by 100 / 5 - 1 = 19. A step of 0 cannot be divided by and pages by one unit.
    const std::vector<Case> cases = {
        {"vertical, 10 pixels a unit",
         0,
         10,
         {{kolv::kScrollLineDown, 0, 1},
          {kolv::kScrollPageDown, 0, 10},
          {kolv::kScrollPageDown, 0, 19},
          {kolv::kScrollPageDown, 0, 20},
          {kolv::kScrollLineDown, 0, 20},
          {kolv::kScrollToPosition, 5, 5},
          {kolv::kScrollTrack, -3, 0},
          {kolv::kScrollToPosition, 50, 20},
          {kolv::kScrollPageUp, 0, 11}}},
        {"horizontal", 1, 5, {{kolv::kScrollPageDown, 0, 19}, {kolv::kScrollLineUp, 0, 18}}},
        {"a step of 0 pages by one unit", 0, 0, {{kolv::kScrollPageDown, 0, 1}, {kolv::kScrollPageUp, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScrollBarRecord bar;
        bar.area = Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{100}, kit::Right{100});
        bar.horizontal = c.horizontal;
        bar.step = c.step;
        bar.maximum = 20;
        const kolv::LongRect start = item->destRect;
        for (const Step& s : c.steps) {
            w->scrollWithBar(s.operation, s.position, &bar);
            EXPECT_EQ(bar.position, s.expected);
            // The objects move against the bar, by step pixels a unit: at position 10 with step 10
            // the item's top goes from 100 to 0. The other axis must stay as it was.
            const std::int32_t moved = -c.step * bar.position;
            EXPECT_EQ(item->destRect.left, start.left + (c.horizontal ? moved : 0));
            EXPECT_EQ(item->destRect.top, start.top + (c.horizontal ? 0 : moved));
        }
        // Scrolls the item back to its place, because the next case begins with a new bar at
        // position 0.
        w->scrollWithBar(kolv::kScrollToPosition, 0, &bar);
    }
}

}  // namespace
}  // namespace windowtest
