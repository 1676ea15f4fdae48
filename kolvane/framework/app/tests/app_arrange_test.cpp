// The arithmetic behind the application's commands, as tables: the recent-file list, the setting
// text of a window's place, tiling and cascading.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "kolvane/framework/app/recent_files.h"
#include "kolvane/framework/app/window_arrange.h"
#include "kolvane/framework/app/window_position.h"

namespace {

kit::Rect rect(int top, int left, int bottom, int right) {
    return kit::Rect::make(kit::Top{top}, kit::Left{left}, kit::Bottom{bottom}, kit::Right{right});
}

kolv::RecentFiles listOf(const std::map<int, std::string>& values) {
    kolv::RecentFiles list;
    kolv::loadRecentList(list, [&](int i) {
        const auto it = values.find(i);
        return it == values.end() ? std::string("none") : it->second;
    });
    return list;
}

TEST(RecentFiles, StoredValuesAreReadInOrderSkippingThoseThatNameNoFile) {
    const std::string longPath = "/d/" + std::string(510, 'x');
    const kolv::RecentFiles list = listOf({
        {0, "/docs/amp.kolv"},
        {1, ""},
        {2, "none"},
        {3, "/docs/trailing/"},
        {4, "C:\\old\\dir\\"},
        {5, "C:\\old\\eq.kolv"},
        {6, "/DOCS/AMP.kolv"},  // the same path in other case
        {7, longPath},          // over 511 characters: a cut path would name another file
        {8, "plain.kolv"},
    });
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(list.paths[0], "/docs/amp.kolv");
    EXPECT_EQ(list.names[0], "amp.kolv");
    EXPECT_EQ(list.paths[1], "C:\\old\\eq.kolv");
    EXPECT_EQ(list.names[1], "eq.kolv");  // "\" separates as well
    EXPECT_EQ(list.names[2], "plain.kolv");
    EXPECT_TRUE(list.paths[3].empty());
}

TEST(RecentFiles, ANewFileGoesFirstAndTheOldestDropsOut) {
    std::map<int, std::string> values;
    for (int i = 0; i < 10; ++i) values[i] = "/d/File" + std::to_string(i) + ".kolv";
    kolv::RecentFiles list = listOf(values);
    ASSERT_EQ(list.count(), 10);

    EXPECT_TRUE(kolv::pushRecentFile(list, "new.kolv", "/d/new.kolv"));
    EXPECT_EQ(list.paths[0], "/d/new.kolv");
    EXPECT_EQ(list.paths[1], "/d/File0.kolv");
    EXPECT_EQ(list.paths[9], "/d/File8.kolv");
    EXPECT_EQ(kolv::findRecentPath(list, "/d/File9.kolv"), -1);

    // A file already third keeps the order, also when spelt in other case.
    const kolv::RecentFiles before = list;
    EXPECT_FALSE(kolv::pushRecentFile(list, "File1.kolv", "/d/File1.kolv"));
    EXPECT_FALSE(kolv::pushRecentFile(list, "FILE1.KOLV", "/D/FILE1.KOLV"));
    EXPECT_EQ(list.paths, before.paths);
    // Nothing for a missing name or a value that names no file.
    EXPECT_FALSE(kolv::pushRecentFile(list, "", "/d/x.kolv"));
    EXPECT_FALSE(kolv::pushRecentFile(list, "x", "/d/"));
    EXPECT_EQ(list.paths, before.paths);
    EXPECT_EQ(kolv::recentFileKey(7), "File7");
}

TEST(WindowPosition, FourSixteenBitNumbersOrNothing) {
    struct Case {
        const char* text;
        bool ok;
        kit::Rect r;
    };
    const Case cases[] = {
        {"60, 20, 460, 475", true, rect(60, 20, 460, 475)},
        {"-5,-6, 7 ,8", true, rect(-5, -6, 7, 8)},
        {"none", false, {}},
        {"", false, {}},
        {"1, 2, 3", false, {}},
        {"1, 2, 3, 4, 5", false, {}},
        {"1, 2, 3, 4x", false, {}},
        {"1, 2, 3, 40000", false, {}},  // beyond 16 bits
        {"a, b, c, d", false, {}},
    };
    for (const Case& c : cases) {
        kit::Rect r;
        EXPECT_EQ(kolv::parseWindowPosition(c.text, r), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(r, c.r) << c.text;
        }
    }
    kit::Rect back;
    ASSERT_TRUE(kolv::parseWindowPosition(kolv::formatWindowPosition(rect(60, 20, 460, 475)), back));
    EXPECT_EQ(back, rect(60, 20, 460, 475));
}

TEST(Tile, ThreeWindowsOnA600PixelScreenStackInOneColumn) {
    // Screen height less 62 is 600: each window 184 high before the 30-pixel allowance.
    const auto places = kolv::tileLayout(1024, 662, 3);
    ASSERT_EQ(places.size(), 3u);
    EXPECT_EQ(places[0], rect(62, 8, 62 + 184 - 30, 8 + 1014 - 12));
    EXPECT_EQ(places[1], rect(62 + 202, 8, 62 + 202 + 154, 1010));
    EXPECT_EQ(places[2], rect(62 + 404, 8, 62 + 404 + 154, 1010));
}

TEST(Tile, ManyWindowsOnASmallScreenFormRowsAndColumns) {
    // H 538: 3 rows of at least 150 fit; 9 windows make 3 columns of 3, each 163 high, 261 wide.
    const auto places = kolv::tileLayout(800, 600, 9);
    ASSERT_EQ(places.size(), 9u);
    for (int i = 0; i < 9; ++i) {
        const int column = i / 3, row = i % 3;
        EXPECT_EQ(places[static_cast<std::size_t>(i)],
                  rect(62 + row * 181, 8 + column * 261, 62 + row * 181 + 133, 8 + column * 261 + 249))
            << i;
    }
}

TEST(Tile, AScreenTooLowForOneRowStillGetsOneRow) {
    // 200 high: 138 / 150 is 0 rows; one row of three columns, never a division by zero.
    const auto places = kolv::tileLayout(640, 200, 3);
    ASSERT_EQ(places.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(places[static_cast<std::size_t>(i)].top, 62) << i;
        EXPECT_EQ(places[static_cast<std::size_t>(i)].height(), 138 - 16 - 30) << i;
        EXPECT_EQ(places[static_cast<std::size_t>(i)].left, 8 + i * 208) << i;
    }
    // Screens with no room at all still give every window a rectangle.
    for (const auto& [w, h] : {std::pair{100, 40}, std::pair{0, 0}, std::pair{-50, -50}}) {
        for (const kit::Rect& r : kolv::tileLayout(w, h, 7)) EXPECT_FALSE(r.isEmpty()) << w << "x" << h;
    }
    EXPECT_TRUE(kolv::tileLayout(1024, 768, 0).empty());
}

TEST(Cascade, StepsThirtyPixelsAndWrapsAtTheScreenEdges) {
    // 400 x 300: the top wraps once past 125, the left once past 190.
    const auto corners = kolv::cascadeLayout(400, 300, 8);
    const int expectedTop[] = {62, 92, 122, 62, 92, 122, 62, 92};
    const int expectedLeft[] = {10, 40, 70, 100, 130, 160, 190, 10};
    ASSERT_EQ(corners.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(corners[i].v, expectedTop[i]) << i;
        EXPECT_EQ(corners[i].h, expectedLeft[i]) << i;
    }
}

}  // namespace
