// scatterview.so loaded from bin/PlotPlugins/ by the fake plot host: its answers, page, settings,
// plot set-up and the points it moves to the X source's value.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "plugins/plot/scatterview/plugin.h"
#include "testing/fake_plot_host/fake_plot_host.h"

namespace {

using fakeplot::FakePlotHost;
using fakeplot::LoadedPlugin;
using scatterview::ScatterPrefs;

// Runs the built library inside a fake host, which sends it messages, holds the instance records
// and keeps the plot. The fixture opens the library and adds one display and one instance. A test
// then sends message codes, or has the host press a button, start a plot or deliver a value, and
// reads back the record, the controls or the plot's points. The create message has to come before
// settings are loaded or a page is shown, because it fills the record with defaults.
const std::string kPlugin = "scatterview.so";
const std::string kSource = "watchItem \"x source\" of document \"bench.kolv\"";

class ScatterView : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        plugin_ = LoadedPlugin::open(fakeplot::pluginPath(kPlugin), &error);
        // A library that cannot be opened ends SetUp here, and GoogleTest then skips the test
        // body, so main_ is not called while null.
        ASSERT_TRUE(plugin_) << error;
        main_ = plugin_->main();
        display_ = host_.addDisplay();
        instance_ = host_.addInstance();
    }
    // Runs after the error cases as well, so a handler that returns early while still holding a
    // lock fails its test.
    void TearDown() override { EXPECT_EQ(host_.openLocks(), 0) << "a lock was not released"; }

    std::int16_t send(std::uint32_t code) { return host_.send(main_, code, display_, instance_, host_.context()); }
    ScatterPrefs prefs() const { return host_.record<ScatterPrefs>(instance_); }
    // Creates the record, puts the given keys in the instance's setting list and has the plug-in
    // read them. A failed assertion leaves only this helper, not the calling test.
    void load(const std::vector<std::pair<std::string, std::string>>& settings) {
        ASSERT_EQ(send(kolv::APPMSG_CREATE_INSTANCE), 0);
        for (const auto& [key, value] : settings) host_.setSetting(instance_, key, value);
        ASSERT_EQ(send(kolv::APPMSG_LOAD_SETTINGS), 0);
    }

    FakePlotHost host_;
    std::unique_ptr<LoadedPlugin> plugin_;
    kolv::APPMainFn main_ = nullptr;
    kolv::Handle display_ = 0, instance_ = 0;
};

TEST_F(ScatterView, ExportsAndAnswers) {
    EXPECT_EQ(plugin_->name(), "XY Plot");
    std::vector<std::string> symbols = fakeplot::definedDynamicSymbols(fakeplot::pluginPath(kPlugin));
    std::sort(symbols.begin(), symbols.end());
    EXPECT_EQ(symbols, (std::vector<std::string>{"APPGetPluginInfo", "APPMain"}));
    ASSERT_EQ(send(kolv::APPMSG_CREATE_INSTANCE), 0);
    // 0 and 18 lie just outside the codes 1 to 17 and get 1006, like 8 and 13 within them; 2, 9,
    // 11 and 12 get 1007.
    const std::vector<std::pair<std::uint32_t, std::int16_t>> cases = {
        {0, 1006}, {1, 0}, {2, 1007}, {8, 1006}, {9, 1007}, {11, 1007}, {12, 1007}, {13, 1006}, {17, 1006}, {18, 1006}};
    for (const auto& [code, expected] : cases) EXPECT_EQ(send(code), expected) << code;
}

TEST_F(ScatterView, BuildsTheFourteenControlPage) {
    ASSERT_EQ(send(kolv::APPMSG_CREATE_INSTANCE), 0);
    ASSERT_EQ(host_.showPage(main_, display_, instance_), 0);
    struct Row {
        std::uint32_t id;
        int kind, x, y, width, height;
        const char* text;
    };
    // Rows stand in the order the controls are built, not in the order of their ids: 170 to 173
    // come before 168 and 169. The texts 0.000, 511.000 and 512 are the record's defaults, so
    // showing the page also fills it.
    const Row rows[] = {
        {164, 9, 11, 10, 465, 150, "XY Plot"},
        {165, 1, 25, 30, 100, 18, "X Source:"},
        {166, 2, 115, 28, 310, 24, ""},
        {167, 10, 433, 28, 25, 24, "..."},
        {170, 1, 25, 60, 100, 18, "x Min:"},
        {171, 2, 115, 58, 100, 24, "0.000"},
        {172, 1, 250, 60, 100, 18, "x Max:"},
        {173, 2, 320, 58, 100, 24, "511.000"},
        {168, 1, 25, 90, 100, 18, "Plot Points:"},
        {169, 2, 115, 88, 100, 24, "512"},
        {174, 1, 250, 90, 120, 18, "Symbol:"},
        {175, 6, 320, 88, 100, 200, ""},
        {176, 1, 25, 120, 100, 18, "Line Style:"},
        {177, 6, 118, 116, 100, 200, ""},
    };
    const auto& controls = host_.controls(instance_);
    // Has to stop the test on a mismatch, since the loop below indexes rows with the positions of
    // controls.
    ASSERT_EQ(controls.size(), std::size(rows));
    for (std::size_t k = 0; k < controls.size(); ++k) {
        const fakeplot::Control& c = controls[k];
        EXPECT_EQ(std::vector<int>({static_cast<int>(c.id), c.kind, c.x, c.y, c.width, c.height}),
                  std::vector<int>({static_cast<int>(rows[k].id), rows[k].kind, rows[k].x, rows[k].y, rows[k].width,
                                    rows[k].height}))
            << k;
        EXPECT_EQ(c.text, rows[k].text) << k;
    }
    EXPECT_EQ(host_.control(instance_, 175)->items.size(), 6u);
    EXPECT_EQ(host_.control(instance_, 177)->items,
              (std::vector<std::string>{"No line", "Solid line", "Dashed line", "Dotted line"}));
    EXPECT_EQ(host_.control(instance_, 177)->value, 1);
}

TEST_F(ScatterView, LoadsAndSavesTheSixKeys) {
    load({{"simValueName", std::string(300, 'q')},
          {"numberOfPlotPoints", "-4"},
          {"symbol", "Square"},
          {"lineStyle", "Dash"},
          {"xMin", "-2.5"},
          {"xMax", "inf"}});
    ScatterPrefs p = prefs();
    EXPECT_EQ(std::string(p.simValueName), std::string(255, 'q'));
    EXPECT_EQ(p.numberOfPlotPoints, 512);  // negative: the default stays
    EXPECT_EQ(p.symbol, 5);
    EXPECT_EQ(p.lineStyle, 1);  // unknown name: the default stays
    EXPECT_EQ(p.xMin, -2.5);
    EXPECT_EQ(p.xMax, 511.0);

    // Starting from a list with only a foreign entry shows that saving appends its six keys and
    // leaves x alone.
    host_.dropSettingList(instance_);
    host_.setSetting(instance_, "x", "y");
    EXPECT_EQ(send(kolv::APPMSG_SAVE_SETTINGS), 0);
    // The saved values come from the record, not from the loaded text: the rejected -4, Dash and
    // inf are written as 512, Solid and 511.000000.
    const std::vector<std::pair<std::string, std::string>> expected = {{"x", "y"},
                                                                       {"simValueName", std::string(255, 'q')},
                                                                       {"numberOfPlotPoints", "512"},
                                                                       {"symbol", "Square"},
                                                                       {"lineStyle", "Solid"},
                                                                       {"xMin", "-2.500000"},
                                                                       {"xMax", "511.000000"}};
    EXPECT_EQ(host_.settings(instance_), expected);

    instance_ = host_.addInstance();
    load({{"lineStyle", "Dotted"}});
    p = prefs();
    EXPECT_EQ(p.lineStyle, 3);
    EXPECT_EQ(p.numberOfPlotPoints, 0);  // missing numeric key
    EXPECT_EQ(std::string(p.simValueName), "");
}

TEST_F(ScatterView, PageBrowsesAndReadsBack) {
    ASSERT_EQ(send(kolv::APPMSG_CREATE_INSTANCE), 0);
    ASSERT_EQ(host_.showPage(main_, display_, instance_), 0);
    // Queues the answer to the next press of the browse button, control 167; an empty optional
    // stands for a cancelled browser.
    host_.queueBrowse(kSource);
    EXPECT_EQ(host_.controlEvent(main_, display_, instance_, 167), 0);
    EXPECT_EQ(host_.control(instance_, 166)->text, kSource);
    host_.queueBrowse(std::nullopt);
    EXPECT_EQ(host_.controlEvent(main_, display_, instance_, 167), 0);
    EXPECT_EQ(host_.control(instance_, 166)->text, kSource);  // cancelled: unchanged
    EXPECT_EQ(host_.callsOf("browseItem").size(), 2u);

    // The edits reach the record only with the OK message, and each field is judged by itself: -5,
    // nan, symbol -1 and line style 4, one past the last entry, are refused, while xMin 10 and the
    // shortened reference are taken.
    host_.control(instance_, 166)->text = std::string(300, 'r');
    host_.control(instance_, 169)->text = "-5";
    host_.control(instance_, 171)->text = "10";
    host_.control(instance_, 173)->text = "nan";
    host_.control(instance_, 175)->value = -1;
    host_.control(instance_, 177)->value = 4;
    EXPECT_EQ(send(kolv::APPMSG_SETTINGS_OK), 0);
    ScatterPrefs p = prefs();
    EXPECT_EQ(std::string(p.simValueName), std::string(255, 'r'));
    EXPECT_EQ(p.numberOfPlotPoints, 512);
    EXPECT_EQ(p.xMin, 10.0);
    EXPECT_EQ(p.xMax, 511.0);
    EXPECT_EQ(p.symbol, 0);
    EXPECT_EQ(p.lineStyle, 1);

    // Digits at the start are enough for a count, so this is read as 64.
    host_.control(instance_, 169)->text = "64 points";
    host_.control(instance_, 175)->value = 2;
    host_.control(instance_, 177)->value = 3;
    EXPECT_EQ(send(kolv::APPMSG_SETTINGS_OK), 0);
    p = prefs();
    EXPECT_EQ(p.numberOfPlotPoints, 64);
    EXPECT_EQ(p.symbol, 2);
    EXPECT_EQ(p.lineStyle, 3);
}

TEST_F(ScatterView, PlotSetupResolvesTheSourceAndConfiguresThePlot) {
    const kolv::Handle source = host_.addItem(kSource, {3.0});
    // Typed by hand with other blanks, it resolves like the browser's text.
    load({{"simValueName", "watchItem   \"x source\"  of document \"bench.kolv\""},
          {"numberOfPlotPoints", "16"},
          {"symbol", "Cross"},
          {"lineStyle", "Dashed"},
          {"xMin", "-1"},
          {"xMax", "5"}});
    // The four numbers are the host's xMin, yMin, xMax and yMax. The plug-in replaces x 0 to 100
    // by its own -1 to 5 and keeps y -3 to 9.
    ASSERT_EQ(host_.startPlot(main_, display_, instance_, 0.0, -3.0, 100.0, 9.0), 0);
    EXPECT_EQ(prefs().xItem, source);
    const fakeplot::PlotState* plot = host_.plot(display_);
    EXPECT_EQ(plot->xMin, -1.0);
    EXPECT_EQ(plot->xMax, 5.0);
    EXPECT_EQ(plot->yMin, -3.0);
    EXPECT_EQ(plot->yMax, 9.0);
    EXPECT_EQ(plot->pointCount, 16);
    EXPECT_EQ(plot->symbol, 4);
    EXPECT_EQ(plot->lineStyle, 2);
    EXPECT_EQ(plot->flags, 1u);

    // An empty reference stops at the first step; the host's defaults stay.
    instance_ = host_.addInstance();
    load({});
    host_.clearRecords();
    EXPECT_EQ(host_.startPlot(main_, display_, instance_), kolv::APP_INVALID_PARAMETER);
    EXPECT_TRUE(host_.callsOf("getPlotRange").empty());
    // The first start left 16 on this display, so 100 shows that the new start set the count
    // afresh and the plug-in did not change it.
    EXPECT_EQ(host_.plot(display_)->pointCount, 100);  // the item's own
}

TEST_F(ScatterView, EachNewPointTakesTheSourcesValueAndTheSymbol) {
    const kolv::Handle source = host_.addItem(kSource, {2.0});
    load({{"simValueName", kSource}, {"symbol", "Circle"}, {"numberOfPlotPoints", "4"}, {"xMax", "10"}});
    ASSERT_EQ(host_.startPlot(main_, display_, instance_, 0.0, -10.0, 1.0, 10.0), 0);
    // The x values go up and down, so they cannot be mistaken for the point's position in the
    // pass.
    const std::vector<std::pair<double, double>> values = {{2.0, 5.0}, {7.5, -1.0}, {1.0, 3.0}};
    int slot = 0;
    for (const auto& [x, y] : values) {
        // The source needs its value before newValue, since the plug-in reads it while answering
        // the point-added message.
        host_.setItemValues(source, {x});
        host_.newValue(main_, display_, instance_, y);
        EXPECT_EQ(host_.lastAnswers().at(kolv::APPMSG_POINT_ADDED), 0);
        const kolv::PlotPoint& stored = host_.plot(display_)->points[slot++];
        EXPECT_EQ(stored.x, x);
        EXPECT_EQ(stored.y, y);
        EXPECT_EQ(stored.symbol, 2);
        EXPECT_EQ(stored.color, kolv::PLOT_COLOR_DEFAULT);
    }
    EXPECT_EQ(host_.callsOf("drawLastPlotPoint").size(), values.size());

    // A value that is not finite is passed on as it is.
    host_.setItemValues(source, {std::numeric_limits<double>::quiet_NaN()});
    host_.newValue(main_, display_, instance_, 1.0);
    EXPECT_EQ(host_.lastAnswers().at(kolv::APPMSG_POINT_ADDED), kolv::APP_INVALID_PARAMETER);  // outside the axes
    // The NaN is stored although the message is answered with an error: the point is replaced
    // before its drawing is refused.
    EXPECT_TRUE(std::isnan(host_.plot(display_)->points[3].x));
}

TEST_F(ScatterView, AnUnresolvedSourceKeepsTheHostsPoint) {
    load({{"simValueName", "watchItem \"gone\""}, {"numberOfPlotPoints", "4"}, {"xMax", "4"}});
    ASSERT_EQ(host_.startPlot(main_, display_, instance_, 0.0, -10.0, 3.0, 10.0), 0);
    // Unlike an empty reference, an unknown item does not fail the set-up; it only leaves the
    // handle null.
    EXPECT_EQ(prefs().xItem, kolv::NULL_HANDLE);
    for (int k = 0; k < 3; ++k) {
        host_.newValue(main_, display_, instance_, 1.5);
        EXPECT_EQ(host_.lastAnswers().at(kolv::APPMSG_POINT_ADDED), kolv::APP_INVALID_PARAMETER);
        EXPECT_EQ(host_.plot(display_)->points[k].x, k);  // its pass position
    }
    // The point is not rewritten, yet it is still drawn once per value, at the host's own x of 0,
    // 1 and 2, even though the answer is an error.
    EXPECT_TRUE(host_.callsOf("addPlotPoint").empty());
    EXPECT_EQ(host_.callsOf("drawLastPlotPoint").size(), 3u);
}

TEST_F(ScatterView, MissingInstanceData) {
    // No create message is sent here, so the instance has no record. The plot state and the open
    // page are supplied so that the record is what is missing.
    host_.makePlotState(display_);
    host_.openPage(instance_);
    for (const std::uint32_t code : {4u, 10u}) EXPECT_EQ(send(code), kolv::APP_INVALID_PARAMETER) << code;
    for (const std::uint32_t code : {6u, 7u, 15u}) EXPECT_EQ(send(code), 0) << code;
    // Creating makes a record, so code 16 comes last, after the codes that are to find none.
    host_.setMemHandle(instance_, kolv::NULL_HANDLE);
    for (const std::uint32_t code : {14u, 16u}) EXPECT_EQ(send(code), 0) << code;
}

}  // namespace
