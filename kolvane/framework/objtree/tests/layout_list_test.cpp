// List layout of a container: page scan, maximum topline, top row, placing of rows, collapsing,
// pages too small for one line, and the free-layout geometry (sizes, moves, layout origins).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kolvane/framework/objtree/base_obj.h"
#include "kolvane/framework/objtree/list_layout.h"

namespace kolv {
namespace {

// Checks list and free layout of objects by setting page sizes, toplines, flags and rectangles,
// running a layout, and comparing the result with hand-computed positions. The expected numbers
// rest on 19-pixel lines, a client area one pixel inside the page at top and bottom, and 16 pixels
// kept off the right side. In a list, destRect places a row relative to its parent, while frame
// adds the offsets of the ancestors. Setting a rectangle or topline directly moves nothing by
// itself, so the list tests call a layout before they check rows.
constexpr std::int32_t kWidth = 200;

// A list container at the origin whose page is its height; rows of 19-pixel lines.
struct ListFixture {
    BaseObj container;
    std::vector<BaseObj*> rows;

    // Inserting rows does not lay them out, even though the page already has its height; the
    // update-section test relies on their frames still being empty.
    ListFixture(const std::vector<std::int32_t>& lines, std::int32_t height) {
        setHeight(height);
        for (std::int32_t n : lines) rows.push_back(add(container, n));
    }
    // Takes the parent as an argument so that tests can nest rows below other rows as well as
    // below the container.
    static BaseObj* add(BaseObj& parent, std::int32_t lines) {
        auto* row = new BaseObj;
        row->lineCount = lines;
        parent.insertChild(row, kInsertLast, nullptr);
        return row;
    }
    // Changes only the page rectangle; topline and frames keep their old values until the next
    // updateLayout.
    void setHeight(std::int32_t height) { lrectSet(&container.destRect, 0, 0, kWidth, height); }
    // Drops the top row an earlier layout left, so the topline asked for decides where the page
    // starts. Tests that grow the page call updateLayout directly instead, to start from the
    // scroll position already reached.
    void layout(std::int32_t topline) {
        container.topline = topline;
        container.topChild = nullptr;
        container.updateLayout(1, 0);
    }
};

struct LayoutCase {
    const char* what;
    std::vector<std::int32_t> lines;  // line count of each top-level row
    std::int32_t height;              // page height
    std::int32_t topline;             // asked for
    std::int32_t grownHeight;         // > 0: the page grows to this height afterwards
    std::int32_t total, maxTop, topline2;
    std::size_t topRow;  // index of the top row
    // Lines of the top row scrolled off above the page. With rows of 3 and 3 lines and topline 4,
    // the first row is gone and one line of the second is too, so this is 1.
    std::int32_t topRowOwnTopline;
};

// The maximum topline is the line count less the whole lines that fit in the client area. Ten
// lines at height 100 leave 98 pixels, room for 5 lines, so topline 9 comes back as 5; at height
// 150, 148 pixels hold 7 and the maximum drops to 3. A page too short for one line still counts as
// showing one, which gives 2 for three rows.
TEST(ListLayoutTest, PageScanTable) {
    const std::vector<LayoutCase> cases = {
        {"everything fits", {1, 1, 1}, 100, 0, 0, 3, 0, 0, 0, 0},
        {"fits, a topline asked for is taken back", {1, 1, 1}, 100, 2, 0, 3, 0, 0, 0, 0},
        {"scrolled to the end", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 100, 9, 0, 10, 5, 5, 5, 0},
        {"a topline before the maximum stays", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 100, 2, 0, 10, 5, 2, 2, 0},
        {"a page grows and the topline moves back", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 100, 9, 150, 10, 3, 3, 3, 0},
        {"a page grows with room to spare", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 100, 9, 400, 10, 0, 0, 0, 0},
        {"multi-line rows end inside a row", {3, 3}, 50, 6, 0, 6, 4, 4, 1, 1},
        {"a multi-line top row keeps its own topline", {3, 3}, 50, 2, 0, 6, 4, 2, 0, 2},
        {"a page smaller than a line shows the last line", {1, 1, 1}, 10, 99, 0, 3, 2, 2, 2, 0},
        {"a page of no height", {1, 1, 1}, 0, 99, 0, 3, 2, 2, 2, 0},
        {"a negative page", {2, 1}, -50, 99, 0, 3, 2, 2, 1, 0},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        ListFixture f(c.lines, c.height);
        f.layout(c.topline);
        if (c.grownHeight > 0) {
            f.setHeight(c.grownHeight);
            f.container.updateLayout(1, 0);
        }
        EXPECT_EQ(f.container.totalLines, c.total);
        EXPECT_EQ(f.container.maxTopline, c.maxTop);
        EXPECT_EQ(f.container.topline, c.topline2);
        // An index out of range must end the test here, because the lines below use it to
        // subscript rows.
        ASSERT_LT(c.topRow, f.rows.size());
        EXPECT_EQ(f.container.topChild, f.rows[c.topRow]);
        EXPECT_EQ(f.rows[c.topRow]->ownTopline, c.topRowOwnTopline);

        // The topline's line sits at the client top (1); rows follow without gaps.
        const BaseObj* top = f.rows[c.topRow];
        // A partly scrolled top row starts above the client area: with an own topline of 1 its top
        // is 1 - 19 = -18.
        EXPECT_EQ(top->destRect.top + top->ownTopline * 19, 1);
        for (std::size_t i = 1; i < f.rows.size(); ++i)
            EXPECT_EQ(f.rows[i]->destRect.top, f.rows[i - 1]->destRect.bottom);
        // Frames and flags follow the client area (1 to height - 1, right less the scroll bar).
        const std::int32_t clientBottom = std::max(c.grownHeight, c.height) - 1;
        for (const BaseObj* row : f.rows) {
            const bool visible = row->destRect.bottom > 1 && row->destRect.top < clientBottom && clientBottom > 1;
            EXPECT_EQ((row->flags & kObjHasFrame) != 0, visible) << row->destRect.top;
            EXPECT_EQ(row->frame.empty == 0, visible);
            if (visible) {
                EXPECT_EQ(row->frame.right, kWidth - 16);
            }
        }
    }
}

// The topline is cut from 1000 to 5, so the last five rows fill 1 to 96, less than one line short
// of the page end. At height 300 all ten lines fit and the topline must return to 0.
TEST(ListLayoutTest, ScrolledToTheEndTheLastRowEndsAtTheBottomAndGrowingShowsNoEmptySpace) {
    ListFixture f({1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 100);
    f.layout(1000);
    const BaseObj* last = f.rows.back();
    EXPECT_GT(last->destRect.bottom, 100 - 19);
    EXPECT_LE(last->destRect.bottom, 100);
    f.setHeight(300);
    f.container.updateLayout(1, 0);
    EXPECT_EQ(f.container.topline, 0);
    EXPECT_EQ(f.rows.front()->destRect.top, 1);
}

// Lines add up through the nesting: group 1, a 1, b 2, inner 1 and the second row 1 make 6.
// Collapsing the group leaves 2.
TEST(ListLayoutTest, CollapsingEmptiesTheFramesBelowAndShowingBringsThemBack) {
    ListFixture f({1, 1}, 200);
    BaseObj* group = f.rows[0];
    BaseObj* a = ListFixture::add(*group, 1);
    BaseObj* b = ListFixture::add(*group, 2);
    BaseObj* inner = ListFixture::add(*b, 1);
    group->flags |= kObjShowsChildren;
    b->flags |= kObjShowsChildren;
    f.layout(0);
    EXPECT_EQ(f.container.totalLines, 6);
    // Children follow their parent's own row, one level deeper, relative to the parent.
    EXPECT_EQ(a->depth, 1);
    EXPECT_EQ(inner->depth, 2);
    EXPECT_EQ(a->destRect.top, 19);
    EXPECT_EQ(a->frame.top, 1 + 19);
    EXPECT_EQ(inner->frame.top, 1 + 19 * 4);
    // A parent's rectangle spans its own row and all shown rows below it, here 1 + 1 + 2 + 1 = 5
    // lines, which is why the next row starts at 1 + 95.
    EXPECT_EQ(group->destRect.bottom - group->destRect.top, 19 * 5);
    EXPECT_EQ(f.rows[1]->frame.top, 1 + 19 * 5);
    EXPECT_TRUE(inner->flags & kObjHasFrame);

    group->toggleExpanded();
    f.container.updateLayout(1, 0);
    EXPECT_EQ(f.container.totalLines, 2);
    // Emptying must reach every depth: inner sits below b, which still shows its children, yet it
    // loses its frame because the group above is collapsed.
    for (const BaseObj* below : {a, b, inner}) {
        EXPECT_EQ(below->frame.empty, 1);
        EXPECT_FALSE(below->flags & (kObjHasFrame | kObjOwnRowsVisible));
    }
    EXPECT_EQ(f.rows[1]->frame.top, 1 + 19);

    // Expanding the group alone brings inner back, so collapsing it must not have changed whether
    // b shows its children.
    group->toggleExpanded();
    f.container.updateLayout(1, 0);
    EXPECT_EQ(f.container.totalLines, 6);
    EXPECT_TRUE(inner->flags & kObjHasFrame);
}

// The hidden row drops out of the line count, but the row without line height still counts its one
// line, hence 6 of 7. The client area of 58 pixels holds three lines, so the last three rows end
// at 1 + 57.
TEST(ListLayoutTest, HiddenRowsAndRowsWithoutLineHeightTakeNoPlace) {
    ListFixture f({1, 1, 1, 1, 1, 1, 1}, 60);
    f.rows[1]->hide();
    f.rows[2]->lineHeight = 0;  // no pixels: must not stall the scan or divide by zero
    f.layout(100);
    EXPECT_EQ(f.container.totalLines, 6);
    EXPECT_EQ(f.rows[1]->frame.empty, 1);
    EXPECT_NE(f.container.topChild, f.rows[1]);
    EXPECT_EQ(f.rows.back()->destRect.bottom, 1 + 3 * 19);
}

TEST(ListLayoutTest, UpdateSectionsDeferTheLayoutAndFreeLayoutsAreLeftAlone) {
    ListFixture f({1, 1}, 100);
    // Inside an update section updateLayout only records that a layout is due; endUpdate then
    // carries it out and clears the pending flag.
    f.container.beginUpdate();
    f.container.updateLayout(1, 0);
    EXPECT_TRUE(f.container.flags & kObjLayoutPending);
    EXPECT_EQ(f.rows[0]->frame.empty, 1);
    f.container.endUpdate();
    EXPECT_FALSE(f.container.flags & kObjLayoutPending);
    EXPECT_EQ(f.rows[1]->frame.top, 20);

    lrectSet(&f.rows[0]->destRect, 40, 50, 90, 70);
    // Without the list flag updateLayout must not restack the children, so the rectangle set by
    // hand survives.
    f.container.flags &= ~static_cast<std::uint32_t>(kObjListLayout);
    f.container.updateLayout(1, 0);
    EXPECT_EQ(f.rows[0]->destRect.left, 40);
    EXPECT_EQ(f.rows[0]->destRect.top, 50);
}

TEST(ListLayoutTest, ScrollToLineFindsTheRowAndItsOffset) {
    ListFixture f({2, 3, 1}, 400);
    BaseObj* child = ListFixture::add(*f.rows[1], 2);
    f.rows[1]->flags |= kObjShowsChildren;
    f.layout(0);
    struct Case {
        std::int32_t line;
        int row;  // -1 the child of row 1, -2 none
        std::int32_t ownTopline;
        std::int32_t y;
    };
    const std::vector<Case> cases = {
        {0, 0, 0, 1},           {1, 0, 1, 20},         {3, 1, 1, 1 + 19 * 3}, {5, -1, 0, 1 + 19 * 5},
        {6, -1, 1, 1 + 19 * 6}, {7, 2, 0, 1 + 19 * 7}, {8, -2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::int32_t y = 0;
        BaseObj* found = f.container.scrollToLine(c.line, &y);
        BaseObj* expected = c.row == -2 ? nullptr : c.row == -1 ? child : f.rows[static_cast<std::size_t>(c.row)];
        EXPECT_EQ(found, expected);
        if (!found) continue;
        EXPECT_EQ(found->ownTopline, c.ownTopline);
        EXPECT_EQ(y, c.y);
        for (BaseObj* other : {f.rows[0], f.rows[1], f.rows[2], child}) {
            if (other != found) {
                EXPECT_EQ(other->ownTopline, 0);
            }
        }
    }
}

// Moves and sizes change destRect, and for a visible object they refresh the frames of its subtree
// as well. A hidden object keeps its old frame and is marked stale until a layout runs.
TEST(GeometryTest, SizesAndMovesLayOutVisibleObjectsAndMarkHiddenOnes) {
    BaseObj root;
    lrectSet(&root.destRect, 10, 20, 310, 220);
    root.flags = kObjVisible | kObjShowsChildren;
    auto* child = new BaseObj;
    child->flags = kObjVisible | kObjShowsChildren;
    lrectSet(&child->destRect, 5, 5, 25, 15);
    root.insertChild(child, kInsertLast, nullptr);
    auto* grandchild = new BaseObj;
    grandchild->flags = kObjVisible;
    child->insertChild(grandchild, kInsertLast, nullptr);

    // Frames are in the coordinates of the root's parent: the offsets of every ancestor added.
    child->moveBy(10, 0);
    EXPECT_EQ(child->frame.left, 10 + 15);
    EXPECT_EQ(child->frame.top, 20 + 5);
    EXPECT_EQ(grandchild->frame.left, 10 + 15);
    EXPECT_TRUE(grandchild->flags & kObjHasFrame);

    child->setSize(400, 10);  // reaches past the root: still framed, it intersects
    // The frame is not clipped: its right edge is 425 although the root ends at 310.
    EXPECT_EQ(child->frame.right, 10 + 15 + 400);

    child->moveBy(1000, 0);  // wholly outside the root's area
    EXPECT_FALSE(child->flags & kObjHasFrame);
    EXPECT_EQ(child->frame.empty, 1);
    EXPECT_EQ(grandchild->frame.empty, 1);

    child->moveBy(-1000, 0);
    child->hide();
    const LongRect before = child->frame;
    child->moveBy(3, 3);
    EXPECT_TRUE(child->flags & kObjLayoutStale);
    EXPECT_EQ(child->frame.left, before.left);
    child->show();
    LongRect clip;
    std::int32_t dx = 0, dy = 0;
    // The origin is the offset of the parent, not of the child itself; layout adds the child's own
    // left of 18 to reach 28.
    child->getLayoutOrigin(&clip, &dx, &dy);
    EXPECT_EQ(dx, 10);
    EXPECT_EQ(dy, 20);
    child->layout(&clip, dx, dy);
    EXPECT_FALSE(child->flags & kObjLayoutStale);
    EXPECT_EQ(child->frame.left, 10 + 18);

    LongRect bounds;
    // Children's bounds are in the root's inner coordinates, so they start at 18, whereas the
    // client rectangle below includes the root's own offset.
    root.getChildrenBounds(&bounds);
    EXPECT_EQ(bounds.left, 18);
    EXPECT_EQ(bounds.right, 18 + 400);
    LongRect clientRect;
    root.getClientRect(&clientRect);
    EXPECT_EQ(clientRect.top, 21);
    EXPECT_EQ(clientRect.bottom, 219);
    EXPECT_EQ(clientRect.right, 310 - 16);
}

// The answer is the number of lines dropped so far, lineCount less linesLeft. An excess of 5
// pixels still costs one line (4 left, answer 1), and 40 pixels cost two more (2 left, answer 3).
// Once the lines run out, the answer stays kNoLinesLeft.
TEST(GeometryTest, TakeLinesDropsByLineHeightAndReportsExhaustion) {
    BaseObj row;
    row.lineCount = 5;
    struct Step {
        std::int32_t excess, answer, left;
    };
    row.linesLeft = 5;
    for (const Step& s : std::vector<Step>{{5, 1, 4}, {40, 3, 2}, {1000, kNoLinesLeft, 0}, {19, kNoLinesLeft, 0}}) {
        EXPECT_EQ(row.takeLines(s.excess), s.answer);
        EXPECT_EQ(row.linesLeft, s.left);
    }
    // A line height of 0 must not be divided by; the row reports itself exhausted at once.
    row.lineHeight = 0;
    row.linesLeft = 5;
    EXPECT_EQ(row.takeLines(100), kNoLinesLeft);
    EXPECT_EQ(row.linesLeft, 0);
}

}  // namespace
}  // namespace kolv
