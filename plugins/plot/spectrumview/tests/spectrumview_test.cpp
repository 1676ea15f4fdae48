// spectrumview.so loaded from bin/PlotPlugins/ by the fake plot host: its exports, the message
// answers, settings, the page, and the spectrum of one pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "plugins/plot/spectrumview/spectrum_prefs.h"
#include "testing/fake_plot_host/fake_plot_host.h"

namespace {

using fakeplot::FakePlotHost;
using fakeplot::LoadedPlugin;
using spectrumview::SpectrumPrefs;

// Drives the built plug-in through the numbered messages a plot host sends, then checks its answer
// codes, its instance record and the calls it made back to the fake host. The fixture opens the
// library and adds one display and one instance. A typical test creates the record, puts settings
// into the host and loads them, then starts a plot and feeds values. A pass holds N values and is
// closed by the value after it, which brings on the computation and the redraw. The order matters:
// settings reach the record only through the load message, and a record read earlier does not
// follow later messages.
const std::string kPlugin = "spectrumview.so";

class SpectrumView : public ::testing::Test {
protected:
    // A fatal assertion here makes gtest skip the test body, so no test runs with a null plugin_.
    // The instance is only added, not created: each test sends the create message itself, which
    // lets some of them check what happens without it.
    void SetUp() override {
        std::string error;
        plugin_ = LoadedPlugin::open(fakeplot::pluginPath(kPlugin), &error);
        ASSERT_TRUE(plugin_) << error;
        display_ = host_.addDisplay();
        instance_ = host_.addInstance();
    }
    // Runs after each test, so a handler that returns early on a failure path while still holding
    // a lock is caught even where the test looks only at the answer code.
    void TearDown() override { EXPECT_EQ(host_.openLocks(), 0) << "a lock was not released"; }

    // Reads display_ and instance_ at the time of the call. A test that assigns a new handle to
    // instance_ therefore redirects all later sends, and prefs() with them.
    std::int16_t send(std::uint32_t code) {
        return host_.send(plugin_->main(), code, display_, instance_, host_.context());
    }
    // Returns a copy of the record as it is now. Call it again after a further message, since an
    // earlier copy keeps the old values.
    SpectrumPrefs prefs() const { return host_.record<SpectrumPrefs>(instance_); }
    // A plot with the document's settings, then one pass of values and the value that ends it.
    void runPass(const std::vector<double>& values, double yMax = 100.0) {
        // A fatal assertion in a helper leaves only the helper, so the calling test goes on and
        // fails again on its own checks. The limits are passed as xMin, yMin, xMax, yMax; yMin is
        // 0 and yMax sets the height the spectrum is scaled to.
        ASSERT_EQ(host_.startPlot(plugin_->main(), display_, instance_, 0.0, 0.0, 100.0, yMax), 0);
        for (double value : values) host_.newValue(plugin_->main(), display_, instance_, value);
        // Clearing just before the closing value leaves only the records of the redraw that value
        // causes, not those of the N values before it.
        host_.clearRecords();
        host_.newValue(plugin_->main(), display_, instance_, 0.0);
    }
    // The points the last redraw drew.
    std::vector<kolv::PlotPoint> drawn() const {
        // Takes the first drawPoints record it meets, which is why runPass clears the records
        // before the closing value.
        for (const fakeplot::Drawing& drawing : host_.drawings())
            if (drawing.service == "drawPoints") return drawing.points;
        // An empty result means that nothing was drawn; the callers' size checks then fail before
        // a point is indexed.
        return {};
    }

    // Members are destroyed in reverse order, so the library held by plugin_ is closed while host_
    // still exists. Keep host_ declared first.
    FakePlotHost host_;
    std::unique_ptr<LoadedPlugin> plugin_;
    kolv::Handle display_ = 0, instance_ = 0;
};

// The frequency is given in cycles per value, independent of the sampling frequency. With 1/8 and
// 512 values the wave makes exactly 64 whole cycles, so all of it falls on one spectrum point and
// none leaks into the neighbours.
std::vector<double> sine(int count, double cyclesPerValue, double amplitude = 1.0) {
    std::vector<double> values(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) values[i] = amplitude * std::sin(2.0 * std::numbers::pi * cyclesPerValue * i);
    return values;
}

TEST_F(SpectrumView, ExportsOnlyItsTwoEntriesAndNamesItselfFftPlot) {
    std::vector<std::string> symbols = fakeplot::definedDynamicSymbols(fakeplot::pluginPath(kPlugin));
    // The order of a symbol table is not fixed, so the names are sorted before comparing. An
    // additional exported symbol fails the test just as a missing one does.
    std::sort(symbols.begin(), symbols.end());
    EXPECT_EQ(symbols, (std::vector<std::string>{"APPGetPluginInfo", "APPMain"}));
    kolv::APPPluginInfo* first = nullptr;
    kolv::APPPluginInfo* second = nullptr;
    std::int32_t size = 0;
    ASSERT_EQ(plugin_->getInfo()(&first, &size), 0);
    EXPECT_EQ(size, kolv::APP_PLUGIN_INFO_SIZE);
    ASSERT_EQ(plugin_->getInfo()(&second, &size), 0);
    // Both calls must hand out the same record, so a caller may keep the pointer from one call to
    // the next.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first->pluginName, "FFT Plot");
    EXPECT_STREQ(first->description, "FFT Plot");
    EXPECT_EQ(first->leadWord, 1u);
    EXPECT_EQ(first->tailWord, 1u);
}

TEST_F(SpectrumView, AnswersTheFramesMessageTable) {
    // The record is created first so that the answers below depend on the message code alone and
    // not on missing instance data.
    ASSERT_EQ(send(kolv::APPMSG_CREATE_INSTANCE), 0);
    const std::vector<std::pair<std::uint32_t, std::int16_t>> cases = {{0, 1006}, {1, 0},  {2, 1007},  {8, 1006},
                                                                       {9, 1007}, {17, 0}, {18, 1006}, {1000, 1006}};
    for (const auto& [code, expected] : cases) EXPECT_EQ(send(code), expected) << code;
    // The entry is called directly here because send() goes through the host, which supplies a
    // message block.
    EXPECT_EQ(plugin_->main()(nullptr), kolv::APP_INVALID_PARAMETER);
}

TEST_F(SpectrumView, CreationFillsTheDefaultsAndTheBuffers) {
    ASSERT_EQ(send(kolv::APPMSG_CREATE_INSTANCE), 0);
    const SpectrumPrefs p = prefs();
    // Creation has to grow the host's small block to exactly the size of the record, since the
    // host copies whole records from block to block.
    EXPECT_EQ(host_.memory(host_.memHandle(instance_)).size(), sizeof(SpectrumPrefs));
    EXPECT_EQ(p.marker, 1);
    EXPECT_EQ(p.samplingFreq, 1000.0);
    EXPECT_EQ(p.numberOfPlotPoints, 512);
    EXPECT_EQ(p.showNormalPlot, 0);
    EXPECT_EQ(p.symbol, 0);
    EXPECT_EQ(p.spectrumValid, 0);
    EXPECT_EQ(p.sampleCount, 0);
    // The last element is checked to show that the whole buffer is filled and not only the 512
    // default points. Its x is twice its index, 2 * 2047 = 4094, and its colour 255 is
    // SPECTRUM_COLOR.
    EXPECT_EQ(p.points[2047].x, 4094.0);
    EXPECT_EQ(p.points[2047].color, 255u);
    EXPECT_EQ(p.samples[2047], 0.0);
}

TEST_F(SpectrumView, LoadsTheFourKeysAndRefusesWhatTheRecordCannotTake) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> settings;
        std::int16_t points;
        double frequency;
        std::int16_t symbol;
        std::int16_t showNormal;
    };
    // Symbol names and "true" are matched with their case: "square" gives 0 where "Square" gives
    // 5, and "TRUE" leaves the flag at 0. Counts are clamped to 1 to 2048, so -3 becomes 1 and
    // 5000 becomes 2048, while a missing count stays 0. A frequency that is negative or not finite
    // gives the default of 1000.
    const std::vector<Case> cases = {
        {{{"symbol", "Square"}, {"numberOfPlotPoints", "600"}, {"samplingFreq", "48000"}, {"showNormalPlot", "true"}},
         600,
         48000.0,
         5,
         1},
        {{{"symbol", "Circle"}}, 0, 1000.0, 2, 0},  // numeric keys missing: 0, and the default frequency
        {{{"symbol", "square"}, {"numberOfPlotPoints", "5000"}, {"samplingFreq", "-5"}}, 2048, 1000.0, 0, 0},
        {{{"symbol", std::string(300, 'S')}, {"numberOfPlotPoints", "-3"}, {"samplingFreq", "nan"}}, 1, 1000.0, 0, 0},
        {{{"numberOfPlotPoints", "70000"}, {"samplingFreq", "inf"}, {"showNormalPlot", "TRUE"}}, 2048, 1000.0, 0, 0},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        // A fresh instance per case keeps the settings and record of one case from showing up in
        // the next.
        instance_ = host_.addInstance();
        ASSERT_EQ(send(kolv::APPMSG_CREATE_INSTANCE), 0);
        for (const auto& [key, value] : cases[k].settings) host_.setSetting(instance_, key, value);
        EXPECT_EQ(send(kolv::APPMSG_LOAD_SETTINGS), 0);
        const SpectrumPrefs p = prefs();
        EXPECT_EQ(p.numberOfPlotPoints, cases[k].points) << k;
        EXPECT_EQ(p.samplingFreq, cases[k].frequency) << k;
        EXPECT_EQ(p.symbol, cases[k].symbol) << k;
        EXPECT_EQ(p.showNormalPlot, cases[k].showNormal) << k;
    }
}

TEST_F(SpectrumView, LoadKeepsTheBuffersOfAnExistingRecordAndMakesAFreshBlockWhole) {
    ASSERT_EQ(send(kolv::APPMSG_CREATE_INSTANCE), 0);
    host_.setSetting(instance_, "numberOfPlotPoints", "4");
    ASSERT_EQ(send(kolv::APPMSG_LOAD_SETTINGS), 0);
    runPass({1, 1, 1, 1});
    ASSERT_EQ(send(kolv::APPMSG_LOAD_SETTINGS), 0);
    // The second load must refresh only the settings. If it set up the whole record again, the
    // computed spectrum would be lost and this flag would be back to 0.
    EXPECT_EQ(prefs().spectrumValid, 1);

    // An instance that never got message 16: its 8 cleared bytes grow by bytes that are not cleared.
    instance_ = host_.addInstance();
    host_.setSetting(instance_, "numberOfPlotPoints", "16");
    ASSERT_EQ(send(kolv::APPMSG_LOAD_SETTINGS), 0);
    const SpectrumPrefs p = prefs();
    EXPECT_EQ(p.numberOfPlotPoints, 16);
    EXPECT_EQ(p.spectrumValid, 0);
    EXPECT_EQ(p.sampleCount, 0);
    // Value 100 lies beyond the 16 points asked for, so this shows that the complete buffer is
    // cleared and not just the part in use.
    EXPECT_EQ(p.samples[100], 0.0);
}

TEST_F(SpectrumView, SaveWritesTheFourKeys) {
    ASSERT_EQ(send(kolv::APPMSG_CREATE_INSTANCE), 0);
    host_.setSetting(instance_, "symbol", "Cross");
    host_.setSetting(instance_, "samplingFreq", "44100.5");
    ASSERT_EQ(send(kolv::APPMSG_LOAD_SETTINGS), 0);
    // Dropping the list removes the loaded keys, so the four found afterwards must come from the
    // save. The key "other" then shows that a save adds to the list and does not replace it.
    host_.dropSettingList(instance_);
    host_.setSetting(instance_, "other", "kept");
    EXPECT_EQ(send(kolv::APPMSG_SAVE_SETTINGS), 0);
    // The count is written as 0 because the load found no such key, so a document without a count
    // keeps that state through a save. The frequency is written with six decimals and the symbol
    // by its name.
    const std::vector<std::pair<std::string, std::string>> expected = {{"other", "kept"},
                                                                       {"showNormalPlot", "false"},
                                                                       {"numberOfPlotPoints", "0"},
                                                                       {"samplingFreq", "44100.500000"},
                                                                       {"symbol", "Cross"}};
    EXPECT_EQ(host_.settings(instance_), expected);
}

TEST_F(SpectrumView, BuildsTheNineControlPage) {
    ASSERT_EQ(send(kolv::APPMSG_CREATE_INSTANCE), 0);
    ASSERT_EQ(host_.showPage(plugin_->main(), display_, instance_), 0);
    struct Row {
        std::uint32_t id;
        std::int16_t kind, x, y, width, height;
        const char* text;
    };
    const Row rows[] = {
        {161, 9, 11, 10, 250, 150, "FFT Plot"},
        {169, 4, 24, 30, 200, 18, "Show Normal Plot"},
        {162, 1, 25, 60, 100, 18, "Plot Points:"},
        {163, 2, 140, 58, 80, 24, "512"},
        {164, 1, 25, 90, 120, 18, "Sampling Freq.:"},
        {165, 2, 140, 88, 80, 24, "1000.000"},
        {164, 1, 225, 90, 25, 18, "Hz"},
        {167, 1, 25, 120, 120, 18, "Symbol:"},
        {168, 6, 140, 118, 100, 200, ""},
    };
    // The rows are compared by position because id 164 is used by two labels, so an id alone does
    // not tell the controls apart.
    const auto& controls = host_.controls(instance_);
    ASSERT_EQ(controls.size(), std::size(rows));
    for (std::size_t k = 0; k < controls.size(); ++k) {
        const fakeplot::Control& c = controls[k];
        EXPECT_EQ(c.id, rows[k].id) << k;
        EXPECT_EQ(c.kind, rows[k].kind) << k;
        EXPECT_EQ(std::vector<int>({c.x, c.y, c.width, c.height}),
                  std::vector<int>({rows[k].x, rows[k].y, rows[k].width, rows[k].height}))
            << k;
        EXPECT_EQ(c.text, rows[k].text) << k;
    }
    // The order of the list is part of the contract: an item's position is the symbol number kept
    // in the record, so "Circle" at position 2 is symbol 2.
    EXPECT_EQ(controls[8].items, (std::vector<std::string>{"No Symbol", "Dot", "Circle", "X", "Cross", "Square"}));
    EXPECT_EQ(controls[8].value, 0);
    EXPECT_EQ(controls[1].value, 0);
}

TEST_F(SpectrumView, PageRoundTripKeepsWhatItCannotTake) {
    ASSERT_EQ(send(kolv::APPMSG_CREATE_INSTANCE), 0);
    ASSERT_EQ(host_.showPage(plugin_->main(), display_, instance_), 0);
    // The event changes the control only once, and the page is not rebuilt until the end, so the
    // OK messages in the loop below all store 1.
    EXPECT_EQ(host_.controlEvent(plugin_->main(), display_, instance_, 169), 0);  // toggles "Show Normal Plot"
    EXPECT_EQ(host_.control(instance_, 169)->value, 1);
    EXPECT_EQ(host_.controlEvent(plugin_->main(), display_, instance_, 163), 0);  // other controls: nothing

    struct Case {
        const char* points;
        const char* frequency;
        std::int32_t symbol;
        std::int16_t expectedPoints;
        double expectedFrequency;
        std::int16_t expectedSymbol;
    };
    // The cases build on one another: a refused field keeps what an earlier case stored, so 256
    // and 2000 last until the final row. Each field is judged alone; in the "3000", "0", 5 row the
    // symbol is taken although the other two are refused. Unlike a load, the page does not clamp:
    // 3000 is refused, not cut to 2048.
    const Case cases[] = {
        {"256abc", "2000", 3, 256, 2000.0, 3},  // digits then letters: the digits' number
        {"abc", "x", -1, 256, 2000.0, 3},       // letters, nothing selected: old values
        {"40000", "-5", 6, 256, 2000.0, 3},     // above 32767, negative frequency, out of the list
        {"3000", "0", 5, 256, 2000.0, 5},       // above 2048, zero frequency
        {"0", "inf", 0, 256, 2000.0, 0},        // below 1, not finite
        {"2048", "8000.5", 1, 2048, 8000.5, 1},
    };
    for (const Case& c : cases) {
        host_.control(instance_, 163)->text = c.points;
        host_.control(instance_, 165)->text = c.frequency;
        host_.control(instance_, 168)->value = c.symbol;
        EXPECT_EQ(send(kolv::APPMSG_SETTINGS_OK), 0);
        const SpectrumPrefs p = prefs();
        EXPECT_EQ(p.numberOfPlotPoints, c.expectedPoints) << c.points;
        EXPECT_EQ(p.samplingFreq, c.expectedFrequency) << c.frequency;
        EXPECT_EQ(p.symbol, c.expectedSymbol) << c.symbol;
        EXPECT_EQ(p.showNormalPlot, 1);
    }
    // Showing the page again proves that it is filled from the record. The frequency appears with
    // three decimals here, against six in a saved setting.
    ASSERT_EQ(host_.showPage(plugin_->main(), display_, instance_), 0);
    EXPECT_EQ(host_.control(instance_, 163)->text, "2048");
    EXPECT_EQ(host_.control(instance_, 165)->text, "8000.500");
    EXPECT_EQ(host_.control(instance_, 168)->value, 1);
    EXPECT_EQ(host_.control(instance_, 169)->value, 1);
}

TEST_F(SpectrumView, PlotSetupSetsTheFrequencyAxisCountAndFlags) {
    ASSERT_EQ(send(kolv::APPMSG_CREATE_INSTANCE), 0);
    host_.setSetting(instance_, "symbol", "Dot");
    host_.setSetting(instance_, "numberOfPlotPoints", "64");
    host_.setSetting(instance_, "samplingFreq", "8000");
    ASSERT_EQ(send(kolv::APPMSG_LOAD_SETTINGS), 0);
    // The x limits 5 and 50 are chosen to be overwritten: the axis must become 0 to half the
    // sampling frequency, 8000 / 2 = 4000. The y limits -2 and 3 must survive.
    ASSERT_EQ(host_.startPlot(plugin_->main(), display_, instance_, 5.0, -2.0, 50.0, 3.0), 0);
    const fakeplot::PlotState* plot = host_.plot(display_);
    EXPECT_EQ(plot->xMin, 0.0);
    EXPECT_EQ(plot->xMax, 4000.0);
    EXPECT_EQ(plot->yMin, -2.0);
    EXPECT_EQ(plot->yMax, 3.0);
    EXPECT_EQ(plot->pointCount, 64);
    EXPECT_EQ(plot->flags, 1u);
    const SpectrumPrefs p = prefs();
    // The symbol goes to the first N points only, so index 63 has it and index 64 does not.
    EXPECT_EQ(p.points[63].symbol, 1);
    EXPECT_EQ(p.points[64].symbol, 0);

    // A document without a point count loads 0, which is not passed on: the host keeps its own.
    instance_ = host_.addInstance();
    ASSERT_EQ(send(kolv::APPMSG_CREATE_INSTANCE), 0);
    ASSERT_EQ(send(kolv::APPMSG_LOAD_SETTINGS), 0);
    // Clears what the first plot recorded, because its setPlotPointCount call would otherwise be
    // found by the check below.
    host_.clearRecords();
    ASSERT_EQ(host_.startPlot(plugin_->main(), display_, instance_), 0);
    EXPECT_TRUE(host_.callsOf("setPlotPointCount").empty());
    EXPECT_EQ(host_.plot(display_)->pointCount, 100);
    EXPECT_EQ(host_.plot(display_)->flags, 1u);

    // Without a plot state the first failure is the answer and nothing after it runs.
    host_.clearRecords();
    EXPECT_EQ(send(kolv::APPMSG_PLOT_SETUP), 0);  // the state made above is still there
    host_.clearRecords();
    // A display added without startPlot has no plot state, which makes the setup message fail.
    const kolv::Handle bare = host_.addDisplay();
    EXPECT_EQ(host_.send(plugin_->main(), kolv::APPMSG_PLOT_SETUP, bare, instance_), kolv::APP_INVALID_PARAMETER);
    EXPECT_TRUE(host_.callsOf("setPlotPointCount").empty());
}

TEST_F(SpectrumView, ASineAtAnEighthOfTheSamplingFrequencyPeaksAtPoint64) {
    ASSERT_EQ(send(kolv::APPMSG_CREATE_INSTANCE), 0);
    // 512 values at 1/8 cycle each make 64 cycles, hence point 64. At the default 1000 Hz the
    // points are 500 / 256 Hz apart, so its x is 64 * 500 / 256 = 125 Hz, an eighth of 1000.
    runPass(sine(512, 1.0 / 8.0));
    EXPECT_EQ(host_.lastAnswers().at(kolv::APPMSG_VALUE_ARRIVED), 0);
    EXPECT_EQ(host_.lastAnswers().at(kolv::APPMSG_REDRAW), 0);
    EXPECT_EQ(host_.callsOf("drawPlotFrame").size(), 1u);
    EXPECT_EQ(host_.callsOf("drawPoints").back(),
              std::to_string(display_) + "," + std::to_string(host_.context()) + ",256,1");
    const std::vector<kolv::PlotPoint> points = drawn();
    ASSERT_EQ(points.size(), 256u);
    const auto peak = std::max_element(points.begin(), points.end(),
                                       [](const kolv::PlotPoint& a, const kolv::PlotPoint& b) { return a.y < b.y; });
    EXPECT_EQ(peak - points.begin(), 64);
    EXPECT_DOUBLE_EQ(peak->x, 125.0);
    // The largest magnitude is scaled to yMax / 1.05, here about 95.24 of 100, which leaves a
    // little room above the peak.
    EXPECT_NEAR(peak->y, 100.0 / 1.05, 1e-9);
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_DOUBLE_EQ(points[i].x, i * (500.0 / 256.0));
        if (i != 64) {
            EXPECT_LT(std::fabs(points[i].y), 1e-9) << i;
        }
    }
}

TEST_F(SpectrumView, ACountThatIsNoPowerOfTwoUsesTheLargestPowerBelowIt) {
    ASSERT_EQ(send(kolv::APPMSG_CREATE_INSTANCE), 0);
    host_.setSetting(instance_, "numberOfPlotPoints", "600");
    ASSERT_EQ(send(kolv::APPMSG_LOAD_SETTINGS), 0);
    std::vector<double> values = sine(512, 1.0 / 8.0);
    // N is 600 and M, the largest power of two not above it, is 512. The 88 padding values of 50
    // would disturb the whole spectrum if they were used.
    values.resize(600, 50.0);  // beyond M: ignored
    runPass(values);
    // The number of points drawn follows N, 600 / 2 = 300, while the transform and the spacing of
    // the x axis follow M.
    EXPECT_EQ(drawn().size(), 300u);
    const SpectrumPrefs p = prefs();
    for (int i = 512; i < 600; ++i) EXPECT_EQ(p.points[i].y, 0.0) << i;
    // The x axis spans 0 … 500 over M / 2 = 256 points.
    EXPECT_DOUBLE_EQ(p.points[64].x, 125.0);
    EXPECT_NEAR(p.points[64].y, 100.0 / 1.05, 1e-9);
}

TEST_F(SpectrumView, ConstantZeroAndTooShortPasses) {
    ASSERT_EQ(send(kolv::APPMSG_CREATE_INSTANCE), 0);
    host_.setSetting(instance_, "numberOfPlotPoints", "8");
    ASSERT_EQ(send(kolv::APPMSG_LOAD_SETTINGS), 0);
    // A constant has no oscillation, so everything lands on point 0. With N = 8 half of the
    // points, 4, are drawn.
    runPass(std::vector<double>(8, 3.0));
    std::vector<kolv::PlotPoint> points = drawn();
    ASSERT_EQ(points.size(), 4u);
    EXPECT_NEAR(points[0].y, 100.0 / 1.05, 1e-9);
    for (std::size_t i = 1; i < points.size(); ++i) EXPECT_LT(std::fabs(points[i].y), 1e-9);

    // Huge values: no overflow on the way to the magnitudes.
    runPass(std::vector<double>(8, 1e300));
    points = drawn();
    ASSERT_EQ(points.size(), 4u);
    EXPECT_NEAR(points[0].y, 100.0 / 1.05, 1e-9);
    for (const kolv::PlotPoint& point : points) EXPECT_TRUE(std::isfinite(point.y));

    // All zero: every point at yMin, all finite.
    runPass(std::vector<double>(8, 0.0));
    points = drawn();
    ASSERT_EQ(points.size(), 4u);
    for (const kolv::PlotPoint& point : points) {
        EXPECT_TRUE(std::isfinite(point.x) && std::isfinite(point.y));
        EXPECT_EQ(point.y, 0.0);
    }

    // N = 1: no spectrum, and the pass restarts.
    host_.setSetting(instance_, "numberOfPlotPoints", "1");
    ASSERT_EQ(send(kolv::APPMSG_CREATE_INSTANCE), 0);
    ASSERT_EQ(send(kolv::APPMSG_LOAD_SETTINGS), 0);
    ASSERT_EQ(host_.startPlot(plugin_->main(), display_, instance_), 0);
    host_.clearRecords();
    host_.newValue(plugin_->main(), display_, instance_, 1.0);
    // The second value closes the pass of one value. The failed computation must not leave the
    // count at its limit, so this value is stored as the first of a new pass.
    host_.newValue(plugin_->main(), display_, instance_, 2.0);
    EXPECT_EQ(host_.lastAnswers().at(kolv::APPMSG_VALUE_ARRIVED), kolv::APP_INVALID_PARAMETER);
    EXPECT_EQ(prefs().sampleCount, 1);  // the new pass's first value
    EXPECT_EQ(prefs().spectrumValid, 0);
    EXPECT_TRUE(host_.callsOf("drawPoints").empty());
}

TEST_F(SpectrumView, WithoutAPlotRangeTheSpectrumIsInPlainUnits) {
    ASSERT_EQ(send(kolv::APPMSG_CREATE_INSTANCE), 0);
    host_.setSetting(instance_, "numberOfPlotPoints", "4");
    ASSERT_EQ(send(kolv::APPMSG_LOAD_SETTINGS), 0);
    ASSERT_EQ(host_.startPlot(plugin_->main(), display_, instance_), 0);
    for (double value : {2.0, 2.0, 2.0, 2.0}) host_.newValue(plugin_->main(), display_, instance_, value);
    // The plot state goes away: message 11 computes without a range.
    const kolv::Handle bare = host_.addDisplay();
    // The fourth value filled the pass but did not close it. Sending the message by hand with a
    // display that has no plot state starts the computation without any y range to scale to.
    EXPECT_EQ(host_.send(plugin_->main(), kolv::APPMSG_VALUE_ARRIVED, bare, instance_), 0);
    const SpectrumPrefs p = prefs();
    EXPECT_EQ(p.points[0].x, 0.0);
    // Without a range x is the bare point index, not a frequency, and y is not stretched to a
    // height. Four values of 2 sum to 8, and 8 / 4 gives 2 at point 0.
    EXPECT_EQ(p.points[1].x, 1.0);
    EXPECT_DOUBLE_EQ(p.points[0].y, 2.0);
}

TEST_F(SpectrumView, ShowNormalPlotDrawsTheItemsOwnPlotToo) {
    ASSERT_EQ(send(kolv::APPMSG_CREATE_INSTANCE), 0);
    host_.setSetting(instance_, "showNormalPlot", "true");
    host_.setSetting(instance_, "numberOfPlotPoints", "4");
    ASSERT_EQ(send(kolv::APPMSG_LOAD_SETTINGS), 0);
    // One full cycle in four values; the spectrum of N / 2 = 2 points must still be drawn after or
    // before the item's own plot, as the order is not checked.
    runPass({1, 0, -1, 0});
    EXPECT_EQ(host_.callsOf("drawPlotPoints").size(), 1u);
    EXPECT_EQ(host_.callsOf("drawLastPlotPoint").size(), 1u);
    EXPECT_EQ(drawn().size(), 2u);
}

TEST_F(SpectrumView, ScriptRequestsGetAndSetTheSamplingFrequency) {
    ASSERT_EQ(send(kolv::APPMSG_CREATE_INSTANCE), 0);
    ASSERT_EQ(host_.startPlot(plugin_->main(), display_, instance_, 0.0, -4.0, 10.0, 7.0), 0);
    // Set to a value other than zero so that a handler that rewrites the axes and resets the
    // auto-scale flag would be noticed.
    host_.plot(display_)->yAxisAutoScale = 1;
    // Kolvane's host gives no arguments.
    EXPECT_EQ(send(kolv::APPMSG_SCRIPT), kolv::APP_INVALID_PARAMETER);

    host_.setScriptArguments({"set", "samplingFreq", "2000"});
    // Setting the frequency also moves the axis of the running plot at once, to 2000 / 2 = 1000,
    // without a new plot setup.
    EXPECT_EQ(send(kolv::APPMSG_SCRIPT), 0);
    const fakeplot::PlotState* plot = host_.plot(display_);
    EXPECT_EQ(plot->xMin, 0.0);
    EXPECT_EQ(plot->xMax, 1000.0);
    EXPECT_EQ(plot->yMin, -4.0);
    EXPECT_EQ(plot->yMax, 7.0);
    EXPECT_EQ(plot->yAxisAutoScale, 1);
    host_.setScriptArguments({"get", "samplingFreq"});
    EXPECT_EQ(send(kolv::APPMSG_SCRIPT), 0);
    EXPECT_EQ(host_.scriptResult(), "2000.000000");

    // A value that is not a positive finite number is an invalid parameter, and the check after
    // the loop shows that the earlier 2000 stays in place.
    for (const char* bad : {"-1", "0", "nan", "fast"}) {
        host_.setScriptArguments({"set", "samplingFreq", bad});
        EXPECT_EQ(send(kolv::APPMSG_SCRIPT), kolv::APP_INVALID_PARAMETER) << bad;
    }
    EXPECT_EQ(prefs().samplingFreq, 2000.0);
    // Unknown or differently capitalised words get another answer, "not handled", which keeps them
    // apart from a known request with a bad value.
    const std::vector<std::vector<std::string>> other = {
        {"Get", "samplingFreq"}, {"get", "samplingfreq"}, {"reset", "samplingFreq"}};
    for (const auto& arguments : other) {
        host_.setScriptArguments(arguments);
        EXPECT_EQ(send(kolv::APPMSG_SCRIPT), kolv::APP_NOT_HANDLED) << arguments[0] << arguments[1];
    }
    host_.setScriptArguments({"set", "samplingFreq"});
    EXPECT_EQ(send(kolv::APPMSG_SCRIPT), kolv::APP_INVALID_PARAMETER);
}

TEST_F(SpectrumView, MissingInstanceDataAnswersAsTheFailureListSays) {
    host_.makePlotState(display_);
    // Before message 16 the block is the host's 8 bytes; with handle 0 there is none at all.
    for (const bool withHandle : {true, false}) {
        // Each round takes a new instance and never sends the create message, so none of the codes
        // below finds a full record.
        instance_ = host_.addInstance();
        if (!withHandle) host_.setMemHandle(instance_, kolv::NULL_HANDLE);
        host_.openPage(instance_);
        for (const std::uint32_t code : {4u, 11u, 12u})
            EXPECT_EQ(send(code), kolv::APP_INVALID_PARAMETER) << code << " " << withHandle;
        for (const std::uint32_t code : {6u, 7u, 10u, 13u, 15u}) EXPECT_EQ(send(code), 0) << code << " " << withHandle;
        // The handlers must not grow or create the block themselves: it still has 8 bytes, or does
        // not exist.
        EXPECT_EQ(host_.memory(host_.memHandle(instance_)).size(), withHandle ? 8u : 0u);
    }
    // instance_ is now the one with handle 0. Load and create answer 0 even so, and do not try to
    // resize a block that is not there.
    EXPECT_EQ(send(kolv::APPMSG_LOAD_SETTINGS), 0);
    EXPECT_EQ(send(kolv::APPMSG_CREATE_INSTANCE), 0);
    EXPECT_TRUE(host_.callsOf("resizeMemHandle").empty());
}

}  // namespace
