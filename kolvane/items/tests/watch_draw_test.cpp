// Item drawing, layout modes and item windows on the headless kit: the list font, the cascade of
// new children, the active box as the recorded drawing shows it, both views' row metrics, the
// expansion states across view switches, the item window's life and the load-error report.
#include <algorithm>
#include <climits>
#include <typeinfo>

#include "kolvane/framework/services/subsystem_hooks.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/items_startup.h"
#include "kolvane/items/tests/item_view_fixture.h"
#include "kolvane/items/tests/record_helpers.h"
#include "kolvane/subsystems.h"

namespace itemviewtest {
namespace {

using kit::testing::callsOf;

// Both expectations before the metrics are replaced rely on the headless defaults: 14 is turned
// down because 17 is not below 16, and 12 is taken with 15. The limit is strict, so a line of
// exactly 16 pixels does not fit.
TEST_F(ItemView, ListFontSizeIsTheFirstBelowSixteenPixels) {
    auto pixmap = kit_.createPixmap(10, 10);
    // Headless lines: 14 gives 17 pixels, 12 gives 15.
    EXPECT_EQ(kolv::WatchObj::chooseListFontSize(*pixmap), 12);
    EXPECT_EQ(kolv::WatchObj().record.display.listFontSize, 12) << "new items take it";
    // The three numbers add up to size + 6, so even size 10 comes to 16 and misses the limit. The
    // 10 expected next is therefore the floor of the search and not a size that fits. The
    // replacement has to come after the checks that need the default metrics.
    kit::headlessBackend()->setFontMetrics([](const kit::Font& f) { return kit::FontMetrics{2, f.size, 4}; }, nullptr);
    EXPECT_EQ(kolv::WatchObj::chooseListFontSize(*pixmap), 10) << "none fits: 10";
}

// Places are compared as (top, left) pairs, while rect() takes left, top, right, bottom. The
// parent's rectangle is set before the first insertion because the point where the cascade turns
// depends on its height of 100.
TEST_F(ItemView, NewChildrenCascadeDownThenRight) {
    kolv::KOLVDocument* document = newDocument(true);
    kolv::WatchObj* parent = addItem(*document, "parent");
    parent->destRect = rect(0, 0, 300, 100);
    std::vector<std::pair<std::int32_t, std::int32_t>> places;
    for (int i = 0; i < 6; ++i) {
        // The child goes in with the rectangle it was constructed with, so insertChild has to
        // supply both the size and the place.
        auto* child = new kolv::WatchObj;
        parent->insertChild(child, kolv::kInsertLast, nullptr);
        places.emplace_back(child->freeRect.top, child->freeRect.left);
        EXPECT_EQ(child->freeRect.bottom - child->freeRect.top, 19) << "an empty rectangle counts 19 x 300";
        EXPECT_EQ(child->freeRect.right - child->freeRect.left, 300);
        EXPECT_EQ(child->destRect.top, child->freeRect.top) << "the graphic view places it";
    }
    // Tops go 8, 28, 48, 68, 88 in steps of 20. The fifth child ends at 88 + 19 = 107, below the
    // parent's 100, and still stays in the column. The sixth would start at 108, so it begins a
    // new column at top 10, with left moved from 10 to 30.
    const std::vector<std::pair<std::int32_t, std::int32_t>> expected{{8, 10},  {28, 10}, {48, 10},
                                                                      {68, 10}, {88, 10}, {10, 30}};
    EXPECT_EQ(places, expected);

    // A child read from a document keeps its place; a sized one keeps its size.
    auto* kept = new kolv::WatchObj;
    // The flag has to be set before insertChild, since the insertion is where a place would be
    // given. With it, left stays 200 instead of joining the cascade at 10 or 30.
    kept->flags |= kolv::kWatchBeingCreated;
    kept->destRect = rect(200, 50, 260, 90);
    parent->insertChild(kept, kolv::kInsertLast, nullptr);
    EXPECT_EQ(kept->destRect.left, 200);
    auto* sized = new kolv::WatchObj;
    // Only the size of this rectangle counts. Without kWatchBeingCreated its corner may be moved
    // by the cascade, so the test checks 40 x 25 and leaves the place open.
    sized->destRect = rect(0, 0, 40, 25);
    parent->insertChild(sized, kolv::kInsertLast, nullptr);
    EXPECT_EQ(sized->destRect.right - sized->destRect.left, 40);
    EXPECT_EQ(sized->destRect.bottom - sized->destRect.top, 25);

    // A rectangle of a document's own choosing, however large or reversed, is placed without overflow.
    auto* huge = new kolv::WatchObj;
    // The width, INT32_MAX - INT32_MIN, does not fit in 32 bits, and signed overflow is undefined
    // in C++. The placing code must limit the size without ever forming that difference as an
    // int32; the width comes out as 32767, the largest 16-bit value.
    huge->destRect = rect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    parent->insertChild(huge, kolv::kInsertLast, nullptr);
    EXPECT_EQ(huge->destRect.right - huge->destRect.left, 32767);
    auto* reversed = new kolv::WatchObj;
    // Right minus left is 10 - 50 = -40. A negative size is treated like an empty one, so the
    // child gets the default width of 300.
    reversed->destRect = rect(50, 50, 10, 10);
    parent->insertChild(reversed, kolv::kInsertLast, nullptr);
    EXPECT_EQ(reversed->destRect.right - reversed->destRect.left, 300);
}

// The active box's outline among the recorded calls: its kind, pen colour and width, and how many
// lines cross it.
struct BoxSeen {
    // Stays at clear when no recorded shape matches. No case expects clear, so a box that was
    // never drawn fails on the kind.
    kit::DrawKind kind = kit::DrawKind::clear;
    kit::Color pen = 0;
    int penWidth = 0;
    // Counts the two-point lines inside the box: 2 for a cross, 1 for a single stroke, 0 for an
    // empty box.
    int lines = 0;
};

// Finds the box by its right and bottom edges and a white brush; left and top are not compared. If
// several shapes match, the last one drawn wins, because each match overwrites the one before it.
BoxSeen boxIn(const kit::Drawable& d, const kit::Rect& box) {
    BoxSeen seen;
    for (const kit::DrawOp& op : d.recorded()) {
        const bool shape =
            op.kind == kit::DrawKind::rect || op.kind == kit::DrawKind::roundRect || op.kind == kit::DrawKind::oval;
        if (shape && op.rect.right == box.right && op.rect.bottom == box.bottom &&
            op.tools.brush.color == kit::colors::white) {
            seen.kind = op.kind;
            seen.pen = op.tools.pen.color;
            seen.penWidth = op.tools.pen.width;
        }
        // A line counts when its first point is not left of the box, its second not right of it,
        // and it starts between one pixel above the top and the bottom. For the box used below
        // that means h from 193 to 204 and a starting v from 21 to 33. The test expects the left
        // end as the first point.
        if (op.kind == kit::DrawKind::line && op.points.size() == 2 && op.points[0].h >= box.left &&
            op.points[1].h <= box.right && op.points[0].v >= box.top - 1 && op.points[0].v <= box.bottom)
            ++seen.lines;
    }
    return seen;
}

// Two choices are checked apart from each other. The pen colour follows the read mode alone. The
// shape is a circle for read mode 0 or a button, whatever writeable says, and otherwise a square
// or rounded box depending on writeable.
TEST_F(ItemView, ActiveBoxShapeAndColourFollowReadModeAndWriteable) {
    struct Case {
        std::int16_t readMode;
        std::uint16_t writeable;
        std::uint16_t active;
        std::int16_t kind;
        kit::DrawKind shape;
        kit::Color pen;
        int lines;
    };
    // Line counts depend on the shape too: an active square or rounded box has two lines, an
    // active circle one. The button shows its one line with active at 0, so there the line does
    // not stand for the active state.
    const Case cases[] = {
        {4, 1, 0, kolv::kKindDump, kit::DrawKind::rect, 0x00A00000, 0},       // fast, writeable: square
        {4, 0, 0, kolv::kKindDump, kit::DrawKind::roundRect, 0x00A00000, 0},  // read-only: rounded
        {2, 1, 1, kolv::kKindDump, kit::DrawKind::rect, 0x0000A000, 2},       // slow, active: a cross
        {3, 0, 1, kolv::kKindDump, kit::DrawKind::roundRect, 0x030000FF, 2},  // quick
        {5, 1, 0, kolv::kKindDump, kit::DrawKind::rect, 0x00DBDB70, 0},       // user speed
        {1, 1, 0, kolv::kKindDump, kit::DrawKind::rect, kit::colors::black, 0},
        {0, 1, 1, kolv::kKindDump, kit::DrawKind::oval, kit::colors::black, 1},  // not readable: circle
        {3, 1, 0, kolv::kKindButton, kit::DrawKind::oval, 0x030000FF, 1},        // a button: circle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "read mode " << c.readMode << " writeable " << c.writeable << " kind "
                                        << c.kind);
        // The item stands alone, without a document or parent, so everything that drawing needs is
        // set by hand. inListLayout 0 picks the graphic layout.
        kolv::WatchObj item;
        item.record.display.inListLayout = 0;
        item.readMode = c.readMode;
        item.writeable = c.writeable;
        item.active = c.active;
        item.displayKind = c.kind;
        // The frame is 200 wide and 19 high. The box is expected 2 below its top and 6 short of
        // its right and bottom edges: 20 + 2 = 22, 39 - 6 = 33, 210 - 6 = 204, which with left 193
        // makes 11 x 11 pixels. Changing the frame means changing the rectangle given to boxIn.
        const kolv::LongRect frame = rect(10, 20, 210, 39);
        item.setFrame(&frame);
        // No layout pass runs in this test, so the flag that goes with a frame is set here.
        item.flags |= kolv::kObjHasFrame;
        auto pixmap = kit_.createPixmap(300, 100);
        item.draw(pixmap.get(), nullptr, 1, kolv::kDrawEverything);
        const BoxSeen seen =
            boxIn(*pixmap, kit::Rect::make(kit::Top{22}, kit::Left{193}, kit::Bottom{33}, kit::Right{204}));
        EXPECT_EQ(seen.kind, c.shape);
        EXPECT_EQ(seen.pen, c.pen);
        EXPECT_EQ(seen.lines, c.lines);
    }
}

TEST_F(ItemView, RowMetricsOfBothViews) {
    kolv::KOLVDocument* list = newDocument(false);
    kolv::WatchObj* top = addItem(*list, "top", itemstest::kDefault);
    kolv::WatchObj* mid = addItem(*top, "mid", itemstest::kDefault);
    kolv::WatchObj* leaf = addItem(*mid, "leafname", itemstest::kDefault);
    // Both ancestors must be expanded before the layout, or the leaf gets no row and its frame
    // stays empty. Depth counts from 0 at the top-level item, hence 2 for the leaf.
    top->flags |= kolv::kObjShowsChildren;
    mid->flags |= kolv::kObjShowsChildren;
    layOut(*list);
    ASSERT_FALSE(leaf->frame.empty);
    EXPECT_EQ(leaf->depth, 2);
    auto pixmap = kit_.createPixmap(520, 420);
    list->draw(pixmap.get(), nullptr, 1, kolv::kDrawEverything);
    // Worked out for the leaf: 10 x 2 + 15 = 35. Its name has 8 letters of 6 pixels in the
    // headless font, so the value starts at 35 + 48 = 83.
    EXPECT_EQ(leaf->record.display.labelIndent, 35) << "10 x depth + 15";
    EXPECT_EQ(leaf->record.display.valueOffset, 35 + 8 * 6) << "the name's width follows";
    const std::vector<std::string> texts = kit::testing::textsDrawn(*pixmap);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "leafname"), texts.end());
    // The parent's name is bold: it shows its children in place.
    for (const kit::DrawOp* op : callsOf(*pixmap, kit::DrawKind::text)) {
        if (op->text == "top") {
            EXPECT_EQ(op->tools.font.style, kit::fontstyle::bold);
        }
        if (op->text == "leafname") {
            EXPECT_EQ(op->tools.font.style, kit::fontstyle::plain);
        }
    }

    // Selected rows are drawn inverted and the display is told so.
    leaf->select(false, false);
    auto inverted = kit_.createPixmap(520, 420);
    list->draw(inverted.get(), nullptr, 1, kolv::kDrawEverything);
    EXPECT_NE(leaf->record.item.valueFormat & kolv::VF_HOST_DRAWING, 0u);
    for (const kit::DrawOp* op : callsOf(*inverted, kit::DrawKind::text)) {
        if (op->text == "leafname") {
            EXPECT_EQ(op->tools.foreColor, kit::colors::white);
        }
    }

    // An item hidden in the list view takes no height; one hidden in the graphic view still shows.
    mid->hideInListMode = 1;
    // The hidden item still adds one to the line count although its height is 0, so the two
    // results cannot be worked out from each other.
    std::int32_t lines = 0;
    EXPECT_EQ(mid->getListHeight(&lines), 0);
    EXPECT_EQ(lines, 1);
    leaf->hideInGraphicMode = 1;
    EXPECT_EQ(leaf->getListHeight(nullptr), 19);

    // The graphic view: indent 5, and without its name shown the value starts at 5.
    kolv::KOLVDocument* graphic = newDocument(true);
    kolv::WatchObj* free = addItem(*graphic, "free", itemstest::kDefault);
    kolv::WatchObj* bare = addItem(*graphic, "bare", itemstest::kDefault);
    // The name is switched off before layout and drawing, so no name width is added: the offset of
    // "bare" is the indent of 5 alone, against 5 + 4 x 6 = 29 for "free".
    bare->showName = 0;
    layOut(*graphic);
    auto drawn = kit_.createPixmap(520, 420);
    graphic->draw(drawn.get(), nullptr, 1, kolv::kDrawEverything);
    EXPECT_EQ(free->record.display.labelIndent, 5);
    EXPECT_EQ(free->record.display.valueOffset, 5 + 4 * 6);
    EXPECT_EQ(bare->record.display.valueOffset, 5);
    const std::vector<std::string> graphicTexts = kit::testing::textsDrawn(*drawn);
    EXPECT_EQ(std::count(graphicTexts.begin(), graphicTexts.end(), "bare"), 0);
    // Hidden in the graphic view: nothing drawn outside edit mode.
    free->hideInGraphicMode = 1;
    auto hidden = kit_.createPixmap(520, 420);
    graphic->draw(hidden.get(), nullptr, 1, kolv::kDrawEverything);
    const std::vector<std::string> hiddenTexts = kit::testing::textsDrawn(*hidden);
    EXPECT_EQ(std::count(hiddenTexts.begin(), hiddenTexts.end(), "free"), 0);
}

// A change of viewAsList takes effect in the next layout pass, which is why each switch is
// followed by layOut. That pass puts away the state of the view being left and brings back the
// state of the view being entered.
TEST_F(ItemView, ExpansionStatesSurviveAListGraphicListSwitch) {
    kolv::KOLVDocument* document = newDocument(true);
    kolv::WatchObj* group = addItem(*document, "group");
    addItem(*group, "a");
    addItem(*group, "b");
    group->freeRect = rect(10, 10, 310, 110);
    // 65535 stands for a state not saved yet, as opposed to 0 for collapsed and 1 for expanded.
    // With it in showListChilds the first switch to the list has nothing to restore and leaves the
    // group collapsed as it was.
    group->showFreeChilds = 65535;
    group->showListChilds = 65535;
    group->flags &= ~std::uint32_t{kolv::kObjShowsChildren};
    layOut(*document);
    const auto expanded = [&] { return (group->flags & kolv::kObjShowsChildren) != 0; };
    ASSERT_FALSE(expanded());  // collapsed in the graphic view

    document->viewAsList = 1;
    layOut(*document);
    EXPECT_FALSE(expanded()) << "no list state saved yet";
    group->toggleExpanded();  // the user expands it in the list
    ASSERT_TRUE(expanded());
    EXPECT_EQ(group->record.display.inListLayout, 1);

    // Leaving the list stores its expanded state as 1 in showListChilds, while the group itself
    // goes back to collapsed. This is where the two states differ, so mixing them up would show
    // here.
    document->viewAsList = 0;
    layOut(*document);
    EXPECT_FALSE(expanded()) << "the graphic view's state comes back";
    EXPECT_EQ(group->showListChilds, 1);
    EXPECT_EQ(group->destRect.left, 10) << "the free place comes back";
    EXPECT_EQ(group->record.display.inListLayout, 0);

    document->viewAsList = 1;
    layOut(*document);
    EXPECT_TRUE(expanded()) << "and the list's state";
}

// The window's life in order: refused without the flag, opened by endUpdate, used for drawing and
// layout, closed by the user, and opened again to be destroyed along with its item.
TEST_F(ItemView, AnItemWindowOpensAtTheEndOfAnUpdateAndClosesWithTheItem) {
    kolv::KOLVDocument* document = newDocument(true);
    kolv::WatchObj* owner = addItem(*document, "owner", itemstest::kDefault);
    kolv::WatchObj* child = addItem(*owner, "gain", itemstest::kDefault);
    kolv::WatchObj* lonely = addItem(*document, "lonely");
    layOut(*document);

    // A return of 0 means no error, not that a window exists. Callers have to look at kitWindow()
    // as well.
    EXPECT_EQ(owner->createWindow(kit::Rect{}), 0) << "not asked for: no window";
    EXPECT_EQ(owner->kitWindow(), nullptr);

    for (kolv::WatchObj* item : {owner, lonely}) {
        item->beginUpdate();
        // Setting the flag only asks for the window; endUpdate acts on it, so the flag has to be
        // set between the two update calls.
        item->flags |= kolv::kWatchOwnWindow;
        item->endUpdate();
    }
    EXPECT_EQ(lonely->kitWindow(), nullptr) << "no children: no window";
    ASSERT_NE(owner->kitWindow(), nullptr);
    kit::Window* window = owner->kitWindow();
    // The id is kept because the pointer must not be used once the window is closed, while
    // findWindow can still be asked for the id.
    const int windowId = window->id();
    EXPECT_EQ(owner->createWindow(kit::Rect{}), kolv::ERR_WINDOW_EXISTS);
    EXPECT_TRUE(window->isVisible());
    // The argument picks the side of the item: 1 gives the window that holds its children, 0 the
    // one that holds its own row. For the child, 0 therefore leads to the owner's window.
    EXPECT_EQ(owner->getWindow(1), window);
    EXPECT_EQ(owner->getWindow(0), document->kitWindow()) << "its own row stays in the document";
    EXPECT_EQ(child->getWindow(0), window);
    EXPECT_NE(child->record.display.displayState, nullptr) << "the child's display lives in the window";
    EXPECT_FALSE(child->frame.empty);
    ASSERT_NE(kit::findMenuEntry(window->menuBar(), kolv::itemview::kCmdPaste), nullptr);

    // The child is drawn in the window with its name, active box and value.
    window->invalidate();
    kit_.processPendingEvents();
    const std::vector<std::string> texts = kit::testing::textsDrawn(*window);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "gain"), texts.end());
    EXPECT_FALSE(callsOf(*window, kit::DrawKind::rect).empty());

    // A display of 32767 lines in a list window: laid out and drawn without end.
    owner->layoutChildren(1, true);
    // 32767 lines of 19 pixels make 622573, far beyond a 16-bit coordinate, so heights have to be
    // added up in 32 bits. The count itself is the largest a signed 16-bit number holds, where a
    // loop with a 16-bit counter would wrap around.
    child->lineCount = 32767;
    owner->updateLayout(1, 0);
    window->invalidate();
    kit_.processPendingEvents();
    EXPECT_EQ(child->getListHeight(nullptr), 32767 * 19);
    owner->layoutChildren(2, true);

    // Never smaller than 400 x 100.
    window->setRect(kit::Rect::sized(kit::Left{50}, kit::Top{50}, kit::Width{120}, kit::Height{40}));
    kit_.processPendingEvents();
    EXPECT_GE(window->rect().width(), 400);
    EXPECT_GE(window->rect().height(), 100);

    // The user closes it: the request goes, the item stays.
    kit::simulate::close(*window);
    kit_.processPendingEvents();
    EXPECT_EQ(kit_.findWindow(windowId), nullptr);
    EXPECT_EQ(owner->flags & kolv::kWatchOwnWindow, 0u);
    EXPECT_EQ(owner->parent(), document);

    // Deleted with its window open (and a window of a child's below): both windows go first.
    owner->flags |= kolv::kWatchOwnWindow;
    ASSERT_EQ(owner->createWindow(kit::Rect{}), 0);
    // The child needs a child of its own first, because an item without children gets no window.
    addItem(*child, "deep");
    child->flags |= kolv::kWatchOwnWindow;
    ASSERT_EQ(child->createWindow(kit::Rect{}), 0);
    // Both ids are read while the items are alive; after the delete neither the items nor their
    // window pointers may be touched.
    const int ownerWindow = owner->kitWindow()->id();
    const int childWindow = child->kitWindow()->id();
    owner->detach();
    delete owner;
    kit_.processPendingEvents();
    EXPECT_EQ(kit_.findWindow(ownerWindow), nullptr);
    EXPECT_EQ(kit_.findWindow(childWindow), nullptr);
}

TEST_F(ItemView, TwoLoadErrorsAreReportedWithTheirNames) {
    // The reporter is a lambda that captures nothing, so it can only reach a variable of static
    // duration. The vector outlives the test, and clearing it keeps lines of an earlier run in the
    // same process out of the comparison.
    static std::vector<std::string> lines;
    lines.clear();
    kolv::itemsState().reportItemLoadError = [](const char* message, const char* context, bool show) {
        lines.push_back(std::string(message) + " | " + context + (show ? " | shown" : ""));
    };
    kolv::KOLVDocument* document = newDocument(true);
    kolv::WatchObj* first = addItem(*document, "gain");
    kolv::WatchObj* second = addItem(*first, "volume");
    addItem(*document, "fine");
    for (kolv::WatchObj* item : {first, second}) {
        std::snprintf(item->record.item.text, kolv::ITEM_TEXT_SIZE, "%s", "Tevo data library not found");
        // The flag marks the item as failed and the text becomes the message. "fine" has neither
        // and must not turn up among the reported lines.
        item->record.item.valueFormat |= kolv::VF_INVALID;
    }
    // The two items differ in layout on purpose of the comparison below: the report with "shown"
    // is expected for the one with inListLayout 0, the other is only passed on.
    second->record.display.inListLayout = 1;
    first->record.display.inListLayout = 0;
    // As the document reports them after loading.
    kolv::installItemSeams();
    kolv::ItemHooks& hooks = kolv::programItemHooks();
    // typeid on a reference to a polymorphic object gives its dynamic type. If the defaults were
    // still in place, the call below would not exercise the program's own report.
    ASSERT_NE(typeid(hooks), typeid(kolv::ItemHooks)) << "the program's own entries, not the defaults";
    hooks.documentLoaded(*document);
    const std::vector<std::string> expected{
        "Tevo data library not found | while loading \"gain\". | shown",
        "Tevo data library not found | while loading \"volume\".",
    };
    // The order counts as well: the parent "gain" is reported before its child "volume".
    EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace itemviewtest
