// The native-control kinds under the Qt backend: the Group Box's etched lines as pixels of the
// window, and the check boxes really shown on the screen while placed and gone after the release.
#include "kolvane/items/displays/button_group.h"
#include "kolvane/items/displays/check_boxes.h"
#include "kolvane/items/tests/native_controls_support.h"
#include "platform/kit/qt/qt_backend.h"

using namespace itemstest;

namespace {

// Ends the Qt application before main returns, as the program's QtApplicationScope does.
class QtApplicationEnd : public ::testing::Environment {
public:
    void TearDown() override { kit::endQtApplication(); }
};
const auto* const gQtEnd = ::testing::AddGlobalTestEnvironment(new QtApplicationEnd);

class ControlsQt : public ControlsTest {
protected:
    ControlsQt() : ControlsTest(kit::makeQtBackend()) {}
};

TEST_F(ControlsQt, GroupBoxLinesArePixelsOfTheWindow) {
    TestRecord t(kUnsigned8, {0});
    t.r.display.inListLayout = 0;
    t.r.display.valueOffset = 40;
    t.r.display.secondColor = 0x0400FFFF;
    t.r.display.color = 0x030000FF;
    ASSERT_EQ(make(kolv::kKindGroupBox, t), 0);
    window->clear(0x0AC0C0C0);
    rect = rectOf(10, 10, 110, 210);
    kit::Rect r = rect;
    display.handleEvent(kolv::kKindGroupBox, &t.r, kolv::DPY_EV_DRAW, window, &r, nullptr);
    const int y0 = 10 + 10 - 4;
    // The dark line in gray (the item keeps the default colour), the light one in cyan below it.
    EXPECT_EQ(kit::qtPixel(*window, 100, y0), 0x808080u);
    EXPECT_EQ(kit::qtPixel(*window, 100, y0 + 1), 0x00FFFFu);
    EXPECT_EQ(kit::qtPixel(*window, 208, 60), 0x808080u);   // right - 2
    EXPECT_EQ(kit::qtPixel(*window, 209, 60), 0x00FFFFu);   // right - 1
    EXPECT_EQ(kit::qtPixel(*window, 10, 60), 0x808080u);    // left
    EXPECT_EQ(kit::qtPixel(*window, 100, 108), 0x808080u);  // bottom - 2
    EXPECT_EQ(kit::qtPixel(*window, 100, 109), 0x00FFFFu);  // bottom - 1
    // The name's gap on the top edge stays as it was.
    EXPECT_EQ(kit::qtPixel(*window, 30, y0), 0xC0C0C0u);
    // Without the default colour the dark line takes the item's.
    t.r.display.colorIsDefault = 0;
    r = rect;
    display.handleEvent(kolv::kKindGroupBox, &t.r, kolv::DPY_EV_DRAW, window, &r, nullptr);
    EXPECT_EQ(kit::qtPixel(*window, 100, y0), 0x0000FFu);
    display.releaseDisplay(kolv::kKindGroupBox, &t.r, 0);
}

TEST_F(ControlsQt, CheckBoxesAreShownWhilePlaced) {
    window->show();
    TestRecord t(kUnsigned8, {0x81});
    t.r.display.columns = 8;
    t.r.display.length = 30;
    ASSERT_EQ(make(kolv::kKindCheckBoxes, t), 0);
    place(kolv::kKindCheckBoxes, t);
    auto* s = state<kolv::CheckBoxesState>(t);
    kit::Control* first = s->boxes[0];
    EXPECT_TRUE(kit::qtControlVisible(*first));
    EXPECT_TRUE(first->isChecked());
    EXPECT_EQ(click(s->boxes[1]), 9);
    EXPECT_EQ(t.buffer[0], 0xC1);
    rect = {};
    place(kolv::kKindCheckBoxes, t);
    EXPECT_FALSE(kit::qtControlVisible(*first));
    display.releaseDisplay(kolv::kKindCheckBoxes, &t.r, 0);
    EXPECT_FALSE(kit::qtControlVisible(*first));
    EXPECT_TRUE(window->controls().empty());
}

}  // namespace
