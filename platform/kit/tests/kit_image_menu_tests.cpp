// Images (BMP reading, colour tables) and menu tables, which need no backend.
#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>
#include <vector>

#include "platform/kit/image.h"
#include "platform/kit/menu.h"
#include "platform/kit/types.h"

namespace {

// Checks image reading, menu building and the rectangle and file-path types as plain values,
// without a window or an event loop. smallBmp assembles a valid BMP in memory, with put32 writing
// the 32-bit fields low byte first, and the reader tests either decode that buffer or spoil a copy
// of it. The menu test turns a flat table into a tree and looks entries up by tag. The argument
// order of rectangles is checked while compiling; the rest runs as independent tests that share no
// state.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// An 8-bit BMP of 3 x 2 pixels with a table of three colours; bottom-up rows.
std::vector<std::uint8_t> smallBmp() {
    // The table follows a 14-byte file header and a 40-byte info header. Three 4-byte colours put
    // the pixels at 54 + 12 = 66. Rows are padded to a multiple of four bytes, so three pixels
    // take 4 and the file has 74 bytes.
    const std::size_t table = 54, data = table + 3 * 4, stride = 4;
    std::vector<std::uint8_t> b(data + stride * 2, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<std::uint32_t>(b.size()));
    put32(b, 10, static_cast<std::uint32_t>(data));
    put32(b, 14, 40);
    put32(b, 18, 3);
    // A positive height means bottom-up rows: the first row in the data is the lowest of the
    // picture.
    put32(b, 22, 2);
    b[26] = 1;
    b[28] = 8;
    put32(b, 46, 3);
    const std::uint8_t colors[3][4] = {{0xFF, 0xFF, 0xFF, 0}, {0x00, 0x00, 0xFF, 0}, {0x80, 0x40, 0x20, 0}};  // B G R
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k) b[table + i * 4 + k] = colors[i][k];
    const std::uint8_t bottom[3] = {2, 2, 2}, top[3] = {0, 1, 7};  // 7: outside the table
    for (int x = 0; x < 3; ++x) {
        b[data + x] = bottom[x];
        b[data + stride + x] = top[x];
    }
    return b;
}

}  // namespace

TEST(KitImage, ReadsAnIndexedBmpWithItsColourTable) {
    auto img = kit::Image::readBmp(smallBmp());
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->width(), 3);
    EXPECT_EQ(img->height(), 2);
    ASSERT_TRUE(img->isIndexed());
    EXPECT_EQ(img->paletteSize(), 3);
    EXPECT_EQ(img->pixel(0, 0), 0xFFFFFFu);
    // Entry 1 is stored as 00 00 FF, blue first, and so reads as 0xFF0000.
    EXPECT_EQ(img->pixel(1, 0), 0xFF0000u);
    EXPECT_EQ(img->pixel(2, 0), 0xFFFFFFu);  // out-of-table index read as 0
    EXPECT_EQ(img->pixel(0, 1), 0x204080u);
    // The top byte takes no part in the match: 0x0BFFFFFF finds the white entry 0.
    EXPECT_EQ(img->findPaletteColor(0x0BFFFFFF), 0);
    // Darkening every entry but white, as the start-up does with a toolbar image.
    for (int i = 0; i < img->paletteSize(); ++i) {
        const auto c = img->paletteColor(i);
        if (kit::rgbOf(c) == 0xFFFFFF) continue;
        // Halving rounds down, 0xFF / 2 = 0x7F. Pixels hold indices, so the picture changes with
        // the table although no pixel is written.
        img->setPaletteColor(i, kit::makeColor(((c >> 16) & 0xFF) / 2, ((c >> 8) & 0xFF) / 2, (c & 0xFF) / 2));
    }
    EXPECT_EQ(img->pixel(1, 0), 0x7F0000u);
    EXPECT_EQ(img->pixel(0, 0), 0xFFFFFFu);
}

TEST(KitImage, RejectsTruncatedAndUnsupportedFiles) {
    auto b = smallBmp();
    // The second stored row starts at 70, so without the last three bytes one of its three pixels
    // is left.
    EXPECT_EQ(kit::Image::readBmp(std::vector<std::uint8_t>(b.begin(), b.end() - 3)), nullptr);
    auto rle = b;
    rle[30] = 1;  // compressed
    EXPECT_EQ(kit::Image::readBmp(rle), nullptr);
    auto huge = b;
    // This width times the bits per pixel exceeds 32 bits; a size computed in 32 bits could wrap
    // to one that fits the file.
    put32(huge, 18, 0x7FFFFFFF);
    EXPECT_EQ(kit::Image::readBmp(huge), nullptr);
    EXPECT_EQ(kit::Image::readBmp(std::vector<std::uint8_t>{'B', 'M'}), nullptr);
    EXPECT_EQ(kit::Image::readBmp("/nonexistent.bmp"), nullptr);
}

TEST(KitImage, PixelsOutsideAreIgnoredAndIndexedImagesPickTheNearestEntry) {
    kit::Image rgb(2, 2);
    rgb.setPixel(5, 5, kit::colors::red);
    EXPECT_EQ(rgb.pixel(5, 5), 0u);
    rgb.setPixel(1, 1, kit::colors::red);
    EXPECT_EQ(rgb.pixel(1, 1), 0xFF0000u);
    auto idx = kit::Image::indexed(2, 1, 2);
    idx.setPaletteColor(1, 0xFFFFFF);
    idx.setPixel(0, 0, 0xF0F0F0);
    EXPECT_EQ(idx.pixelIndex(0, 0), 1);
}

TEST(KitMenu, TablesBuildTreesByDepth) {
    const kit::MenuRow rows[] = {
        {0, 1100, "Item", 0, kit::menuflag::enabled},
        {1, 1101, "Read", 'R', kit::menuflag::enabled},
        {1, 1102, "Display", 0, kit::menuflag::enabled},
        {2, 1103, "Dump", 0, kit::menuflag::enabled | kit::menuflag::checkable},
        {3, 1104, "too deep", 0, 0},
        {1, 0, nullptr, 0, kit::menuflag::separator},
        {0, 1200, "Edit", 0, kit::menuflag::enabled},
        {5, 1201, "Copy", 0, kit::menuflag::enabled},  // skips levels: goes under the last entry
    };
    // A row goes under the latest entry one level up: Dump at depth 2 becomes a child of Display,
    // and the separator at depth 1 returns to Item's children.
    kit::MenuTree tree = kit::buildMenu(rows);
    ASSERT_EQ(tree.size(), 2u);
    ASSERT_EQ(tree[0].children.size(), 3u);
    EXPECT_EQ(tree[0].children[1].children[0].tag, 1103);
    EXPECT_EQ(tree[0].children[1].children[0].children[0].tag, 1104);
    EXPECT_TRUE(tree[0].children[2].isSeparator());
    EXPECT_EQ(tree[1].children[0].tag, 1201);
    EXPECT_EQ(kit::findMenuEntry(tree, 1104)->text, "too deep");
    // The separator carries tag 0, yet a search for 0 finds nothing.
    EXPECT_EQ(kit::findMenuEntry(tree, 0), nullptr);
    EXPECT_EQ(kit::findMenuEntry(tree, 9999), nullptr);
}

// Rectangles are built from named edges: arguments in another order, or plain numbers, do not compile.
static_assert(std::is_invocable_v<decltype(kit::Rect::make), kit::Top, kit::Left, kit::Bottom, kit::Right>);
// make takes the top edge first but sized the left one, so the distinct edge types are what
// catches a mix-up.
static_assert(!std::is_invocable_v<decltype(kit::Rect::make), kit::Left, kit::Top, kit::Bottom, kit::Right>);
static_assert(!std::is_invocable_v<decltype(kit::Rect::make), int, int, int, int>);
static_assert(std::is_invocable_v<decltype(kit::Rect::sized), kit::Left, kit::Top, kit::Width, kit::Height>);
static_assert(!std::is_invocable_v<decltype(kit::Rect::sized), kit::Top, kit::Left, kit::Width, kit::Height>);
static_assert(!std::is_invocable_v<decltype(kit::Rect::sized), kit::Left, kit::Top, kit::Height, kit::Width>);
// Worked out by the compiler: top 20, left 10, bottom 20 + 40 = 60, right 10 + 30 = 40.
static_assert(kit::Rect::sized(kit::Left{10}, kit::Top{20}, kit::Width{30}, kit::Height{40}) ==
              kit::Rect{20, 10, 60, 40});

TEST(KitTypes, RectanglesAndFileSpecs) {
    using kit::Rect;
    EXPECT_TRUE(Rect::make(kit::Top{10}, kit::Left{10}, kit::Bottom{10}, kit::Right{20}).isEmpty());
    EXPECT_FALSE(
        Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{10}, kit::Right{10})
            .intersects(Rect::make(kit::Top{10}, kit::Left{0}, kit::Bottom{20}, kit::Right{10})));  // touching only
    EXPECT_EQ(Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{10}, kit::Right{10}).united(Rect{}),
              Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{10}, kit::Right{10}));
    // The bottom right corner counts as inside, although rectangles that merely share an edge do
    // not intersect.
    EXPECT_TRUE(Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{10}, kit::Right{10}).contains(kit::Point{10, 10}));
    // Edges are clamped to the signed 16-bit range instead of wrapping.
    EXPECT_EQ(Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{100000}, kit::Right{-100000}),
              Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{32767}, kit::Right{-32768}));
    const auto f = kit::FileSpec::fromPath("/home/u/amp.kolv");
    EXPECT_EQ(f.dir, "/home/u");
    EXPECT_EQ(f.type, "kolv");
    EXPECT_EQ(f.path(), "/home/u/amp.kolv");
    // A file directly under the root keeps the slash as its directory.
    EXPECT_EQ(kit::FileSpec::fromPath("/x").dir, "/");
    EXPECT_EQ(kit::FileSpec::fromPath("noext").type, "");
}
