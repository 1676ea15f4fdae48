/*
 * Checks how menu specifications become numbered entries and how those entries are then found,
 * inserted, removed and replaced in a menu bar. An item's number combines its menu's position m
 * and its depth-first index n as m<<6|n, which leaves room for 64 items per menu and 16 positions
 * in ten bits. The helpers parse a specification into a tree and flatten a tree back into one line
 * of text, so a whole menu can be compared in a single check. Each test builds its own menus and
 * shares no state with the others.
 */
#include "kolvane/framework/window/user_menus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kolv::userMenuItemId;

// "text=number" per item, depth first, a submenu's items in braces after its title.
std::string layout(const kit::MenuTree& items) {
    std::string out;
    for (const kit::MenuEntry& item : items) {
        if (!out.empty()) out += ",";
        // Just the low ten bits are shown, which hold position and index; whatever the tag carries
        // above them is left out.
        out += (item.isSeparator() ? std::string("-") : item.text) + "=" + std::to_string(item.tag & 0x3FF);
        if (!item.children.empty()) out += "{" + layout(item.children) + "}";
    }
    return out;
}

kit::MenuTree parse(const std::string& spec, int position = 0) {
    // The parser advances the counter through all submenus, so it has to start at 0 for every top
    // menu.
    int counter = 0;
    kit::MenuTree items;
    std::string error;
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
    EXPECT_TRUE(kolv::parseMenuSpec(spec, position, counter, items, &error)) << spec << ": " << error;
    return items;
}

kit::MenuEntry topMenu(const std::string& title, const std::string& spec, int position) {
    kit::MenuEntry menu;
    menu.tag = kolv::kUserMenuTag;
    menu.text = title;
    // The position goes into the numbers of the children; the title entry has the common tag
    // instead.
    menu.children = parse(spec, position);
    return menu;
}

TEST(UserMenus, SpecificationsBuildItemsNumberedDepthFirst) {
    // A submenu's title takes its number before its items do. At position 2 the numbers start at 2
    // * 64 = 128, so Fast, the fourth entry, gets 131. An empty entry ends the list, a missing
    // closing brace is accepted, and a colon without braces gives a plain item.
    struct Case {
        const char* spec;
        int position;
        const char* items;  // text=(m<<6|n)
    } cases[] = {
        {"Read,-,Mode:{Fast,Slow}", 0, "Read=0,-=1,Mode=2{Fast=3,Slow=4}"},
        {"Read,-,Mode:{Fast,Slow}", 2, "Read=128,-=129,Mode=130{Fast=131,Slow=132}"},
        {"Mode: {Fast, Slow}", 0, "Mode=0{Fast=1,Slow=2}"},
        {"  A , B:{x:{y,z},w}, C", 1, "A=64,B=65{x=66{y=67,z=68},w=69},C=70"},
        {"Plain:, Other", 0, "Plain=0,Other=1"},
        {"Open:{a,b", 0, "Open=0{a=1,b=2}"},
        {"First,,Never", 0, "First=0"},
        {"", 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(layout(parse(c.spec, c.position)), c.items) << c.spec;
    for (const kit::MenuEntry& item : parse("Read,-,Mode:{Fast}")) EXPECT_TRUE(kolv::isUserMenuItemId(item.tag));
}

TEST(UserMenus, EntriesSplitIntoLabelAndSubmenu) {
    std::string label, submenu;
    // The label loses its leading blanks but keeps the trailing one. Text between colon and brace,
    // or after the closing brace, is dropped, and inner braces stay for the next level.
    kolv::splitMenuEntry(" Mode : x {Fast,{a,b}} rest", label, submenu);
    EXPECT_EQ(label, "Mode ");
    EXPECT_EQ(submenu, "Fast,{a,b}");
    kolv::splitMenuEntry(std::string(300, 'L') + ":{" + std::string(700, 's') + "}", label, submenu);
    EXPECT_EQ(label.size(), kolv::kUserMenuLabelMax);
    EXPECT_EQ(submenu.size(), kolv::kUserMenuSubmenuMax);
    kolv::splitMenuEntry("Tools{a}", label, submenu);
    EXPECT_EQ(label, "Tools");
    EXPECT_EQ(submenu, "") << "braces without a colon make no submenu";
}

TEST(UserMenus, MenusWhoseIdentifiersCouldNotBeToldApartAreRefused) {
    std::string many;
    // The index has six bits, 0 to 63, so a 65th item would run into the position bits.
    for (int i = 0; i < 65; ++i) many += (i ? "," : "") + std::string("i") + std::to_string(i);
    std::string deep = "x";
    for (int i = 0; i < 10; ++i) deep = "a:{" + deep + "}";
    struct Case {
        std::string spec;
        int position;
        const char* error;
    } cases[] = {
        {many, 0, "at most 64 items"},
        {deep, 0, "nest deeper"},
        {"Read", 16, "no room"},
    };
    for (const Case& c : cases) {
        int counter = 0;
        // Starts with an entry in the list to show that a refusal empties it and leaves no partial
        // menu.
        kit::MenuTree items = parse("stale");
        std::string error;
        EXPECT_FALSE(kolv::parseMenuSpec(c.spec, c.position, counter, items, &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_TRUE(items.empty());
    }
    // Cutting at the last comma removes i64 and leaves exactly 64 items, the largest menu allowed.
    many.resize(many.rfind(','));
    EXPECT_EQ(parse(many).size(), 64u);
}

TEST(UserMenus, ItemsAreFoundByTheirNumberWithTheirPath) {
    // Depth first the indexes are Read 0, separator 1, Mode 2, Fast 3, Sub 4, Deep 5, Slow 6. The
    // search takes the index alone, without the menu's position of 3.
    const kit::MenuEntry menu = topMenu("Tools", "Read,-,Mode:{Fast,Sub:{Deep}},Slow", 3);
    std::string path = "Tools";
    const kit::MenuEntry* found = kolv::findUserMenuItem(menu, 5, &path);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->text, "Deep");
    EXPECT_EQ(path, "Tools_Mode_Sub_Deep");
    // The search appends to the path it is given, so the title has to be set again.
    path = "Tools";
    found = kolv::findUserMenuItem(menu, 6, &path);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(path, "Tools_Slow") << "a submenu searched in vain leaves nothing in the path";
    EXPECT_EQ(kolv::findUserMenuItem(menu, 9, nullptr), nullptr);
}

TEST(UserMenus, TopMenusMatchTheirTitleExactlyAndNeverTheWindowMenu) {
    kit::MenuTree bar;
    for (const char* title : {"File", "Tools", "tools", "Window", "Tools"}) bar.push_back(kit::MenuEntry{0, title});
    EXPECT_EQ(kolv::findTopMenu(bar, "Tools", 0), 1);
    // The last argument is the index where the search starts, which is how a second menu of the
    // same title is reached.
    EXPECT_EQ(kolv::findTopMenu(bar, "Tools", 2), 4);
    EXPECT_EQ(kolv::findTopMenu(bar, "tools", 0), 2);
    EXPECT_EQ(kolv::findTopMenu(bar, "Window", 0), -1);
    EXPECT_EQ(kolv::findTopMenu(bar, "Help", 0), -1);
}

TEST(UserMenus, NewMenusGoBeforeTheLastTwoAndRemovalRenumbersTheOnesAfter) {
    kit::MenuTree bar{kit::MenuEntry{1, "File"}, kit::MenuEntry{2, "Window"}, kit::MenuEntry{3, "Help"}};
    // The place is two before the end of the bar as it stands at each call, so A, B and C land at
    // 1, 2 and 3 in the order they are added.
    for (const char* title : {"A", "B", "C"}) ASSERT_TRUE(kolv::insertUserMenu(bar, title, "x,y:{z}", nullptr));
    std::vector<std::string> titles;
    for (const kit::MenuEntry& menu : bar) titles.push_back(menu.text);
    EXPECT_EQ(titles, (std::vector<std::string>{"File", "A", "B", "C", "Window", "Help"}));
    EXPECT_EQ(layout(bar[3].children), "x=192,y=193{z=194}");

    const kit::MenuTree after = kolv::removeUserMenu(bar, kolv::findTopMenu(bar, "B", 1));
    // C moves from position 3 to 2, so its numbers drop by 64, from 192 to 128, and z in the
    // submenu from 194 to 130.
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(after[1].text, "A");
    EXPECT_EQ(layout(after[1].children), "x=64,y=65{z=66}");
    EXPECT_EQ(after[2].text, "C");
    EXPECT_EQ(layout(after[2].children), "x=128,y=129{z=130}") << "submenu items follow their menu";
}

TEST(UserMenus, StandardMenusKeepTheIdentifiersOfTheirFirstItems) {
    kit::MenuTree bar{kit::MenuEntry{1, "File"}, kit::MenuEntry{2, "Tools"}};
    bar[1].children = {kit::MenuEntry{1501, "Read all"}, kit::MenuEntry{1502, "Write all"}};
    ASSERT_TRUE(kolv::replaceStandardMenuItems(bar, "Read all,Write all,Mine", 1, 2, nullptr));
    // The first two items keep their tags, of which layout shows the low ten bits: 1501 - 1024 =
    // 477. The third is new and is numbered by position and index: 1 * 64 + 2 = 66.
    EXPECT_EQ(layout(bar[1].children), "Read all=477,Write all=478,Mine=66");
    EXPECT_EQ(bar[1].children[0].tag, 1501);
    // Position 7 lies beyond the two menus of the bar, so the call fails; a null error pointer is
    // accepted.
    EXPECT_FALSE(kolv::replaceStandardMenuItems(bar, "x", 7, 0, nullptr));
}

}  // namespace
