// The value line's recorded drawing: a valid value, an invalid one with the library's message, and
// a text wider than the line.
#include <gtest/gtest.h>

#include <cstring>

#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/displays/value_line.h"
#include "kolvane/items/tests/record_helpers.h"
#include "kolvane/items/watch_obj.h"
#include "platform/kit/app.h"
#include "platform/kit/headless.h"
#include "platform/kit/testing.h"

using namespace itemstest;
namespace dv = kolv::DisplayValue;
using kit::testing::callsOf;

namespace {

// Draws single value lines into an offscreen pixmap that records its drawing calls, then checks
// the recorded rectangles, texts and tools instead of pixels. SetUp switches the recording on,
// makes the pixmap and fills in the layout fields of the record; each test then changes the record
// and draws again. Recorded calls pile up, so a test clears them before a further drawing it wants
// to look at alone. Rectangles and texts are picked by index, which makes the order of drawing
// part of what is checked.
class ValueLine : public ::testing::Test {
protected:
    void SetUp() override {
        app.setRecordDrawing(true);
        pixmap = app.createPixmap(400, 40);
        // The value area starts at pixel 100. The ascent of 10 puts the text's baseline at 11 in a
        // line whose top is 0.
        t.r.display.valueOffset = 100;
        t.r.display.fontAscent = 10;
        kolv::itemsState().displayBackground = kolv::kListBackground;
    }
    kit::App app{kit::makeHeadlessBackend()};
    kolv::ScopedItemsState items;  // the backgrounds and hooks put back afterwards
    // Declared after app, so the pixmap is destroyed before the app that created it.
    std::unique_ptr<kit::Pixmap> pixmap;
    TestRecord t{kUnsigned8, {0x2A}};
    const kit::Rect rect = kit::Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{19}, kit::Right{300});
    const kit::Font courier{"courier", 10, kit::fontstyle::plain};
};

TEST_F(ValueLine, ValidValue) {
    // Gives the clearing checked after this drawing something to clear.
    std::strcpy(t.r.item.text, "stale message");
    dv::drawValueText(pixmap.get(), &rect, &t.r, "0x2a", kit::colors::blue);
    // Right-aligned with a gap of 5 pixels. Measuring the text here keeps the test free of fixed
    // character widths, but only while courier equals the font the drawing selects.
    const int x = 300 - pixmap->textWidth(courier, "0x2a") - 5;
    const auto rects = callsOf(*pixmap, kit::DrawKind::rect);
    ASSERT_EQ(rects.size(), 2u);
    // The erase up to the text, then the frame up to 19 pixels from the right.
    EXPECT_EQ(rects[0]->rect, kit::Rect::make(kit::Top{0}, kit::Left{100}, kit::Bottom{18}, kit::Right{x}));
    EXPECT_EQ(rects[1]->rect, kit::Rect::make(kit::Top{0}, kit::Left{100}, kit::Bottom{18}, kit::Right{281}));
    EXPECT_EQ(rects[1]->tools.brush.color, kolv::kListBackground);
    const auto texts = callsOf(*pixmap, kit::DrawKind::text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->text, "0x2a");
    EXPECT_EQ(texts[0]->points[0], (kit::Point{11, static_cast<std::int16_t>(x)}));
    EXPECT_EQ(texts[0]->tools.font, courier);
    EXPECT_EQ(texts[0]->tools.foreColor, kit::colors::black) << "the default colour";
    EXPECT_EQ(t.r.item.text[0], '\0') << "a valid value clears the library's message";

    // The item's own colour, and tools put back afterwards.
    pixmap->clearRecorded();
    // Blue was passed to the first drawing too and came out black, because the record asked for
    // the default colour. With the flag off the argument counts.
    t.r.display.colorIsDefault = 0;
    const kit::DrawTools before = pixmap->tools();
    dv::drawValueText(pixmap.get(), &rect, &t.r, "0x2a", kit::colors::blue);
    EXPECT_EQ(callsOf(*pixmap, kit::DrawKind::text)[0]->tools.foreColor, kit::colors::blue);
    EXPECT_EQ(pixmap->tools(), before);
}

TEST_F(ValueLine, InvalidValueShowsTheMessage) {
    t.r.item.valueFormat |= kolv::VF_INVALID;
    std::strcpy(t.r.item.text, "Device not found");
    dv::drawValueText(pixmap.get(), &rect, &t.r, "0x2a", kit::colors::black);
    const auto rects = callsOf(*pixmap, kit::DrawKind::rect);
    ASSERT_EQ(rects.size(), 2u);
    // The frame now runs to the line's right edge at 300, where a valid value's frame stops at
    // 281.
    EXPECT_EQ(rects[1]->rect, kit::Rect::make(kit::Top{0}, kit::Left{100}, kit::Bottom{18}, kit::Right{300}));
    const auto texts = callsOf(*pixmap, kit::DrawKind::text);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->text, "Device not found");
    EXPECT_EQ(texts[0]->points[0], (kit::Point{11, 150})) << "the name column is narrower than 141";
    EXPECT_EQ(texts[0]->tools.foreColor, kit::colors::red);
    EXPECT_EQ(texts[0]->tools.font, (kit::Font{"helvetica", 9, kit::fontstyle::plain}));
    EXPECT_EQ(texts[1]->tools.font.style, kit::fontstyle::italic) << "an invalid value is drawn italic";

    // A wide name column moves the message to the value area.
    pixmap->clearRecorded();
    t.r.display.valueOffset = 160;
    // At 160 the value area starts to the right of the message's former position, 150. Drawing the
    // frame without a value text shows that the message comes with the frame.
    dv::drawValueFrame(pixmap.get(), &rect, &t.r);
    EXPECT_EQ(callsOf(*pixmap, kit::DrawKind::text)[0]->points[0].h, 160);

    // The graphic view draws no frame.
    pixmap->clearRecorded();
    t.r.display.inListLayout = 0;
    // The record is still marked invalid, yet neither frame nor message may appear.
    dv::drawValueFrame(pixmap.get(), &rect, &t.r);
    EXPECT_TRUE(pixmap->recorded().empty());
}

TEST_F(ValueLine, TextWiderThanTheLineStartsAtTheLeftEdge) {
    // Right alignment would start the text at 40 - width - 5, which is negative for these 18
    // characters, so the start is held at 0.
    const kit::Rect narrow = kit::Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{19}, kit::Right{40});
    dv::drawValueText(pixmap.get(), &narrow, &t.r, "0x1234567890abcdef", kit::colors::black);
    const auto texts = callsOf(*pixmap, kit::DrawKind::text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->points[0].h, 0);
    // Empty text: only the frame, and nothing while the first line is scrolled out.
    pixmap->clearRecorded();
    // With no text there is nothing to erase up to, so the one rectangle is the frame.
    dv::drawValueText(pixmap.get(), &rect, &t.r, "", kit::colors::black);
    EXPECT_EQ(callsOf(*pixmap, kit::DrawKind::rect).size(), 1u);
    pixmap->clearRecorded();
    t.r.display.ownToplineShown = 1;
    dv::drawValueText(pixmap.get(), &rect, &t.r, nullptr, kit::colors::black);
    EXPECT_TRUE(pixmap->recorded().empty());
}

}  // namespace
