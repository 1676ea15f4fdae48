// multitraceview.so loaded from bin/PlotPlugins/ by the fake plot host: its answers, page,
// settings, set-up, and the three lines drawn segment by segment, per instance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "plugins/plot/multitraceview/plugin.h"
#include "testing/fake_plot_host/fake_plot_host.h"

namespace {

using fakeplot::FakePlotHost;
using fakeplot::LoadedPlugin;
using multitraceview::MultiTracePrefs;

// The tests load the built shared object, send it message codes through its exported entry point,
// and check what the fake host recorded: answers, service calls, drawings and the instance record.
// A typical run creates an instance, puts settings in the host's list, loads them, starts a plot
// and feeds values. The fixture's current display and instance decide where messages go, so a test
// that works with a second pair reassigns those members. Records are cleared just before the step
// under test, so that expected call lists hold nothing from the set-up.
const std::string kPlugin = "multitraceview.so";
// The references serve both as setting values and as item names in the fake host, so a line
// resolves only once a test has added an item under exactly the same text.
const std::string kLine2 = "watchItem \"left\" of document \"bench.kolv\"";
const std::string kLine3 = "watchItem \"right\" of document \"bench.kolv\"";

class MultiTraceView : public ::testing::Test {
protected:
    // A failed open is fatal here: the test framework then skips the test body, so main_ is not
    // called while it is still null.
    void SetUp() override {
        std::string error;
        plugin_ = LoadedPlugin::open(fakeplot::pluginPath(kPlugin), &error);
        ASSERT_TRUE(plugin_) << error;
        main_ = plugin_->main();
        display_ = host_.addDisplay();
        instance_ = host_.addInstance();
    }
    // The lock count is checked for the whole host after each test, so a handler that returns
    // early on an error must release its locks too.
    void TearDown() override { EXPECT_EQ(host_.openLocks(), 0) << "a lock was not released"; }

    // The current display_ and instance_ are read at the time of the call. After a test reassigns
    // them, send(), prefs() and load() all act on the new pair.
    std::int16_t send(std::uint32_t code) { return host_.send(main_, code, display_, instance_, host_.context()); }
    // The host's bytes are read back as the plug-in's own struct, so test and plug-in must be
    // built with the same layout. The result is a snapshot: read it again after a message that
    // changes the record.
    MultiTracePrefs prefs() const { return host_.record<MultiTracePrefs>(instance_); }
    // The order matters: the instance gets its record first, then the host's list is filled, and
    // only then does the load message read it. Keys left out end up at their defaults, for example
    // 512 points, a solid line and black.
    void load(const std::vector<std::pair<std::string, std::string>>& settings) {
        ASSERT_EQ(send(kolv::APPMSG_CREATE_INSTANCE), 0);
        for (const auto& [key, value] : settings) host_.setSetting(instance_, key, value);
        ASSERT_EQ(send(kolv::APPMSG_LOAD_SETTINGS), 0);
    }
    // The segments drawn since the last clearRecords: (from x, to x, colour of to).
    std::vector<std::vector<double>> segments() const {
        // A row has five numbers: from x, to x, to y, colour and line style. {0, 1, 2, 0xFFFF00,
        // 2} is a dashed yellow step from x 0 to x 1 that ends at y 2. Colours fit a double
        // exactly, so comparing with == is sound.
        std::vector<std::vector<double>> out;
        for (const fakeplot::Drawing& d : host_.drawings())
            if (d.service == "drawSegment")
                out.push_back({d.points[0].x, d.points[1].x, d.points[1].y, static_cast<double>(d.points[1].color),
                               static_cast<double>(d.lineStyle)});
        return out;
    }

    FakePlotHost host_;
    std::unique_ptr<LoadedPlugin> plugin_;
    // The pointer leads into the library held by plugin_, so it is usable only while that object
    // lives.
    kolv::APPMainFn main_ = nullptr;
    kolv::Handle display_ = 0, instance_ = 0;
};

TEST_F(MultiTraceView, ExportsAndAnswers) {
    EXPECT_EQ(plugin_->name(), "ML Plot");
    std::vector<std::string> symbols = fakeplot::definedDynamicSymbols(fakeplot::pluginPath(kPlugin));
    // The symbol table promises no order, hence the sort. Comparing the full list also makes the
    // test fail when a helper becomes visible outside the library by accident.
    std::sort(symbols.begin(), symbols.end());
    EXPECT_EQ(symbols, (std::vector<std::string>{"APPGetPluginInfo", "APPMain"}));
    ASSERT_EQ(send(kolv::APPMSG_CREATE_INSTANCE), 0);
    // 1006 is the answer for an unknown message and 1007 for one left to the host. Codes 0 and 18
    // lie just outside the message range 1 to 17. Code 17 stands near the end because it drops the
    // instance's history.
    const std::vector<std::pair<std::uint32_t, std::int16_t>> cases = {
        {0, 1006}, {1, 0}, {2, 1007}, {8, 1006}, {9, 1007}, {11, 1007}, {12, 1007}, {13, 1006}, {17, 1006}, {18, 1006}};
    for (const auto& [code, expected] : cases) EXPECT_EQ(send(code), expected) << code;
}

TEST_F(MultiTraceView, BuildsTheThirtyFourControlPageAndFillsTheListsLineByLine) {
    ASSERT_EQ(send(kolv::APPMSG_CREATE_INSTANCE), 0);
    ASSERT_EQ(host_.showPage(main_, display_, instance_), 0);
    struct Row {
        std::uint32_t id;
        int kind, x, y, width, height;
        const char* text;
    };
    // Rows stand in creation order, not id order, and are compared by position; moving a control
    // in the page table means moving its row here. The three edit fields at the top already show
    // the defaults, because the page is filled as well as built.
    const Row rows[] = {
        {164, 9, 11, 10, 470, 80, "ML Plot"},  {176, 1, 25, 30, 100, 18, "x Min:"},
        {177, 2, 115, 29, 100, 24, "0.000"},   {178, 1, 250, 30, 100, 18, "x Max:"},
        {179, 2, 320, 29, 100, 24, "511.000"}, {174, 1, 25, 60, 100, 18, "Plot Points:"},
        {175, 2, 115, 59, 100, 24, "512"},     {165, 9, 11, 93, 470, 47, "Line 1"},
        {186, 1, 25, 110, 80, 18, "Style:"},   {189, 6, 82, 109, 90, 200, ""},
        {192, 1, 180, 110, 50, 18, "Color:"},  {195, 6, 225, 109, 90, 200, ""},
        {180, 1, 325, 110, 80, 18, "Symbol:"}, {183, 6, 385, 109, 80, 200, ""},
        {166, 9, 11, 145, 470, 85, "Line 2"},  {168, 1, 25, 168, 80, 18, "Source:"},
        {169, 2, 82, 167, 335, 24, ""},        {170, 10, 433, 168, 25, 24, "..."},
        {181, 1, 325, 203, 80, 18, "Symbol:"}, {184, 6, 385, 200, 80, 200, ""},
        {187, 1, 25, 203, 80, 18, "Style:"},   {190, 6, 82, 200, 90, 200, ""},
        {193, 1, 180, 203, 50, 18, "Color:"},  {196, 6, 225, 200, 90, 200, ""},
        {167, 9, 11, 243, 470, 85, "Line 3"},  {171, 1, 25, 263, 80, 18, "Source:"},
        {172, 2, 82, 262, 335, 24, ""},        {173, 10, 433, 263, 25, 24, "..."},
        {182, 1, 325, 293, 80, 18, "Symbol:"}, {185, 6, 385, 292, 80, 200, ""},
        {188, 1, 25, 292, 80, 18, "Style:"},   {191, 6, 82, 292, 90, 200, ""},
        {194, 1, 180, 293, 50, 18, "Color:"},  {197, 6, 225, 292, 90, 200, ""},
    };
    const auto& controls = host_.controls(instance_);
    // This must be fatal: the loop below indexes rows by the number of controls and would run past
    // the array if the page had more.
    ASSERT_EQ(controls.size(), std::size(rows));
    for (std::size_t k = 0; k < controls.size(); ++k) {
        const fakeplot::Control& c = controls[k];
        // Comparing the numbers as one vector prints the full row on a mismatch, and k tells which
        // row it was.
        EXPECT_EQ(std::vector<int>({static_cast<int>(c.id), c.kind, c.x, c.y, c.width, c.height}),
                  std::vector<int>({static_cast<int>(rows[k].id), rows[k].kind, rows[k].x, rows[k].y, rows[k].width,
                                    rows[k].height}))
            << k;
        EXPECT_EQ(c.text, rows[k].text) << k;
    }
    // Lists filled line by line: symbols, styles, colours.
    std::vector<std::string> listOrder;
    // The control id is the three characters after the first comma, which works because the list
    // ids, 183 to 197, all have three digits. Repeats in a row collapse, so six items added to 183
    // give one entry, while a return to an earlier list would show up as an extra one.
    for (const std::string& args : host_.callsOf("addListItem")) {
        const std::string id = args.substr(args.find(',') + 1, 3);
        if (listOrder.empty() || listOrder.back() != id) listOrder.push_back(id);
    }
    EXPECT_EQ(listOrder, (std::vector<std::string>{"183", "189", "195", "184", "190", "196", "185", "191", "197"}));
    EXPECT_EQ(host_.control(instance_, 184)->items,
              (std::vector<std::string>{"None", "Dot", "Circle", "X", "Cross", "Square"}));
    const auto& colours = host_.control(instance_, 197)->items;
    ASSERT_EQ(colours.size(), 36u);
    EXPECT_EQ(colours.front(), "aquamarine");
    EXPECT_EQ(colours[5], "cornflower blue");
    EXPECT_EQ(colours.back(), "yellow");
    // List values count from 0, so 1 selects "black" here and "Solid" in the style list below, the
    // defaults of a new instance.
    EXPECT_EQ(host_.control(instance_, 195)->value, 1);
    EXPECT_EQ(host_.control(instance_, 191)->value, 1);
}

TEST_F(MultiTraceView, LoadsAndSavesTheFifteenKeys) {
    // Valid and unusable values are mixed on purpose. The 300 characters are cut to 255 to leave
    // room for the terminator, a count of -1 becomes 512, and "white", which the colour table
    // lacks, becomes index 1, black.
    load({{"simValue2Name", std::string(300, 'b')},
          {"simValue3Name", kLine3},
          {"numberOfPlotPoints", "-1"},
          {"symbol1", "Dot"},
          {"lineStyle1", "Dashed"},
          {"lineColor1", "yellow"},
          {"symbol2", "None"},  // the list's text, not a stored name
          {"lineStyle2", "solid"},
          {"lineColor2", "white"},
          {"symbol3", "Square"},
          {"lineStyle3", "No line"},
          {"lineColor3", "magenta"},
          {"xMin", "-3"},
          {"xMax", "3"}});
    const MultiTracePrefs p = prefs();
    EXPECT_EQ(std::string(p.simValue2Name), std::string(255, 'b'));
    EXPECT_EQ(std::string(p.simValue3Name), kLine3);
    EXPECT_EQ(p.numberOfPlotPoints, 512);
    EXPECT_EQ(std::vector<int>(p.symbols, p.symbols + 3), std::vector<int>({1, 0, 5}));
    EXPECT_EQ(std::vector<int>(p.lineStyles, p.lineStyles + 3), std::vector<int>({2, 1, 0}));
    // Yellow is the last of 36 colours, index 35, and magenta is index 17; the 1 between them is
    // the fallback for "white".
    EXPECT_EQ(std::vector<int>(p.lineColors, p.lineColors + 3), std::vector<int>({35, 1, 17}));
    EXPECT_EQ(p.xMin, -3.0);
    EXPECT_EQ(p.xMax, 3.0);

    // The list starts afresh with one foreign entry, which saving must leave in place, adding its
    // own keys after it.
    host_.dropSettingList(instance_);
    host_.setSetting(instance_, "a", "b");
    EXPECT_EQ(send(kolv::APPMSG_SAVE_SETTINGS), 0);
    // Saving writes the record, not the text that was loaded: the cut reference, 512 for -1, "No
    // Symbol" for index 0, and numbers with six decimals. The order of the keys is checked as
    // well.
    const std::vector<std::pair<std::string, std::string>> expected = {{"a", "b"},
                                                                       {"simValue2Name", std::string(255, 'b')},
                                                                       {"simValue3Name", kLine3},
                                                                       {"numberOfPlotPoints", "512"},
                                                                       {"symbol1", "Dot"},
                                                                       {"lineStyle1", "Dashed"},
                                                                       {"lineColor1", "yellow"},
                                                                       {"symbol2", "No Symbol"},
                                                                       {"lineStyle2", "Solid"},
                                                                       {"lineColor2", "black"},
                                                                       {"symbol3", "Square"},
                                                                       {"lineStyle3", "No line"},
                                                                       {"lineColor3", "magenta"},
                                                                       {"xMin", "-3.000000"},
                                                                       {"xMax", "3.000000"}};
    EXPECT_EQ(host_.settings(instance_), expected);
}

TEST_F(MultiTraceView, PageBrowsesBothSourcesAndReadsEveryList) {
    ASSERT_EQ(send(kolv::APPMSG_CREATE_INSTANCE), 0);
    ASSERT_EQ(host_.showPage(main_, display_, instance_), 0);
    // Browse answers are used up in order: the first button gets a reference, the second gets a
    // cancelled dialog, which must leave its field empty.
    host_.queueBrowse(kLine2);
    host_.queueBrowse(std::nullopt);
    EXPECT_EQ(host_.controlEvent(main_, display_, instance_, 170), 0);
    EXPECT_EQ(host_.controlEvent(main_, display_, instance_, 173), 0);
    EXPECT_EQ(host_.control(instance_, 169)->text, kLine2);
    EXPECT_EQ(host_.control(instance_, 172)->text, "");
    // The controls are changed directly, as a user's input would change them; the record takes the
    // values over only with the OK message below.
    host_.control(instance_, 172)->text = std::string(400, 'c');
    host_.control(instance_, 195)->value = 35;
    host_.control(instance_, 196)->value = 36;  // outside the list: kept
    host_.control(instance_, 197)->value = -1;
    host_.control(instance_, 185)->value = 4;
    host_.control(instance_, 191)->value = 3;
    host_.control(instance_, 175)->text = "letters";
    EXPECT_EQ(send(kolv::APPMSG_SETTINGS_OK), 0);
    const MultiTracePrefs p = prefs();
    EXPECT_EQ(std::string(p.simValue2Name), kLine2);
    EXPECT_EQ(std::string(p.simValue3Name), std::string(255, 'c'));
    EXPECT_EQ(std::vector<int>(p.lineColors, p.lineColors + 3), std::vector<int>({35, 1, 1}));
    EXPECT_EQ(p.symbols[2], 4);
    EXPECT_EQ(p.lineStyles[2], 3);
    EXPECT_EQ(p.numberOfPlotPoints, 512);
}

TEST_F(MultiTraceView, PlotSetupSetsEachLinesStyleInTurn) {
    host_.addItem(kLine2, {1.0});
    load({{"simValue2Name", kLine2},
          {"simValue3Name", kLine3},
          {"numberOfPlotPoints", "8"},
          {"symbol1", "Dot"},
          {"lineStyle1", "Dashed"},
          {"symbol2", "X"},
          {"lineStyle2", "Dotted"},
          {"symbol3", "Cross"},
          {"lineStyle3", "Solid"},
          {"xMax", "8"}});
    host_.clearRecords();
    // The x range comes from the settings, so the 1.0 given here is replaced by 8, while the
    // host's own y range, -5 to 5, survives.
    ASSERT_EQ(host_.startPlot(main_, display_, instance_, 0.0, -5.0, 1.0, 5.0), 0);
    const std::string d = std::to_string(display_);
    // Line 3's reference names no item, which findItem answers with 0 all the same.
    EXPECT_EQ(host_.callsOf("setPlotStyle"), (std::vector<std::string>{d + ",1,2", d + ",3,3", d + ",4,1"}));
    EXPECT_NE(prefs().line2Item, kolv::NULL_HANDLE);
    EXPECT_EQ(prefs().line3Item, kolv::NULL_HANDLE);
    const fakeplot::PlotState* plot = host_.plot(display_);
    EXPECT_EQ(plot->pointCount, 8);
    EXPECT_EQ(plot->xMax, 8.0);
    EXPECT_EQ(plot->yMin, -5.0);
    EXPECT_EQ(plot->flags, 1u);

    // A redraw looks the unresolved line up again, and only that one.
    host_.clearRecords();
    const kolv::Handle right = host_.addItem(kLine3, {2.0});
    // The redraw is still left to the host, even though the plug-in uses the message to retry the
    // lookup.
    EXPECT_EQ(send(kolv::APPMSG_REDRAW), kolv::APP_NOT_HANDLED);
    EXPECT_EQ(host_.callsOf("findItem").size(), 1u);
    EXPECT_EQ(prefs().line3Item, right);

    // An empty reference is refused: line 2 then gets no symbol and no line.
    instance_ = host_.addInstance();
    load({{"simValue3Name", kLine3}, {"symbol2", "X"}, {"symbol3", "Dot"}});
    host_.clearRecords();
    ASSERT_EQ(host_.startPlot(main_, display_, instance_), 0);
    EXPECT_EQ(host_.callsOf("setPlotStyle"), (std::vector<std::string>{d + ",0,1", d + ",0,0", d + ",1,1"}));
}

TEST_F(MultiTraceView, OnlyLineOneDrawsItsSegmentsForwardInItsColour) {
    load({{"lineColor1", "yellow"},
          {"lineStyle1", "Dashed"},
          {"symbol1", "Circle"},
          {"numberOfPlotPoints", "4"},
          {"xMax", "4"}});
    ASSERT_EQ(host_.startPlot(main_, display_, instance_, 0.0, -10.0, 1.0, 10.0), 0);
    host_.clearRecords();
    // Four points over 0 to 4 put the slots at x 0, 1, 2 and 3. Value 5 wraps to x 0 and value 6
    // lands on x 1, so six values give four segments: the first value of either pass has nothing
    // to join.
    for (double value : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}) {
        host_.newValue(main_, display_, instance_, value);
        EXPECT_EQ(host_.lastAnswers().at(kolv::APPMSG_POINT_ADDED), kolv::APP_INVALID_PARAMETER);  // line 3
    }
    // Slots 0 to 3, then a new pass at 0: the line restarts without a segment.
    const std::vector<std::vector<double>> expected = {
        {0, 1, 2, 0xFFFF00, 2}, {1, 2, 3, 0xFFFF00, 2}, {2, 3, 4, 0xFFFF00, 2}, {0, 1, 6, 0xFFFF00, 2}};
    EXPECT_EQ(segments(), expected);
    // Slot 1 was written twice; by now it holds value 6 from the second pass.
    const kolv::PlotPoint& stored = host_.plot(display_)->points[1];
    EXPECT_EQ(stored.symbol, 2);
    EXPECT_EQ(stored.color, 0xFFFF00u);
}

TEST_F(MultiTraceView, LinesTwoAndThreeFollowTheirItemsAtLineOnesX) {
    const kolv::Handle left = host_.addItem(kLine2, {-1.0});
    const kolv::Handle right = host_.addItem(kLine3, {7.0});
    load({{"simValue2Name", kLine2},
          {"simValue3Name", kLine3},
          {"lineColor2", "red"},
          {"lineColor3", "blue"},
          {"symbol3", "Square"},
          {"numberOfPlotPoints", "8"},
          {"xMax", "8"}});
    ASSERT_EQ(host_.startPlot(main_, display_, instance_, 0.0, -10.0, 1.0, 10.0), 0);
    host_.clearRecords();
    // The first value only gives the three lines their starting points at x 0. Its y values do not
    // appear in the expected rows, which hold end points.
    host_.newValue(main_, display_, instance_, 1.0);
    host_.setItemValues(left, {-2.0});
    host_.setItemValues(right, {8.0});
    host_.newValue(main_, display_, instance_, 2.0);
    EXPECT_EQ(host_.lastAnswers().at(kolv::APPMSG_POINT_ADDED), 0);
    const std::vector<std::vector<double>> expected = {
        {0, 1, 2, 0x000000, 1}, {0, 1, -2, 0xFF0000, 1}, {0, 1, 8, 0x0000FF, 1}};
    EXPECT_EQ(segments(), expected);
    // The host stores line 3's point, the last one added.
    const kolv::PlotPoint& stored = host_.plot(display_)->points[1];
    EXPECT_EQ(stored.y, 8.0);
    EXPECT_EQ(stored.symbol, 5);
    // Two values give two calls, so the last point is drawn once per value, not once per line.
    EXPECT_EQ(host_.callsOf("drawLastPlotPoint").size(), 2u);

    // A value that is not finite is passed on as it is.
    host_.setItemValues(left, {std::numeric_limits<double>::infinity()});
    host_.newValue(main_, display_, instance_, 3.0);
    EXPECT_TRUE(std::isinf(segments()[4][2]));
}

TEST_F(MultiTraceView, TwoInstancesJoinOnlyTheirOwnPoints) {
    load({{"lineColor1", "yellow"}, {"numberOfPlotPoints", "8"}, {"xMax", "8"}});
    // The first pair must be saved before the members are reassigned, since load() works on
    // whatever they hold.
    const kolv::Handle firstInstance = instance_, firstDisplay = display_;
    instance_ = host_.addInstance();
    display_ = host_.addDisplay();
    // Eight points over 0 to 16 lie 2 apart, against 1 apart in the first instance, so the x
    // values alone tell whose segment it is.
    load({{"lineColor1", "green"}, {"numberOfPlotPoints", "8"}, {"xMax", "16"}});
    const kolv::Handle secondInstance = instance_, secondDisplay = display_;
    ASSERT_EQ(host_.startPlot(main_, firstDisplay, firstInstance, 0.0, -10.0, 1.0, 10.0), 0);
    ASSERT_EQ(host_.startPlot(main_, secondDisplay, secondInstance, 0.0, -10.0, 1.0, 10.0), 0);
    host_.clearRecords();
    // Values alternate between the instances. If they shared their last points, a yellow segment
    // would start at a green one's x or y; instead the expected rows form two separate chains,
    // 0-1-2 and 0-2-4.
    for (int k = 0; k < 3; ++k) {
        host_.newValue(main_, firstDisplay, firstInstance, 1.0);
        host_.newValue(main_, secondDisplay, secondInstance, -1.0);
    }
    const std::vector<std::vector<double>> expected = {
        {0, 1, 1, 0xFFFF00, 1}, {0, 2, -1, 0x00FF00, 1}, {1, 2, 1, 0xFFFF00, 1}, {2, 4, -1, 0x00FF00, 1}};
    EXPECT_EQ(segments(), expected);

    // Message 17 drops the instance's history (and still answers 1006); a new set-up clears it.
    EXPECT_EQ(host_.send(main_, kolv::APPMSG_DESTROY_INSTANCE, firstDisplay, firstInstance), kolv::APP_UNKNOWN);
    host_.clearRecords();
    ASSERT_EQ(host_.startPlot(main_, secondDisplay, secondInstance, 0.0, -10.0, 1.0, 10.0), 0);
    host_.newValue(main_, secondDisplay, secondInstance, -1.0);
    host_.newValue(main_, secondDisplay, secondInstance, -1.0);
    // Two values after the new set-up give one segment, with no link back to the old point at x 4.
    EXPECT_EQ(segments(), (std::vector<std::vector<double>>{{0, 2, -1, 0x00FF00, 1}}));
}

TEST_F(MultiTraceView, MissingInstanceData) {
    // No create message is sent, so there is no record. Plot state and page are supplied by hand,
    // which leaves the record as the missing piece behind the answers below.
    host_.makePlotState(display_);
    host_.openPage(instance_);
    // Filling the page and adding a point need the record and report an error, while OK, set-up
    // and save treat its absence as nothing to do.
    for (const std::uint32_t code : {4u, 10u}) EXPECT_EQ(send(code), kolv::APP_INVALID_PARAMETER) << code;
    for (const std::uint32_t code : {6u, 7u, 15u}) EXPECT_EQ(send(code), 0) << code;
    EXPECT_EQ(send(kolv::APPMSG_REDRAW), kolv::APP_NOT_HANDLED);
}

}  // namespace
