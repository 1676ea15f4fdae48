// The I2C error window: created on the first report (hidden unless asked to show), its line form,
// the cut of long lines, the oldest lines going once the text is full, closing that only hides,
// "Clear Errors" and the edit commands.
#include <algorithm>
#include <regex>
#include <string>

#include "kolvane/bus/error_window.h"
#include "kolvane/bus/tests/bus_test_support.h"
#include "platform/kit/simulate.h"
#include "platform/kit/window.h"

namespace {

class ErrorWindowTest : public bustest::BusTest {
protected:
    void SetUp() override {
        BusTest::SetUp();
        kolv::createErrorWindow();
    }
    void TearDown() override {
        kolv::deleteErrorWindow();
        BusTest::TearDown();
    }
    static std::string text() { return kolv::gErrorWindow->text(); }
};

TEST_F(ErrorWindowTest, FirstReportMakesTheWindowAndLinesHaveTheirForm) {
    kolv::ErrorWindow::report("no acknolge on I2C bus", "while reading \"gain\".", false);
    kit::Window* window = kolv::gErrorWindow->window();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isVisible()) << "show 0: made invisible";
    EXPECT_EQ(kolv::gErrorWindow->shown, 0);
    EXPECT_EQ(window->title(), "I2C Errors...");
    // asctime's form without its newline, then the message and context.
    EXPECT_TRUE(
        std::regex_match(text(), std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}: "
                                            "\"no acknolge on I2C bus\" error while reading \"gain\"\\.")))
        << text();

    kolv::ErrorWindow::report(nullptr, "context only", true);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(kolv::gErrorWindow->shown, 1);
    EXPECT_EQ(text().substr(text().find('\n') + 1 + 24), ": context only");

    // Closing only hides; the lines stay for the next report.
    kit::simulate::close(*window);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(kolv::gErrorWindow->window(), window);
    kolv::ErrorWindow::report("again", nullptr, false);
    const std::string lines = text();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(kolv::gErrorWindow->open(false), 0);
    EXPECT_TRUE(window->isVisible());

    kit::simulate::command(*window, kolv::kErrorMenuClear);
    EXPECT_EQ(text(), "");
}

TEST_F(ErrorWindowTest, LongLinesAreCutAndTheOldestLinesMakeRoom) {
    EXPECT_EQ(kolv::ErrorWindow::formatLine("T", "m", nullptr), "T: \"m\" error ");
    const std::string context(2000, 'c');
    kolv::ErrorWindow::report("m", context.c_str(), false);
    EXPECT_EQ(text().size(), kolv::kErrorLineLimit);

    // Far beyond the view's limit: the newest line is always there, the text stays within it.
    for (int i = 0; i < 200; ++i) kolv::ErrorWindow::report(std::to_string(i).c_str(), context.c_str(), false);
    EXPECT_LE(text().size(), kolv::kErrorTextLimit);
    EXPECT_NE(text().find(": \"199\" error "), std::string::npos);
    EXPECT_EQ(text().find(": \"0\" error "), std::string::npos);
    EXPECT_EQ(text().find(": \"m\" error "), std::string::npos);
}

TEST_F(ErrorWindowTest, EditCommandsWorkOnTheSelection) {
    kolv::ErrorWindow::report(nullptr, "alpha", false);
    kit::Window* window = kolv::gErrorWindow->window();
    kit::Control* view = kolv::gErrorWindow->textView();
    ASSERT_NE(view, nullptr);
    const std::string line = text();
    view->setSelection(static_cast<int>(line.size()) - 5, static_cast<int>(line.size()));
    kit::simulate::command(*window, kolv::kErrorMenuCut);
    EXPECT_EQ(text(), line.substr(0, line.size() - 5));
    EXPECT_EQ(kit::App::current()->clipboard(kit::kClipboardText).value_or(""), "alpha");
    kit::simulate::command(*window, kolv::kErrorMenuUndo);
    EXPECT_EQ(text(), line);
    view->setSelection(0, 0);
    kit::simulate::command(*window, kolv::kErrorMenuPaste);
    EXPECT_EQ(text(), "alpha" + line);
    view->setSelection(0, 5);
    kit::simulate::command(*window, kolv::kErrorMenuDelete);
    EXPECT_EQ(text(), line);

    // Without the object nothing is reported and nothing breaks.
    kolv::deleteErrorWindow();
    kolv::ErrorWindow::report("lost", "nowhere", true);
    EXPECT_EQ(kolv::gErrorWindow, nullptr);
}

TEST_F(ErrorWindowTest, FontSizeFitsBelowSixteenPixels) {
    kolv::ErrorWindow::report(nullptr, "x", false);
    kit::Window* window = kolv::gErrorWindow->window();
    const std::int16_t size = kolv::ErrorWindow::fontSize(window);
    ASSERT_GE(size, 4);
    ASSERT_LE(size, 14);
    if (size >= 5) {
        EXPECT_LT(window->fontMetrics(kit::Font{"courier", size, kit::fontstyle::plain}).lineHeight(), 16);
    }
    if (size < 14) {
        const kit::Font larger{"courier", static_cast<std::int16_t>(size + 1), kit::fontstyle::plain};
        EXPECT_GE(window->fontMetrics(larger).lineHeight(), 16);
    }
    EXPECT_EQ(kolv::ErrorWindow::fontSize(nullptr), 4);
}

}  // namespace
