// The Bit Display, Bit Checkbox and Scrollbar kinds on the headless kit: what create makes of the
// record (bit, texts, lines, range), where place puts the controls, what a user's click or scroll
// does to the value and which result the item gets, and that a release leaves no control behind.
#include <cmath>
#include <cstring>
#include <limits>

#include "kolvane/items/displays/bit_display.h"
#include "kolvane/items/displays/scrollbar_display.h"
#include "kolvane/items/tests/native_controls_support.h"
#include "platform/kit/testing.h"

using namespace itemstest;

namespace {

// Runs each control kind through the same cycle: a TestRecord holds the format, the value bytes
// and the display settings, make turns it into a display, place lays its controls out, and clicks,
// scrolls or events then act on it. Checks read the value back from the record's buffer, the
// controls from the display state, and the result code the item would receive. The tests lean on
// the fixture's window, rect, display and owner, so the order matters: settings that shape a
// display go in before make, and a display is released before its record is set up for another
// range.
constexpr std::uint32_t kOneBit = 0x01000101;
constexpr std::uint32_t kUnsigned16 = 0x01001002;
constexpr std::uint32_t kUnsigned64 = 0x01004008;

using BitDisplay = ControlsTest;

// Table test of what make writes back into the record. A bit outside the format moves to the
// nearest valid one with a beep, such as 9 to 7 for 8 bits, while a one-bit format turns 5 into 0
// silently.
TEST_F(BitDisplay, CreateCorrectsTheBitAndNamesTheButtons) {
    struct Case {
        const char* name;
        std::uint32_t format;
        // Unsigned here, but the display reads it as signed: 0xFF counts as -1 and is corrected up
        // to 0, whereas 100 is too large for 64 bits and comes down to 63.
        std::uint8_t bit;
        std::int16_t columns;
        // A single label names the first button and gives the second "not " plus the same text;
        // with two or more the first two are used, so "x" in the last row shows nowhere. Without
        // labels the buttons read 0 and 1.
        std::vector<std::pair<const char*, const char*>> labels;
        std::uint8_t bitAfter;
        int beeps;
        // Text lines the row takes up: 2 when the buttons stand in one column, 1 when they are
        // side by side.
        std::int16_t nLines;
        const char* text0;
        const char* text1;
    } const cases[] = {
        {"one bit", kOneBit, 5, 2, {}, 0, 0, 1, "0", "1"},
        {"beyond 8 bits", kUnsigned8, 9, 2, {}, 7, 1, 1, "0", "1"},
        {"negative", kUnsigned8, 0xFF, 2, {}, 0, 1, 1, "0", "1"},
        {"bit 63 of 64", kUnsigned64, 63, 2, {}, 63, 0, 1, "0", "1"},
        {"beyond 63", kUnsigned64, 100, 2, {}, 63, 1, 1, "0", "1"},
        {"one label", kUnsigned8, 2, 1, {{"Mute", "1"}}, 2, 0, 2, "Mute", "not Mute"},
        {"two labels", kUnsigned8, 2, 3, {{"Off", nullptr}, {"On", nullptr}, {"x", nullptr}}, 2, 0, 1, "Off", "On"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Eight bytes whatever the format, enough for the 64-bit rows.
        TestRecord t(c.format, std::vector<std::uint8_t>(8, 0));
        Labels given(c.labels);
        // The labels go in before make, because the titles are checked right after it, with no
        // place in between.
        given.attach(t.r);
        t.r.display.bit = c.bit;
        t.r.display.columns = c.columns;
        // The count runs on across the rows of the table, so each row compares the difference from
        // its own start.
        const int beeps = app.beepCount();
        ASSERT_EQ(make(kolv::kKindBitDisplay, t), 0);
        EXPECT_EQ(t.r.display.bit, c.bitAfter);
        EXPECT_EQ(app.beepCount() - beeps, c.beeps);
        EXPECT_EQ(t.r.display.nLines, c.nLines);
        auto* s = state<kolv::BitDisplayState>(t);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->button0->title(), c.text0);
        EXPECT_EQ(s->button1->title(), c.text1);
        EXPECT_EQ(s->button0->appData(), &owner);
        EXPECT_EQ(s->button0->font()->family, "helvetica");
        EXPECT_EQ(s->button0->font()->style, kit::fontstyle::bold);
        // The state holds 1 or 2 columns: the row that asks for 3 must end with 2, as there are
        // two buttons to place.
        EXPECT_EQ(s->columns, c.columns == 1 ? 1 : 2);
        // The window is shared by the rows, so a control left over from one would show up in the
        // next row's check for an empty window.
        display.releaseDisplay(kolv::kKindBitDisplay, &t.r, 0);
        EXPECT_TRUE(window->controls().empty());
    }
}

// A click changes one bit and leaves its neighbours: bit 3 set in 0xF0 gives 0xF8, and bit 9
// cleared in 0xFFFF gives 0xFDFF.
TEST_F(BitDisplay, ClicksSetOnlyTheBit) {
    struct Case {
        const char* name;
        std::uint32_t format;
        std::uint8_t bit;
        std::uint64_t before;
        int button;  // 0, 1
        std::uint64_t after;
        // 9 for a one-bit format, where the click decides the whole value. Wider formats answer
        // 41, which is 9 with 32 added: the item must read first, so that the other bits it writes
        // are current.
        std::int32_t result;
    } const cases[] = {
        {"one bit set", kOneBit, 0, 0, 1, 1, 9},
        {"8 bits: read first", kUnsigned8, 3, 0xF0, 1, 0xF8, 41},
        {"16 bits cleared", kUnsigned16, 9, 0xFFFF, 0, 0xFDFF, 41},
        {"bit 63", kUnsigned64, 63, 1, 1, 0x8000000000000001ull, 41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes(8);
        // Copies the integer in host byte order; on a little-endian machine 0xF0 lands in the
        // first byte, where the 8-bit row expects its value.
        std::memcpy(bytes.data(), &c.before, 8);
        TestRecord t(c.format, bytes);
        t.r.display.bit = c.bit;
        ASSERT_EQ(make(kolv::kKindBitDisplay, t), 0);
        place(kolv::kKindBitDisplay, t);
        auto* s = state<kolv::BitDisplayState>(t);
        // The value's bit is shown at creation.
        EXPECT_EQ(s->button1->isChecked(), ((c.before >> c.bit) & 1) != 0);
        EXPECT_EQ(click(c.button ? s->button1 : s->button0), c.result);
        std::uint64_t after = 0;
        std::memcpy(&after, t.buffer.data(), 8);
        const std::uint64_t mask = elementMask(c.format);
        // Compares under the element's mask, so buffer bytes beyond a short format do not decide
        // the result.
        EXPECT_EQ(after & mask, c.after & mask);
        // The buttons work as a pair: after a click one is checked and the other is not, even if
        // the bit already had the chosen value.
        EXPECT_EQ(s->button1->isChecked(), c.button == 1);
        EXPECT_EQ(s->button0->isChecked(), c.button == 0);
        display.releaseDisplay(kolv::kKindBitDisplay, &t.r, 0);
    }
}

// Follows the two steps behind result 41. The click notes the choice in the buttons, then the same
// event, sent again after the read, applies that choice to the fresh value.
TEST_F(BitDisplay, AReadBeforeWriteAppliesTheChosenStateToTheValueRead) {
    TestRecord t(kUnsigned16, {0, 0});
    t.r.display.bit = 4;
    ASSERT_EQ(make(kolv::kKindBitDisplay, t), 0);
    place(kolv::kKindBitDisplay, t);
    auto* s = state<kolv::BitDisplayState>(t);
    EXPECT_EQ(click(s->button1), 41);
    // The item reads the device (0x1200 comes back), then asks again without an event.
    t.buffer = {0x00, 0x12};
    // Assigning to the vector may move its storage, so the item's pointer is taken again before
    // the display uses it.
    t.r.item.value = t.buffer.data();
    // With no event passed, the display takes the bit from the checked button: bit 4 set in 0x1200
    // gives 0x1210, so the low byte becomes 0x10 and the high byte stays 0x12.
    EXPECT_EQ(event(kolv::kKindBitDisplay, t, kolv::DPY_EV_CONTROL), 41);
    EXPECT_EQ(t.buffer[0], 0x10);
    EXPECT_EQ(t.buffer[1], 0x12);
    // A value read back moves the buttons; an invalid one does not.
    t.buffer[0] = 0;
    valueChanged(kolv::kKindBitDisplay, t);
    EXPECT_TRUE(s->button0->isChecked());
    t.buffer[0] = 0x10;
    // The buffer now has bit 4 set, which would check button1 if the value were valid; with the
    // flag on, button0 has to stay checked.
    t.r.item.valueFormat |= kolv::VF_INVALID;
    valueChanged(kolv::kKindBitDisplay, t);
    EXPECT_TRUE(s->button0->isChecked());
    // Event 7 is the controls' own business.
    t.r.display.displayElement = 3;
    kit::Point p{5, 250};
    EXPECT_EQ(event(kolv::kKindBitDisplay, t, kolv::DPY_EV_CLICK, &p), 0);
    EXPECT_EQ(t.r.display.displayElement, 3);
    display.releaseDisplay(kolv::kKindBitDisplay, &t.r, 0);
}

// Checks that visibility, colours and the enabled state are worked out anew on each place, so a
// change in the record takes effect without creating the display again.
TEST_F(BitDisplay, PlaceLaysOutClipsAndEnables) {
    TestRecord t(kUnsigned8, {0});
    t.r.display.length = 40;
    ASSERT_EQ(make(kolv::kKindBitDisplay, t), 0);
    EXPECT_EQ(place(kolv::kKindBitDisplay, t), 0);
    auto* s = state<kolv::BitDisplayState>(t);
    // The rectangles are top, left, bottom, right. The pair is packed against the right end less
    // 5: with a length of 40 each, button0 spans 215 to 255 and button1 255 to 295.
    EXPECT_EQ(s->button0->rect(), rectOf(1, 300 - 80 - 5, 16, 300 - 40 - 5));
    EXPECT_EQ(s->button1->rect(), rectOf(1, 300 - 40 - 5, 16, 295));
    EXPECT_TRUE(s->button0->isVisible());
    EXPECT_TRUE(s->button0->isEnabled());
    // Placing gives the call's background and the item's colour (the background alone by default).
    EXPECT_EQ(s->button0->colors().size(), 1u);
    t.r.display.colorIsDefault = 0;
    // A value that is not writeable disables the buttons; controlsAlwaysOn, set further down,
    // enables them again although this stays 0.
    t.r.display.writeableShown = 0;
    place(kolv::kKindBitDisplay, t);
    EXPECT_EQ(s->button0->colors().size(), 2u);
    EXPECT_FALSE(s->button1->isEnabled());
    t.r.display.controlsAlwaysOn = 1;
    place(kolv::kKindBitDisplay, t);
    EXPECT_TRUE(s->button1->isEnabled());
    // A clip that leaves the buttons out hides them; an empty rectangle too.
    const kit::Rect clip = rectOf(20, 0, 100, 300);
    place(kolv::kKindBitDisplay, t, &clip);
    EXPECT_FALSE(s->button0->isVisible());
    place(kolv::kKindBitDisplay, t);
    EXPECT_TRUE(s->button0->isVisible());
    // This is the fixture's own rectangle, which place uses; it has to be given a real size again
    // before the next record is placed.
    rect = {};
    place(kolv::kKindBitDisplay, t);
    EXPECT_FALSE(s->button1->isVisible());
    display.releaseDisplay(kolv::kKindBitDisplay, &t.r, 0);

    // One column: the second button a line lower.
    TestRecord one(kUnsigned8, {0});
    one.r.display.columns = 1;
    rect = rectOf(10, 0, 100, 300);
    ASSERT_EQ(make(kolv::kKindBitDisplay, one), 0);
    place(kolv::kKindBitDisplay, one);
    s = state<kolv::BitDisplayState>(one);
    // The row starts at 10 and a line is 19 high, so the second button runs from 30 to 45. It
    // keeps the full length of 90, from 205 to 295.
    EXPECT_EQ(s->button1->rect(), rectOf(10 + 19 + 1, 300 - 90 - 5, 10 + 19 + 16, 295));
    display.releaseDisplay(kolv::kKindBitDisplay, &one.r, 0);
}

using BitCheckbox = ControlsTest;

// The box has a single control for both states, so a click flips the bit: 0x08 becomes 0x00 and
// then 0x08 again. Without a label its title is made from the bit number.
TEST_F(BitCheckbox, TogglesTheBitAndNamesItself) {
    TestRecord t(kUnsigned16, {0x08, 0x00});
    t.r.display.bit = 3;
    ASSERT_EQ(make(kolv::kKindBitCheckbox, t), 0);
    auto* s = state<kolv::BitCheckboxState>(t);
    EXPECT_EQ(s->box->title(), "Bit 3");
    EXPECT_EQ(s->box->type(), kit::ControlType::checkBox);
    EXPECT_TRUE(s->box->isChecked());
    EXPECT_EQ(t.r.display.nLines, 1);
    place(kolv::kKindBitCheckbox, t);
    EXPECT_EQ(s->box->rect(), rectOf(1, 300 - 90 - 5, 16, 295));
    EXPECT_EQ(click(s->box), 41);
    EXPECT_EQ(t.buffer[0], 0x00);
    EXPECT_FALSE(s->box->isChecked());
    EXPECT_EQ(click(s->box), 41);
    EXPECT_EQ(t.buffer[0], 0x08);
    // Read before write: the box's state goes into the value read.
    t.buffer = {0x01, 0x80};
    t.r.item.value = t.buffer.data();
    // Repeating the event applies the box's state and does not toggle it again: checked, it turns
    // 0x01 into 0x09, and the high byte 0x80 is kept.
    EXPECT_EQ(event(kolv::kKindBitCheckbox, t, kolv::DPY_EV_CONTROL), 41);
    EXPECT_EQ(t.buffer[0], 0x09);
    EXPECT_EQ(t.buffer[1], 0x80);
    display.releaseDisplay(kolv::kKindBitCheckbox, &t.r, 0);
    EXPECT_TRUE(window->controls().empty());

    TestRecord one(kOneBit, {0});
    Labels labels{{"Enable", "1"}};
    labels.attach(one.r);
    ASSERT_EQ(make(kolv::kKindBitCheckbox, one), 0);
    EXPECT_EQ(state<kolv::BitCheckboxState>(one)->box->title(), "Enable");
    place(kolv::kKindBitCheckbox, one);
    // In a one-bit format there are no other bits to preserve, so the result is 9 and no read is
    // asked for.
    EXPECT_EQ(click(state<kolv::BitCheckboxState>(one)->box), 9);
    EXPECT_EQ(one.buffer[0], 1);
    display.releaseDisplay(kolv::kKindBitCheckbox, &one.r, 0);
}

// Release has to cut the link from control to owner at once, since a click may still arrive
// afterwards. Such a click returns -1 and does not raise the fixture's event count.
TEST_F(BitDisplay, EventsOfReleasedControlsAreDropped) {
    // A control the user clicked just as its item went: the click must not reach the freed item.
    TestRecord t(kUnsigned8, {0});
    ASSERT_EQ(make(kolv::kKindBitDisplay, t), 0);
    place(kolv::kKindBitDisplay, t);
    // Kept past the release on purpose: the test relies on the kit leaving a released control's
    // object readable, so that isAlive and appData can be asked.
    kit::Control* button = state<kolv::BitDisplayState>(t)->button1;
    EXPECT_EQ(button->appData(), &owner);
    display.releaseDisplay(kolv::kKindBitDisplay, &t.r, 0);
    EXPECT_FALSE(button->isAlive());
    EXPECT_EQ(button->appData(), nullptr);
    // Taken once and compared again at the very end, so it also covers the clicks on the controls
    // of the five kinds below.
    const int before = controlEvents;
    EXPECT_EQ(click(button), -1);
    EXPECT_EQ(controlEvents, before);
    // The same for every kind with controls, released through a new kind.
    TestRecord e(kEnum5, {2, 0, 0, 0});
    for (std::int16_t kind : {kolv::kKindScrollbar, kolv::kKindButton, kolv::kKindPopupMenu, kolv::kKindRadioButtons,
                              kolv::kKindBitCheckbox}) {
        SCOPED_TRACE(kind);
        ASSERT_EQ(make(kind, e), 0);
        place(kind, e);
        // A copy of the list, needed because the window's own list is empty once the next make has
        // run.
        const std::vector<kit::Control*> made = window->controls();
        EXPECT_FALSE(made.empty());
        // Makes a new kind on the same record with no release in between. The earlier display must
        // be taken down by this call, and as a group box brings no controls of its own, the window
        // must end up empty.
        ASSERT_EQ(make(kolv::kKindGroupBox, e), 0);
        EXPECT_TRUE(window->controls().empty());
        for (kit::Control* c : made) EXPECT_EQ(click(c), -1);
        display.releaseDisplay(kolv::kKindGroupBox, &e.r, 0);
    }
    EXPECT_EQ(controlEvents, before);
}

// The reverse order of the usual teardown: the window takes its controls with it, and the displays
// are released afterwards with states that still refer to those controls.
TEST_F(BitDisplay, AWindowGoneFirstTookItsControls) {
    // A document window closed before its items let go of their displays: the release touches
    // nothing of the window's.
    kit::WindowDef def;
    def.rect = rectOf(0, 0, 200, 300);
    kit::Window* other = app.createWindow(def, app.taskWindow(), nullptr);
    TestRecord records[3] = {{kUnsigned8, {0}}, {kEnum5, {1, 0, 0, 0}}, {kUnsigned8, {0x81}}};
    const std::int16_t kinds[3] = {kolv::kKindBitDisplay, kolv::kKindRadioButtons, kolv::kKindCheckBoxes};
    for (int i = 0; i < 3; ++i) {
        const kolv::DisplayWindow where{other, &owner};
        // Calls createDisplay directly because the controls must go into the second window and not
        // into the fixture's.
        ASSERT_EQ(display.createDisplay(kinds[i], &records[i].r, &where), 0);
    }
    other->destroy();
    // Runs whatever the destroy has queued before the releases, so they meet a window that is
    // entirely gone.
    app.processPendingEvents();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(display.releaseDisplay(kinds[i], &records[i].r, 0), 0);
        // The state pointer must be cleared even though the controls were already gone, or the
        // record would keep pointing at a freed state.
        EXPECT_EQ(records[i].r.display.displayState, nullptr);
    }
}

using Scrollbar = ControlsTest;

// The range in the record is corrected by make and written back. Equal ends mean the type's full
// range, swapped ends are exchanged, and ends beyond the type are cut to it: signed 12 bits allow
// -2048 to 2047.
TEST_F(Scrollbar, CreateTakesTheTypesRangeAndOrientation) {
    struct Case {
        const char* name;
        std::uint32_t format;
        double minimum, maximum;
        // In the list layout the bar is horizontal. Outside it the longer side decides: 20 by 80
        // gives a vertical bar, 120 by 40 a horizontal one.
        std::uint16_t list;
        std::int16_t length, height;
        double minAfter, maxAfter;
        kit::ControlType type;
    } const cases[] = {
        {"no range", kUnsigned8, 0, 0, 1, 90, 18, 0, 255, kit::ControlType::hScrollBar},
        {"swapped", kUnsigned8, 200, 10, 1, 90, 18, 10, 200, kit::ControlType::hScrollBar},
        {"beyond the type", kSigned12, -5000, 5000, 1, 90, 18, -2048, 2047, kit::ControlType::hScrollBar},
        {"not a number", kUnsigned8, std::nan(""), 100, 1, 90, 18, 0, 100, kit::ControlType::hScrollBar},
        {"infinite", kUnsigned8, -HUGE_VAL, HUGE_VAL, 1, 90, 18, 0, 255, kit::ControlType::hScrollBar},
        {"graphic, tall", kUnsigned8, 0, 0, 0, 20, 80, 0, 255, kit::ControlType::vScrollBar},
        {"graphic, wide", kUnsigned8, 0, 0, 0, 120, 40, 0, 255, kit::ControlType::hScrollBar},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRecord t(c.format, {0, 0, 0, 0});
        t.r.display.minimum = c.minimum;
        t.r.display.maximum = c.maximum;
        t.r.display.inListLayout = c.list;
        t.r.display.length = c.length;
        t.r.display.height = c.height;
        ASSERT_EQ(make(kolv::kKindScrollbar, t), 0);
        EXPECT_EQ(t.r.display.minimum, c.minAfter);
        EXPECT_EQ(t.r.display.maximum, c.maxAfter);
        auto* s = state<kolv::ScrollbarState>(t);
        EXPECT_EQ(s->bar->type(), c.type);
        EXPECT_EQ(s->bar->id(), kolv::kScrollbarControlId);
        EXPECT_EQ(s->bar->title(), "0");
        // The state keeps the corrected range as integers too, and it must agree with the record
        // after the correction, not with what the caller put in.
        EXPECT_EQ(s->head.scrollMinimum, static_cast<std::int32_t>(c.minAfter));
        EXPECT_EQ(s->head.scrollMaximum, static_cast<std::int32_t>(c.maxAfter));
        display.releaseDisplay(kolv::kKindScrollbar, &t.r, 0);
    }
}

// Maps values onto the bar's 90 steps. 128 * 90 / 255 is 45.2 and shows at 45; 254 gives 89.6 and
// shows at 89, so fractions are cut and the end is kept for 255. The value 1 gives 0.35 yet shows
// at 1, apart from the minimum.
TEST_F(Scrollbar, PositionsFollowTheValue) {
    TestRecord t(kUnsigned8, {0});
    ASSERT_EQ(make(kolv::kKindScrollbar, t), 0);
    ASSERT_EQ(place(kolv::kKindScrollbar, t), 0);
    auto* s = state<kolv::ScrollbarState>(t);
    EXPECT_EQ(s->steps, 90);
    EXPECT_EQ(s->bar->rect(), rectOf(2, 300 - 90 - 5, 18, 295));
    // The bar's positions are the steps; the maximum puts the thumb at the end.
    EXPECT_EQ(s->bar->scrollMax(), 90);
    const std::pair<std::uint8_t, int> rows[] = {{0, 0}, {1, 1}, {128, 45}, {252, 88}, {254, 89}, {255, 90}};
    for (const auto& [value, position] : rows) {
        t.buffer[0] = value;
        EXPECT_EQ(valueChanged(kolv::kKindScrollbar, t), kolv::DPY_RES_INVALIDATE);
        EXPECT_EQ(s->bar->scrollPos(), position) << int(value);
    }
    // The range is taken over by make, so the display is released and made again for the narrower
    // one.
    display.releaseDisplay(kolv::kKindScrollbar, &t.r, 0);
    // A range narrower than the bar: a thumb of 18 positions, still from end to end.
    t.r.display.minimum = 0;
    t.r.display.maximum = 5;
    ASSERT_EQ(make(kolv::kKindScrollbar, t), 0);
    ASSERT_EQ(place(kolv::kKindScrollbar, t), 0);
    s = state<kolv::ScrollbarState>(t);
    // 90 steps shared by a range of 5 give 18 positions for each value, hence 3 at 54 and 5 at 90.
    EXPECT_EQ(s->bar->proportion(), 18);
    for (const auto& [value, position] : {std::pair{0, 0}, std::pair{3, 54}, std::pair{5, 90}}) {
        t.buffer[0] = static_cast<std::uint8_t>(value);
        valueChanged(kolv::kKindScrollbar, t);
        EXPECT_EQ(s->bar->scrollPos(), position) << value;
        EXPECT_LE(s->bar->scrollPos(), s->bar->scrollMax());
    }
    EXPECT_EQ(s->bar->scrollPos(), s->bar->scrollMax());
    // Without a state the event still asks for a redraw.
    TestRecord none(kUnsigned8, {0});
    EXPECT_EQ(valueChanged(kolv::kKindScrollbar, none), kolv::DPY_RES_INVALIDATE);
    display.releaseDisplay(kolv::kKindScrollbar, &t.r, 0);
}

// Steps and pages move the value, while thumb actions turn a position into a value. A page is a
// tenth of the range in whole numbers: 255 / 10 is 25, so 10 becomes 35, and a range of 5 would
// give 0 and pages by 1 instead.
TEST_F(Scrollbar, UserActionsSetTheValue) {
    struct Case {
        const char* name;
        std::uint16_t list;
        std::int16_t length, height;
        // Whether dragging writes at once. When it is 0, thumbTrack leaves the value and returns
        // 0, and only the released thumb sets it.
        std::uint8_t live;
        double minimum, maximum;
        std::uint8_t before;
        kit::ScrollAction action;
        // Used by the thumb actions. 45 of 90 steps is 127.5 and becomes 127; 95 lies past the end
        // and counts as 90. On a vertical bar position 0 is the top, which is the maximum.
        int position;
        std::uint8_t after;
        // 9 also for a step that cannot move the value, as with line up at the minimum; 0 means
        // the item has nothing to write.
        std::int32_t result;
    } const cases[] = {
        {"line down", 1, 90, 18, 1, 0, 0, 10, kit::ScrollAction::lineDown, 0, 11, 9},
        {"line up at the minimum", 1, 90, 18, 1, 0, 0, 0, kit::ScrollAction::lineUp, 0, 0, 9},
        {"page down", 1, 90, 18, 1, 0, 0, 10, kit::ScrollAction::pageDown, 0, 35, 9},
        {"page up near the minimum", 1, 90, 18, 1, 0, 0, 20, kit::ScrollAction::pageUp, 0, 0, 9},
        {"small range pages by one", 1, 90, 18, 1, 0, 5, 2, kit::ScrollAction::pageDown, 0, 3, 9},
        {"thumb released", 1, 90, 18, 0, 0, 0, 0, kit::ScrollAction::thumb, 45, 127, 9},
        {"thumb at the end", 1, 90, 18, 0, 0, 0, 0, kit::ScrollAction::thumb, 95, 255, 9},
        {"dragging, live", 1, 90, 18, 1, 0, 0, 0, kit::ScrollAction::thumbTrack, 90, 255, 9},
        {"dragging, not live", 1, 90, 18, 0, 0, 0, 7, kit::ScrollAction::thumbTrack, 90, 7, 0},
        {"vertical line up increases", 0, 20, 80, 1, 0, 0, 10, kit::ScrollAction::lineUp, 0, 11, 9},
        {"vertical thumb at the top", 0, 20, 80, 1, 0, 0, 10, kit::ScrollAction::thumb, 0, 255, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRecord t(kUnsigned8, {c.before});
        t.r.display.inListLayout = c.list;
        t.r.display.length = c.length;
        t.r.display.height = c.height;
        t.r.display.liveScroll = c.live;
        t.r.display.minimum = c.minimum;
        t.r.display.maximum = c.maximum;
        ASSERT_EQ(make(kolv::kKindScrollbar, t), 0);
        place(kolv::kKindScrollbar, t);
        auto* s = state<kolv::ScrollbarState>(t);
        // Read after place, which sets the position for the value, so the comparison below sees
        // only what the scroll did.
        const int positionBefore = s->bar->scrollPos();
        EXPECT_EQ(scroll(s->bar, c.action, c.position), c.result);
        EXPECT_EQ(t.buffer[0], c.after);
        // Dragging leaves the thumb where the user holds it.
        if (c.action == kit::ScrollAction::thumbTrack) {
            EXPECT_EQ(s->bar->scrollPos(), positionBefore);
        }
        display.releaseDisplay(kolv::kKindScrollbar, &t.r, 0);
    }
}

// NaN and the infinities have no position, so the thumb stays at 45, the place of 0 in -10 to 10.
TEST_F(Scrollbar, DoublesThatAreNoNumbersDoNotMoveTheBar) {
    TestRecord t(kDouble, std::vector<std::uint8_t>(8, 0));
    t.r.display.minimum = -10;
    t.r.display.maximum = 10;
    ASSERT_EQ(make(kolv::kKindScrollbar, t), 0);
    place(kolv::kKindScrollbar, t);
    auto* s = state<kolv::ScrollbarState>(t);
    const int middle = s->bar->scrollPos();
    EXPECT_EQ(middle, 45);
    for (double v : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        std::memcpy(t.buffer.data(), &v, 8);
        valueChanged(kolv::kKindScrollbar, t, true);
        EXPECT_EQ(s->bar->scrollPos(), middle);
    }
    // A step from a value that is no number starts at the minimum.
    const double nan = std::nan("");
    std::memcpy(t.buffer.data(), &nan, 8);
    EXPECT_EQ(scroll(s->bar, kit::ScrollAction::lineDown), 9);
    double v = 0;
    std::memcpy(&v, t.buffer.data(), 8);
    // The step of 1 is added to the minimum: -10 + 1 is -9. Adding it to the NaN would give NaN
    // again.
    EXPECT_EQ(v, -9.0);
    // Paging a double goes by a tenth of the range, even below one.
    display.releaseDisplay(kolv::kKindScrollbar, &t.r, 0);
    t.r.display.minimum = 0;
    t.r.display.maximum = 2;
    v = 1.0;
    std::memcpy(t.buffer.data(), &v, 8);
    ASSERT_EQ(make(kolv::kKindScrollbar, t), 0);
    place(kolv::kKindScrollbar, t);
    EXPECT_EQ(scroll(state<kolv::ScrollbarState>(t)->bar, kit::ScrollAction::pageDown), 9);
    std::memcpy(&v, t.buffer.data(), 8);
    // A tenth of the range 0 to 2 is 0.2, so 1.0 becomes 1.2; the lower limit of 1 that integers
    // have does not apply. The comparison allows for rounding, as 0.2 has no exact binary form.
    EXPECT_DOUBLE_EQ(v, 1.2);
    display.releaseDisplay(kolv::kKindScrollbar, &t.r, 0);
}

// The value text ends at 200, which is 300 less the bar's 90 and a gap of 10. A shorter text
// starts further right, so the strip where the longer one began must be painted over.
TEST_F(Scrollbar, ValueTextLeavesNoStaleDigitAndOpensAnEdit) {
    auto pixmap = app.createPixmap(300, 40);
    TestRecord t(kUnsigned8, {200});
    t.r.display.numberFormat = kolv::kFormatDecimal;
    ASSERT_EQ(make(kolv::kKindScrollbar, t), 0);
    kit::Rect r = rect;
    display.handleEvent(kolv::kKindScrollbar, &t.r, kolv::DPY_EV_DRAW, pixmap.get(), &r, nullptr);
    const kit::Font courier{"courier", 10, 0};
    const int wide = pixmap->textWidth(courier, "200");
    EXPECT_EQ(kit::testing::textsDrawn(*pixmap), std::vector<std::string>{"200"});
    // Drops the calls of the first draw, so the checks below see just what the value change
    // painted.
    pixmap->clearRecorded();
    t.buffer[0] = 20;
    std::uint8_t now = 1;
    // Set again before each event because the handler may rewrite it: the click below returns the
    // edit's rectangle through r.
    r = rect;
    display.handleEvent(kolv::kKindScrollbar, &t.r, kolv::DPY_EV_VALUE_CHANGED, pixmap.get(), &r, &now);
    const int narrow = pixmap->textWidth(courier, "20");
    bool stale = false;
    for (const kit::DrawOp* op : kit::testing::callsOf(*pixmap, kit::DrawKind::rect))
        stale = stale || (op->rect.left == 300 - wide - 90 - 10 && op->rect.right == 300 - 90 - narrow - 10);
    EXPECT_TRUE(stale);
    EXPECT_EQ(kit::testing::textsDrawn(*pixmap), std::vector<std::string>{"20"});

    // A click on the text opens an edit over it; elsewhere nothing.
    kit::Point on{5, static_cast<std::int16_t>(300 - 90 - 10 - 20)};
    r = rect;
    EXPECT_EQ(display.handleEvent(kolv::kKindScrollbar, &t.r, kolv::DPY_EV_CLICK, pixmap.get(), &r, &on), 5);
    EXPECT_EQ(t.r.display.displayElement, 0);
    EXPECT_STREQ(t.r.item.text, "20");
    EXPECT_EQ(r, rectOf(1, 300 - 90 - 40 - 10, 19, 300 - 90 - 10));
    kit::Point off{5, 10};
    r = rect;
    EXPECT_EQ(display.handleEvent(kolv::kKindScrollbar, &t.r, kolv::DPY_EV_CLICK, pixmap.get(), &r, &off), 0);
    // A click beside the text clears the element, so a later accept cannot be taken for an edit
    // that was not opened.
    EXPECT_EQ(t.r.display.displayElement, -1);
    // The text accepted moves the bar.
    t.r.display.displayElement = 0;
    // The bar has not been placed so far in this test; its steps follow from the placed size, and
    // position 90 is counted in them.
    place(kolv::kKindScrollbar, t);
    char text[] = "255";
    EXPECT_EQ(event(kolv::kKindScrollbar, t, kolv::DPY_EV_TEXT_ACCEPTED, text), 9);
    EXPECT_EQ(state<kolv::ScrollbarState>(t)->bar->scrollPos(), 90);
    display.releaseDisplay(kolv::kKindScrollbar, &t.r, 0);
}

// The library's message of a failed read stays clear of the bar's value text: at its usual place
// where the row has room, moved left up to the name where it has not, and cut with "..." where
// even that is too little.
TEST_F(Scrollbar, TheLibrarysMessageStaysClearOfTheValue) {
    const std::string message = "I2CRead error:  DA: 0x50  SA: 0x10";
    // Both fonts serve to measure here, so they must match those the display draws with, or the
    // expected positions would be off.
    const kit::Font helvetica{"helvetica", 9, 0};
    const kit::Font courier{"courier", 10, 0};
    struct Case {
        int right;        // the row's right end
        int valueOffset;  // where the name ends
        bool moved;
        bool cut;
    } cases[] = {{520, 60, false, false}, {420, 60, true, false}, {300, 60, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.right);
        auto pixmap = app.createPixmap(600, 40);
        TestRecord t(kUnsigned8, {0});
        t.r.display.numberFormat = kolv::kFormatDecimal;
        t.r.display.valueOffset = static_cast<std::int16_t>(c.valueOffset);
        ASSERT_EQ(make(kolv::kKindScrollbar, t), 0);
        // Set after make, so the display exists before the value turns invalid; the message then
        // travels in the item's text.
        t.r.item.valueFormat |= kolv::VF_INVALID;
        std::strcpy(t.r.item.text, message.c_str());
        kit::Rect r = rectOf(0, 0, 19, c.right);
        display.handleEvent(kolv::kKindScrollbar, &t.r, kolv::DPY_EV_DRAW, pixmap.get(), &r, nullptr);
        const auto texts = kit::testing::callsOf(*pixmap, kit::DrawKind::text);
        // Checked before indexing. The order is fixed too: the message is drawn first, the value
        // second.
        ASSERT_EQ(texts.size(), 2u);
        const kit::DrawOp& shown = *texts[0];
        const kit::DrawOp& value = *texts[1];
        EXPECT_EQ(value.text, "0");
        const int start = shown.points[0].h;
        const int end = start + pixmap->textWidth(helvetica, shown.text);
        // The value keeps its place whatever happens to the message: its right edge is 100 short
        // of the row's end, so at 300 it ends at 200 and the message has only the space from 60 up
        // to it.
        EXPECT_EQ(value.points[0].h, c.right - 90 - pixmap->textWidth(courier, "0") - 10) << "the value stays";
        EXPECT_LT(end, value.points[0].h) << shown.text;
        EXPECT_GT(start, c.valueOffset) << "not over the name";
        // 150 is the message's usual start; a start nearer the name means it was moved to make
        // room.
        EXPECT_EQ(start != 150, c.moved) << start;
        EXPECT_EQ(shown.text != message, c.cut) << shown.text;
        if (c.cut) {
            EXPECT_EQ(shown.text.substr(shown.text.size() - 3), "...");
        }
        display.releaseDisplay(kolv::kKindScrollbar, &t.r, 0);
    }
}

// place compares the sides again, so a record grown from 120 by 40 to 120 by 150 gets a vertical
// bar in place of the horizontal one.
TEST_F(Scrollbar, PlaceSwitchesTheOrientation) {
    TestRecord t(kUnsigned8, {0});
    t.r.display.inListLayout = 0;
    t.r.display.length = 120;
    t.r.display.height = 40;
    ASSERT_EQ(make(kolv::kKindScrollbar, t), 0);
    // The state outlives the switch and only its bar is replaced, so s stays valid while a pointer
    // to the old bar would not.
    auto* s = state<kolv::ScrollbarState>(t);
    EXPECT_EQ(s->bar->type(), kit::ControlType::hScrollBar);
    place(kolv::kKindScrollbar, t);
    EXPECT_EQ(s->bar->scrollPos(), 0);
    t.r.display.height = 150;
    t.r.display.colorIsDefault = 0;
    place(kolv::kKindScrollbar, t);
    EXPECT_EQ(s->bar->type(), kit::ControlType::vScrollBar);
    // The new bar shows the same value: the minimum at the bottom.
    EXPECT_EQ(s->bar->scrollPos(), s->steps);
    // The replacement must carry the same owner and id, or its scroll events would no longer find
    // their way back to the item.
    EXPECT_EQ(s->bar->appData(), &owner);
    EXPECT_EQ(s->bar->id(), kolv::kScrollbarControlId);
    EXPECT_EQ(s->bar->colors().size(), 1u);
    // One control, not two: the horizontal bar has to be gone once the vertical one exists.
    EXPECT_EQ(window->controls().size(), 1u);
    // 38 steps, not the record's height of 150: the count follows the space the bar is given when
    // placed.
    EXPECT_EQ(s->steps, 40 - 2);
    display.releaseDisplay(kolv::kKindScrollbar, &t.r, 0);
    EXPECT_TRUE(window->controls().empty());
}

}  // namespace
