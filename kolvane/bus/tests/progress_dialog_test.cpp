// The progress window on the headless kit: texts, the bar, "Stop", redrawing, closing after a call,
// and a window the kit cannot make.
#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/tests/bus_test_support.h"
#include "platform/kit/simulate.h"

namespace {

using kolv::DataTypeList;
using kolv::ProgressDialog;

class ProgressWindow : public bustest::BusTest {
protected:
    // The rectangles drawn since the last clear of the record, with their brush colours.
    std::vector<std::pair<kit::Rect, kit::Color>> rectangles() const {
        std::vector<std::pair<kit::Rect, kit::Color>> found;
        for (const kit::DrawOp& op : window()->recorded()) {
            if (op.kind == kit::DrawKind::rect) {
                found.emplace_back(op.rect, op.tools.brush.color);
            }
        }
        return found;
    }
    kit::Window* window() const {
        return kolv::busState().progressDialog ? kolv::busState().progressDialog->window() : nullptr;
    }
    std::string line(int id) const { return window()->control(id)->title(); }
};

TEST_F(ProgressWindow, HostCallbackOpensTheWindowShowsTextsAndMovesTheBar) {
    EXPECT_EQ(DataTypeList::hostCallback("Downloading", "Blocks to go:", "12", 50), 0);
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(window()->title(), "Progress...");
    EXPECT_EQ(line(kolv::kProgressLine1), "Downloading");
    EXPECT_EQ(line(kolv::kProgressLine2), "Blocks to go:");
    EXPECT_EQ(line(kolv::kProgressLine3), "12");
    const auto drawn = rectangles();
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.back().first, kit::Rect::make(kit::Top{62}, kit::Left{10}, kit::Bottom{77}, kit::Right{140}));
    EXPECT_EQ(drawn.back().second, kit::colors::darkGray);

    // Null texts keep what is shown; a code outside 0 to 100 changes only the texts.
    window()->clearRecorded();
    EXPECT_EQ(DataTypeList::hostCallback(nullptr, nullptr, "11", 300), 0);
    EXPECT_EQ(line(kolv::kProgressLine1), "Downloading");
    EXPECT_EQ(line(kolv::kProgressLine3), "11");
    EXPECT_EQ(kolv::busState().progressDialog->percent(), 50);
    EXPECT_TRUE(rectangles().empty());
}

TEST_F(ProgressWindow, StopAnswersNonZeroFromThenOnAndFreezesTheBar) {
    DataTypeList::hostCallback("Flash", nullptr, nullptr, 10);
    ASSERT_NE(window(), nullptr);
    kit::simulate::click(*window()->control(kolv::kProgressStopButton));
    EXPECT_NE(DataTypeList::hostCallback(nullptr, nullptr, nullptr, 50), 0);
    EXPECT_NE(DataTypeList::hostCallback("still", nullptr, nullptr, 300), 0);
    EXPECT_EQ(kolv::busState().progressDialog->percent(), 10);

    // Closing the window is a stop as well.
    kolv::busState().progressDialog.reset();
    DataTypeList::hostCallback("Again", nullptr, nullptr, 0);
    kit::simulate::close(*window());
    EXPECT_NE(DataTypeList::hostCallback(nullptr, nullptr, nullptr, 20), 0);
}

TEST_F(ProgressWindow, UncoveringRedrawsTheFrameAndTheBarAtTheLastPercentage) {
    DataTypeList::hostCallback("Reading", nullptr, nullptr, 25);
    ASSERT_NE(window(), nullptr);
    window()->clearRecorded();
    window()->invalidate();
    window()->update();
    const auto drawn = rectangles();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].first, kolv::kProgressBarFrame);
    EXPECT_EQ(kit::rgbOf(drawn[0].second), 0x8080FFu);
    EXPECT_EQ(drawn[1].first, kit::Rect::make(kit::Top{62}, kit::Left{10}, kit::Bottom{77}, kit::Right{75}));
}

TEST_F(ProgressWindow, AfterACallTheWindowClosesUnlessAScriptHoldsItOpen) {
    DataTypeList::hostCallback("Call", nullptr, nullptr, 40);
    kit::Window* first = window();
    ASSERT_NE(first, nullptr);
    kolv::busState().progressAutoClose = 0;
    DataTypeList::closeProgress();
    EXPECT_EQ(window(), first);
    kolv::busState().progressAutoClose = 1;
    DataTypeList::closeProgress();
    EXPECT_EQ(kolv::busState().progressDialog, nullptr);
    app->processPendingEvents();
    EXPECT_TRUE(app->windows().empty());
    DataTypeList::closeProgress();  // nothing open: nothing happens
}

// The first line names what is in progress, often by a long path: a text wider than its line
// keeps its start and its end (the file's name) around an ellipsis, never cutting a character in
// two; a text that fits shows whole.
TEST_F(ProgressWindow, ALongFirstLineKeepsItsStartAndItsEnd) {
    const kit::Font font;
    std::string deep;
    for (int i = 0; i < 40; ++i) deep += "\u00e4/";
    const std::string text = "Downloading /home/user/" + deep + "images/firmware.wbin";
    DataTypeList::hostCallback(text.c_str(), "Bytes written:", "0 of ~1048", 0);
    ASSERT_NE(window(), nullptr);
    const kit::Control& first = *window()->control(kolv::kProgressLine1);
    ASSERT_GT(window()->textWidth(font, text), first.rect().width());
    const std::string shown = first.title();
    EXPECT_EQ(shown.rfind("Downloading /home/", 0), 0u) << shown;
    EXPECT_EQ(shown.substr(shown.size() - std::string("/images/firmware.wbin").size()), "/images/firmware.wbin")
        << shown;
    const std::size_t at = shown.find("\u2026");
    ASSERT_NE(at, std::string::npos) << shown;
    EXPECT_LT(static_cast<unsigned char>(shown[at - 1]), 0xC0) << "a character's first byte before the ellipsis";
    EXPECT_NE(static_cast<unsigned char>(shown[at + 3]) & 0xC0, 0x80) << "a character's last byte after it";
    EXPECT_LE(window()->textWidth(font, shown), first.rect().width());
    // Not shorter than it must be: one more character would not fit.
    EXPECT_GT(window()->textWidth(font, shown + "x"), first.rect().width());

    DataTypeList::hostCallback("Downloading /home/user/firmware.wbin", nullptr, nullptr, 100);
    EXPECT_EQ(first.title(), "Downloading /home/user/firmware.wbin");
}

// The kit paints while it processes events: a report's bar is painted before the library goes
// on, also when the report moves the bar alone and when it is a call's last (its whole image).
TEST_F(ProgressWindow, TheBarIsShownBeforeTheCallerGoesOn) {
    DataTypeList::hostCallback("Downloading", "Bytes written:", "0 of ~1048", 0);
    ASSERT_NE(window(), nullptr);
    int painted = -1;
    app->post([&] { painted = kolv::busState().progressDialog->percent(); });
    DataTypeList::hostCallback(nullptr, nullptr, nullptr, 100);
    EXPECT_EQ(painted, 100);
}

TEST_F(ProgressWindow, WithoutAWindowTheCallerIsNeverStopped) {
    app->setErrorHandler([](kit::Severity, const std::string&) { return true; });
    kit::headlessBackend()->setFailWindows(true);
    EXPECT_EQ(DataTypeList::hostCallback("No window", nullptr, nullptr, 30), 0);
    ASSERT_NE(kolv::busState().progressDialog, nullptr);
    EXPECT_EQ(kolv::busState().progressDialog->window(), nullptr);
    EXPECT_EQ(DataTypeList::hostCallback(nullptr, nullptr, nullptr, 60), 0);

    // And none without a kit at all.
    kolv::busState().progressDialog.reset();
    app.reset();
    EXPECT_EQ(DataTypeList::hostCallback("No kit", nullptr, nullptr, 30), 0);
    EXPECT_FALSE(kolv::busState().progressDialog->open());
}

}  // namespace
