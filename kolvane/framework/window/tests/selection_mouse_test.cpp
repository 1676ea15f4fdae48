// Selection rules through injected mouse events (plain, extend, toggle, empty space, double
// clicks), highlights of descendants, objects that leave the tree while selected, and the
// expander box: tracking, release inside and outside, and its drawing.
#include <gtest/gtest.h>

#include <algorithm>

#include "kolvane/framework/app/app_object.h"
#include "kolvane/framework/window/tests/window_fixture.h"

namespace windowtest {
namespace {

using kolv::kObjHighlighted;
using kolv::kObjSelected;
using kolv::kObjShowsChildren;
using Names = std::vector<std::string>;

class SelectionTest : public WindowTest {};

TEST_F(SelectionTest, ClicksWithAndWithoutModifiers) {
    std::vector<Row*> rows;
    // Each number is the height of one row in text lines, so here line n is row n.
    TestWindow* w = makeListWindow({1, 1, 1, 1, 1}, 200, &rows);
    struct Step {
        int line;
        bool shift, control;
        Names selected;
        const char* anchor;
    };
    // The steps build on one another, so their order matters. A toggle moves the anchor even when
    // it deselects: after the sixth step the anchor is row0, which is no longer selected. The
    // seventh therefore extends from row0 to row2 and drops row4.
    const std::vector<Step> steps = {
        {1, false, false, {"row1"}, "row1"},
        {3, true, false, {"row1", "row2", "row3"}, "row1"},  // extend from the anchor
        {0, true, false, {"row0", "row1"}, "row1"},          // the anchor stays
        {1, false, false, {"row0", "row1"}, "row1"},         // plain click on a selected row: unchanged
        {4, false, true, {"row0", "row1", "row4"}, "row4"},  // toggle adds
        {0, false, true, {"row1", "row4"}, "row0"},          // toggle removes
        {2, true, true, {"row0", "row1", "row2"}, "row0"},   // both count as extend
        {4, false, false, {"row4"}, "row4"},                 // plain click elsewhere
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.line);
        click(*w, lineAt(s.line), s.shift, s.control);
        EXPECT_EQ(selectedNames(*w), s.selected);
        ASSERT_NE(w->getSelectionAnchor(), nullptr);
        EXPECT_STREQ(w->getSelectionAnchor()->firstName(), s.anchor);
        // The window's list and the flag on each object record the same fact separately, so both
        // are compared for every row, including those that must not be selected.
        for (Row* r : rows) {
            const bool listed = std::count(s.selected.begin(), s.selected.end(), r->firstName()) > 0;
            EXPECT_EQ((r->flags & kObjSelected) != 0, listed) << r->firstName();
        }
    }
}

TEST_F(SelectionTest, HighlightsEmptySpaceAndToggleAcrossParents) {
    std::vector<Row*> rows;
    TestWindow* w = makeListWindow({1, 1}, 200, &rows);
    Row* a = addChild(*rows[0], "a");
    Row* b = addChild(*a, "b");
    // Clicks are resolved by position, so new children have to be laid out before lineAt can reach
    // them.
    w->updateLayout(1, 0);  // lines: row0, a, b, row1

    // Descendants of a selected row get the highlight flag but do not enter the selection
    // themselves.
    click(*w, lineAt(0));
    EXPECT_TRUE(a->flags & kObjHighlighted);
    EXPECT_TRUE(b->flags & kObjHighlighted);
    click(*w, lineAt(3), false, true);
    EXPECT_EQ(selectedNames(*w), (Names{"row0", "row1"}));

    click(*w, lineAt(1), false, true);  // toggling a row of another parent starts afresh
    EXPECT_EQ(selectedNames(*w), (Names{"a"}));
    EXPECT_FALSE(rows[0]->flags & kObjSelected);
    EXPECT_FALSE(a->flags & kObjHighlighted);
    EXPECT_TRUE(b->flags & kObjHighlighted);
    // Toggling off the last selected row empties the selection and takes the highlight off its
    // descendants too.
    click(*w, lineAt(1), false, true);
    EXPECT_TRUE(selectedNames(*w).empty());
    EXPECT_FALSE(b->flags & kObjHighlighted);

    // Select something again first, so that the click on empty space has a selection and
    // highlights to clear.
    click(*w, lineAt(0));
    click(*w, lineAt(8));  // below the last row
    EXPECT_TRUE(selectedNames(*w).empty());
    EXPECT_FALSE(rows[0]->flags & kObjSelected);
    EXPECT_FALSE(b->flags & kObjHighlighted);
}

TEST_F(SelectionTest, DoubleClickOpensPropertiesAndClearsTheSelection) {
    std::vector<Row*> rows;
    TestWindow* w = makeListWindow({1, 1}, 200, &rows);
    // The row is selected beforehand; otherwise the empty selection at the end would prove
    // nothing.
    click(*w, lineAt(1));
    kit::simulate::mouse(*w->kitWindow(), kit::EventType::mouseDouble, lineAt(1));
    EXPECT_EQ(rows[1]->propertiesOpened, 1);
    EXPECT_TRUE(selectedNames(*w).empty());
}

TEST_F(SelectionTest, ObjectsLeavingTheTreeLeaveTheSelection) {
    std::vector<Row*> rows;
    TestWindow* w = makeListWindow({1, 1, 1}, 200, &rows);
    Row* inner = addChild(*rows[1], "inner");
    w->updateLayout(1, 0);  // lines: row0, row1, inner, row2
    click(*w, lineAt(0));
    // The range runs over siblings of the anchor: inner lies between them on screen but is not
    // listed.
    click(*w, lineAt(3), true);
    EXPECT_EQ(selectedNames(*w), (Names{"row0", "row1", "row2"}));

    delete rows[0];  // deleted while selected and the anchor: no dangling entry remains
    EXPECT_EQ(selectedNames(*w), (Names{"row1", "row2"}));
    EXPECT_EQ(w->getSelectionAnchor(), nullptr);

    // The rows have moved up after the deletion, so the lines must be worked out again before the
    // next click.
    w->updateLayout(1, 0);  // lines: row1, inner, row2
    click(*w, lineAt(1));
    ASSERT_EQ(selectedNames(*w), (Names{"inner"}));
    // scheduleDestroy takes the object out of the tree at once but frees it later. That is why
    // inner can still be read two lines below, and why it must not be used after
    // destroyScheduledObjects.
    ASSERT_EQ(kolv::scheduleDestroy(rows[1]), 0);  // the selected object's parent leaves
    EXPECT_TRUE(selectedNames(*w).empty());
    EXPECT_FALSE(inner->flags & kObjSelected);
    kolv::destroyScheduledObjects();

    w->updateLayout(1, 0);       // lines: row2
    click(*w, lineAt(0), true);  // extend without an anchor: a plain click
    EXPECT_EQ(selectedNames(*w), (Names{"row2"}));
}

TEST_F(SelectionTest, SelectAllCountsBoundsAndTheHotObject) {
    std::vector<Row*> rows;
    TestWindow* w = makeListWindow({1, 2, 1}, 200, &rows);
    // One row gets another tag so that the two counts differ: 3 for any tag, 2 for watch items.
    rows[1]->tag = kolv::kTagScript;
    Row* inner = addChild(*rows[2], "inner");
    w->selectAll();
    EXPECT_EQ(selectedNames(*w), (Names{"row0", "row1", "row2"}));
    EXPECT_TRUE(inner->flags & kObjHighlighted);
    EXPECT_EQ(w->countSelected(kolv::kTagAny), 3);
    EXPECT_EQ(w->countSelected(kolv::kTagWatch), 2);
    kolv::LongRect bounds;
    w->getSelectionBounds(&bounds);
    EXPECT_EQ(bounds.top, 1);
    // The rows take 1 + 2 + 1 = 4 lines and start at offset 1. The highlighted child adds nothing
    // to the bounds.
    EXPECT_EQ(bounds.bottom, 1 + 4 * kRowHeight);

    w->setHotObject(rows[0]);
    // There is one hot object at a time, so setting a new one must clear the flag on the old one.
    w->setHotObject(rows[2]);
    EXPECT_FALSE(rows[0]->flags & kolv::kObjHot);
    EXPECT_TRUE(rows[2]->flags & kolv::kObjHot);
    // This row is both hot and selected; deleting it has to clear the window's pointer and lower
    // the count from 3 to 2.
    delete rows[2];
    EXPECT_EQ(w->hotObject(), nullptr);
    EXPECT_EQ(w->countSelected(kolv::kTagAny), 2);
}

// Gives each test a parent with one child shown, laid out as row0, child, row1, so that collapsing
// row0 visibly moves row1.
class ExpanderTest : public WindowTest {
protected:
    void SetUp() override {
        w = makeListWindow({1, 1}, 200, &rows);
        child = addChild(*rows[0], "child");
        w->updateLayout(1, 0);
    }
    // Both points lie on the line of row0 and differ in the horizontal offset alone: 7 hits the
    // expander box, 100 misses it.
    kit::Point box() const { return lineAt(0, 7); }
    kit::Point outside() const { return lineAt(0, 100); }
    void mouse(kit::EventType type, kit::Point p) { kit::simulate::mouse(*w->kitWindow(), type, p); }
    // The fill colours of the expander polygons drawn into the window since the last call.
    std::vector<kit::Color> fills() {
        std::vector<kit::Color> out;
        for (const kit::DrawOp& op : w->kitWindow()->recorded())
            if (op.kind == kit::DrawKind::polygon) out.push_back(op.tools.brush.color);
        // Clearing here lets a test call fills() just to throw away earlier drawing before the
        // step it wants to look at.
        w->kitWindow()->clearRecorded();
        return out;
    }

    std::vector<Row*> rows;
    TestWindow* w = nullptr;
    Row* child = nullptr;
};

TEST_F(ExpanderTest, ReleasingOutsideTheBoxKeepsTheChildren) {
    // Drops what the first layout drew.
    fills();
    mouse(kit::EventType::mouseDown, box());
    EXPECT_EQ(w->trackingObject(), rows[0]);
    // The pointer is trapped so that the window still gets the move and the release once the mouse
    // has left the box.
    EXPECT_TRUE(w->kitWindow()->isPointerTrapped());
    EXPECT_EQ(fills(), std::vector<kit::Color>{kit::colors::black});
    EXPECT_TRUE(selectedNames(*w).empty()) << "a press in the box selects nothing";

    mouse(kit::EventType::mouseMove, outside());
    EXPECT_EQ(rows[0]->expanderInside, 0);
    mouse(kit::EventType::mouseMove, lineAt(8));  // still outside: nothing redrawn
    // Two moves outside give one cyan fill, because the box is redrawn when the pointer crosses
    // its edge, not on every move. Black is the pressed look, cyan the released one.
    EXPECT_EQ(fills(), std::vector<kit::Color>{kit::colors::cyan});
    mouse(kit::EventType::mouseMove, box());
    EXPECT_EQ(fills(), std::vector<kit::Color>{kit::colors::black});

    // The last move was back inside the box, so this shows that the position of the release itself
    // decides, not the state left by the last move.
    mouse(kit::EventType::mouseUp, outside());
    EXPECT_TRUE(rows[0]->flags & kObjShowsChildren);
    EXPECT_EQ(w->trackingObject(), nullptr);
    EXPECT_FALSE(w->kitWindow()->isPointerTrapped());
    EXPECT_EQ(rows[0]->expanderPressed, 0);
}

TEST_F(ExpanderTest, ReleasingInsideTogglesAndDropsAHiddenSelection) {
    click(*w, lineAt(1));  // the child
    ASSERT_EQ(selectedNames(*w), Names{"child"});
    mouse(kit::EventType::mouseDown, box());
    // The black fill of the press is dropped, so the check below sees the drawing of the release
    // alone.
    fills();
    mouse(kit::EventType::mouseUp, box());
    EXPECT_FALSE(rows[0]->flags & kObjShowsChildren);
    // A hidden row cannot stay selected, so collapsing the parent drops the child from the
    // selection.
    EXPECT_TRUE(selectedNames(*w).empty());
    EXPECT_EQ(child->frame.empty, 1);
    // row1 moves from the third line to the second, one row height below the starting offset of 1.
    EXPECT_EQ(rows[1]->frame.top, 1 + kRowHeight) << "the window laid the rows out again";
    EXPECT_EQ(fills(),
              (std::vector<kit::Color>{kit::colors::black, kit::colors::cyan}));  // transition, then the new shape

    mouse(kit::EventType::mouseDown, box());
    mouse(kit::EventType::mouseUp, box());
    EXPECT_TRUE(rows[0]->flags & kObjShowsChildren);
    EXPECT_FALSE(child->frame.empty);
}

TEST_F(ExpanderTest, ShapesAndStates) {
    auto pixmap = kit_.createPixmap(40, 40);
    kolv::LongRect r;
    kolv::lrectSet(&r, 10, 20, 300, 39);
    struct Case {
        std::uint16_t state;
        std::int16_t shape;
        std::size_t ops;  // erase rectangle and polygon
        kit::Point first;
        kit::Color fill;
    };
    // The states are sums of 1, 4 and 8: 1 fills black instead of cyan, 4 draws the transition
    // shape whatever shape is passed, and 8 erases the background first, which adds one operation.
    // So 13 = 8 + 4 + 1 is an erased, pressed box in transition.
    const std::vector<Case> cases = {
        {0, kolv::kExpanderCollapsed, 1, {23, 17}, kit::colors::cyan},
        {1, kolv::kExpanderExpanded, 1, {28, 12}, kit::colors::black},
        {8, kolv::kExpanderExpanded, 2, {28, 12}, kit::colors::cyan},
        {9, kolv::kExpanderCollapsed, 2, {23, 17}, kit::colors::black},
        {13, kolv::kExpanderCollapsed, 2, {30, 12}, kit::colors::black},  // the transition shape
    };
    for (const Case& c : cases) {
        pixmap->clearRecorded();
        rows[0]->drawExpander(pixmap.get(), c.state, &r, c.shape);
        const auto& ops = pixmap->recorded();
        ASSERT_EQ(ops.size(), c.ops) << c.state;
        // The erase comes before the polygon, so the shape is the last operation and the erase
        // rectangle, if there is one, the first.
        EXPECT_EQ(ops.back().points.front(), c.first);
        EXPECT_EQ(ops.back().tools.brush.color, c.fill);
        if (c.ops == 2) {
            // The erased square starts one pixel inside the row's left and top edges, 10 + 1 and
            // 20 + 1, and is 13 pixels wide and high.
            EXPECT_EQ(ops.front().rect, kit::Rect::make(kit::Top{21}, kit::Left{11}, kit::Bottom{34}, kit::Right{24}));
        }
    }
    rows[0]->ownTopline = 1;  // the first row is scrolled away: no box
    pixmap->clearRecorded();
    rows[0]->drawExpander(pixmap.get(), 0, &r, 0);
    EXPECT_TRUE(pixmap->recorded().empty());
}

TEST_F(ExpanderTest, ToggleEndsAnInPlaceEdit) {
    const kit::Rect area = kit::Rect::make(kit::Top{20}, kit::Left{20}, kit::Bottom{38}, kit::Right{200});
    // The edit belongs to row1 while the box clicked is row0's, so the edit has to end even when
    // another row is toggled.
    ASSERT_EQ(w->beginTextEdit(nullptr, &area, "value", rows[1], false), 1);
    mouse(kit::EventType::mouseDown, box());
    mouse(kit::EventType::mouseUp, box());
    EXPECT_FALSE(w->isEditingText());
    // The edit is cancelled, not accepted: the row receives no text and exactly one cancel call.
    EXPECT_TRUE(rows[1]->accepted.empty());
    EXPECT_EQ(rows[1]->cancelled, 1);
}

}  // namespace
}  // namespace windowtest
