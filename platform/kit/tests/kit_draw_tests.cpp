// Drawing on both backends: the record of calls with their tools and clip, off-screen images,
// scrolling, and the headless backend's fixed font metrics.
#include "platform/kit/tests/kit_backends.h"

using kit::DrawKind;
using kit::Point;
using kit::Rect;

// Draws into windows and off-screen images, then compares the recorded calls, and under Qt the
// resulting pixels too, with the expected ones. The fixture has recording switched on, so tests
// call clearRecorded() first to leave earlier drawing out of their counts. The plain TEST cases
// build a headless App of their own, where recording starts switched off.
TEST_P(KitTest, DrawingCallsAreRecordedWithTheToolsAndClipInForce) {
    kit::Window* w = makeWindow(nullptr, Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{200}, kit::Height{100}));
    w->clearRecorded();
    // Setting a tool or the clip records nothing by itself. Each recorded call holds the tools in
    // force when it was made, so the changes further down do not alter the first rectangle's
    // entry.
    w->setPen(kit::Pen{2, kit::PenPattern::dashed, kit::colors::red});
    w->setBrush(kit::Brush{kit::BrushPattern::solid, 0x08404040});
    w->setClip(
        Rect::make(kit::Top{10}, kit::Left{10}, kit::Bottom{50}, kit::Right{300}));  // reaches past the client area
    w->drawRect(Rect::make(kit::Top{62}, kit::Left{10}, kit::Bottom{77}, kit::Right{140}));
    w->setClip(std::nullopt);
    w->setFont(kit::Font{"courier", 9, kit::fontstyle::italic});
    w->setForeColor(kit::colors::blue);
    w->drawText(5, 20, "0x00000100:");
    w->drawPolygon({{0, 5}, {10, 5}, {5, 10}, {0, 5}});
    w->moveTo(Point{1, 1});
    w->lineTo(Point{5, 9});

    const auto& ops = w->recorded();
    ASSERT_EQ(ops.size(), 4u);
    EXPECT_EQ(ops[0].kind, DrawKind::rect);
    EXPECT_EQ(ops[0].rect, Rect::make(kit::Top{62}, kit::Left{10}, kit::Bottom{77}, kit::Right{140}));
    // The clip was set up to 300 but is recorded cut to the client width, 200.
    EXPECT_EQ(ops[0].clip, Rect::make(kit::Top{10}, kit::Left{10}, kit::Bottom{50}, kit::Right{200}));
    EXPECT_EQ(ops[0].tools.pen.width, 2);
    EXPECT_EQ(ops[0].tools.pen.pattern, kit::PenPattern::dashed);
    EXPECT_EQ(ops[0].tools.brush.color, 0x08404040u);
    EXPECT_EQ(ops[1].kind, DrawKind::text);
    EXPECT_EQ(ops[1].text, "0x00000100:");
    // drawText takes the horizontal position first, while a Point holds the vertical one first, so
    // (5, 20) is recorded as {20, 5}.
    EXPECT_EQ(ops[1].points[0], (Point{20, 5}));
    EXPECT_EQ(ops[1].tools.font, (kit::Font{"courier", 9, kit::fontstyle::italic}));
    EXPECT_EQ(ops[1].tools.foreColor, kit::colors::blue);
    EXPECT_EQ(ops[1].clip, w->clientRect());
    EXPECT_EQ(ops[2].points.size(), 4u);
    // moveTo adds no entry; it only sets the start point that the recorded line carries.
    EXPECT_EQ(ops[3].kind, DrawKind::line);
    EXPECT_EQ(ops[3].points, (std::vector<Point>{{1, 1}, {5, 9}}));
}

TEST_P(KitTest, OffscreenImagesTakeDrawingAndAreCopiedIntoWindows) {
    kit::Window* w = makeWindow();
    auto buffer = app->createPixmap(40, 30);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->clientRect(), Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{30}, kit::Right{40}));
    // An image without width cannot be made, and the result is null.
    EXPECT_EQ(app->createPixmap(0, 10), nullptr);
    buffer->clear(kit::colors::green);
    buffer->drawLine({0, 0}, {29, 39});
    w->clearRecorded();
    w->drawPixmap(*buffer, buffer->clientRect(),
                  Rect::sized(kit::Left{5}, kit::Top{5}, kit::Width{40}, kit::Height{30}));
    ASSERT_EQ(w->recorded().size(), 1u);
    EXPECT_EQ(w->recorded()[0].kind, DrawKind::pixmap);
    EXPECT_EQ(w->recorded()[0].sourceId, buffer->id());
    // The image keeps its own record: one clear and one line.
    EXPECT_EQ(buffer->recorded().size(), 2u);
    if (!headless()) {
        // qtPixel takes the horizontal position first. The point lies away from the diagonal line,
        // so it shows the cleared green; copied with an offset of 5 each way, it appears at 35, 7
        // in the window.
        EXPECT_EQ(kit::qtPixel(*buffer, 30, 2), 0x00FF00u);
        EXPECT_EQ(kit::qtPixel(*w, 35, 7), 0x00FF00u);
    }
}

TEST_P(KitTest, ScrollingMovesPixelsAndInvalidatesTheUncoveredBand) {
    kit::Window* w = makeWindow(nullptr, Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{100}, kit::Height{100}));
    app->processPendingEvents();
    // The new window's own invalid area must be gone first, or it would be mixed into the band
    // checked after the scroll.
    ASSERT_TRUE(settle([&] { return w->invalidRect().isEmpty(); }));
    w->clear(kit::colors::white);
    w->setBrush(kit::Brush{kit::BrushPattern::solid, kit::colors::red});
    w->setPen(kit::Pen{1, kit::PenPattern::hollow, 0});
    w->drawRect(Rect::make(kit::Top{40}, kit::Left{0}, kit::Bottom{50}, kit::Right{100}));
    w->clearRecorded();
    // Moving up by 19 uncovers the rows from 81 to 100. The red rows 40 to 50 land on 21 to 31, so
    // row 25 is red, and row 45 now shows the white from row 64.
    w->scrollRect(Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{100}, kit::Right{100}), 0, -19);
    ASSERT_EQ(w->recorded().size(), 1u);
    EXPECT_EQ(w->recorded()[0].kind, DrawKind::scroll);
    EXPECT_EQ(w->recorded()[0].dv, -19);
    EXPECT_EQ(w->invalidRect(), Rect::make(kit::Top{81}, kit::Left{0}, kit::Bottom{100}, kit::Right{100}));
    if (!headless()) {
        EXPECT_EQ(kit::qtPixel(*w, 50, 25), 0xFF0000u);  // moved up from 45
        EXPECT_EQ(kit::qtPixel(*w, 50, 45), 0xFFFFFFu);
    }
}

TEST_P(KitTest, ImagesAreDrawnFromTheirSourceRectangle) {
    kit::Window* w = makeWindow();
    kit::Image img(4, 3);
    img.setPixel(1, 1, kit::colors::blue);
    w->clearRecorded();
    // Source and target are both 4 by 3, so nothing is scaled and the blue pixel at 1, 1 lands on
    // 11, 11.
    w->drawImage(img, Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{3}, kit::Right{4}),
                 Rect::make(kit::Top{10}, kit::Left{10}, kit::Bottom{13}, kit::Right{14}));
    ASSERT_EQ(w->recorded().size(), 1u);
    EXPECT_EQ(w->recorded()[0].kind, DrawKind::image);
    EXPECT_EQ(w->recorded()[0].image, nullptr);  // never kept past the call
    if (!headless()) {
        EXPECT_EQ(kit::qtPixel(*w, 11, 11), 0x0000FFu);
    }
}

TEST(KitHeadless, FontMetricsAreFixedAndReplaceable) {
    kit::App app(kit::makeHeadlessBackend());
    kit::WindowDef def;
    def.rect = Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{10}, kit::Height{10});
    kit::Window* w = app.createWindow(def, nullptr, nullptr);
    // Line heights: 14 -> 17, 12 -> 15, 10 -> 12.
    for (auto [size, line] : {std::pair{14, 17}, {12, 15}, {10, 12}}) {
        w->setFont(kit::Font{"courier", static_cast<std::int16_t>(size), 0});
        EXPECT_EQ(w->fontMetrics().lineHeight(), line) << size;
    }
    w->setFont(kit::Font{"courier", 10, 0});
    // At size 10 each character is 6 wide, so four make 24.
    EXPECT_EQ(w->textWidth("abcd"), 24);
    EXPECT_EQ(w->textWidth(kit::Font{"helvetica", 1, 0}, "ab"), 2);  // at least a pixel each
    // Replaced metrics take effect at once, without setting the font again: the line height
    // becomes 1 + 8 + 2 = 11, and each character counts as 1.
    kit::headlessBackend()->setFontMetrics(
        [](const kit::Font&) {
            return kit::FontMetrics{1, 8, 2};
        },
        [](const kit::Font&, std::string_view t) { return static_cast<int>(t.size()); });
    EXPECT_EQ(w->fontMetrics().lineHeight(), 11);
    EXPECT_EQ(w->textWidth("abcd"), 4);
}

TEST_P(KitTest, RecordedDrawingReadsAsOneLinePerCall) {
    kit::Window* w = makeWindow(nullptr, Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{200}, kit::Height{100}));
    w->clearRecorded();
    w->clear(kit::colors::white);
    w->setFont(kit::Font{"courier", 10, kit::fontstyle::bold});
    w->drawText(5, 17, "Name");
    w->setPen(kit::Pen{1, kit::PenPattern::solid, 0x0000A000});
    w->setClip(Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{19}, kit::Right{200}));
    w->drawRoundRect(Rect::make(kit::Top{2}, kit::Left{183}, kit::Bottom{13}, kit::Right{194}), 2, 2);
    w->setClip(std::nullopt);
    w->drawText(120, 17, "0x00000010");
    // Only drawing calls give a line. Positions are printed vertical first, and a clip appears
    // only on the call made while one was set.
    EXPECT_EQ(kit::testing::drawingLines(*w),
              (std::vector<std::string>{
                  "clear 0x0BFFFFFF",
                  "text 17,5 \"Name\" courier 10/1 0x07000000",
                  "roundRect 2,183-13,194 r 2,2 pen 1 solid 0x0000A000 brush solid 0x0BFFFFFF clip 0,0-19,200",
                  "text 17,120 \"0x00000010\" courier 10/1 0x07000000",
              }));
    EXPECT_EQ(kit::testing::textsDrawn(*w), (std::vector<std::string>{"Name", "0x00000010"}));
    ASSERT_EQ(kit::testing::callsOf(*w, DrawKind::roundRect).size(), 1u);
    EXPECT_EQ(kit::testing::callsOf(*w, DrawKind::roundRect)[0]->rx, 2);
    EXPECT_TRUE(kit::testing::callsOf(*w, DrawKind::oval).empty());
}

// A long session draws without end: nothing is kept unless a test asks for it.
TEST(KitHeadless, DrawingIsRecordedOnlyWhenSwitchedOn) {
    kit::App app(kit::makeHeadlessBackend());
    EXPECT_FALSE(app.recordsDrawing());
    kit::WindowDef def;
    def.rect = Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{10}, kit::Height{10});
    kit::Window* w = app.createWindow(def, nullptr, nullptr);
    auto buffer = app.createPixmap(4, 4);
    // The window and the off-screen image are checked separately, since each has its own record.
    for (int i = 0; i < 1000; ++i) {
        w->drawLine({0, 0}, {5, 5});
        buffer->clear(kit::colors::red);
    }
    EXPECT_TRUE(w->recorded().empty());
    EXPECT_TRUE(buffer->recorded().empty());
    app.setRecordDrawing(true);
    w->drawLine({0, 0}, {5, 5});
    // Switching on does not bring back the thousand earlier lines; only the call made afterwards
    // is kept.
    EXPECT_EQ(w->recorded().size(), 1u);
}
