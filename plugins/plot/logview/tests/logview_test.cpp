// logview.so loaded from bin/PlotPlugins/ by the fake plot host: its answers, page, settings and
// the plot flags it sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "plugins/plot/logview/plugin.h"
#include "testing/fake_plot_host/fake_plot_host.h"

namespace {

using fakeplot::FakePlotHost;
using fakeplot::LoadedPlugin;
using logview::LogPlotPrefs;

// Drives the built library through its exported entry point, with a fake host that holds the
// records, settings, page controls and plot state and writes down the calls made to it. A test
// usually loads a set of document settings into a fresh instance, sends a message or starts a
// plot, and then compares the record, the controls or the recorded calls. Flags, answers and
// control kinds are written as plain numbers, so a changed constant in the interface shows up as a
// failure.
const std::string kPlugin = "logview.so";

class LogView : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // A library that cannot be opened ends SetUp with a fatal failure, and the test body is
        // then not run. plugin_ owns the loaded library, so it has to outlive the use of main_.
        plugin_ = LoadedPlugin::open(fakeplot::pluginPath(kPlugin), &error);
        ASSERT_TRUE(plugin_) << error;
        main_ = plugin_->main();
        display_ = host_.addDisplay();
        instance_ = host_.addInstance();
    }
    // Runs after each test body, so handlers that return early are checked for released locks too.
    void TearDown() override { EXPECT_EQ(host_.openLocks(), 0) << "a lock was not released"; }

    std::int16_t send(std::uint32_t code) { return host_.send(main_, code, display_, instance_, host_.context()); }
    // Returns a copy of the record, so a test has to call it again after a further message to see
    // the change.
    LogPlotPrefs prefs() const { return host_.record<LogPlotPrefs>(instance_); }
    void load(const std::vector<std::pair<std::string, std::string>>& settings) {
        // A new instance per call keeps the settings of an earlier load out of the next one. The
        // record has to be created before the settings are loaded into it. A failed ASSERT here
        // leaves only this helper, not the calling test.
        instance_ = host_.addInstance();
        ASSERT_EQ(send(kolv::APPMSG_CREATE_INSTANCE), 0);
        for (const auto& [key, value] : settings) host_.setSetting(instance_, key, value);
        ASSERT_EQ(send(kolv::APPMSG_LOAD_SETTINGS), 0);
    }

    FakePlotHost host_;
    std::unique_ptr<LoadedPlugin> plugin_;
    kolv::APPMainFn main_ = nullptr;
    kolv::Handle display_ = 0, instance_ = 0;
};

TEST_F(LogView, ExportsAndAnswers) {
    EXPECT_EQ(plugin_->name(), "LogPlot");
    // The symbol table has no order to rely on, so the names are sorted before the comparison; a
    // third exported symbol would fail it.
    std::vector<std::string> symbols = fakeplot::definedDynamicSymbols(fakeplot::pluginPath(kPlugin));
    std::sort(symbols.begin(), symbols.end());
    EXPECT_EQ(symbols, (std::vector<std::string>{"APPGetPluginInfo", "APPMain"}));
    ASSERT_EQ(send(kolv::APPMSG_CREATE_INSTANCE), 0);
    // 1007 is the answer of the answerNotHandled rows and 1006 that of the answerUnknown rows.
    // Codes 0 and 18 lie just outside the seventeen rows of the message table and also give 1006.
    const std::vector<std::pair<std::uint32_t, std::int16_t>> cases = {
        {0, 1006}, {1, 0}, {2, 1007}, {8, 1006}, {9, 1007}, {10, 1007}, {11, 1007}, {13, 1006}, {17, 1006}, {18, 1006}};
    for (const auto& [code, expected] : cases) EXPECT_EQ(send(code), expected) << code;
}

TEST_F(LogView, BuildsTheSeventeenControlPageWithTheGridsGreyed) {
    load({{"xGrid", "true"}});  // the missing numbers load 0
    ASSERT_EQ(host_.showPage(main_, display_, instance_), 0);
    struct Row {
        std::uint32_t id;
        int kind, x, y, width, height;
        const char* text;
        bool enabled;
        std::int32_t value;
    };
    // The rows follow the order of the page table. The x maximum shows 0.000 and Y Log is off
    // although the defaults are 511 and on, because keys absent from the document load as 0. The X
    // Grid box is greyed but still shows its stored 1.
    const Row rows[] = {
        {164, 9, 11, 10, 465, 210, "LN Plot", true, 0}, {167, 1, 25, 40, 100, 18, "x Min:", true, 0},
        {168, 2, 115, 38, 100, 24, "0.000", true, 0},   {169, 1, 250, 40, 100, 18, "x Max:", true, 0},
        {170, 2, 320, 38, 100, 24, "0.000", true, 0},   {165, 1, 25, 70, 100, 18, "Plot Points:", true, 0},
        {166, 2, 115, 68, 100, 24, "0", true, 0},       {171, 1, 250, 70, 120, 18, "Symbol:", true, 0},
        {172, 6, 320, 68, 100, 200, "", true, 1},       {173, 1, 25, 100, 100, 18, "Line Style:", true, 0},
        {174, 6, 116, 96, 100, 200, "", true, 1},       {175, 4, 115, 130, 70, 20, "X Grid", false, 1},
        {176, 4, 320, 130, 70, 20, "Y Grid", false, 0}, {177, 4, 115, 155, 70, 20, "X Log", true, 0},
        {178, 4, 320, 155, 70, 20, "Y Log", true, 0},   {179, 1, 25, 180, 100, 18, "LogBase:", true, 0},
        {180, 6, 115, 180, 100, 200, "", true, 1},
    };
    const auto& controls = host_.controls(instance_);
    // Fatal on purpose: the loop below indexes rows by the number of controls.
    ASSERT_EQ(controls.size(), std::size(rows));
    for (std::size_t k = 0; k < controls.size(); ++k) {
        const fakeplot::Control& c = controls[k];
        EXPECT_EQ(std::vector<int>({static_cast<int>(c.id), c.kind, c.x, c.y, c.width, c.height}),
                  std::vector<int>({static_cast<int>(rows[k].id), rows[k].kind, rows[k].x, rows[k].y, rows[k].width,
                                    rows[k].height}))
            << k;
        EXPECT_EQ(c.text, rows[k].text) << k;
        EXPECT_EQ(c.enabled, rows[k].enabled) << k;
        EXPECT_EQ(c.value, rows[k].value) << k;
    }
    // The position in the list is the stored logBase, so the order matters as much as the names.
    EXPECT_EQ(host_.control(instance_, 180)->items, (std::vector<std::string>{"2", "e", "10"}));
    EXPECT_EQ(host_.callsOf("enableControl").size(), 2u);
}

TEST_F(LogView, LoadsAndSavesTheTenKeys) {
    load({{"numberOfPlotPoints", "300"},
          {"symbol", "Square"},
          {"lineStyle", "Dotted"},
          {"xMin", "1"},
          {"xMax", "1000"},
          {"xGrid", "true"},
          {"yGrid", "TRUE"},
          {"xLn", "true"},
          {"yLn", "true"},
          {"logBase", "10"}});
    // Names become indexes: logBase "10" is stored as 2, not as ten. The flag "TRUE" in capitals
    // does not count as true, so yGrid is 0.
    LogPlotPrefs p = prefs();
    EXPECT_EQ(p.numberOfPlotPoints, 300);
    EXPECT_EQ(p.symbol, 5);
    EXPECT_EQ(p.lineStyle, 3);
    EXPECT_EQ(p.xMin, 1.0);
    EXPECT_EQ(p.xMax, 1000.0);
    EXPECT_EQ(std::vector<int>({p.xGrid, p.yGrid, p.xLn, p.yLn}), std::vector<int>({1, 0, 1, 1}));
    EXPECT_EQ(p.logBase, 2);

    // The list is emptied and given one foreign entry, to show that saving adds its keys behind it
    // in the order of the settings table. yGrid comes back as "false", the value it was loaded as.
    host_.dropSettingList(instance_);
    host_.setSetting(instance_, "first", "1");
    EXPECT_EQ(send(kolv::APPMSG_SAVE_SETTINGS), 0);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"first", "1"},       {"numberOfPlotPoints", "300"},
        {"symbol", "Square"}, {"lineStyle", "Dotted"},
        {"xMin", "1.000000"}, {"xMax", "1000.000000"},
        {"xGrid", "true"},    {"yGrid", "false"},
        {"xLn", "true"},      {"yLn", "true"},
        {"logBase", "10"}};
    EXPECT_EQ(host_.settings(instance_), expected);

    // Unusable values take the default, unlike missing numbers, which load 0: "ten" gives base
    // index 1, 99999 does not fit 16 bits and gives 512, and "Dots" gives symbol 1.
    load({{"logBase", "ten"}, {"numberOfPlotPoints", "99999"}, {"symbol", "Dots"}});
    p = prefs();
    EXPECT_EQ(p.logBase, 1);
    EXPECT_EQ(p.numberOfPlotPoints, 512);
    EXPECT_EQ(p.symbol, 1);
}

TEST_F(LogView, PlotFlagsForEachBaseAndAxis) {
    struct Case {
        const char* base;
        const char* xLn;
        const char* yLn;
        std::uint32_t set;    // the flags of the new plot state afterwards
        std::string cleared;  // clearPlotFlags' argument, "" when not called
    };
    // The sums are made of 1 for the x labels, 4 for a logarithmic x axis, 8 for a logarithmic y
    // axis, and 0, 16 or 32 for base 2, 10 or e. Base 10 with both axes logarithmic is 1 + 4 + 8 +
    // 16 = 29.
    const Case cases[] = {
        {nullptr, nullptr, "true", 41, "4"},  // the defaults: base "e", y logarithmic
        {"2", "false", "false", 1, "12"},    {"2", "true", "true", 13, ""},      {"e", "true", "false", 37, "8"},
        {"e", "false", "false", 33, "12"},   {"10", "false", "false", 17, "12"}, {"10", "true", "true", 29, ""},
        {"10", "false", "true", 25, "4"},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::string>> settings;
        if (c.base) settings.emplace_back("logBase", c.base);
        if (c.xLn) settings.emplace_back("xLn", c.xLn);
        if (c.yLn) settings.emplace_back("yLn", c.yLn);
        load(settings);
        // Forgets the calls made while loading, so that the counts below belong to the plot start
        // alone.
        host_.clearRecords();
        ASSERT_EQ(host_.startPlot(main_, display_, instance_), 0);
        const std::string label = std::string(c.base ? c.base : "-") + (c.xLn ? c.xLn : "-") + (c.yLn ? c.yLn : "-");
        EXPECT_EQ(host_.plot(display_)->flags, c.set) << label;
        const auto cleared = host_.callsOf("clearPlotFlags");
        // A recorded call lists its arguments separated by commas; the part after the first comma
        // is the mask.
        EXPECT_EQ(cleared.empty() ? "" : cleared[0].substr(cleared[0].find(',') + 1), c.cleared) << label;
        EXPECT_EQ(host_.callsOf("setPlotFlags").size(), 1u);
    }
}

TEST_F(LogView, PlotSetupRangeCountAndStyle) {
    load({{"xMin", "2"},
          {"xMax", "64"},
          {"numberOfPlotPoints", "32"},
          {"symbol", "X"},
          {"lineStyle", "No line"},
          {"yLn", "true"}});
    // The host starts with x 0 to 9 and y -1 to 50. The record replaces x with 2 to 64, while y is
    // handed back as it was read.
    ASSERT_EQ(host_.startPlot(main_, display_, instance_, 0.0, -1.0, 9.0, 50.0), 0);
    const fakeplot::PlotState* plot = host_.plot(display_);
    EXPECT_EQ(plot->xMin, 2.0);
    EXPECT_EQ(plot->xMax, 64.0);
    EXPECT_EQ(plot->yMin, 0.001);  // the host's own floor for a logarithmic y axis
    EXPECT_EQ(plot->yMax, 50.0);
    EXPECT_EQ(plot->pointCount, 32);
    EXPECT_EQ(plot->symbol, 3);
    EXPECT_EQ(plot->lineStyle, 0);

    host_.clearRecords();
    EXPECT_EQ(send(kolv::APPMSG_REDRAW), 0);
    EXPECT_EQ(host_.callsOf("drawPlotFrame").size(), 1u);
    EXPECT_EQ(host_.callsOf("drawPlotPoints").size(), 1u);
    // This display has no plot state, so the host call fails and redraw passes its error on.
    const kolv::Handle bare = host_.addDisplay();
    EXPECT_EQ(host_.send(main_, kolv::APPMSG_REDRAW, bare, instance_), kolv::APP_INVALID_PARAMETER);
}

TEST_F(LogView, PageTogglesAndReadsBack) {
    load({});
    ASSERT_EQ(host_.showPage(main_, display_, instance_), 0);
    // The flags were loaded as 0, so one event per box turns them to 1. The greyed grid boxes
    // toggle as well, since the handler looks only at the id.
    for (std::uint32_t id : {175u, 176u, 177u, 178u}) EXPECT_EQ(host_.controlEvent(main_, display_, instance_, id), 0);
    host_.control(instance_, 166)->text = "-20";
    host_.control(instance_, 168)->text = "0.5";
    // The list has entries 0 to 2, so 3 is no valid choice and logBase stays 1.
    host_.control(instance_, 180)->value = 3;
    host_.control(instance_, 172)->value = 2;
    EXPECT_EQ(send(kolv::APPMSG_SETTINGS_OK), 0);
    LogPlotPrefs p = prefs();
    EXPECT_EQ(std::vector<int>({p.xGrid, p.yGrid, p.xLn, p.yLn}), std::vector<int>({1, 1, 1, 1}));
    EXPECT_EQ(p.numberOfPlotPoints, 0);  // the loaded 0 stays: a negative count is refused
    EXPECT_EQ(p.xMin, 0.5);
    EXPECT_EQ(p.logBase, 1);
    EXPECT_EQ(p.symbol, 2);
    host_.control(instance_, 180)->value = 0;
    // The count field also reads hexadecimal: 0x40 is 64.
    host_.control(instance_, 166)->text = "0x40";
    EXPECT_EQ(send(kolv::APPMSG_SETTINGS_OK), 0);
    EXPECT_EQ(prefs().logBase, 0);
    EXPECT_EQ(prefs().numberOfPlotPoints, 64);
}

TEST_F(LogView, MissingInstanceData) {
    // No create message is sent, so the instance has no record. Plot state and page are set up by
    // hand so that the missing record is the one thing lacking. Filling the page and redrawing
    // report it; taking the page back, plot set-up and saving answer 0 without doing anything to
    // the plot flags.
    host_.makePlotState(display_);
    host_.openPage(instance_);
    for (const std::uint32_t code : {4u, 12u}) EXPECT_EQ(send(code), kolv::APP_INVALID_PARAMETER) << code;
    for (const std::uint32_t code : {6u, 7u, 15u}) EXPECT_EQ(send(code), 0) << code;
    EXPECT_TRUE(host_.callsOf("setPlotFlags").empty());
}

}  // namespace
