// The Dump kind: array rows and their address labels, single values, pictures of both forms into
// an image that survives a release, edit fields and hit tests, all on recorded headless drawing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kolvane/items/displays/dump_display.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/tests/record_helpers.h"
#include "kolvane/items/watch_obj.h"
#include "platform/kit/app.h"
#include "platform/kit/headless.h"
#include "platform/kit/testing.h"

using namespace itemstest;
using kit::testing::textsDrawn;
using kolv::StdDisplay;

namespace {

constexpr std::uint32_t kPicture = 0x06000000;
constexpr std::uint32_t kWordArray = 0x01001042;  // 2-byte elements, width 16, array

std::uint32_t pictureFormat(int width, int height) {
    return kPicture | static_cast<std::uint32_t>(height) << 12 | static_cast<std::uint32_t>(width);
}

class Dump : public ::testing::Test {
protected:
    void SetUp() override {
        app.setRecordDrawing(true);
        pixmap = app.createPixmap(600, 400);
        kolv::itemsState().displayBackground = kolv::kListBackground;
    }
    // An array record of n 16-bit elements numbered from..to, element i holding i.
    void makeArray(TestRecord& t, std::uint32_t from, std::uint32_t to, std::size_t n) {
        t.buffer.assign(n * 2, 0);
        for (std::size_t i = 0; i < n; ++i) t.buffer[i * 2] = static_cast<std::uint8_t>(i);
        t.r.item.value = t.buffer.data();
        t.r.item.fromField = from;
        t.r.item.toField = to;
    }
    std::int32_t event(TestRecord& t, std::int16_t ev, void* data, kit::Rect* r = nullptr) {
        return display.handleEvent(kolv::kKindDump, &t.r, ev, pixmap.get(), r != nullptr ? r : &rect, data);
    }
    kit::App app{kit::makeHeadlessBackend()};
    kolv::ScopedItemsState items;  // the backgrounds and hooks put back afterwards
    std::unique_ptr<kit::Pixmap> pixmap;
    StdDisplay display;
    kolv::DisplayWindow where{nullptr, nullptr};
    kit::Rect rect = kit::Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{200}, kit::Right{520});
};

TEST_F(Dump, ArrayRowsAndLabels) {
    struct Case {
        std::uint32_t from, to;
        std::int16_t columns;
        std::int16_t nLines;
        std::vector<std::string> labels;
        int lastRowCells;
    };
    const Case cases[] = {
        {0x100, 0x10F, 4, -4, {"0x00000100:", "0x00000104:", "0x00000108:", "0x0000010c:"}, 4},
        {0, 9, 3, -4, {"0x00000000:", "0x00000003:", "0x00000006:", "0x00000009:"}, 1},
        {0, 3, 0, -4, {"0x00000000:", "0x00000001:", "0x00000002:", "0x00000003:"}, 1},  // columns below 1 count as 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        TestRecord t(kWordArray, {}, kolv::kFormatDecimal);
        makeArray(t, c.from, c.to, c.to - c.from + 1);
        t.r.display.columns = c.columns;
        t.r.display.length = 20;  // below 30: cells are 30 wide
        ASSERT_EQ(display.createDisplay(kolv::kKindDump, &t.r, &where), 0);
        EXPECT_EQ(t.r.display.nLines, c.nLines);
        const auto* state = static_cast<const kolv::DumpState*>(t.r.display.displayState);
        EXPECT_EQ(state->cellWidth, 30);
        pixmap->clearRecorded();
        event(t, kolv::DPY_EV_DRAW, nullptr);
        std::vector<std::string> labels, cells;
        for (const std::string& s : textsDrawn(*pixmap)) (s.rfind("0x", 0) == 0 ? labels : cells).push_back(s);
        EXPECT_EQ(labels, c.labels);
        EXPECT_EQ(cells.size(), c.to - c.from + 1);
        EXPECT_EQ(cells.back(), std::to_string(c.to - c.from));
        // The last row's cells: those drawn on its baseline.
        int onLastRow = 0;
        int lastBaseline = 0;
        for (const kit::DrawOp& op : pixmap->recorded())
            if (op.kind == kit::DrawKind::text) lastBaseline = std::max<int>(lastBaseline, op.points[0].v);
        for (const kit::DrawOp& op : pixmap->recorded())
            if (op.kind == kit::DrawKind::text && op.points[0].v == lastBaseline && op.text.rfind("0x", 0) != 0)
                ++onLastRow;
        EXPECT_EQ(onLastRow, c.lastRowCells);
        display.releaseDisplay(kolv::kKindDump, &t.r, 1);
    }
}

TEST_F(Dump, OddArrayFieldsStayInsideTheBuffer) {
    // toField 0: a single value.
    TestRecord single(kWordArray, {5, 0}, kolv::kFormatDecimal);
    single.r.item.fromField = 3;
    single.r.item.toField = 0;
    ASSERT_EQ(display.createDisplay(kolv::kKindDump, &single.r, &where), 0);
    EXPECT_EQ(single.r.display.nLines, 1);
    display.releaseDisplay(kolv::kKindDump, &single.r, 1);

    // toField below fromField: its 16-bit value counts, and nothing is read past the elements.
    TestRecord turned(kWordArray, {}, kolv::kFormatDecimal);
    makeArray(turned, 10, 2, 1);
    ASSERT_EQ(display.createDisplay(kolv::kKindDump, &turned.r, &where), 0);
    EXPECT_EQ(turned.r.display.nLines, -1);
    event(turned, kolv::DPY_EV_DRAW, nullptr);
    display.releaseDisplay(kolv::kKindDump, &turned.r, 1);
}

TEST_F(Dump, ArrayHitTestAndEditField) {
    TestRecord t(kWordArray, {}, kolv::kFormatHex);
    makeArray(t, 0, 9, 10);
    t.r.display.columns = 4;
    t.r.display.length = 50;
    t.r.display.activeBoxShown = 0;
    ASSERT_EQ(display.createDisplay(kolv::kKindDump, &t.r, &where), 0);
    t.r.display.nLines = 3;  // as the item stores it
    const int base = 520 - 50 - 5 - 3 * 50;
    struct Case {
        int h, v;
        std::int32_t element;
    };
    const Case cases[] = {
        {base + 1, 19 + 2, 0},         // first cell of row 0 (below the name line)
        {base + 60, 38 + 2, 5},        // row 1, column 1
        {base + 4 * 50 - 11, 19, 3},   // just inside the last column
        {base + 4 * 50 - 10, 19, -1},  // 10 pixels left of its right end: nothing
        {base - 1, 19, -1},            // left of the cells
        {base + 60, 57 + 2, 9},        // row 2, column 1
        {base + 110, 57 + 2, -1},      // beyond toField
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.h);
        kit::Rect r = rect;
        kit::Point p{static_cast<std::int16_t>(c.v), static_cast<std::int16_t>(c.h)};
        const std::int32_t result = event(t, kolv::DPY_EV_CLICK, &p, &r);
        EXPECT_EQ(t.r.display.displayElement, c.element);
        EXPECT_EQ(result, c.element >= 0 ? 5 : 0);
        if (c.element < 0) continue;
        EXPECT_EQ(r.left, base + 50 * (c.element % 4));
        EXPECT_EQ(r.top, 19 * (c.element / 4 + 1));
        EXPECT_EQ(r.width(), 50);
        // The edit field of the element agrees.
        kit::Rect field = rect;
        event(t, kolv::DPY_EV_EDIT_FIELD, nullptr, &field);
        EXPECT_EQ(field, r);
    }
    display.releaseDisplay(kolv::kKindDump, &t.r, 1);
}

TEST_F(Dump, SingleValueFieldsAndTexts) {
    // A string is edited in a 160-pixel field centred on x0.
    std::vector<std::uint8_t> text(256, 0);
    std::memcpy(text.data(), "hello", 5);
    TestRecord s(kString, text);
    s.r.display.activeBoxShown = 0;
    ASSERT_EQ(display.createDisplay(kolv::kKindDump, &s.r, &where), 0);
    kit::Rect r = rect;
    kit::Point p{5, 520 - 80 - 79};
    EXPECT_EQ(event(s, kolv::DPY_EV_CLICK, &p, &r), 5);
    EXPECT_EQ(r.left, 520 - 160);
    EXPECT_EQ(r.right, 520);
    EXPECT_STREQ(s.r.item.text, "hello");
    display.releaseDisplay(kolv::kKindDump, &s.r, 1);

    // All formats: hexadecimal, decimal and fixpoint side by side; each hits its own field.
    TestRecord v(kSigned16, {0x00, 0x40});
    v.r.display.activeBoxShown = 0;
    ASSERT_EQ(display.createDisplay(kolv::kKindDump, &v.r, &where), 0);
    pixmap->clearRecorded();
    event(v, kolv::DPY_EV_DRAW, nullptr);
    const auto texts = textsDrawn(*pixmap);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1], "     16384");
    EXPECT_EQ(texts[2], "0.50000");
    const int x0 = 520 - 80;
    const struct {
        int h;
        int left;
    } hits[] = {{x0 - 150, x0 - 200}, {x0 - 50, x0 - 100}, {x0 + 80, x0}};
    for (const auto& h : hits) {
        r = rect;
        kit::Point q{3, static_cast<std::int16_t>(h.h)};
        EXPECT_EQ(event(v, kolv::DPY_EV_CLICK, &q, &r), 5);
        EXPECT_EQ(r.left, h.left);
    }
    r = rect;
    kit::Point gap{3, static_cast<std::int16_t>(x0 - 105)};
    EXPECT_EQ(event(v, kolv::DPY_EV_CLICK, &gap, &r), 0);
    display.releaseDisplay(kolv::kKindDump, &v.r, 1);
}

// All formats in an item narrower than the three columns (the graphic view, the name 80 pixels
// wide, the active box shown): the first columns that fit, in their order, keep their places from
// the right edge; nothing is drawn over the name or beyond the item, and clicks and the edit field
// go where the texts are.
TEST_F(Dump, AllFormatsInANarrowItemShowWhatFitsInOrder) {
    struct Case {
        int width;
        std::vector<int> xs;  // of the texts shown: hexadecimal, decimal, fixpoint
    } const cases[] = {
        {500, {210, 310, 410}},  // room for all: 200 and 100 left of right - 80
        {300, {110, 210}},
        {200, {110}},
        {120, {90}},  // not even one column: after the name, cut at the edge
    };
    const std::vector<std::string> texts = {"0x2a", "        42", "42.00000"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        TestRecord t(kUnsigned8, {0x2A}, kolv::kFormatAll);
        kolv::DisplayPart& d = t.r.display;
        d.inListLayout = 0;
        d.nameShown = 1;
        d.labelIndent = 5;
        d.valueOffset = 80;
        d.activeBoxShown = 1;
        ASSERT_EQ(display.createDisplay(kolv::kKindDump, &t.r, &where), 0);
        const kit::Rect frame = kit::Rect::make(kit::Top{30}, kit::Left{10}, kit::Bottom{49}, kit::Right{10 + c.width});
        const int right = frame.right - 20, start = frame.left + 80;
        pixmap->clearRecorded();
        kit::Rect r = frame;
        event(t, kolv::DPY_EV_DRAW, nullptr, &r);
        std::vector<std::string> shown;
        std::vector<int> xs;
        for (const kit::DrawOp& op : pixmap->recorded()) {
            if (op.kind == kit::DrawKind::text) {
                shown.push_back(op.text);
                xs.push_back(op.points[0].h);
                EXPECT_GE(op.clip.left, frame.left);
                EXPECT_LE(op.clip.right, right) << op.text << " stays left of the active box";
            }
            if (op.kind == kit::DrawKind::rect) {
                EXPECT_GE(op.rect.left, start) << "the name stays";
            }
        }
        EXPECT_EQ(xs, c.xs);
        EXPECT_EQ(shown, std::vector<std::string>(texts.begin(), texts.begin() + static_cast<long>(c.xs.size())));
        for (std::size_t i = 0; i < c.xs.size(); ++i) {
            r = frame;
            kit::Point on{35, static_cast<std::int16_t>(c.xs[i] + 5)};
            EXPECT_EQ(event(t, kolv::DPY_EV_CLICK, &on, &r), 5) << texts[i];
            EXPECT_EQ(r.left, c.xs[i]);
            EXPECT_EQ(t.r.item.text, texts[i]);
        }
        r = frame;
        kit::Point onName{35, static_cast<std::int16_t>(start - 10)};
        EXPECT_EQ(event(t, kolv::DPY_EV_CLICK, &onName, &r), 0);
        r = frame;
        t.r.display.displayElement = 0;
        event(t, kolv::DPY_EV_EDIT_FIELD, nullptr, &r);
        EXPECT_EQ(r.left, c.xs[0]) << "the edit field is the hexadecimal one";
        EXPECT_STREQ(t.r.item.text, "0x2a");
        display.releaseDisplay(kolv::kKindDump, &t.r, 1);
    }
}

// A malloc'd picture buffer as a data library delivers it.
void* pictureBuffer(std::int16_t form, const std::vector<std::uint32_t>& words, std::int16_t count = 0) {
    auto* buffer = static_cast<std::uint8_t*>(std::malloc(4 + words.size() * 4));
    std::memcpy(buffer, &form, 2);
    std::memcpy(buffer + 2, &count, 2);
    if (!words.empty()) std::memcpy(buffer + 4, words.data(), words.size() * 4);
    return buffer;
}

TEST_F(Dump, PicturesIntoAnImageThatOutlivesARelease) {
    TestRecord t(pictureFormat(40, 40), {});
    ASSERT_EQ(display.createDisplay(kolv::kKindDump, &t.r, &where), 0);
    EXPECT_EQ(t.r.display.nLines, -3);
    const auto* state = static_cast<const kolv::PictureState*>(t.r.display.displayState);
    const kit::Image* image = state->image;
    ASSERT_NE(image, nullptr);

    // Form 1: a full raster of 40 x 40, every pixel taken.
    std::vector<std::uint32_t> raster(40 * 40, 0x00FFFFFF);
    raster[0] = 0x00FF0000;
    raster[2] = 0x000000FF;
    raster.back() = 0x0000FF00;
    t.r.item.value = pictureBuffer(1, raster);
    event(t, kolv::DPY_EV_DRAW, nullptr);
    EXPECT_EQ(t.r.item.value, nullptr);  // the display took the buffer
    EXPECT_EQ(kit::rgbOf(image->pixel(0, 0)), 0xFF0000u);
    EXPECT_EQ(kit::rgbOf(image->pixel(2, 0)), 0x0000FFu);
    EXPECT_EQ(kit::rgbOf(image->pixel(3, 0)), 0xFFFFFFu);
    EXPECT_EQ(kit::rgbOf(image->pixel(39, 39)), 0x00FF00u);
    ASSERT_EQ(kit::testing::callsOf(*pixmap, kit::DrawKind::image).size(), 1u);

    // A release that keeps the picture, then the next read's buffer (form 2) in the same image:
    // exactly the points the buffer counts (the buffer holds no more), those outside the image
    // skipped.
    display.releaseDisplay(kolv::kKindDump, &t.r, 0);
    ASSERT_EQ(display.createDisplay(kolv::kKindDump, &t.r, &where), 0);
    state = static_cast<const kolv::PictureState*>(t.r.display.displayState);
    EXPECT_EQ(state->image, image);
    auto point = [](int x, int y) { return static_cast<std::uint32_t>(y) << 16 | static_cast<std::uint16_t>(x); };
    t.r.item.value = pictureBuffer(2, {point(5, 6), 0x00123456, point(-1, 3), 0x00FFFFFF, point(40, 0), 0x0}, 3);
    event(t, kolv::DPY_EV_DRAW, nullptr);
    EXPECT_EQ(kit::rgbOf(image->pixel(5, 6)), 0x123456u);
    EXPECT_EQ(kit::rgbOf(image->pixel(0, 0)), 0xFF0000u);
    // A form the display does not know paints nothing.
    t.r.item.value = pictureBuffer(3, {0x00000000});
    event(t, kolv::DPY_EV_DRAW, nullptr);
    EXPECT_EQ(t.r.item.value, nullptr);
    EXPECT_EQ(kit::rgbOf(image->pixel(0, 0)), 0xFF0000u);

    // Another size: a new image.
    display.releaseDisplay(kolv::kKindDump, &t.r, 0);
    t.r.item.valueFormat = pictureFormat(20, 10);
    ASSERT_EQ(display.createDisplay(kolv::kKindDump, &t.r, &where), 0);
    state = static_cast<const kolv::PictureState*>(t.r.display.displayState);
    ASSERT_NE(state->image, nullptr);
    EXPECT_EQ(state->image->width(), 20);
    EXPECT_EQ(t.r.display.nLines, -1);
    display.releaseDisplay(kolv::kKindDump, &t.r, 1);

    // No size: 100 and nothing drawn.
    t.r.item.valueFormat = pictureFormat(0, 10);
    EXPECT_EQ(display.createDisplay(kolv::kKindDump, &t.r, &where), kolv::ERR_INVALID_PARAMETER);
    EXPECT_EQ(t.r.display.nLines, 1);
    pixmap->clearRecorded();
    event(t, kolv::DPY_EV_DRAW, nullptr);
    EXPECT_TRUE(kit::testing::callsOf(*pixmap, kit::DrawKind::image).empty());
    display.releaseDisplay(kolv::kKindDump, &t.r, 1);
}

}  // namespace
