// The equaliser designer against a recording stand-in for the Kolvane link: what it reads and
// writes (the exact Tcl texts), what the mouse, the wheel and the controls do, the kept products,
// and the bad inputs it must survive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dov/peq/eq_designer.h"
#include "recording_link.h"

namespace {

using peqtest::ReadText;
using peqtest::RecordingLink;
using peqtest::WriteText;

// Runs a CEqDesigner through reads, mouse and wheel actions, edits, drawing and file access, and
// compares the results with what the recording link and the log sink collected. A test usually
// fills link.values, builds a designer with make, reads from the device, clears the record and
// then performs the action under test, so that the comparison covers that action's traffic alone.
// Expected numbers are codes: four per dB for gains, whole Hz for frequencies. The reference file
// tests build on the same fixture and add a temporary folder.
const std::string kDoc = "PEQ_I3.kolv";
const std::string kPath = "/tmp/dov/PEQ_I3.kolv";

// The designer works on the fixture's own link, so values changed or erased after make still
// affect its next read. A designer must not outlive the fixture.
class EqDesignerTest : public ::testing::Test {
protected:
    // The sink is set on the class rather than on one designer and captures this fixture, so
    // TearDown has to remove it before the fixture goes away.
    void SetUp() override {
        CEqDesigner::SetLogSink([this](int level, const std::string& line) { logged.emplace_back(level, line); });
    }
    void TearDown() override { CEqDesigner::SetLogSink(nullptr); }

    // Layout comes first because the plot's size, the curve's columns and the handle positions
    // that the tests ask for depend on it. A parameter of 2 gives two bands on one channel, 0x101
    // one band on two channels.
    std::unique_ptr<CEqDesigner> make(int32_t parameter) {
        auto designer = std::make_unique<CEqDesigner>(link, 3, kDoc, kPath, parameter);
        designer->Layout(900, 650, 120);
        return designer;
    }
    // The level has to match exactly, while the text may be any part of the line.
    bool loggedAt(int level, const std::string& part) const {
        return std::any_of(logged.begin(), logged.end(), [&](const auto& entry) {
            return entry.first == level && entry.second.find(part) != std::string::npos;
        });
    }
    // With infix "2_", band 1 fills band_1_2_gain and its siblings, but its type goes to
    // characteristic_band1r. A negative type leaves that item without a value, so reading it
    // fails.
    void setBand(int n, int quality, int gain, int frequency, int type = -1, const std::string& infix = "") {
        const std::string prefix = "band_" + std::to_string(n) + "_" + infix;
        link.values[prefix + "quality"] = std::to_string(quality);
        link.values[prefix + "gain"] = std::to_string(gain);
        link.values[prefix + "frequency"] = std::to_string(frequency);
        if (type >= 0)
            link.values["characteristic_band" + std::to_string(n) + (infix == "2_" ? "r" : "")] = std::to_string(type);
    }
    // The handle's centre lies 7 pixels in from its left and top edges; tests aim the pointer from
    // there.
    int centreX(const CEqDesigner& d, int b) const { return d.Band(d.CurrentChannel(), b).handleLeft + 7; }
    int centreY(const CEqDesigner& d, int b) const { return d.Band(d.CurrentChannel(), b).handleTop + 7; }

    RecordingLink link;
    std::vector<std::pair<int, std::string>> logged;
};

TEST_F(EqDesignerTest, ReadsEveryItemInOrderAndShowsABellAtItsLevel) {
    // Total gain counts quarters of a dB too: -8 is -2 dB.
    link.values["Total_Gain"] = "-8";
    setBand(1, 52, 24, 1000, 0);  // +6 dB Bell at 1000 Hz
    setBand(2, 40, 0, 200, 1);
    auto d = make(2);
    ASSERT_TRUE(d->ReadFromDevice());
    const std::vector<std::string> expected = {
        ReadText("Total_Gain", kDoc),           ReadText("band_1_quality", kDoc),
        ReadText("band_1_gain", kDoc),          ReadText("band_1_frequency", kDoc),
        ReadText("characteristic_band1", kDoc), ReadText("band_2_quality", kDoc),
        ReadText("band_2_gain", kDoc),          ReadText("band_2_frequency", kDoc),
        ReadText("characteristic_band2", kDoc)};
    EXPECT_EQ(link.texts, expected);
    // Spelled out in full once, so that a mistake in the ReadText helper cannot hide one in the
    // designer. The value comes back as the message of the Tcl error command.
    EXPECT_EQ(link.texts[1],
              "tellObj watchItem \"band_1_quality\" of document \"PEQ_I3.kolv\" \n readValue \n error "
              "\"\\\"$value\\\"\"\n endTellObj \n");
    EXPECT_EQ(d->TotalGainCode(), -8);
    EXPECT_FLOAT_EQ(d->Band(0, 0).gain, 6);
    EXPECT_EQ(d->Band(0, 1).typeIndex, 1);

    // The curve peaks at +6 dB (less the -2 dB total gain) at the band's column.
    const auto& curve = d->Curve(0);
    const auto peak = std::max_element(curve.begin(), curve.end());
    EXPECT_NEAR(*peak, 4.0f, 0.05f);
    // The peak's index counts columns from the plot's left edge; one pixel of difference is
    // allowed for rounding.
    EXPECT_NEAR(d->PlotLeft() + (peak - curve.begin()), d->HandleX(1000), 1);
    // The last column is far above the bell, so the total gain alone is left.
    EXPECT_NEAR(curve.back(), -2.0f, 0.05f);
}

// Bands stacked at one frequency add up in dB, far beyond what a float product holds (25 bands of
// +31.75 dB multiply to about 1e39): the peak stays at its level, also while one of them is
// dragged (the kept product of the others).
TEST_F(EqDesignerTest, ManyFullBoostBandsAtOneFrequencyPeakAtTheirSum) {
    link.values["Total_Gain"] = "0";
    // 25 bands is where the linear product leaves the range of a float; 32 is the largest band
    // count.
    for (int n : {25, 32}) {
        SCOPED_TRACE(n);
        for (int b = 1; b <= n; ++b) setBand(b, 52, 127, 1000, 0);
        auto d = make(n);
        ASSERT_TRUE(d->ReadFromDevice());
        // Code 127 is 31.75 dB, so the sums are 793.75 dB for 25 bands and 1016 dB for 32.
        const float sum = static_cast<float>(n) * 31.75f;
        auto peakOf = [&] { return *std::max_element(d->Curve(0).begin(), d->Curve(0).end()); };
        // The allowed error grows with the number of bands, 0.1 dB for each.
        EXPECT_NEAR(peakOf(), sum, 0.1f * n);
        EXPECT_GT(d->Curve(0).front(), -1.0f);  // far from the band: about 0 dB
        d->ComputeResponse(0, 4);
        d->ComputeResponse(0, 4);  // the kept product of the other bands times band 5
        EXPECT_NEAR(peakOf(), sum, 0.1f * n);
    }
}

// Values that could not be read have to stay as they were, because a later write sends the whole
// set and would otherwise put wrong ones into the device.
TEST_F(EqDesignerTest, AFailedReadLeavesTheBandAndTheNextWriteKeepsItsValues) {
    setBand(1, 64, 12, 500, 2);
    link.values["Total_Gain"] = "0";
    auto d = make(1);
    ASSERT_TRUE(d->ReadFromDevice());
    link.values.erase("band_1_gain");  // Kolvane answers "Ok." without a value
    link.values.erase("Total_Gain");
    // The position is in whole dB, so -2 becomes code -8. The failed read of Total_Gain must not
    // undo it.
    d->SetGainPosition(-2);
    EXPECT_FALSE(d->ReadFromDevice());
    // Both erased items count, and reading goes on after the first failure: the frequency and type
    // are still asked for.
    EXPECT_TRUE(loggedAt(3, "Read from Device: 2 reads"));
    EXPECT_EQ(d->TotalGainCode(), -8);
    EXPECT_EQ(d->Band(0, 0).frequencyCode, 500);
    EXPECT_EQ(d->Band(0, 0).gainCode, 12);
    // Drops the traffic of the two reads, so the list below holds the write alone.
    link.clear();
    d->WriteToDevice();
    const std::vector<std::pair<std::string, int32_t>> expected = {{"Total_Gain", -8},
                                                                   {"band_1_quality", 64},
                                                                   {"band_1_gain", 12},
                                                                   {"band_1_frequency", 500},
                                                                   {"characteristic_band1", 2}};
    EXPECT_EQ(link.writes, expected);
}

TEST_F(EqDesignerTest, BandCountsFromTheParameter) {
    auto many = make(40);
    // The request for 40 is cut to 32 and reported in the log, not refused.
    EXPECT_EQ(many->BandCount(), 32);
    EXPECT_TRUE(loggedAt(2, "asks for 40 bands"));
    EXPECT_EQ(many->Channels(), 1);

    link.values["Total_Gain"] = "12";
    // No bands but two channels: the designer still has to read, and to draw a level curve for
    // each channel.
    auto none = make(0x100);
    EXPECT_EQ(none->BandCount(), 0);
    EXPECT_EQ(none->Channels(), 2);
    none->ReadFromDevice();
    EXPECT_EQ(link.texts.size(), 1u);  // only the total gain
    // Code 12 is 3 dB; with no band to shape it, channel two's curve is flat at the total gain.
    for (float level : none->Curve(1)) EXPECT_FLOAT_EQ(level, 3.0f);
}

TEST_F(EqDesignerTest, DragWritesGainAndFrequencyAndKeepsTheProductExact) {
    setBand(1, 52, 0, 1000, 0);
    setBand(2, 52, 16, 100, 0);
    // No type is given, so that one read fails and the band keeps the type it had; the test does
    // not ask for the read to succeed.
    setBand(3, 80, -20, 5000);
    link.values["Total_Gain"] = "0";
    auto d = make(3);
    d->ReadFromDevice();
    link.clear();
    const int x = centreX(*d, 0), y = centreY(*d, 0);
    // Grabs the handle 2 pixels right of and 1 above its centre. That offset has to be kept
    // through the drag: moving the pointer to (x + 62, y - 81) puts the centre at (x + 60, y -
    // 80).
    d->ButtonDown(x + 2, y - 1);
    EXPECT_EQ(d->Selected(), 0);
    EXPECT_EQ(d->MouseMove(x + 62, y - 81, true), CEqDesigner::Cursor::Hand);

    // The band follows the handle's centre, not the pointer.
    const float f = 10.0f * std::exp(static_cast<float>(x + 60 - d->PlotLeft()) * std::log(2400.0f) / d->PlotWidth());
    // The gain axis is linear and runs downwards, from YMax at the top edge to YMin at the bottom.
    const float gain =
        d->YMax() - (d->YMax() - d->YMin()) * static_cast<float>(y - 80 - d->PlotTop()) / d->PlotHeight();
    EXPECT_FLOAT_EQ(d->Band(0, 0).frequency, f);  // unquantised while dragging
    EXPECT_FLOAT_EQ(d->Band(0, 0).gain, gain);
    // A move first asks whether the document is open, then writes gain and frequency. Quality and
    // type are not sent, as a drag leaves them alone.
    const std::vector<std::string> expected = {
        "if {[existsObj document \"PEQ_I3.kolv\"] } {\n\ttellObj \"dummy_Object_no_exist\" \n}" + std::string(34, ' ') +
            "\n",
        WriteText(static_cast<int>(std::floor(gain * 4 + 0.5f)), "band_1_gain", kDoc),
        WriteText(static_cast<int>(std::floor(f + 0.5f)), "band_1_frequency", kDoc)};
    EXPECT_EQ(link.texts, expected);
    EXPECT_EQ(link.texts[1].substr(0, 61), "tellObj watchItem \"band_1_gain\" of document \"PEQ_I3.kolv\"\n se");

    const std::vector<float> dragged = d->Curve(0);
    // A second move checks that the product kept for the drag is still right after the band has
    // changed once.
    d->MouseMove(x + 10, y + 30, true);
    const std::vector<float> again = d->Curve(0);
    // Computes the curve with no band singled out, as the yardstick for the one built up during
    // the drag.
    d->ComputeResponse(0, -1);
    for (size_t h = 0; h < again.size(); ++h) ASSERT_NEAR(again[h], d->Curve(0)[h], 1e-3f) << h;
    EXPECT_NE(dragged, again);

    // Button up quantises the band.
    d->ButtonUp(x + 10, y + 30);
    EXPECT_FALSE(d->Dragging());
    // A whole number of Hz, and below a whole number of quarter dB, show that the values went
    // through their codes.
    EXPECT_FLOAT_EQ(d->Band(0, 0).frequency, std::floor(d->Band(0, 0).frequency));
    EXPECT_FLOAT_EQ(d->Band(0, 0).gain * 4, std::floor(d->Band(0, 0).gain * 4));
}

TEST_F(EqDesignerTest, DragToTheEdgesAndReopeningTheDocument) {
    link.values["Total_Gain"] = "0";
    setBand(1, 52, 0, 1000, 0);
    auto d = make(1);
    d->ReadFromDevice();
    // The lower edge has to lie below -32 dB, the lowest gain a code can hold, to show the two
    // limits apart.
    ASSERT_TRUE(d->SetYRange(-48, 32));
    // Closed after the read, so the drag is what finds the document missing.
    link.documentOpen = false;
    link.clear();
    d->ButtonDown(centreX(*d, 0), centreY(*d, 0));
    // Far outside the plot: the handle is held at its lower right corner, 24000 Hz and YMin.
    d->MouseMove(5000, 5000, true);
    ASSERT_GE(link.texts.size(), 2u);
    // The re-opening follows the check and precedes the writes, which need the document.
    EXPECT_EQ(link.texts[1], "OpenKolvDocumentHidden \"PEQ_I3.kolv\" \"/tmp/dov/PEQ_I3.kolv\"");
    EXPECT_FLOAT_EQ(d->Band(0, 0).frequency, 24000);
    EXPECT_FLOAT_EQ(d->Band(0, 0).gain, -48);  // unquantised while dragging
    EXPECT_EQ(link.writes.back(), (std::pair<std::string, int32_t>("band_1_frequency", 24000)));
    // -48 dB would be code -192; the write is already clamped to -128.
    EXPECT_EQ(link.writes[0], (std::pair<std::string, int32_t>("band_1_gain", -128)));
    d->ButtonUp(5000, 5000);
    // Releasing the button brings the band itself down to what its code can hold.
    EXPECT_FLOAT_EQ(d->Band(0, 0).gain, -32);
}

TEST_F(EqDesignerTest, WheelChangesTheQualityOnly) {
    link.values["Total_Gain"] = "0";
    setBand(1, 52, 0, 1000, 0);
    setBand(2, 3, 0, 300, 0);
    auto d = make(2);
    d->ReadFromDevice();
    d->Wheel(120);  // nothing selected: nothing happens
    link.clear();
    // The press and release select the band for the wheel; the clear after them removes whatever
    // the click itself sent.
    d->ButtonDown(centreX(*d, 0), centreY(*d, 0));
    d->ButtonUp(centreX(*d, 0), centreY(*d, 0));
    link.clear();
    d->Wheel(120);
    // One notch multiplies the quality by 1.1: 1.625 * 1.1 = 1.7875, times 32 is 57.2, so code 57
    // and a quality of 57 / 32 = 1.78125.
    EXPECT_EQ(link.texts, std::vector<std::string>{WriteText(57, "band_1_quality", kDoc)});
    EXPECT_FLOAT_EQ(d->Band(0, 0).quality, 1.78125f);

    // A step too small to change the code moves the code itself.
    d->ButtonDown(centreX(*d, 1), centreY(*d, 1));
    d->ButtonUp(centreX(*d, 1), centreY(*d, 1));
    link.clear();
    // Code 3 is 0.09375; times 1.1 and 32 it is 3.3, which would round back to 3 and leave the
    // wheel stuck.
    d->Wheel(120);
    EXPECT_EQ(d->Band(0, 1).qualityCode, 4);
    d->Wheel(-240);  // 0.125 / 1.21 gives code 3
    EXPECT_EQ(d->Band(0, 1).qualityCode, 3);
    EXPECT_EQ(link.writes.back(), (std::pair<std::string, int32_t>("band_2_quality", 3)));
}

TEST_F(EqDesignerTest, ScrollBarWritesTheTotalGainWhenItChanges) {
    auto d = make(1);
    d->SetGainPosition(-128);
    // The same position again must send nothing, so one write is expected for two calls.
    d->SetGainPosition(-128);
    EXPECT_EQ(link.texts, std::vector<std::string>{WriteText(-512, "Total_Gain", kDoc)});
    EXPECT_EQ(d->GainLabel(), "Gain   -128dB");
    d->SetGainPosition(99);
    // 99 dB is past the upper end of the total gain, code 120 or 30 dB.
    EXPECT_EQ(d->TotalGainCode(), 120);
}

TEST_F(EqDesignerTest, SecondChannelItemsAndSameAsCh1) {
    link.values["Total_Gain"] = "0";
    // Type index 2 on channel one is the High Shelf, which channel two takes over through its own
    // index 0.
    setBand(1, 52, 0, 1000, 2, "1_");
    setBand(1, 52, 24, 1000, 0, "2_");
    auto d = make(0x101);
    ASSERT_TRUE(d->ReadFromDevice());
    EXPECT_EQ(d->Band(1, 0).EffectiveType(), peq::kHighShelf);
    // Channels count from zero here, while item names and descriptions count from one.
    d->SetChannel(1);
    link.clear();
    // Quality 1 becomes code 32 and gain 3 dB code 12. The type is written as the index 0, not as
    // the type it resolves to.
    d->ApplyBandEdit(0, 2000, 1, 3, 0);
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"band_1_2_quality", 32}, {"band_1_2_gain", 12}, {"band_1_2_frequency", 2000}, {"characteristic_band1r", 0}};
    EXPECT_EQ(link.writes, expected);
    // The text names the resolved type, so the user sees what the band really does.
    EXPECT_EQ(d->Describe(0),
              "Channel 2, Band 1: Center Frequency: 2000 Hz Gain: 3.00 dB, Quality: 1.00, Type: High Shelf");
}

// Nothing is read from the device, so the designer's starting values are shown: 20 Hz, 0 dB and a
// quality of 1.625, printed with two decimals as 1.62.
TEST_F(EqDesignerTest, HoverAndSelectionStates) {
    auto d = make(2);
    const int x = centreX(*d, 1), y = centreY(*d, 1);
    d->MouseMove(x, y, false);
    EXPECT_EQ(d->Hovered(), 1);
    EXPECT_EQ(d->Band(0, 1).state, 1);
    EXPECT_EQ(d->StatusText(), "Band 2: Center Frequency: 20 Hz Gain: 0.00 dB, Quality: 1.62, Type: Bell");
    d->MouseMove(x + 300, y + 200, false);
    // Leaving the handle has to clear both the band's state and the status text.
    EXPECT_EQ(d->Band(0, 1).state, 0);
    EXPECT_EQ(d->StatusText(), "");
    // The pointer was last seen elsewhere, so the double click has to find the band from its own
    // coordinates; -1 means it hit none.
    EXPECT_EQ(d->DoubleClick(x, y), 1);
    EXPECT_EQ(d->DoubleClick(x + 300, y), -1);
}

TEST_F(EqDesignerTest, YRangeRefusesWhatHasNoScale) {
    auto d = make(1);
    // -40 is below the lower limit of -32, and -32 on the next line would leave a range of zero,
    // by which the plot could not scale.
    EXPECT_FALSE(d->SetYMaxText("-40"));
    EXPECT_FALSE(d->SetYMaxText("-32"));
    EXPECT_FALSE(d->SetYMinText("abc"));
    // "nan" reads as a number but compares with nothing, so it needs refusing like plain text.
    EXPECT_FALSE(d->SetYMinText("nan"));
    // The refusals must leave both limits untouched.
    EXPECT_FLOAT_EQ(d->YMin(), -32);
    EXPECT_FLOAT_EQ(d->YMax(), 32);
    EXPECT_TRUE(d->SetYMaxText(" 12.5"));
    // A step of -1 raises the limit by one, from -32 to -31.
    EXPECT_TRUE(d->StepYMin(-1));
    EXPECT_FLOAT_EQ(d->YMin(), -31);
    EXPECT_FLOAT_EQ(d->YMax(), 12.5f);
    // Levels outside the range, and levels that are no number, land on the plot's edges.
    EXPECT_EQ(d->CurveY(100), d->PlotTop());
    EXPECT_EQ(d->CurveY(-1000), d->PlotTop() + d->PlotHeight());
    EXPECT_EQ(d->CurveY(std::nanf("")), d->PlotTop() + d->PlotHeight());
}

// Counts what Draw asks for instead of drawing it. Polylines are counted by their points, so a
// curve can be compared with the number of plot columns.
class CountingPainter : public peq::EqPainter {
public:
    void FillRect(int, int, int, int, peq::EqColor) override { ++calls; }
    void FrameRect(int, int, int, int, peq::EqColor) override { ++calls; }
    void Line(int, int, int, int, peq::EqColor, int) override { ++calls; }
    void Polyline(const std::vector<std::array<int, 2>>& points, peq::EqColor, int) override {
        polylinePoints += points.size();
    }
    void Ellipse(int, int, int, int, peq::EqColor, peq::EqColor) override { ++handles; }
    void Text(int, int, const std::string& text, peq::EqColor, bool) override { texts.push_back(text); }
    int calls = 0, handles = 0;
    size_t polylinePoints = 0;
    std::vector<std::string> texts;
};

TEST_F(EqDesignerTest, APlotWithoutColumnsComputesNothing) {
    auto d = make(4);
    // Too narrow for a plot beside its margins: the width has to stop at zero rather than go
    // negative, while the height still follows the window.
    d->Layout(90, 100, 120);
    EXPECT_EQ(d->PlotWidth(), 0);
    EXPECT_TRUE(d->Curve(0).empty());
    EXPECT_EQ(d->PlotHeight(), 100);
    // Mouse positions turn into frequencies by dividing by the plot's width, so a press and a drag
    // are tried while that is zero.
    d->ButtonDown(d->PlotLeft(), d->PlotTop());
    d->MouseMove(d->PlotLeft() + 5, d->PlotTop() + 5, true);
    CountingPainter painter;
    d->Draw(painter, {});
    EXPECT_EQ(painter.polylinePoints, 0u);

    // The same designer gets its curve back once there is room again.
    d->Layout(900, 650, 120);
    CountingPainter full;
    d->Draw(full, {{"Y-Max (dB)", 10, 10}});
    EXPECT_EQ(full.handles, 4);
    // No reference is loaded and there is one channel, so the points are those of a single curve,
    // one per column.
    EXPECT_EQ(full.polylinePoints, static_cast<size_t>(d->PlotWidth()));
    for (const char* label : {"Y-Max (dB)", "20", "10000", "Hz", "dB", "-30", "0", "30", "4"})
        EXPECT_NE(std::find(full.texts.begin(), full.texts.end(), label), full.texts.end()) << label;
}

TEST_F(EqDesignerTest, ResetAllBandsWritesTheDefaults) {
    // Every value starts away from its default, so each expected write shows a real reset.
    link.values["Total_Gain"] = "-40";
    setBand(1, 99, 30, 7000, 1);
    auto d = make(1);
    d->ReadFromDevice();
    link.clear();
    d->ResetAllBands();
    // The defaults as codes: 52 is a quality of 1.625, and type 0 is the Bell.
    const std::vector<std::pair<std::string, int32_t>> expected = {{"Total_Gain", 0},
                                                                   {"band_1_quality", 52},
                                                                   {"band_1_gain", 0},
                                                                   {"band_1_frequency", 20},
                                                                   {"characteristic_band1", 0}};
    EXPECT_EQ(link.writes, expected);
}

// ---- reference files ----------------------------------------------------------------------------

class EqReferenceFileTest : public EqDesignerTest {
protected:
    void SetUp() override {
        EqDesignerTest::SetUp();
        // mkdtemp writes the folder's name over the X characters, so the pattern has to be a
        // writable array.
        char pattern[] = "/tmp/peq-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    // The folder goes with everything in it, before the base class removes the log sink.
    void TearDown() override {
        std::filesystem::remove_all(folder);
        EqDesignerTest::TearDown();
    }
    static std::string fixture(const std::string& name) {
        // Without the variable the fixtures are looked for from the current folder, so the tests
        // then have to start at the top of the source tree.
        const char* source = std::getenv("KOLV_SOURCE_DIR");
        return std::string(source ? source : ".") + "/dov/peq/tests/fixtures/" + name;
    }
    std::string folder;
};

TEST_F(EqReferenceFileTest, SaveCarriesTheShownLevelsAndLoadsBack) {
    // -1 dB of total gain: the saved curve ends at -1 dB and peaks at 6 - 1 = 5 dB.
    link.values["Total_Gain"] = "-4";
    setBand(1, 52, 24, 1000, 0);
    auto d = make(1);
    d->ReadFromDevice();
    const std::string path = folder + "/curve.wpeq";
    ASSERT_TRUE(d->SaveReference(path));
    std::ifstream in(path);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line);
    // Five header lines, then one line for each plot column.
    ASSERT_EQ(lines.size(), 5u + static_cast<size_t>(d->PlotWidth()));
    EXPECT_EQ(lines[0], "/" + std::string(85, '*'));
    EXPECT_EQ(lines[1].size(), 86u);
    EXPECT_EQ(lines[1].substr(0, 20), "* PEQ reference file");
    EXPECT_EQ(lines[1].back(), '*');
    EXPECT_EQ(lines[2], std::string(85, '*') + "/");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "// Frequ(Hz)  Ch1(dB)  Ch2(dB)");
    EXPECT_EQ(lines[5], "    10.00    -1.00 ");  // one channel: two columns, total gain included
    float most = -1000;
    for (size_t i = 5; i < lines.size(); ++i) {
        const auto numbers = peq::ScanNumbers(lines[i]);
        ASSERT_EQ(numbers.size(), 2u) << lines[i];
        most = std::max(most, numbers[1]);
    }
    // Leaves room for the two decimals of the file and for a peak that falls between two columns.
    EXPECT_NEAR(most, 5.0f, 0.06f);

    ASSERT_TRUE(d->LoadReference(path));
    EXPECT_TRUE(d->ShowReference());
    const auto points = d->ReferencePoints();
    ASSERT_EQ(points.size(), static_cast<size_t>(d->PlotWidth()));
    // The levels went through two decimals, which may move a point by one pixel.
    for (size_t h = 0; h < points.size(); ++h) EXPECT_NEAR(points[h][1], d->CurveY(d->Curve(0)[h]), 1) << h;
    d->SetInvertReference(true);
    // The first column holds -1 dB, so inverted it is drawn at +1 dB.
    EXPECT_NEAR(d->ReferencePoints()[0][1], d->CurveY(1.0f), 1);
}

TEST_F(EqReferenceFileTest, FixturesWithCommasShortLinesAndExtraNumbers) {
    auto one = make(1);
    ASSERT_TRUE(one->LoadReference(fixture("three_columns.wpeq")));
    // The designer has one channel, so a further level in the file must not create a second list.
    EXPECT_EQ(one->Reference().levels.size(), 1u);
    EXPECT_EQ(one->Reference().frequencies, (std::vector<float>{100, 1000, 10000}));
    EXPECT_EQ(one->Reference().levels[0], (std::vector<float>{1.5f, -2.25f, 3}));
    // Nothing is drawn left of the first frequency, 100 Hz.
    const auto points = one->ReferencePoints();
    ASSERT_FALSE(points.empty());
    // The first point drawn is the first column at or above 100 Hz: the column to its left already
    // lies below, where interpolation gives nothing.
    EXPECT_GE(one->ColumnFrequency(points.front()[0] - one->PlotLeft()), 100.0f);
    EXPECT_LT(one->ColumnFrequency(points.front()[0] - one->PlotLeft() - 1), 100.0f);
    EXPECT_LE(one->ColumnFrequency(points.back()[0] - one->PlotLeft()), 10000.0f);

    auto two = make(0x101);
    ASSERT_TRUE(two->LoadReference(fixture("commas_short_lines.wpeq")));
    EXPECT_EQ(two->Reference().frequencies, (std::vector<float>{20, 200.5f, 2000, 20000}));
    EXPECT_EQ(two->Reference().levels[0], (std::vector<float>{-1.5f, 2, 0.25f, -6}));
    EXPECT_EQ(two->Reference().levels[1], (std::vector<float>{-1.5f, 2, 0.75f, -6}));  // short lines repeat

    // Loaded over an earlier reference, which it replaces completely.
    ASSERT_TRUE(one->LoadReference(fixture("unsorted.wpeq")));
    EXPECT_EQ(one->Reference().frequencies, (std::vector<float>{50, 500, 5000}));
    EXPECT_EQ(one->Reference().levels[0], (std::vector<float>{5, 0, -5}));
    // 2750 Hz is halfway from 500 Hz at 0 dB to 5000 Hz at -5 dB.
    EXPECT_NEAR(*peq::Interpolate(one->Reference(), 0, 2750), -2.5f, 1e-5f);
}

TEST_F(EqReferenceFileTest, BadFilesLeaveNoReference) {
    auto d = make(1);
    // A good reference comes first, to show that the failed load removes it rather than leaving
    // old points on the plot.
    ASSERT_TRUE(d->LoadReference(fixture("three_columns.wpeq")));
    EXPECT_FALSE(d->LoadReference(fixture("one_line.wpeq")));
    EXPECT_FALSE(d->HasReference());
    EXPECT_TRUE(d->ReferencePoints().empty());
    EXPECT_TRUE(loggedAt(2, "fewer than two lines"));
    EXPECT_FALSE(d->LoadReference(folder + "/missing.wpeq"));
    // A file that cannot be opened is logged at level 3, one whose content is refused at level 2.
    EXPECT_TRUE(loggedAt(3, "Cannot open file <" + folder + "/missing.wpeq>"));

    std::string huge;
    // Counting up to and including the limit makes one line more than is allowed.
    for (size_t i = 0; i <= peq::kMaxReferencePoints; ++i) huge += "1 2\n";
    std::string error;
    EXPECT_FALSE(peq::ParseReference(huge, 1, error));
    EXPECT_NE(error.find("more than"), std::string::npos);
}

TEST_F(EqReferenceFileTest, AnUnwritablePathIsReportedAndLeavesTheOldFile) {
    auto d = make(1);
    EXPECT_FALSE(d->SaveReference(folder + "/no/such/folder/x.wpeq"));
    EXPECT_TRUE(loggedAt(3, "Cannot open file <" + folder + "/no/such/folder/x.wpeq>"));
    const std::string path = folder + "/kept.wpeq";
    { std::ofstream(path) << "old"; }
    // Without write permission on the folder no new file can be made in it, though an existing one
    // could still be overwritten in place. The save has to fail and leave the old content.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    if (::access(folder.c_str(), W_OK) != 0) {  // root writes anyway
        EXPECT_FALSE(d->SaveReference(path));
        std::ifstream in(path);
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "old");
    }
    // Given back before the next save, and so that TearDown can empty the folder.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    EXPECT_TRUE(d->SaveReference(path));
    // One entry means the save left no other file beside its target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

}  // namespace
