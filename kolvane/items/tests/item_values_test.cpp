// Values from a real data library into the Dump and Plot kinds: a picture of the built-in
// library's "Picture from File" type (a BMP file on disk) and a built-in register.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kolvane/bus/bus_startup.h"
#include "kolvane/bus/bus_state.h"
#include "kolvane/items/displays/dump_display.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/displays/plot_display.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/watch_obj.h"
#include "platform/kit/app.h"
#include "platform/kit/headless.h"
#include "platform/kit/testing.h"
#include "testing/support/hermetic_env.h"

namespace {

// A 24-bit BMP of width x height pixels; pixel (x, y) has colour (x * 40, y * 40, 200).
std::vector<std::uint8_t> bmp(int width, int height) {
    // BMP rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes of colour, and
    // (15 + 3) & ~3 makes 16. A 5 x 40 picture is then 54 + 16 * 40 = 694 bytes.
    const int row = (width * 3 + 3) & ~3;
    const std::uint32_t size = 54 + static_cast<std::uint32_t>(row * height);
    std::vector<std::uint8_t> b(size, 0);
    // Copies bytes instead of casting the pointer, since fields such as the one at offset 2 are
    // not aligned. The bytes keep the host's order, which matches the format on a little-endian
    // machine.
    auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); };
    auto put16 = [&](std::size_t at, std::uint16_t v) { std::memcpy(&b[at], &v, 2); };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    // A positive height means that the rows are stored bottom up.
    put32(22, static_cast<std::uint32_t>(height));
    put16(26, 1);
    put16(28, 24);
    for (int y = 0; y < height; ++y) {
        // Row 0 of the picture goes last in the file: at height 40 and 16 bytes a row it starts at
        // 54 + 16 * 39 = 678.
        const std::size_t line = 54 + static_cast<std::size_t>(row) * static_cast<std::size_t>(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            b[line + x * 3] = 200;                                    // blue
            b[line + x * 3 + 1] = static_cast<std::uint8_t>(y * 40);  // green
            b[line + x * 3 + 2] = static_cast<std::uint8_t>(x * 40);  // red
        }
    }
    return b;
}

// Members are destroyed in reverse order, so the display goes before the items and bus state, and
// those before the app.
class ItemValues : public ::testing::Test {
protected:
    void SetUp() override {
        app.setRecordDrawing(true);
        kolv::itemsState().displayManager = &display;
        std::filesystem::create_directories(hermetic.path("prog"));
        // A failed load here is fatal, and the test body is then skipped.
        ASSERT_TRUE(kolv::loadDataLibraries(hermetic.path("prog"), false));
    }
    kolvtest::HermeticEnvironment hermetic;
    kit::App app{kit::makeHeadlessBackend()};
    kolv::ScopedBusState bus;
    kolv::ScopedItemsState items;
    kolv::StdDisplay display;
    kolv::DisplayWindow where{nullptr, nullptr};
};

TEST_F(ItemValues, APictureFromTheBuiltInLibraryIntoTheDump) {
    const std::string file = hermetic.path("picture.bmp");
    const std::vector<std::uint8_t> bytes = bmp(5, 40);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    kolv::WatchObj item;
    // The picture type takes the file to read from the item's name, so the name is set before the
    // type.
    item.setName(file.c_str());
    ASSERT_EQ(item.setWatchType("Picture from File"), 0) << item.record.item.text;
    ASSERT_NE(item.record.item.value, nullptr);
    ASSERT_EQ(display.createDisplay(kolv::kKindDump, &item.record, &where), 0);
    // Two lines would cover 38 pixels, two short of the picture's 40 rows; three cover 57.
    EXPECT_EQ(item.record.display.nLines, -3);  // 40 rows: three lines of 19 pixels
    auto pixmap = app.createPixmap(300, 100);
    // Larger than the picture both ways, so the 5 x 40 checked below shows that it is drawn at its
    // own size and not stretched.
    kit::Rect rect = kit::Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{80}, kit::Right{300});
    display.handleEvent(kolv::kKindDump, &item.record, kolv::DPY_EV_DRAW, pixmap.get(), &rect, nullptr);
    EXPECT_EQ(item.record.item.value, nullptr);  // the image keeps the picture now
    const auto* state = static_cast<const kolv::PictureState*>(item.record.display.displayState);
    ASSERT_NE(state->image, nullptr);
    // The top left pixel has just the blue 200 (0xC8), so a picture read upside down would fail
    // here: its green would not be 0.
    EXPECT_EQ(kit::rgbOf(state->image->pixel(0, 0)), 0x0000C8u);
    // Green is 39 * 40 = 1560, which wraps to 1560 - 6 * 256 = 24, or 0x18.
    EXPECT_EQ(kit::rgbOf(state->image->pixel(4, 39)), 0xA018C8u);  // red 4 x 40, green 39 x 40 in 8 bits
    const auto images = kit::testing::callsOf(*pixmap, kit::DrawKind::image);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0]->rect.width(), 5);
    EXPECT_EQ(images[0]->rect.height(), 40);
    // Released while the item still exists, because the display state hangs on the item's record.
    display.releaseDisplay(kolv::kKindDump, &item.record, 1);
}

TEST_F(ItemValues, ARegisterOfTheBuiltInLibraryPlotsItsValues) {
    kolv::WatchObj item;
    item.setName("volume");
    item.record.item.fromField = 0x40;
    ASSERT_EQ(item.setWatchType("8-Bit I2C Register"), 0) << item.record.item.text;
    ASSERT_NE(item.record.item.value, nullptr);
    // Four points make a sweep, so the fifth value wraps round to the first slot.
    item.record.display.plotPoints = 4;
    item.record.display.activeBoxShown = 0;
    item.record.display.numberFormat = kolv::kFormatDecimal;
    ASSERT_EQ(display.createDisplay(kolv::kKindPlot, &item.record, &where), 0);
    kolv::PlotState* s = kolv::PlotDisplay::stateOf(&item.record);
    EXPECT_EQ(s->yMin, 0);  // an unsigned byte without a range
    EXPECT_EQ(s->yMax, 255);
    auto pixmap = app.createPixmap(600, 200);
    kit::Rect rect = kit::Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{150}, kit::Right{600});
    // The controls are placed before the first value arrives, with the same pixmap and rectangle
    // as the value events.
    display.handleEvent(kolv::kKindPlot, &item.record, kolv::DPY_EV_PLACE_CONTROLS, pixmap.get(), &rect, nullptr);
    // The values as reads leave them in the library's buffer.
    for (std::uint8_t v : {10, 200, 30, 40, 50}) {
        *static_cast<std::uint8_t*>(item.record.item.value) = v;
        std::uint8_t now = 1;
        display.handleEvent(kolv::kKindPlot, &item.record, kolv::DPY_EV_VALUE_CHANGED, pixmap.get(), &rect, &now);
    }
    // 10, 200, 30 and 40 fill slots 0 to 3, then 50 replaces the 10 in slot 0 while slot 3 keeps
    // its 40. The points hold the values themselves, not pixel positions.
    EXPECT_EQ(s->points[0].y, 50);  // the fifth value began the second sweep
    EXPECT_EQ(s->points[3].y, 40);
    const auto texts = kit::testing::textsDrawn(*pixmap);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "255"), texts.end());
    // The pixmap gathers the text of all five updates, so the last entry belongs to the newest.
    // The number is padded on the left to ten characters.
    EXPECT_EQ(texts.back(), "        50");  // the value line shows the newest value
    display.releaseDisplay(kolv::kKindPlot, &item.record, 1);
}

}  // namespace
