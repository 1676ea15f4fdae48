// The display library: kind lists and menus over the code sets of type records, the attribute
// masks of every kind, display states by kind and value (their tags, release by the state's own
// tag, the kept picture), the event dispatch and the value texts of a selected list row.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/tests/record_helpers.h"
#include "kolvane/items/watch_obj.h"
#include "platform/kit/app.h"
#include "platform/kit/headless.h"
#include "platform/kit/testing.h"

using namespace itemstest;
using kolv::StdDisplay;

namespace {

// Fills the unused slots of a four-entry code set. The set called any below has it in front of a
// real code, so an empty slot doesn't end the scan.
constexpr std::uint32_t kNone = kolv::DISPLAY_CODE_NONE;

// Turns a listing into kind names by looking up each listed kind number in kDisplayKinds, so the
// tests compare readable text and also see the order of the entries.
std::vector<std::string> names(const kolv::KindListing& l) {
    std::vector<std::string> out;
    for (int p = 0; p < l.count; ++p) out.push_back(kolv::kDisplayKinds[l.kinds[p]].name);
    return out;
}

TEST(KindList, FollowsTheTypesCodes) {
    // Button stands before Plot here, yet the listing gives Plot first: the order is that of the
    // kind numbers (1, then 4), not that of the type's codes.
    const std::uint32_t buttonPlot[4] = {kolv::DISPLAY_CODE_BUTTON, kolv::DISPLAY_CODE_PLOT, kNone, kNone};
    kolv::KindListing l = StdDisplay::listKinds(buttonPlot, 4);
    EXPECT_EQ(names(l), (std::vector<std::string>{"Plot", "Button"}));
    // selected is a position in the list while chosenKind is a kind number. Kind 4 is the second
    // of the two entries, hence position 1.
    EXPECT_EQ(l.selected, 1);
    EXPECT_EQ(l.chosenKind, 4);
    // The argument works both ways: a list position goes in and a kind number comes out. Position
    // 1 of Plot, Button comes back as kind 4.
    std::int16_t position = 1;
    EXPECT_EQ(StdDisplay::kindFromListPosition(buttonPlot, &position), 0);
    EXPECT_EQ(position, 4);
    // Two entries are listed, so position 2 is the first one past the end. The caller's variable
    // is overwritten with -1 as well as the error being returned.
    position = 2;
    EXPECT_EQ(StdDisplay::kindFromListPosition(buttonPlot, &position), kolv::ERR_INVALID_PARAMETER);
    EXPECT_EQ(position, -1);
    // A kind the type does not allow: the first one listed.
    std::int16_t kind = 0;
    // No list control is needed: with null the call still corrects the kind. Kind 0 isn't among
    // the allowed kinds 1 and 4, so it becomes 1.
    EXPECT_EQ(StdDisplay::fillKindList(nullptr, buttonPlot, &kind), 0);
    EXPECT_EQ(kind, 1);

    const std::uint32_t any[4] = {kNone, kolv::DISPLAY_CODE_ANY, kNone, kNone};
    // The code in the second slot admits all ten kinds. The kind asked for, 12, is not one of
    // them, so nothing is selected.
    l = StdDisplay::listKinds(any, 12);
    EXPECT_EQ(l.count, 10);
    EXPECT_EQ(names(l)[9], "Bit Checkbox");
    EXPECT_EQ(l.selected, -1);
    // Unlike kind 0 above, which was replaced by the first kind listed, 12 ends as -1 although ten
    // entries are there to choose from.
    kind = 12;
    StdDisplay::fillKindList(nullptr, any, &kind);
    EXPECT_EQ(kind, -1);
    // With all ten kinds listed, position and kind number coincide, so 7 stays 7 and 10 is the
    // first position refused.
    position = 7;
    EXPECT_EQ(StdDisplay::kindFromListPosition(any, &position), 0);
    EXPECT_EQ(position, 7);
    position = 10;
    EXPECT_EQ(StdDisplay::kindFromListPosition(any, &position), kolv::ERR_INVALID_PARAMETER);

    // A code that appears in two slots is listed twice, and the copies stand together in kind
    // order. Position 2 is the second Plot and still leads to kind 1.
    const std::uint32_t twice[4] = {kolv::DISPLAY_CODE_PLOT, kolv::DISPLAY_CODE_DUMP, kolv::DISPLAY_CODE_PLOT, kNone};
    EXPECT_EQ(names(StdDisplay::listKinds(twice, 1)), (std::vector<std::string>{"Dump", "Plot", "Plot"}));
    position = 2;
    StdDisplay::kindFromListPosition(twice, &position);
    EXPECT_EQ(position, 1);

    // With no code at all there is no first entry to fall back on, so the kind becomes -1.
    const std::uint32_t nothing[4] = {kNone, kNone, kNone, kNone};
    kind = 3;
    StdDisplay::fillKindList(nullptr, nothing, &kind);
    EXPECT_EQ(kind, -1);
}

TEST(KindList, FillsAListControlAndMarksTheMenu) {
    kit::App app(kit::makeHeadlessBackend());
    kit::WindowDef def;
    def.rect = kit::Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{200}, kit::Height{100});
    def.controls.push_back(
        kit::ControlDef{kit::ControlType::listButton,
                        5,
                        kit::Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{100}, kit::Height{20}),
                        "",
                        0,
                        {}});
    kit::Window* window = app.createWindow(def, app.taskWindow(), [](kit::Window&, kit::Event&) { return 0L; });
    ASSERT_NE(window, nullptr);
    kit::Control* list = window->control(5);
    ASSERT_NE(list, nullptr);
    // An entry left from earlier use: the fill has to clear the list before adding, or this text
    // would stay in front of Plot and Button.
    list->addEntry("stale");
    const std::uint32_t codes[4] = {kolv::DISPLAY_CODE_BUTTON, kolv::DISPLAY_CODE_PLOT, kNone, kNone};
    // Kind 4 must select entry 1 of the control, since the control counts list positions and not
    // kinds.
    std::int16_t kind = 4;
    StdDisplay::fillKindList(list, codes, &kind);
    EXPECT_EQ(list->entries(), (std::vector<std::string>{"Plot", "Button"}));
    EXPECT_EQ(list->selected(), 1);
    EXPECT_TRUE(list->isEnabled());
    const std::uint32_t none[4] = {kNone, kNone, kNone, kNone};
    // An empty code set removes the two entries just added and also disables the control; the fill
    // before had left it enabled.
    StdDisplay::fillKindList(list, none, &kind);
    EXPECT_EQ(list->entryCount(), 0);
    EXPECT_FALSE(list->isEnabled());

    kit::MenuEntry menu;
    // The entries start both enabled and checked, so the marking has to take flags away from the
    // kinds that don't fit and can't pass by only setting some.
    for (int i = 0; i < 10; ++i)
        menu.children.push_back(kit::MenuEntry{100 + i, "k", 0, kit::menuflag::enabled | kit::menuflag::checked, {}});
    // The child's index is the kind number, so codes for Button and Plot leave entries 4 and 1
    // enabled. Only entry 4, the current kind, keeps its check mark.
    StdDisplay::markKindMenu(&menu, codes, 4);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(menu.children[i].isEnabled(), i == 1 || i == 4);
        EXPECT_EQ(menu.children[i].isChecked(), i == 4);
    }
    const std::uint32_t all[4] = {kolv::DISPLAY_CODE_ALL, kNone, kNone, kNone};
    // Entry 4 is still checked from the call before. Kind 12 matches no entry, so that mark must
    // go while the ten entries are enabled.
    StdDisplay::markKindMenu(&menu, all, 12);
    for (const kit::MenuEntry& e : menu.children) {
        EXPECT_TRUE(e.isEnabled());
        EXPECT_FALSE(e.isChecked());
    }
    window->destroy();
}

TEST(KindDefaults, MaskPerKind) {
    StdDisplay display;
    // Indexed by kind number, so the order must follow that of the display kinds: 11 belongs to
    // kind 0 and 554 to kind 9.
    const std::uint32_t masks[10] = {11, 1992, 555, 1230, 46, 47, 43, 43, 24, 554};
    for (std::int16_t kind = 0; kind < 10; ++kind) {
        SCOPED_TRACE(kind);
        kolv::KindAttributes a{};
        // Both permissions are set beforehand to show what the call changes: Button takes read
        // away, the other kinds leave it, and write stays for all ten.
        a.labels.allowRead = 1;
        a.labels.allowWrite = 1;
        EXPECT_EQ(display.getKindDefaults(kind, &a), 0);
        EXPECT_EQ(a.displayMask, masks[kind]);
        EXPECT_EQ(a.labels.allowRead, kind == kolv::kKindButton ? 0 : 1);
        EXPECT_EQ(a.labels.allowWrite, 1);
    }
    // The numbers just past either end of the kinds are no error: the call answers 0 and leaves
    // the caller's mask and read permission as they were.
    for (std::int16_t kind : {std::int16_t{10}, std::int16_t{-1}}) {
        kolv::KindAttributes a{};
        a.labels.allowRead = 1;
        a.displayMask = 0xABCD;
        EXPECT_EQ(display.getKindDefaults(kind, &a), 0);
        EXPECT_EQ(a.displayMask, 0xABCDu);
        EXPECT_EQ(a.labels.allowRead, 1);
    }
    EXPECT_EQ(display.getKindDefaults(4, nullptr), 0);
    EXPECT_EQ(display.getKindCount(), 10);
    EXPECT_EQ(display.getLibType(), kolv::fourcc("STDD"));
    // The caller supplies the array, one record for each of the ten kinds that getKindCount
    // reports. A null array is accepted too and also answers 0.
    kolv::DisplayKindRecord records[10];
    EXPECT_EQ(display.getKinds(records), 0);
    EXPECT_STREQ(records[5].name, "Pop-up Menu");
    EXPECT_EQ(records[9].code, kolv::fourcc("STBC"));
    EXPECT_EQ(display.getKinds(nullptr), 0);
}

// Gives each test a headless application, a window and a display library of its own. The members
// depend on their order: window is made with app, and where takes the window's pointer, so app
// must stay first and where last.
class DisplayStates : public ::testing::Test {
protected:
    kit::App app{kit::makeHeadlessBackend()};
    kolv::ScopedItemsState items;  // the backgrounds and hooks put back afterwards
    StdDisplay display;
    // The native-control kinds make their controls in a window.
    kit::Window* window =
        app.createWindow(kit::WindowDef{kit::WindowKind::document,
                                        kit::Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{400}, kit::Height{300}),
                                        "items",
                                        0,
                                        {},
                                        {}},
                         app.taskWindow(), [](kit::Window&, kit::Event&) { return 0L; });
    kolv::DisplayWindow where{window, nullptr};

    // Reads the tag through the common head, which works only while each state structure begins
    // with that head. A record without a state gives 0.
    std::uint32_t stateTag(const kolv::WatchRecord& r) {
        return r.display.displayState ? static_cast<kolv::DisplayStateHead*>(r.display.displayState)->tag : 0;
    }
};

TEST_F(DisplayStates, EachKindMakesItsTaggedState) {
    // tag is the state really made, which need not match the kind asked for. Kinds 5, 6 and 7 fall
    // back to the Dump state for formats they can't show, such as a double for the Pop-up Menu.
    struct Case {
        std::int16_t kind;
        std::uint32_t format;
        std::uint32_t tag;
        const char* tagText;
    } const cases[] = {
        {0, kUnsigned8, kolv::kStateDump, "arry"},
        {1, kUnsigned8, kolv::kStatePlot, "pltm"},
        {2, kUnsigned8, kolv::kStateBitDisplay, "bitm"},
        {3, kUnsigned8, kolv::kStateScrollbar, "sbrm"},
        {4, kUnsigned8, kolv::kStateButton, "\x10\x10\x11\x12"},
        {5, kEnum5, kolv::kStatePopupMenu, "enum"},
        {5, kDouble, kolv::kStateDump, "arry"},
        {6, kEnum5, kolv::kStateRadio, "btnf"},
        {6, kUnsigned8, kolv::kStateDump, "arry"},  // an integer needs two labels
        {6, kString, kolv::kStateDump, "arry"},
        {7, kUnsigned8, kolv::kStateCheckBoxes, "bitl"},
        {7, kEnum5, kolv::kStateDump, "arry"},
        {8, kUnsigned8, kolv::kStateGroupBox, "grpb"},
        {9, kUnsigned8, kolv::kStateBitCheckbox, "bitc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tagText);
        TestRecord t(c.format, {0, 0, 0, 0, 0, 0, 0, 0});
        // Starts with no element addressed, so the 0 checked below can only come from
        // createDisplay.
        t.r.display.displayElement = -1;
        ASSERT_EQ(display.createDisplay(c.kind, &t.r, &where), 0);
        EXPECT_EQ(stateTag(t.r), c.tag);
        // The record's tag is compared as exactly four bytes, not as a C string, so it needs no
        // terminator.
        EXPECT_EQ(std::memcmp(t.r.display.displayStateTag, c.tagText, 4), 0);
        EXPECT_EQ(t.r.display.displayElement, 0);
        // The kind passed is the one asked for, even where a Dump state was made instead: the row
        // with kind 5 and a double releases an "arry" state as kind 5.
        EXPECT_EQ(display.releaseDisplay(c.kind, &t.r, 0), 0);
        EXPECT_EQ(t.r.display.displayState, nullptr);
        EXPECT_EQ(std::memcmp(t.r.display.displayStateTag, "None", 4), 0);
    }
    // Kind 10 is the first past the last one. A missing window is refused even for Dump, which is
    // not a native-control kind.
    TestRecord t(kUnsigned8, {0});
    EXPECT_EQ(display.createDisplay(10, &t.r, &where), kolv::ERR_INVALID_PARAMETER);
    EXPECT_EQ(display.createDisplay(0, &t.r, nullptr), kolv::ERR_INVALID_PARAMETER);
    EXPECT_EQ(display.releaseDisplay(0, nullptr, 0), kolv::ERR_INVALID_PARAMETER);
}

TEST_F(DisplayStates, ChoiceAndArrayStatesTakeTheirSizes) {
    // The number of entries comes from the record's format: the enumeration with five labels gives
    // five radio buttons.
    TestRecord e(kEnum5, {0, 0, 0, 0});
    ASSERT_EQ(display.createDisplay(kolv::kKindRadioButtons, &e.r, &where), 0);
    EXPECT_EQ(static_cast<kolv::ChoiceStateHead*>(e.r.display.displayState)->entryCount, 5);
    display.releaseDisplay(kolv::kKindRadioButtons, &e.r, 0);

    TestRecord a(kByteArray, std::vector<std::uint8_t>(10, 0));
    // Both ends count, so fields 0 to 9 are ten elements. In rows of four they take 4 + 4 + 2,
    // three rows, and the negative sign of nLines says that they start below the name.
    a.r.item.fromField = 0;
    a.r.item.toField = 9;
    a.r.display.columns = 4;
    ASSERT_EQ(display.createDisplay(kolv::kKindDump, &a.r, &where), 0);
    EXPECT_EQ(a.r.display.nLines, -3) << "ten elements in rows of four below the name";
    display.releaseDisplay(kolv::kKindDump, &a.r, 1);
}

TEST_F(DisplayStates, ReleaseGoesByTheStatesOwnTag) {
    // A Pop-up Menu state released as another kind still gives the line height back.
    TestRecord e(kEnum5, {0, 0, 0, 0});
    ASSERT_EQ(display.createDisplay(kolv::kKindPopupMenu, &e.r, &where), 0);
    // Any height other than 19 will do: it shows that the release really resets the value and
    // doesn't just find it unchanged.
    e.r.display.lineHeight = 25;
    EXPECT_EQ(display.releaseDisplay(kolv::kKindScrollbar, &e.r, 0), 0);
    EXPECT_EQ(e.r.display.lineHeight, 19);
    EXPECT_EQ(e.r.display.displayState, nullptr);
}

TEST_F(DisplayStates, APictureKeptByARelease) {
    // The low 12 bits hold the width and the bits from 12 up the height, so 3 << 12 | 4 is 4 wide
    // and 3 high.
    const std::uint32_t picture = 0x06000000 | (3u << 12) | 4u;  // 4 x 3
    TestRecord t(picture, std::vector<std::uint8_t>(4 + 4 * 12, 0));
    ASSERT_EQ(display.createDisplay(kolv::kKindDump, &t.r, &where), 0);
    auto* state = static_cast<kolv::PictureState*>(t.r.display.displayState);
    ASSERT_NE(state, nullptr);
    ASSERT_NE(state->image, nullptr);
    EXPECT_EQ(state->image->width(), 4);
    // Remembered together with state to compare addresses later: equal pointers show that the
    // picture was reused and not built again.
    kit::Image* image = state->image;

    // Kept: the tag says "None", the state and its image stay, and a Dump of the same size reuses them.
    EXPECT_EQ(display.releaseDisplay(kolv::kKindDump, &t.r, 0), 0);
    // The record's pointer and its tag disagree on purpose after such a release, so "None" in the
    // tag does not mean that displayState is null.
    EXPECT_EQ(t.r.display.displayState, state);
    EXPECT_EQ(std::memcmp(t.r.display.displayStateTag, "None", 4), 0);
    ASSERT_EQ(display.createDisplay(kolv::kKindDump, &t.r, &where), 0);
    EXPECT_EQ(t.r.display.displayState, state);
    EXPECT_EQ(static_cast<kolv::PictureState*>(t.r.display.displayState)->image, image);
    EXPECT_EQ(std::memcmp(t.r.display.displayStateTag, "pict", 4), 0);

    // Kept, then the kind changes: freed as a foreign state with its image (the leak check sees it).
    EXPECT_EQ(display.releaseDisplay(kolv::kKindDump, &t.r, 0), 0);
    // The kept picture state is freed here. From this line on state and image point to released
    // memory, so the checks that follow read only through the record.
    ASSERT_EQ(display.createDisplay(kolv::kKindScrollbar, &t.r, &where), 0);
    EXPECT_EQ(stateTag(t.r), kolv::kStateScrollbar);
    display.releaseDisplay(kolv::kKindScrollbar, &t.r, 0);

    // destroyPicture 1 frees it at once; without the library the free does the same.
    ASSERT_EQ(display.createDisplay(kolv::kKindDump, &t.r, &where), 0);
    EXPECT_EQ(display.releaseDisplay(kolv::kKindDump, &t.r, 1), 0);
    EXPECT_EQ(t.r.display.displayState, nullptr);
    ASSERT_EQ(display.createDisplay(kolv::kKindDump, &t.r, &where), 0);
    display.releaseDisplay(kolv::kKindDump, &t.r, 0);
    // Static, so it needs no display object. It must find the kept state by the pointer, since the
    // release before has already set the tag to "None".
    StdDisplay::freeState(&t.r);
    EXPECT_EQ(t.r.display.displayState, nullptr);
}

TEST_F(DisplayStates, EventDispatch) {
    // A missing record is answered with 0 here, while createDisplay and releaseDisplay report bad
    // arguments as an error.
    EXPECT_EQ(display.handleEvent(0, nullptr, kolv::DPY_EV_DRAW, nullptr, nullptr, nullptr), 0);
    TestRecord t(kUnsigned8, {0});
    // Outside 2..20, and an unknown kind.
    EXPECT_EQ(display.handleEvent(0, &t.r, 1, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(display.handleEvent(0, &t.r, 21, nullptr, nullptr, nullptr), 0);
    // An unknown kind isn't refused: it gets general answers, a redraw request for a changed value
    // and 100 in the upper half of the result for the placing of controls.
    EXPECT_EQ(display.handleEvent(12, &t.r, kolv::DPY_EV_VALUE_CHANGED, nullptr, nullptr, nullptr),
              kolv::DPY_RES_INVALIDATE);
    EXPECT_EQ(display.handleEvent(12, &t.r, kolv::DPY_EV_PLACE_CONTROLS, nullptr, nullptr, nullptr), 100 << 16);
    // Kinds that need their state.
    EXPECT_EQ(display.handleEvent(kolv::kKindScrollbar, &t.r, kolv::DPY_EV_PLACE_CONTROLS, nullptr, nullptr, nullptr),
              100 << 16);
    EXPECT_EQ(display.handleEvent(kolv::kKindDump, &t.r, kolv::DPY_EV_PLACE_CONTROLS, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(display.createDisplay(kolv::kKindPlot, &t.r, &where), 0);
    EXPECT_EQ(display.handleEvent(kolv::kKindPlot, &t.r, kolv::DPY_EV_PLACE_CONTROLS, nullptr, nullptr, nullptr), 16);
    display.releaseDisplay(kolv::kKindPlot, &t.r, 0);

    // Text accepted: converted into the current element (9), not while no element is addressed.
    char text[] = "0x2A";
    ASSERT_EQ(display.createDisplay(kolv::kKindDump, &t.r, &where), 0);
    EXPECT_EQ(display.handleEvent(kolv::kKindDump, &t.r, kolv::DPY_EV_TEXT_ACCEPTED, nullptr, nullptr, text),
              kolv::DPY_RES_HANDLED | kolv::DPY_RES_WRITE);
    EXPECT_EQ(t.buffer[0], 0x2A);
    char bad[] = "nonsense";
    EXPECT_EQ(display.handleEvent(kolv::kKindDump, &t.r, kolv::DPY_EV_TEXT_ACCEPTED, nullptr, nullptr, bad), 0);
    t.r.display.displayElement = -1;
    char seven[] = "7";
    EXPECT_EQ(display.handleEvent(kolv::kKindDump, &t.r, kolv::DPY_EV_TEXT_ACCEPTED, nullptr, nullptr, seven), 0);
    // Still 0x2A: neither the unreadable text nor the "7" without an addressed element has touched
    // the buffer.
    EXPECT_EQ(t.buffer[0], 0x2A);
    display.releaseDisplay(kolv::kKindDump, &t.r, 0);
    // Element 0 is addressed again, so the 0 that Button answers next isn't owed to a missing
    // element.
    t.r.display.displayElement = 0;
    EXPECT_EQ(display.handleEvent(kolv::kKindButton, &t.r, kolv::DPY_EV_TEXT_ACCEPTED, nullptr, nullptr, seven), 0);

    // The background of the call follows the layout.
    kolv::itemsState().itemBackground = 0x00123456;
    t.r.display.inListLayout = 0;
    // The call has no pixmap and the record no state any more, yet displayBackground changes: the
    // colour is chosen without depending on either.
    display.handleEvent(kolv::kKindDump, &t.r, kolv::DPY_EV_DRAW, nullptr, nullptr, nullptr);
    EXPECT_EQ(kolv::itemsState().displayBackground, 0x00123456u);
    t.r.display.inListLayout = 1;
    display.handleEvent(kolv::kKindDump, &t.r, kolv::DPY_EV_DRAW, nullptr, nullptr, nullptr);
    EXPECT_EQ(kolv::itemsState().displayBackground, kolv::kListBackground);
}

TEST_F(DisplayStates, DrawingWorksInsideTheActiveBox) {
    app.setRecordDrawing(true);
    auto pixmap = app.createPixmap(300, 40);
    TestRecord t(kUnsigned8, {0x2A}, kolv::kFormatHex);
    t.r.display.valueOffset = 100;
    kit::Rect rect = kit::Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{19}, kit::Right{200});
    ASSERT_EQ(display.createDisplay(kolv::kKindDump, &t.r, &where), 0);
    // With the box shown, the drawing area ends 20 pixels earlier: the text starts at 200 - 20 -
    // 80 = 100 instead of 200 - 80 = 120.
    for (std::uint16_t box : {std::uint16_t{0}, std::uint16_t{1}}) {
        // Without this the second pass would also see the first pass's text among the recorded
        // operations.
        pixmap->clearRecorded();
        t.r.display.activeBoxShown = box;
        std::uint8_t now = 1;
        EXPECT_EQ(display.handleEvent(kolv::kKindDump, &t.r, kolv::DPY_EV_VALUE_CHANGED, pixmap.get(), &rect, &now), 0);
        // Stays -1 if no text is drawn, which matches neither expected position. With several
        // texts the last one counts.
        int textX = -1;
        for (const kit::DrawOp& op : pixmap->recorded())
            if (op.kind == kit::DrawKind::text) textX = op.points[0].h;
        // The dump's value column starts 80 pixels left of the right edge.
        EXPECT_EQ(textX, (box ? 180 : 200) - 80);
    }
    display.releaseDisplay(kolv::kKindDump, &t.r, 0);
}

// A selected row of the list is drawn inverted: every value text stays readable on the black the
// display fills the row with (the item keeps its default colour).
TEST_F(DisplayStates, ASelectedListRowKeepsItsValueTextsReadable) {
    app.setRecordDrawing(true);
    auto pixmap = app.createPixmap(400, 120);
    const char* names[] = {"Off", "Half", "Full"};
    // Laid out in pointer-sized slots: the first holds the value, the next three the addresses of
    // the labels. Value 2 therefore picks "Full". Only the addresses are copied, so names must
    // outlive the records.
    std::vector<std::uint8_t> named(4 * sizeof(char*), 0);
    named[0] = 2;
    for (int i = 0; i < 3; ++i) std::memcpy(named.data() + (i + 1) * sizeof(char*), &names[i], sizeof(char*));
    // Declared outside the loop because a Button record only points to it.
    kolv::ItemLabel reset{const_cast<char*>("Reset"), nullptr};
    struct Case {
        const char* name;
        std::int16_t kind;
        std::uint32_t format;
        std::vector<std::uint8_t> bytes;
        std::int16_t numberFormat;
        // The texts expected in drawing order, without their leading spaces.
        std::vector<std::string> texts;
    } const cases[] = {
        {"dump", kolv::kKindDump, kUnsigned8, {0x2A}, kolv::kFormatHex, {"0x2a"}},
        {"dump, all formats", kolv::kKindDump, kUnsigned8, {0x2A}, kolv::kFormatAll, {"0x2a", "42", "42.00000"}},
        {"dump array", kolv::kKindDump, kByteArray, {1, 2}, kolv::kFormatDecimal, {"0x00000000:", "1", "2"}},
        {"scroll bar", kolv::kKindScrollbar, kUnsigned8, {200}, kolv::kFormatDecimal, {"200"}},
        {"pop-up menu without a list", kolv::kKindPopupMenu, 0x04800003, named, kolv::kFormatDecimal, {"Full"}},
        {"button without a height", kolv::kKindButton, kAction, {0}, kolv::kFormatHex, {"Reset"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRecord t(c.format, c.bytes, c.numberFormat);
        kolv::DisplayPart& d = t.r.display;
        d.inListLayout = 1;
        d.valueOffset = 100;
        d.fontAscent = 10;
        d.lineHeight = 19;
        // With no height the button shows its label as a text, which is what the last case looks
        // for.
        d.height = 0;
        if (c.kind == kolv::kKindButton) {
            d.labels = &reset;
            d.labelCount = 1;
        }
        if (c.format == kByteArray) {
            // Two elements, fields 0 and 1, on one row: the address text comes first and then both
            // values.
            t.r.item.fromField = 0;
            t.r.item.toField = 1;
        }
        t.r.item.valueFormat |= kolv::VF_HOST_DRAWING;
        ASSERT_EQ(display.createDisplay(c.kind, &t.r, &where), 0);
        kit::Rect r = kit::Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{60}, kit::Right{400});
        // Black stands for the filled row of a selected item. The record is cleared after it, so
        // this fill isn't among the operations and the search below has to start from black
        // itself.
        pixmap->clear(kit::colors::black);
        pixmap->clearRecorded();
        display.handleEvent(c.kind, &t.r, kolv::DPY_EV_DRAW, pixmap.get(), &r, nullptr);
        std::vector<std::string> drawn;
        for (const kit::DrawOp& op : pixmap->recorded()) {
            if (op.kind != kit::DrawKind::text) continue;
            std::string text = op.text;
            // Drops the padding in front. For a text of spaces only the search gives npos, which
            // min cuts to the length, leaving an empty string.
            text.erase(0, std::min(text.size(), text.find_first_not_of(' ')));
            drawn.push_back(text);
            // What lies under the text: its own background, or the last area filled there.
            kit::Color under = kit::colors::black;
            // Operations are recorded in the order of painting, so only those before the text can
            // lie under it, and a later fill replaces an earlier one. The stop compares addresses,
            // so both loops must run over the same stored list.
            for (const kit::DrawOp& fill : pixmap->recorded()) {
                if (&fill == &op) break;
                // Only solid fills count, and only if they cover a point two pixels above the
                // text's own point.
                if (fill.kind == kit::DrawKind::rect && fill.tools.brush.pattern == kit::BrushPattern::solid &&
                    fill.rect.contains(kit::Point{static_cast<std::int16_t>(op.points[0].v - 2), op.points[0].h}))
                    under = fill.tools.brush.color;
            }
            // Checked after the fills because an opaque text paints its own background over
            // whatever was there.
            if (op.tools.opaqueText) under = op.tools.backColor;
            EXPECT_NE(kit::rgbOf(op.tools.foreColor), kit::rgbOf(under)) << text << " " << kit::testing::describe(op);
        }
        // Compares number and order as well as content, so a text that is missing or drawn twice
        // fails too, not just an unreadable one.
        EXPECT_EQ(drawn, c.texts);
        display.releaseDisplay(c.kind, &t.r, 0);
    }
}

}  // namespace
