// The Plot kind: slots and their limits, the range and its automatic narrowing, the mapping and
// layout, logarithmic ticks, symbols, the sweep drawing and the plug-in drawing services, on
// recorded headless drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/displays/plot_display.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/tests/record_helpers.h"
#include "kolvane/items/watch_obj.h"
#include "platform/kit/app.h"
#include "platform/kit/headless.h"
#include "platform/kit/testing.h"

using namespace itemstest;
using kit::testing::callsOf;
namespace pd = kolv::PlotDisplay;

namespace {

std::vector<std::string> lines(const kit::Drawable& d) {
    std::vector<std::string> out;
    for (const kit::DrawOp* op : callsOf(d, kit::DrawKind::line)) {
        char b[64];
        std::snprintf(b, sizeof b, "(%d,%d)-(%d,%d)", op->points[0].h, op->points[0].v, op->points[1].h,
                      op->points[1].v);
        out.push_back(b);
    }
    return out;
}

class Plot : public ::testing::Test {
protected:
    void SetUp() override {
        app.setRecordDrawing(true);
        pixmap = app.createPixmap(700, 300);
        kolv::itemsState().displayBackground = kolv::kListBackground;
        kolv::itemsState().plotPluginSender = nullptr;
    }
    kolv::PlotState* make(TestRecord& t) {
        t.r.display.activeBoxShown = 0;
        EXPECT_EQ(display.createDisplay(kolv::kKindPlot, &t.r, &where), 0);
        t.r.display.nLines = 5;
        return pd::stateOf(&t.r);
    }
    void setValue(TestRecord& t, std::int16_t v) { std::memcpy(t.buffer.data(), &v, 2); }
    void newValue(TestRecord& t, std::int16_t v) {
        setValue(t, v);
        std::uint8_t now = 1;
        display.handleEvent(kolv::kKindPlot, &t.r, kolv::DPY_EV_VALUE_CHANGED, pixmap.get(), &rect, &now);
    }
    kit::App app{kit::makeHeadlessBackend()};
    kolv::ScopedItemsState items;  // the backgrounds and hooks put back afterwards
    std::unique_ptr<kit::Pixmap> pixmap;
    kolv::StdDisplay display;
    kolv::DisplayWindow where{nullptr, nullptr};
    kit::Rect rect = kit::Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{120}, kit::Right{620});
};

TEST_F(Plot, SlotCountsAndRange) {
    const struct { std::int16_t asked, slots; } counts[] = {{2, 3}, {5000, 4096}, {512, 512}};
    for (const auto& c : counts) {
        TestRecord t(kSigned16, {0, 0});
        t.r.display.plotPoints = c.asked;
        kolv::PlotState* s = make(t);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->pointCount, c.slots);
        EXPECT_EQ(t.r.display.plotPoints, c.slots);
        EXPECT_EQ(t.r.display.nLines, 5);
        EXPECT_EQ(s->xMax, c.slots);
        EXPECT_DOUBLE_EQ(s->points[c.slots / 2].x, c.slots / 2);
        display.releaseDisplay(kolv::kKindPlot, &t.r, 1);
    }
    // A turned range is swapped in the item.
    TestRecord t(kSigned16, {0, 0});
    t.r.display.minimum = 10;
    t.r.display.maximum = 0;
    kolv::PlotState* s = make(t);
    EXPECT_EQ(t.r.display.minimum, 0);
    EXPECT_EQ(t.r.display.maximum, 10);
    EXPECT_EQ(s->yMin, 0);
    EXPECT_EQ(s->yMax, 10);
    // Counts the slots cannot hold leave them as they are.
    EXPECT_EQ(pd::setPointCount(&t.r, 0), kolv::ERR_INVALID_PARAMETER);
    EXPECT_EQ(pd::setPointCount(&t.r, kolv::kPlotMaxSlots + 1), kolv::ERR_INVALID_PARAMETER);
    EXPECT_EQ(s->pointCount, 512);
    display.releaseDisplay(kolv::kKindPlot, &t.r, 1);

    // An array plot of more elements than 16 bits count keeps its count in range.
    TestRecord array(kByteArray | 0x1000, std::vector<std::uint8_t>(70000, 1));
    array.r.item.fromField = 0;
    array.r.item.toField = 69999;
    s = make(array);
    EXPECT_EQ(s->arrayPlot, 1);
    EXPECT_EQ(s->pointCount, kolv::kPlotMaxSlots);
    display.releaseDisplay(kolv::kKindPlot, &array.r, 1);
}

TEST_F(Plot, AutomaticRangeNarrowsAfterThreeSweeps) {
    TestRecord t(kSigned16, {0, 0});
    t.r.display.plotPoints = 3;
    kolv::PlotState* s = make(t);
    EXPECT_EQ(s->yMin, -32768);
    EXPECT_EQ(s->yMax, 32767);
    display.handleEvent(kolv::kKindPlot, &t.r, kolv::DPY_EV_PLACE_CONTROLS, pixmap.get(), &rect, nullptr);
    // Two sweeps of values 100..200; the range is checked when the third sweep begins, over the
    // values of the sweep before.
    for (int sweep = 0; sweep < 2; ++sweep)
        for (std::int16_t v : {100, 150, 200}) newValue(t, v);
    EXPECT_EQ(s->yMin, -32768);
    newValue(t, 120);
    EXPECT_EQ(s->yMin, 100);
    EXPECT_EQ(s->yMax, 200);
    EXPECT_EQ(s->lastIndex, 0);
    display.releaseDisplay(kolv::kKindPlot, &t.r, 1);

    // A constant 0 ends at -0.001 .. 0.001; a constant -5 does not turn over.
    for (std::int16_t constant : {0, -5}) {
        TestRecord c(kSigned16, {0, 0});
        c.r.display.plotPoints = 3;
        s = make(c);
        display.handleEvent(kolv::kKindPlot, &c.r, kolv::DPY_EV_PLACE_CONTROLS, pixmap.get(), &rect, nullptr);
        for (int i = 0; i < 40; ++i) newValue(c, constant);
        EXPECT_LT(s->yMin, s->yMax);
        if (constant == 0) {
            EXPECT_DOUBLE_EQ(s->yMin, -0.001);
            EXPECT_DOUBLE_EQ(s->yMax, 0.001);
        }
        display.releaseDisplay(kolv::kKindPlot, &c.r, 1);
    }
}

TEST_F(Plot, LayoutMappingAndAxes) {
    TestRecord t(kSigned16, {0, 0});
    t.r.display.plotPoints = 100;
    t.r.display.minimum = -50;
    t.r.display.maximum = 50;
    kolv::PlotState* s = make(t);
    EXPECT_EQ(display.handleEvent(kolv::kKindPlot, &t.r, kolv::DPY_EV_PLACE_CONTROLS, pixmap.get(), &rect, nullptr),
              16);
    // The area starts 100 pixels right of the left edge and ends 20 before the right one.
    EXPECT_EQ(s->areaLeft, 100);
    EXPECT_EQ(s->areaRight, 600);
    EXPECT_EQ(s->yAxisX, 100);
    kit::Point p;
    EXPECT_TRUE(pd::toScreen(s, 50, 0, &p));
    EXPECT_EQ(p.h, 350);
    EXPECT_EQ(p.v, s->xAxisY);
    EXPECT_FALSE(pd::toScreen(s, 101, 0, &p));

    // x from 5 to 50: the vertical axis one pixel inside the left edge of the area.
    s->xMin = 5;
    s->xMax = 50;
    pd::layout(pixmap.get(), &rect, &t.r);
    EXPECT_EQ(s->yAxisX, s->areaLeft + 1);

    // Equal ends and a logarithm of 0 map onto the drawing's limits, never past 16 bits.
    s->flags = kolv::PLOT_X_LOG;
    EXPECT_FALSE(pd::toScreen(s, 0, 0, &p));
    EXPECT_EQ(p.h, -32000);
    s->flags = 0;
    s->xMin = s->xMax = 7;
    t.r.display.minimum = t.r.display.maximum = 0;
    s->yMin = s->yMax = 1e300;
    pd::layout(pixmap.get(), &rect, &t.r);
    EXPECT_TRUE(std::isfinite(s->scaleX));
    EXPECT_TRUE(std::isfinite(s->scaleY));
    pd::toScreen(s, 1e308, -1e308, &p);
    EXPECT_EQ(p.h, 32000);
    display.releaseDisplay(kolv::kKindPlot, &t.r, 1);
}

TEST_F(Plot, LogTicksAndLabels) {
    TestRecord t(kSigned16, {0, 0}, kolv::kFormatDecimal);
    t.r.display.minimum = 0;
    t.r.display.maximum = 1000;
    kolv::PlotState* s = make(t);
    s->flags = kolv::PLOT_Y_LOG | kolv::PLOT_LOG_BASE_10;
    display.handleEvent(kolv::kKindPlot, &t.r, kolv::DPY_EV_PLACE_CONTROLS, pixmap.get(), &rect, nullptr);
    pixmap->clearRecorded();
    pd::drawFrame(pixmap.get(), &rect, &t.r, false);
    // Ticks on the vertical axis: 0.001, 0.01, ... 100, each a short horizontal line at yAxisX.
    std::vector<int> tickYs;
    for (const kit::DrawOp* op : callsOf(*pixmap, kit::DrawKind::line))
        if (op->points[0].h == s->yAxisX - 2 && op->points[1].h == s->yAxisX + 3) tickYs.push_back(op->points[0].v);
    ASSERT_EQ(tickYs.size(), 6u);
    for (std::size_t i = 1; i < tickYs.size(); ++i) EXPECT_LT(tickYs[i], tickYs[i - 1]);
    kit::Point p;
    pd::toScreen(s, 0, 0.001, &p);
    EXPECT_EQ(tickYs[0], p.v);
    EXPECT_EQ(kit::testing::textsDrawn(*pixmap), (std::vector<std::string>{"0", "1000"}));
    display.releaseDisplay(kolv::kKindPlot, &t.r, 1);
}

TEST_F(Plot, SymbolsAndSweeps) {
    pixmap->clearRecorded();
    pd::drawSymbol(pixmap.get(), kolv::PLOT_SYMBOL_X, kit::Point{50, 100});
    EXPECT_EQ(lines(*pixmap), (std::vector<std::string>{"(98,48)-(103,53)", "(98,52)-(103,47)"}));
    pixmap->clearRecorded();
    pd::drawSymbol(pixmap.get(), kolv::PLOT_SYMBOL_CROSS, kit::Point{50, 100});
    EXPECT_EQ(lines(*pixmap), (std::vector<std::string>{"(98,50)-(102,50)", "(100,48)-(100,52)"}));

    // A sweep of three slots: each new value draws the line to it; the fourth starts again at
    // slot 0 with the area cleared and the old sweep dimmed.
    TestRecord t(kSigned16, {0, 0});
    t.r.display.plotPoints = 3;
    t.r.display.minimum = 0;
    t.r.display.maximum = 100;
    kolv::PlotState* s = make(t);
    display.handleEvent(kolv::kKindPlot, &t.r, kolv::DPY_EV_PLACE_CONTROLS, pixmap.get(), &rect, nullptr);
    newValue(t, 10);
    newValue(t, 20);
    pixmap->clearRecorded();
    newValue(t, 30);
    ASSERT_EQ(lines(*pixmap).size(), 1u);
    EXPECT_EQ(s->lastIndex, 2);
    newValue(t, 40);
    EXPECT_EQ(s->lastIndex, 0);
    EXPECT_NE(s->drawFlags & kolv::kPlotOldSweep, 0);
    EXPECT_EQ(s->points[0].y, 40);
    // Event 14 makes the next value start a sweep.
    newValue(t, 50);
    display.handleEvent(kolv::kKindPlot, &t.r, kolv::DPY_EV_PLOT_RESTART, nullptr, nullptr, nullptr);
    EXPECT_EQ(s->lastIndex, 0);
    newValue(t, 60);
    EXPECT_EQ(s->lastIndex, 0);
    display.releaseDisplay(kolv::kKindPlot, &t.r, 1);
}

TEST_F(Plot, DrawingServices) {
    TestRecord t(kSigned16, {0, 0});
    t.r.display.plotPoints = 100;
    t.r.display.minimum = 0;
    t.r.display.maximum = 100;
    kolv::PlotState* s = make(t);
    pd::layout(pixmap.get(), &rect, &t.r);

    // addPoint left of xMin: 100, but it is the current point.
    kolv::PlotPoint outside{-5, 50, kolv::PLOT_SYMBOL_X, 0, kolv::PLOT_COLOR_DEFAULT};
    EXPECT_EQ(pd::addPoint(&t.r, &outside), kolv::ERR_INVALID_PARAMETER);
    EXPECT_EQ(s->current.x, -5);
    kolv::PlotPoint inside{5, 50, 0, 0, kolv::PLOT_COLOR_DEFAULT};
    EXPECT_EQ(pd::addPoint(&t.r, &inside), kolv::ERR_NONE);

    // One point: only its symbol; line style 0: only symbols.
    kolv::PlotPoint pts[3] = {{10, 10, kolv::PLOT_SYMBOL_CROSS, 0, kolv::PLOT_COLOR_DEFAULT},
                              {20, 20, kolv::PLOT_SYMBOL_CROSS, 0, 0x00FF0000},
                              {30, 30, kolv::PLOT_SYMBOL_CROSS, 0, kolv::PLOT_COLOR_DEFAULT}};
    pixmap->clearRecorded();
    pd::drawPointList(pixmap.get(), &t.r, false, 1, pts, kolv::PLOT_LINE_SOLID);
    EXPECT_EQ(lines(*pixmap).size(), 2u);
    pixmap->clearRecorded();
    pd::drawPointList(pixmap.get(), &t.r, false, 3, pts, kolv::PLOT_LINE_NONE);
    EXPECT_EQ(lines(*pixmap).size(), 6u);
    pixmap->clearRecorded();
    pd::drawPointList(pixmap.get(), &t.r, false, 3, pts, kolv::PLOT_LINE_DASHED);
    const auto ops = callsOf(*pixmap, kit::DrawKind::line);
    ASSERT_EQ(ops.size(), 8u);
    EXPECT_EQ(ops[0]->tools.pen.pattern, kit::PenPattern::dashed);
    EXPECT_EQ(ops[3]->tools.pen.color, 0x00FF0000u);          // the second segment takes point 1's colour
    pd::drawPointList(pixmap.get(), &t.r, false, 0, pts, 1);  // a count below 1: nothing

    // A text outside the ranges is clipped away: the clip is the data area.
    pixmap->clearRecorded();
    EXPECT_EQ(pd::drawTextAt(pixmap.get(), &t.r, false, kolv::PLOT_COLOR_DEFAULT, "far", 500, 50), 0);
    const auto texts = callsOf(*pixmap, kit::DrawKind::text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_FALSE(texts[0]->clip.contains(texts[0]->points[0]));
    EXPECT_EQ(pd::drawSmallTextAt(pixmap.get(), &t.r, false, 0, "", 5, 5), kolv::ERR_INVALID_PARAMETER);
    EXPECT_EQ(pd::drawSmallTextAt(pixmap.get(), &t.r, false, 0, "x", 5, 5), kolv::ERR_NONE);
    EXPECT_EQ(callsOf(*pixmap, kit::DrawKind::text).back()->tools.font.size, 9);

    double xMin = 1, yMax = 0;
    std::uint16_t autoScale = 9;
    EXPECT_EQ(pd::getRange(&t.r, &xMin, nullptr, nullptr, &yMax, &autoScale), 0);
    EXPECT_EQ(xMin, 0);
    EXPECT_EQ(yMax, 100);
    EXPECT_EQ(autoScale, 0);
    display.releaseDisplay(kolv::kKindPlot, &t.r, 1);
    EXPECT_EQ(pd::getRange(&t.r, &xMin, nullptr, nullptr, nullptr, nullptr), kolv::ERR_INVALID_PARAMETER);
}

TEST_F(Plot, ArrayPlotDrawsTheWholeArray) {
    TestRecord t(kByteArray, {1, 2, 3, 4, 5, 6, 7, 8});
    t.r.item.fromField = 0;
    t.r.item.toField = 7;
    t.r.display.minimum = 0;
    t.r.display.maximum = 10;
    kolv::PlotState* s = make(t);
    EXPECT_EQ(s->pointCount, 8);
    display.handleEvent(kolv::kKindPlot, &t.r, kolv::DPY_EV_PLACE_CONTROLS, pixmap.get(), &rect, nullptr);
    pixmap->clearRecorded();
    std::uint8_t now = 1;
    display.handleEvent(kolv::kKindPlot, &t.r, kolv::DPY_EV_VALUE_CHANGED, pixmap.get(), &rect, &now);
    EXPECT_EQ(s->lastIndex, 7);
    EXPECT_EQ(s->points[7].y, 8);
    // The frame (two axes, five ticks each) and the seven segments as one polyline.
    EXPECT_EQ(lines(*pixmap).size(), 2u + 10u);
    const auto polylines = callsOf(*pixmap, kit::DrawKind::polyline);
    ASSERT_EQ(polylines.size(), 1u);
    EXPECT_EQ(polylines[0]->points.size(), 8u);
    EXPECT_EQ(polylines[0]->points[7], s->positions[7]);
    display.releaseDisplay(kolv::kKindPlot, &t.r, 1);
}

}  // namespace
