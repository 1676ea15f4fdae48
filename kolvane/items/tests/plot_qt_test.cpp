// The plot drawn on the Qt backend (off-screen): the pixels of its axes, its background and a
// cross symbol at a known point, its labels in the real font, and the labels of a real plot
// plug-in's horizontal axis inside the item.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/displays/plot_display.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/plot/plot_host.h"
#include "kolvane/items/tests/record_helpers.h"
#include "kolvane/items/watch_obj.h"
#include "platform/kit/app.h"
#include "platform/kit/qt/qt_application.h"
#include "platform/kit/qt/qt_backend.h"

using namespace itemstest;
namespace pd = kolv::PlotDisplay;

namespace {
// Ends the Qt application before main returns, as the program's QtApplicationScope does.
class QtApplicationEnd : public ::testing::Environment {
public:
    void TearDown() override { kit::endQtApplication(); }
};
const auto* const gQtEnd = ::testing::AddGlobalTestEnvironment(new QtApplicationEnd);
}  // namespace

TEST(PlotOnQt, AxesAndACrossAtAKnownPoint) {
    kit::App app(kit::makeQtBackend());
    kolv::ScopedItemsState items;
    auto pixmap = app.createPixmap(600, 200);
    ASSERT_NE(pixmap, nullptr);
    pixmap->clear(kit::colors::white);
    kolv::itemsState().displayBackground = kit::colors::white;

    TestRecord t(kSigned16, {0, 0}, kolv::kFormatDecimal);
    t.r.display.inListLayout = 0;
    t.r.display.nameShown = 0;
    t.r.display.activeBoxShown = 0;
    t.r.display.colorIsDefault = 0;
    t.r.display.color = 0x01FF0000;  // red trace
    t.r.display.minimum = -100;
    t.r.display.maximum = 100;
    t.r.display.plotPoints = 10;
    kolv::StdDisplay display;
    kolv::DisplayWindow where{nullptr, nullptr};
    ASSERT_EQ(display.createDisplay(kolv::kKindPlot, &t.r, &where), 0);
    kolv::PlotState* s = pd::stateOf(&t.r);
    s->symbol = kolv::PLOT_SYMBOL_X;
    s->lineStyle = kolv::PLOT_LINE_NONE;
    kit::Rect rect = kit::Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{200}, kit::Right{600});
    display.handleEvent(kolv::kKindPlot, &t.r, kolv::DPY_EV_PLACE_CONTROLS, pixmap.get(), &rect, nullptr);
    display.handleEvent(kolv::kKindPlot, &t.r, kolv::DPY_EV_DRAW, pixmap.get(), &rect, nullptr);
    // Values 50 and 0 at slots 0 and 1: the second value's cross is drawn.
    for (std::int16_t v : {50, 0}) {
        std::memcpy(t.buffer.data(), &v, 2);
        std::uint8_t now = 1;
        display.handleEvent(kolv::kKindPlot, &t.r, kolv::DPY_EV_VALUE_CHANGED, pixmap.get(), &rect, &now);
    }
    app.processPendingEvents();

    kit::Point at;
    ASSERT_TRUE(pd::toScreen(s, 1, 0, &at));
    // The horizontal axis (y = 0) is black away from the trace; the vertical one at the area's
    // left edge; the cross is red at its centre and along its diagonals, white beside them.
    EXPECT_EQ(kit::qtPixel(*pixmap, 300, s->xAxisY), 0x000000u);
    EXPECT_EQ(kit::qtPixel(*pixmap, s->yAxisX, (s->areaTop + s->areaBottom) / 2 + 7), 0x000000u);
    EXPECT_EQ(kit::qtPixel(*pixmap, at.h, at.v), 0xFF0000u);
    EXPECT_EQ(kit::qtPixel(*pixmap, at.h + 2, at.v + 2), 0xFF0000u);
    EXPECT_EQ(kit::qtPixel(*pixmap, at.h - 2, at.v + 2), 0xFF0000u);
    EXPECT_EQ(kit::qtPixel(*pixmap, at.h + 2, at.v - 1), 0xFFFFFFu);
    EXPECT_EQ(kit::qtPixel(*pixmap, 300, s->xAxisY - 30), 0xFFFFFFu);
    display.releaseDisplay(kolv::kKindPlot, &t.r, 1);
}

// The range labels stay below the name line (which would cover the top one) and clear of the x
// labels: "0" at the vertical axis and "0.0" under it do not meet at the origin, in the real font.
TEST(PlotOnQt, RangeLabelsStayInsideTheAreaAndClearOfTheXLabels) {
    kit::App app(kit::makeQtBackend());
    app.setRecordDrawing(true);
    auto pixmap = app.createPixmap(700, 300);
    kolv::StdDisplay display;
    kolv::DisplayWindow where{nullptr, nullptr};
    const kit::Rect rect = kit::Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{120}, kit::Right{620});
    for (const bool list : {true, false}) {
        TestRecord t(kSigned16, {0, 0}, kolv::kFormatDecimal);
        t.r.display.minimum = 0;
        t.r.display.maximum = 255;
        t.r.display.inListLayout = list ? 1 : 0;
        t.r.display.nameShown = 1;
        t.r.display.activeBoxShown = 0;
        t.r.display.lineHeight = 19;
        ASSERT_EQ(display.createDisplay(kolv::kKindPlot, &t.r, &where), 0);
        t.r.display.nLines = 5;
        kolv::PlotState* s = pd::stateOf(&t.r);
        s->flags = kolv::PLOT_X_LABELS;  // as the plug-ins set it
        kit::Rect r = rect;
        display.handleEvent(kolv::kKindPlot, &t.r, kolv::DPY_EV_PLACE_CONTROLS, pixmap.get(), &r, nullptr);
        pixmap->clearRecorded();
        pd::drawFrame(pixmap.get(), &r, &t.r, false);
        const kit::FontMetrics m = pixmap->fontMetrics(kit::Font{"courier", 9, kit::fontstyle::plain});
        std::vector<std::pair<std::string, kit::Rect>> boxes;
        for (const kit::DrawOp& op : pixmap->recorded()) {
            if (op.kind != kit::DrawKind::text) continue;
            const int x = op.points.front().h, baseline = op.points.front().v;
            boxes.emplace_back(
                op.text, kit::Rect::make(kit::Top{baseline - m.ascent}, kit::Left{x}, kit::Bottom{baseline + m.descent},
                                         kit::Right{x + pixmap->textWidth(op.tools.font, op.text)}));
        }
        ASSERT_EQ(boxes.size(), 7u) << "two range labels and five x labels";
        const char* view = list ? "list view" : "graphic view";
        EXPECT_EQ(boxes[0].first, "0");
        EXPECT_EQ(boxes[1].first, "255");
        EXPECT_EQ(boxes[2].first, "0.0");
        for (const auto& [text, box] : boxes)
            EXPECT_GE(box.top, rect.top + t.r.display.lineHeight) << text << ", " << view;
        EXPECT_LE(boxes[0].second.bottom, rect.bottom) << view;
        EXPECT_FALSE(boxes[0].second.intersects(boxes[2].second)) << view;
        EXPECT_LT(boxes[0].second.right, s->yAxisX) << view;
        display.releaseDisplay(kolv::kKindPlot, &t.r, 1);
    }
}

// The FFT plug-in (spectrumview.so, loaded as Kolvane loads it) asks for labels under its
// frequency axis; in both views, with and without the name, every label lies inside the item.
TEST(PlotOnQt, APlugInsAxisLabelsStayInsideTheItem) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("plot-labels-" + std::to_string(getpid())) / "PlotPlugins";
    fs::create_directories(folder);
    fs::copy_file(fs::path(std::getenv("KOLV_BIN_DIR")) / "PlotPlugins" / "spectrumview.so",
                  folder / "spectrumview.so");
    kit::App app(kit::makeQtBackend());
    app.setRecordDrawing(true);
    ASSERT_EQ(kolv::loadPlotPlugins(folder.string()), 0);
    kolv::installPlotPluginSender();
    auto pixmap = app.createPixmap(700, 300);
    kolv::StdDisplay display;
    kolv::DisplayWindow where{nullptr, nullptr};
    const kit::FontMetrics m = pixmap->fontMetrics(kit::Font{"courier", 9, kit::fontstyle::plain});
    const struct {
        const char* view;
        std::uint16_t list, name;
        int height;
    } views[] = {
        {"graphic view", 0, 1, 120}, {"graphic view without the name", 0, 0, 100}, {"list view", 1, 1, 6 * 19}};
    for (const auto& v : views) {
        SCOPED_TRACE(v.view);
        TestRecord t(kSigned16, {0, 0}, kolv::kFormatDecimal);
        t.r.display.inListLayout = v.list;
        t.r.display.nameShown = v.name;
        t.r.display.activeBoxShown = 1;
        t.r.display.lineHeight = 19;
        t.r.display.minimum = 0;
        t.r.display.maximum = 255;
        t.r.display.plotPlugin = kolv::PlotPluginInstance::forName(&t.r, "FFT Plot");
        ASSERT_NE(t.r.display.plotPlugin, nullptr);
        ASSERT_NE(t.r.display.plotPlugin->plugin(), nullptr);
        ASSERT_EQ(t.r.display.plotPlugin->createData(), 0);
        ASSERT_EQ(display.createDisplay(kolv::kKindPlot, &t.r, &where), 0);
        kolv::PlotState* s = pd::stateOf(&t.r);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(s->flags & kolv::PLOT_X_LABELS, 0u) << "the plug-in asks for them";
        const kit::Rect rect =
            kit::Rect::make(kit::Top{40}, kit::Left{10}, kit::Bottom{40 + v.height}, kit::Right{410});
        kit::Rect r = rect;
        display.handleEvent(kolv::kKindPlot, &t.r, kolv::DPY_EV_PLACE_CONTROLS, pixmap.get(), &r, nullptr);
        pixmap->clearRecorded();
        r = rect;
        display.handleEvent(kolv::kKindPlot, &t.r, kolv::DPY_EV_DRAW, pixmap.get(), &r, nullptr);
        int xLabels = 0;
        for (const kit::DrawOp& op : pixmap->recorded()) {
            if (op.kind != kit::DrawKind::text) continue;
            const int x = op.points.front().h, baseline = op.points.front().v;
            const kit::Rect box =
                kit::Rect::make(kit::Top{baseline - m.ascent}, kit::Left{x}, kit::Bottom{baseline + m.descent},
                                kit::Right{x + pixmap->textWidth(op.tools.font, op.text)});
            EXPECT_TRUE(
                rect.contains(kit::Point{static_cast<std::int16_t>(box.bottom - 1), box.left}) &&
                rect.contains(kit::Point{static_cast<std::int16_t>(box.top), static_cast<std::int16_t>(box.right - 1)}))
                << "\"" << op.text << "\" at " << box.left << "," << box.top << "-" << box.right << "," << box.bottom;
            if (op.text.find('.') != std::string::npos) ++xLabels;  // "%1.1lf", the range labels are whole
        }
        EXPECT_EQ(xLabels, 5) << "one label under each tick";
        EXPECT_GT(s->areaBottom - s->areaTop, 20) << "the plot keeps room for its trace";
        display.releaseDisplay(kolv::kKindPlot, &t.r, 1);
        kolv::closeItemPlotPlugin(&t.r);
    }
    kolv::unloadPlotPlugins();
    fs::remove_all(folder.parent_path());
}
