// dov's equaliser designer window under Qt (offscreen), against a recording stand-in for the
// Kolvane link: opening and re-opening, real mouse and wheel events on the plot, the band dialog,
// the controls, the reference-file menu and closing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "dov/peq/tests/recording_link.h"
#include "dov/ui/eq_designer_wnd.h"
#include "dov_test_support.h"
#include "platform/mfc/frame_wnd.h"
#include "platform/mfc/seams.h"
#include "platform/mfc/win_app.h"
#include "platform/mfc/wnd.h"

using namespace dov;

namespace {

using peqtest::ReadText;
using peqtest::RecordingLink;
using peqtest::WriteText;

const std::string kDoc = "PEQ_I3.kolv";

class PeqWindowTest : public dovtest::DovTest {
protected:
    void SetUp() override {
        DovTest::SetUp();
        path = env.root() + "/PEQ_I3.kolv";
        link.values = {{"Total_Gain", "-4"},         {"band_1_quality", "52"},      {"band_1_gain", "24"},
                       {"band_1_frequency", "1000"}, {"characteristic_band1", "0"}, {"band_2_quality", "40"},
                       {"band_2_gain", "-12"},       {"band_2_frequency", "150"},   {"characteristic_band2", "1"}};
    }
    void TearDown() override {
        delete window;
        mfc::pumpEvents();
        DovTest::TearDown();
    }
    CEqDesignerWnd* open(int32_t parameter = 2) { return OpenEqDesigner(link, window, 3, kDoc, path, parameter); }
    std::array<int, 2> centre(int band) {
        const CEqBand& b = window->Designer().Band(window->Designer().CurrentChannel(), band);
        return {b.handleLeft + 7, b.handleTop + 7};
    }

    RecordingLink link;
    CEqDesignerWnd* window = nullptr;
    std::string path;
};

TEST_F(PeqWindowTest, OpensReadsAndShowsTheBands) {
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(window->caption(), "PEQ Designer Instance 3");
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(link.texts.size(), 9u);
    EXPECT_EQ(link.texts[0], ReadText("Total_Gain", kDoc));
    EXPECT_EQ(window->scrollPos(IDC_PEQ_GAIN), -1);
    EXPECT_EQ(window->text(IDC_PEQ_YMAX), " 32");
    EXPECT_EQ(window->text(IDC_PEQ_YMIN), "-32");
    EXPECT_EQ(window->text(IDC_PEQ_BANDS), "2");
    EXPECT_FALSE(window->isEnabled(IDC_PEQ_CHANNEL));
    EXPECT_FALSE(window->checked(IDC_PEQ_SEPARATE));
    const auto labels = window->Labels();
    EXPECT_EQ(labels[1].text, "Gain   -1dB");

    // A +6 dB Bell peaks at +6 dB (the total gain apart) at its centre.
    const auto& curve = window->Designer().Curve(0);
    ASSERT_FALSE(curve.empty());
    const auto peak = std::max_element(curve.begin(), curve.end());
    EXPECT_NEAR(*peak + 1.0f, 6.0f, 0.05f);
    EXPECT_NEAR(window->Designer().ColumnFrequency(static_cast<int>(peak - curve.begin())), 1000.0f, 15.0f);

    // Opening it again reuses the window and reads the device again.
    CEqDesignerWnd* first = window;
    link.clear();
    EXPECT_EQ(open(), first);
    EXPECT_EQ(link.texts.size(), 9u);
}

// A read that fails is reported by the name of what the user did: opening the designer (a press
// on the equaliser's label), or its "Read from Device".
TEST_F(PeqWindowTest, AFailedReadIsReportedByWhatTheUserDid) {
    link.values.erase("band_2_gain");
    testing::internal::CaptureStderr();
    ASSERT_NE(open(), nullptr);
    ASSERT_TRUE(window->sendMenuCommand(ID_PEQ_READ));
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string opening = "Opening PEQ Designer Instance 3: 1 reads of <PEQ_I3.kolv> failed";
    const std::string command = "Read from Device: 1 reads of <PEQ_I3.kolv> failed";
    ASSERT_NE(err.find(opening), std::string::npos) << err;
    EXPECT_NE(err.find(command, err.find(opening)), std::string::npos) << err;
}

TEST_F(PeqWindowTest, MouseDragAndWheelWriteAtOnce) {
    open();
    const auto [x, y] = centre(0);
    link.clear();
    window->sendMouse(mfc::MouseEvent::Move, x, y);
    EXPECT_EQ(window->Designer().Hovered(), 0);
    window->sendMouse(mfc::MouseEvent::LeftDown, x, y);
    window->sendMouse(mfc::MouseEvent::Move, x + 40, y - 30);
    ASSERT_EQ(link.texts.size(), 3u);
    EXPECT_NE(link.texts[0].find("existsObj document \"PEQ_I3.kolv\""), std::string::npos);
    const CEqBand& band = window->Designer().Band(0, 0);
    EXPECT_EQ(link.texts[1], WriteText(static_cast<int>(std::floor(band.gain * 4 + 0.5f)), "band_1_gain", kDoc));
    EXPECT_EQ(link.texts[2], WriteText(static_cast<int>(std::floor(band.frequency + 0.5f)), "band_1_frequency", kDoc));
    window->sendMouse(mfc::MouseEvent::LeftUp, x + 40, y - 30);
    EXPECT_FALSE(window->Designer().Dragging());

    // The wheel on the band selected by the click: 1.625 becomes code 57.
    window->Designer().Band(0, 0).quality = 1.625f;
    window->Designer().Band(0, 0).Quantise();
    link.clear();
    window->sendWheel(120, x + 40, y - 30);
    EXPECT_EQ(link.texts, std::vector<std::string>{WriteText(57, "band_1_quality", kDoc)});
}

TEST_F(PeqWindowTest, DoubleClickEditsTheBandInItsDialog) {
    open();
    const auto [x, y] = centre(1);
    mfc::Seams::addDialogFill(IDC_PEQ_BAND_FREQUENCY, "2000");
    mfc::Seams::addDialogFill(IDC_PEQ_BAND_QUALITY, "1.0");
    mfc::Seams::addDialogFill(IDC_PEQ_BAND_GAIN, "-3.5");
    mfc::Seams::addDialogFill(IDC_PEQ_BAND_TYPE, "High Shelf");
    link.clear();
    window->sendMouse(mfc::MouseEvent::LeftDoubleClick, x, y);
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"band_2_quality", 32}, {"band_2_gain", -14}, {"band_2_frequency", 2000}, {"characteristic_band2", 2}};
    EXPECT_EQ(link.writes, expected);
    EXPECT_EQ(window->Designer().Band(0, 1).EffectiveType(), peq::kHighShelf);

    // Texts that are no numbers leave the band as it was.
    const auto [x2, y2] = centre(1);
    mfc::Seams::addDialogFill(IDC_PEQ_BAND_FREQUENCY, "fast");
    link.clear();
    window->sendMouse(mfc::MouseEvent::LeftDoubleClick, x2, y2);
    EXPECT_TRUE(link.writes.empty());
    EXPECT_FLOAT_EQ(window->Designer().Band(0, 1).frequency, 2000);
}

// A press and release without a move only selects: the band keeps its values, nothing is written,
// neither for a click before the wheel nor around the double click that opens the band dialog.
TEST_F(PeqWindowTest, AClickSelectsTheBandAndWritesNothing) {
    open();
    const auto [x, y] = centre(1);
    const CEqBand before = window->Designer().Band(0, 1);
    link.clear();
    window->sendMouse(mfc::MouseEvent::Move, x, y);
    window->sendMouse(mfc::MouseEvent::LeftDown, x + 1, y);
    window->sendMouse(mfc::MouseEvent::Move, x + 2, y - 1);  // a hand that shakes a little
    window->sendMouse(mfc::MouseEvent::LeftUp, x + 2, y - 1);
    EXPECT_EQ(window->Designer().Selected(), 1);
    EXPECT_TRUE(link.texts.empty()) << link.texts.front();
    EXPECT_FLOAT_EQ(window->Designer().Band(0, 1).frequency, before.frequency);
    EXPECT_FLOAT_EQ(window->Designer().Band(0, 1).gain, before.gain);
    // The wheel after the click writes the quality alone.
    window->sendWheel(120, x, y);
    ASSERT_EQ(link.writes.size(), 1u);
    EXPECT_EQ(link.writes[0].first, "band_2_quality");

    // A double click as the mouse sends it, with the frequency typed off the pixel grid.
    mfc::Seams::addDialogFill(IDC_PEQ_BAND_FREQUENCY, "2500");
    mfc::Seams::addDialogFill(IDC_PEQ_BAND_QUALITY, "1.0");
    mfc::Seams::addDialogFill(IDC_PEQ_BAND_GAIN, "-3");
    link.clear();
    window->sendMouse(mfc::MouseEvent::LeftDown, x, y);
    window->sendMouse(mfc::MouseEvent::LeftUp, x, y);
    window->sendMouse(mfc::MouseEvent::LeftDoubleClick, x, y);
    const auto [x2, y2] = centre(1);
    window->sendMouse(mfc::MouseEvent::LeftUp, x2, y2);
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"band_2_quality", 32}, {"band_2_gain", -12}, {"band_2_frequency", 2500}, {"characteristic_band2", 1}};
    EXPECT_EQ(link.writes, expected);
    EXPECT_FLOAT_EQ(window->Designer().Band(0, 1).frequency, 2500);
    // A second click on the moved handle leaves the typed value too.
    link.clear();
    window->sendMouse(mfc::MouseEvent::LeftDown, x2, y2);
    window->sendMouse(mfc::MouseEvent::LeftUp, x2, y2);
    EXPECT_TRUE(link.writes.empty());
    EXPECT_FLOAT_EQ(window->Designer().Band(0, 1).frequency, 2500);
}

TEST_F(PeqWindowTest, ControlsGainRangeAndChannel) {
    open(0x102);
    EXPECT_TRUE(window->isEnabled(IDC_PEQ_CHANNEL));
    link.clear();
    window->sendControl(IDC_PEQ_GAIN, "-128");
    EXPECT_EQ(link.texts, std::vector<std::string>{WriteText(-512, "Total_Gain", kDoc)});
    EXPECT_EQ(window->Labels()[1].text, "Gain   -128dB");

    window->sendControl(IDC_PEQ_YMAX, "abc");
    EXPECT_EQ(window->text(IDC_PEQ_YMAX), " 32");
    window->sendControl(IDC_PEQ_YMAX, "-40");
    EXPECT_EQ(window->text(IDC_PEQ_YMAX), " 32");
    window->sendControl(IDC_PEQ_YMAX_SPIN, "up");
    EXPECT_EQ(window->text(IDC_PEQ_YMAX), " 33");
    window->sendControl(IDC_PEQ_YMIN_SPIN, "down");
    EXPECT_EQ(window->text(IDC_PEQ_YMIN), "-33");
    EXPECT_FLOAT_EQ(window->Designer().YMin(), -33);

    window->sendMouse(mfc::MouseEvent::LeftDown, centre(0)[0], centre(0)[1]);
    window->sendMouse(mfc::MouseEvent::LeftUp, centre(0)[0], centre(0)[1]);
    window->sendControl(IDC_PEQ_CHANNEL, "2");
    EXPECT_EQ(window->Designer().CurrentChannel(), 1);
    EXPECT_EQ(window->Designer().Selected(), -1);
}

// The menu as a user sees it when the window opens: every entry in its place with its text, a
// state where it has one, and each command doing what its entry says (a real choice of each).
TEST_F(PeqWindowTest, TheMenuShowsEachCommandInItsPlace) {
    open();
    struct Shown {
        std::string text;
        uint32_t id;
        bool enabled, checked;
    };
    const std::vector<std::pair<std::string, std::vector<Shown>>> expected = {
        {"File",
         {{"Open Reference File ...", ID_PEQ_OPEN_REFERENCE, true, false},
          {"Save as Reference File ...", ID_PEQ_SAVE_REFERENCE, true, false}}},
        {"View",
         {{"Show KOLV Window", ID_PEQ_SHOW_KOLV, true, false},
          {"", 0, true, false},
          {"Invert Reference File", ID_PEQ_INVERT_REFERENCE, true, false},
          {"Show Reference File", ID_PEQ_SHOW_REFERENCE, false, false}}},
        {"Device",
         {{"Read from Device", ID_PEQ_READ, true, false},
          {"Write to Device", ID_PEQ_WRITE, true, false},
          {"", 0, true, false},
          {"Reset all Bands", ID_PEQ_RESET_ALL, true, false}}},
    };
    const mfc::Menu& bar = window->menu();
    ASSERT_EQ(bar.count(), expected.size());
    for (size_t p = 0; p < expected.size(); ++p) {
        EXPECT_EQ(bar.item(p).text, expected[p].first);
        ASSERT_TRUE(bar.item(p).popup) << expected[p].first;
        const mfc::Menu& popup = *bar.item(p).popup;
        ASSERT_EQ(popup.count(), expected[p].second.size()) << expected[p].first;
        for (size_t i = 0; i < popup.count(); ++i) {
            const Shown& want = expected[p].second[i];
            const mfc::MenuItem& got = popup.item(i);
            EXPECT_EQ(got.text, want.text) << expected[p].first << " " << i;
            EXPECT_EQ(got.id, want.id) << want.text;
            EXPECT_EQ(got.separator, want.id == 0) << expected[p].first << " " << i;
            EXPECT_EQ(got.enabled, want.enabled) << want.text;
            EXPECT_EQ(got.checked, want.checked) << want.text;
        }
    }

    // Reset all Bands sets every band to its start and writes them.
    window->Designer().Band(0, 0).gain = 9;
    link.clear();
    ASSERT_TRUE(window->sendMenuCommand(ID_PEQ_RESET_ALL));
    EXPECT_FLOAT_EQ(window->Designer().Band(0, 0).gain, 0);
    EXPECT_EQ(window->scrollPos(IDC_PEQ_GAIN), 0);  // the total gain shown again
    EXPECT_FALSE(link.writes.empty());
    // Write to Device writes the bands as they are; Read from Device reads them all again.
    link.clear();
    ASSERT_TRUE(window->sendMenuCommand(ID_PEQ_WRITE));
    EXPECT_FALSE(link.writes.empty());
    link.clear();
    ASSERT_TRUE(window->sendMenuCommand(ID_PEQ_READ));
    EXPECT_EQ(link.texts.size(), 9u);
}

TEST_F(PeqWindowTest, ReferenceFilesThroughTheMenu) {
    open();
    EXPECT_FALSE(window->sendMenuCommand(ID_PEQ_SHOW_REFERENCE));  // disabled until one is loaded
    const std::string file = env.root() + "/shown.wpeq";
    mfc::Seams::setFileAnswer(file);
    ASSERT_TRUE(window->sendMenuCommand(ID_PEQ_SAVE_REFERENCE));
    std::ifstream in(file);
    std::string line;
    float most = -1000;
    size_t lines = 0;
    while (std::getline(in, line))
        if (++lines > 5) most = std::max(most, peq::ScanNumbers(line)[1]);
    EXPECT_EQ(lines, 5u + static_cast<size_t>(window->Designer().PlotWidth()));
    EXPECT_NEAR(most, 5.0f, 0.06f);  // the shown levels: +6 dB less 1 dB total gain

    mfc::Seams::setFileAnswer(file);
    ASSERT_TRUE(window->sendMenuCommand(ID_PEQ_OPEN_REFERENCE));
    EXPECT_TRUE(window->menu().findCommand(ID_PEQ_SHOW_REFERENCE)->enabled);
    EXPECT_TRUE(window->menu().findCommand(ID_PEQ_SHOW_REFERENCE)->checked);
    EXPECT_FALSE(window->Designer().ReferencePoints().empty());
    ASSERT_TRUE(window->sendMenuCommand(ID_PEQ_INVERT_REFERENCE));
    EXPECT_TRUE(window->menu().findCommand(ID_PEQ_INVERT_REFERENCE)->checked);
    ASSERT_TRUE(window->sendMenuCommand(ID_PEQ_SHOW_REFERENCE));
    EXPECT_TRUE(window->Designer().ReferencePoints().empty());

    const std::string image = env.root() + "/designer.png";
    ASSERT_TRUE(window->saveImage(image));
    EXPECT_GT(std::filesystem::file_size(image), 2000u);
}

TEST_F(PeqWindowTest, ClosingHidesTheKolvaneWindowAndClearsTheBackReference) {
    open();
    link.clear();
    ASSERT_TRUE(window->sendMenuCommand(ID_PEQ_SHOW_KOLV));
    EXPECT_TRUE(window->menu().findCommand(ID_PEQ_SHOW_KOLV)->checked);
    EXPECT_EQ(link.texts.back(), "OpenKolvDocument \"PEQ_I3.kolv\" \"" + path + "\"");
    window->sendClose();
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(link.texts.back(), "OpenKolvDocumentHidden \"PEQ_I3.kolv\" \"" + path + "\"");
    mfc::pumpEvents();  // the object goes from the event loop

    // The instance going first deletes its window, which clears the reference too.
    open();
    CEqDesignerWnd* second = window;
    delete second;
    EXPECT_EQ(window, nullptr);
}

TEST_F(PeqWindowTest, TheCommandOpensADesignerPerInstance) {
    mfc::Seams::addDialogFill(IDC_PEQ_OPEN_INSTANCE, "4");
    mfc::Seams::addDialogFill(IDC_PEQ_OPEN_PARAMETER, "0x101");
    mfc::Seams::addDialogFill(IDC_PEQ_OPEN_DOCUMENT, path);
    EqDesignerCommand();  // no link yet: nothing opens
    EXPECT_TRUE(link.texts.empty());

    SetEqDesignerLink(&link);
    mfc::Seams::addDialogFill(IDC_PEQ_OPEN_INSTANCE, "4");
    mfc::Seams::addDialogFill(IDC_PEQ_OPEN_PARAMETER, "0x101");
    mfc::Seams::addDialogFill(IDC_PEQ_OPEN_DOCUMENT, path);
    EqDesignerCommand();
    SetEqDesignerLink(nullptr);
    ASSERT_FALSE(link.texts.empty());
    EXPECT_EQ(link.texts[0], "OpenKolvDocumentHidden \"PEQ_I3.kolv\" \"" + path + "\"");
    EXPECT_EQ(link.texts[2], ReadText("band_1_1_quality", kDoc));
    EXPECT_NE(mfc::findTopLevelWindow("PEQ Designer Instance 4"), nullptr);
    CloseEqDesigners();
    mfc::pumpEvents();
    EXPECT_EQ(mfc::findTopLevelWindow("PEQ Designer Instance 4"), nullptr);
}

}  // namespace
