// The I2C log window drawn by the Qt backend (offscreen): an error line comes out red and a
// comment green, in the off-screen image and in the window that shows it, beside its two scroll
// bars.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/log_window.h"
#include "platform/kit/app.h"
#include "platform/kit/qt/qt_application.h"
#include "platform/kit/qt/qt_backend.h"
#include "testing/support/hermetic_env.h"

namespace {

// Ends the Qt application before main returns, as the program's QtApplicationScope does.
class QtApplicationEnd : public ::testing::Environment {
public:
    void TearDown() override { kit::endQtApplication(); }
};
const auto* const gQtEnd = ::testing::AddGlobalTestEnvironment(new QtApplicationEnd);

// Whether some pixel of the band of rows [top, bottom) and columns [left, right) has the colour.
template <typename Surface>
bool bandHas(const Surface& s, int top, int bottom, int left, int right, kit::Color rgb) {
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (kit::qtPixel(s, x, y) == rgb) return true;
    return false;
}

TEST(LogWindowQt, ErrorLinesAreRedAndCommentsGreen) {
    kolvtest::HermeticEnvironment hermetic;
    kit::App app(kit::makeQtBackend());
    kolv::ScopedBusState bus;
    kolv::raiseLogWindow();
    ASSERT_NE(kolv::gLogWindow, nullptr);
    kolv::LogWindow& log = *kolv::gLogWindow;
    ASSERT_NE(log.window(), nullptr);
    log.addLine("<0x40 0x10 0x01 0x02 0x03 0x04>", nullptr, kolv::kLogLineError);
    log.addLine(nullptr, "GREENGREENGREENGREEN", 0);
    ASSERT_NE(log.pixmap(), nullptr);

    const int h = log.lineHeight;
    const int width = log.area.width() - 8;
    const kit::Color red = 0xFF0000, green = kit::rgbOf(kolv::kLogCommentColor);
    // Line 1 has its baseline at lineHeight + 4, line 2 one line lower.
    EXPECT_TRUE(bandHas(*log.pixmap(), 4, h + 6, 8, width, red));
    EXPECT_FALSE(bandHas(*log.pixmap(), 4, h + 6, 8, width, green));
    EXPECT_TRUE(bandHas(*log.pixmap(), h + 6, 2 * h + 6, 8, width, green));
    EXPECT_FALSE(bandHas(*log.pixmap(), h + 6, 2 * h + 6, 8, width, red));
    // The frame is white inside, the background outside it.
    EXPECT_EQ(kit::qtPixel(*log.pixmap(), 6, log.area.height() - 6), 0xFFFFFFu);

    // The window shows the image once it is updated.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    bool shown = false;
    while (!shown && std::chrono::steady_clock::now() < until) {
        app.runFor(5);
        shown = bandHas(*log.window(), h + 6, 2 * h + 6, 8, width, green);
    }
    EXPECT_TRUE(shown);

    // Both scroll bars are there to use, inside the window's client.
    const kit::Rect client = kit::qtClientGeometry(*log.window());
    for (const kit::Control* bar : {log.scrollBar(), log.horizontalBar()}) {
        ASSERT_NE(bar, nullptr);
        EXPECT_TRUE(kit::qtControlVisible(*bar));
        const kit::Rect g = kit::qtControlGeometry(*bar);
        EXPECT_EQ(std::min(g.width(), g.height()), kolv::kLogScrollBarWidth);
        EXPECT_LE(g.right, client.right);
        EXPECT_LE(g.bottom, client.bottom);
    }
}

}  // namespace
