// The Pop-up Menu, Radio Buttons, Check Boxes, Button and Group Box kinds on the headless kit:
// entries, texts, lines and rectangles made from the record, list choices, radio buttons and
// boxes turned into values, the fallbacks to a Dump, and the group frame's lines.
#include <cstdlib>
#include <cstring>
#include <string>

#include "kolvane/items/displays/button_group.h"
#include "kolvane/items/displays/check_boxes.h"
#include "kolvane/items/displays/choice_displays.h"
#include "kolvane/items/displays/enum_entries.h"
#include "kolvane/items/model/display_value.h"
#include "kolvane/items/model/value_text.h"
#include "kolvane/items/tests/native_controls_support.h"
#include "platform/kit/testing.h"

using namespace itemstest;

namespace {

// Drives five display kinds through the calls a host would make and checks the controls,
// rectangles, drawn lines and buffer bytes that result. A test builds a record from a format word
// and raw bytes, sets the display fields that creation reads, calls make, and then sends placing,
// clicking, value or draw events. Choices travel from control to buffer through select and click,
// and from buffer to control through valueChanged. Fields such as height and columns must be set
// before make, since it fixes the state from them, and releaseDisplay ends the record's use of its
// controls. The suite names are aliases of one fixture, so window, rect and owner come from there.
constexpr std::uint32_t kNamed3 = 0x04800003;
constexpr std::uint32_t kUnsigned16 = 0x01001002;
constexpr std::uint32_t kUnsigned40 = 0x01002808;

// A named enumeration's buffer: the index in the first word, then the name pointers given.
std::vector<std::uint8_t> namedBuffer(std::uint32_t index, const std::vector<const char*>& names) {
    // One pointer-sized slot is reserved for the index and one per name, so three names take four
    // slots. The zero fill clears the rest of the first slot when a pointer is wider than the
    // 32-bit index.
    std::vector<std::uint8_t> bytes((names.size() + 1) * sizeof(char*), 0);
    std::memcpy(bytes.data(), &index, sizeof index);
    // The pointers themselves are copied, not the characters, so the names must outlive the
    // buffer; the tests pass string literals or null. Name i lands in slot i + 1 because slot 0
    // holds the index.
    for (std::size_t i = 0; i < names.size(); ++i)
        std::memcpy(bytes.data() + (i + 1) * sizeof(char*), &names[i], sizeof(char*));
    return bytes;
}

// Keeps the order of the given controls, so comparing the result with a list of texts checks
// creation order as well as titles.
std::vector<std::string> titles(const std::vector<kit::Control*>& controls) {
    std::vector<std::string> out;
    for (const kit::Control* c : controls) out.push_back(c->title());
    return out;
}

using PopupMenu = ControlsTest;

// A list grows to 27 per entry when the record's height is too small: 3 entries give 81 and 4 give
// 108. A height of 40 is left as it is, although three lines would need 81, and a height of 0
// means that no list is made. An entry without a name shows its number instead.
TEST_F(PopupMenu, EntriesHeightsAndLineHeight) {
    struct Case {
        const char* name;
        std::uint32_t format;
        std::vector<const char*> names;  // buffer contents
        std::int16_t height;
        std::int16_t heightAfter;  // 0: no list
        std::vector<std::string> entries;
    } const cases[] = {
        {"named, opened list", kNamed3, {"Off", "Half", "Full"}, 10, 81, {"Off", "Half", "Full"}},
        {"named, no list", kNamed3, {"Off", "Half", "Full"}, 0, 0, {}},
        {"unnamed", 0x04000003, {nullptr, nullptr, nullptr}, 10, 81, {"0", "1", "2"}},
        {"tall enough", kNamed3, {"Off", "Half", "Full"}, 40, 40, {"Off", "Half", "Full"}},
        {"a null name", kNamed3, {"Off", nullptr, "Full"}, 10, 81, {"Off", "1", "Full"}},
        {"names for some entries only",
         0x04800004,
         {"Off", nullptr, nullptr, nullptr},
         10,
         108,
         {"Off", "1", "2", "3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count comes from the format's low 16 bits, not from the names. The stored index is 1
        // in these rows, which has no influence on the entries or heights expected.
        TestRecord t(c.format, namedBuffer(1, c.names));
        t.r.display.height = c.height;
        ASSERT_EQ(make(kolv::kKindPopupMenu, t), 0);
        auto* s = state<kolv::ChoiceListState>(t);
        // The tag is confirmed before the state is read through s, because this kind can also end
        // up with a Dump state, whose contents are not a ChoiceListState.
        ASSERT_EQ(tagOf(t), kolv::kStatePopupMenu);
        EXPECT_EQ(t.r.display.nLines, 1);
        EXPECT_EQ(s->head.entryCount, static_cast<std::int32_t>(c.format & 0xFFFF));
        if (c.heightAfter == 0) {
            EXPECT_EQ(s->list, nullptr);
            // 19 is the plain line height. It becomes 27 only while a list exists, and the release
            // below must bring it back to 19 in both cases.
            EXPECT_EQ(t.r.display.lineHeight, 19);
        } else {
            ASSERT_NE(s->list, nullptr);
            EXPECT_EQ(t.r.display.height, c.heightAfter);
            EXPECT_EQ(s->list->rect().height(), c.heightAfter);
            EXPECT_EQ(s->list->entries(), c.entries);
            EXPECT_EQ(t.r.display.lineHeight, 27);
            EXPECT_EQ(s->list->appData(), &owner);
        }
        display.releaseDisplay(kolv::kKindPopupMenu, &t.r, 0);
        EXPECT_EQ(t.r.display.lineHeight, 19);
        // The window is shared by the rows of the table, so a control left over from one row would
        // still be there in the next.
        EXPECT_TRUE(window->controls().empty());
    }
}

// At 27 per entry, 2000 entries would ask for 54000, more than a signed 16-bit height can hold.
// The height is therefore capped, while the list still receives the full 2000 entries.
TEST_F(PopupMenu, ALargeCountCapsTheListHeight) {
    // 2000 named entries of which two have a name: the rest show their numbers.
    std::vector<const char*> names(2000, nullptr);
    names[0] = "A";
    names[1] = "B";
    // The low half of the format, 0x07D0, is 2000 and has to match the number of name slots put
    // into the buffer.
    TestRecord t(0x048007D0, namedBuffer(0, names));
    t.r.display.height = 5;
    ASSERT_EQ(make(kolv::kKindPopupMenu, t), 0);
    auto* s = state<kolv::ChoiceListState>(t);
    EXPECT_EQ(t.r.display.height, kolv::kChoiceListMaxHeight);
    ASSERT_EQ(s->list->entryCount(), 2000);
    EXPECT_EQ(s->list->entry(1), "B");
    EXPECT_EQ(s->list->entry(2), "2");
    EXPECT_EQ(s->list->entry(1999), "1999");
    display.releaseDisplay(kolv::kKindPopupMenu, &t.r, 0);
}

// Covers both ways a choice becomes a value: an enumeration stores the entry's position, while a
// labelled integer stores the number parsed from the label's value text. The way back, from value
// to selected entry, is checked for both.
TEST_F(PopupMenu, ChoosingWritesTheEntryOrTheLabelsValue) {
    TestRecord e(kNamed3, namedBuffer(0, {"Off", "Half", "Full"}));
    ASSERT_EQ(make(kolv::kKindPopupMenu, e), 0);
    place(kolv::kKindPopupMenu, e);
    auto* s = state<kolv::ChoiceListState>(e);
    // The rectangle arguments run top, left, bottom, right. The list is 90 wide and ends at the
    // right edge, 300, so its left side is at 210.
    EXPECT_EQ(s->list->rect(), rectOf(2, 300 - 90, 81, 300));
    EXPECT_EQ(select(s->list, 2), 9);
    EXPECT_EQ(e.buffer[0], 2);
    // A value read back selects its entry; beyond the entries, the last.
    e.buffer[0] = 1;
    // The buffer was changed directly, without going through the list, so the display has to be
    // told before the selection can follow.
    valueChanged(kolv::kKindPopupMenu, e);
    EXPECT_EQ(s->list->selected(), 1);
    display.releaseDisplay(kolv::kKindPopupMenu, &e.r, 0);

    // Labels of an integer: the empty one is left out of the list; value texts are the values.
    TestRecord t(kUnsigned8, {0});
    // The pairs are label and value text. Skipping the empty label shifts the later ones: "High"
    // is label 2 but list position 1, and "Odd" is label 3 but position 2, so positions have to be
    // mapped back to labels.
    Labels labels{{"Low", "0x10"}, {"", "5"}, {"High", "0x20"}, {"Odd", "abc"}};
    labels.attach(t.r);
    ASSERT_EQ(make(kolv::kKindPopupMenu, t), 0);
    s = state<kolv::ChoiceListState>(t);
    EXPECT_EQ(s->list->entries(), (std::vector<std::string>{"Low", "High", "Odd"}));
    // The height still counts four labels, the empty one included, although the list shows only
    // three entries.
    EXPECT_EQ(t.r.display.height, 4 * 27);
    place(kolv::kKindPopupMenu, t);
    EXPECT_EQ(select(s->list, 1), 9);
    // Position 1 is "High", so its text "0x20" is stored as a number. Had the skipped label not
    // been accounted for, the 5 of the empty label would appear here.
    EXPECT_EQ(t.buffer[0], 0x20);
    // A value text that is no number: the list position is the value.
    EXPECT_EQ(select(s->list, 2), 9);
    // "abc" cannot be parsed, so the position in the list, 2, is stored and not the label's index,
    // 3.
    EXPECT_EQ(t.buffer[0], 2);
    t.buffer[0] = 0x10;
    valueChanged(kolv::kKindPopupMenu, t);
    EXPECT_EQ(s->list->selected(), 0);
    t.buffer[0] = 0x20;
    valueChanged(kolv::kKindPopupMenu, t);
    EXPECT_EQ(s->list->selected(), 1);
    // A clip that cuts the list's top line hides it.
    const kit::Rect clip = rectOf(0, 0, 20, 300);
    place(kolv::kKindPopupMenu, t, &clip);
    EXPECT_FALSE(s->list->isVisible());
    display.releaseDisplay(kolv::kKindPopupMenu, &t.r, 0);
}

// A height of 0 leaves the display without a control, so drawing has to show the current choice
// itself. The stored index 2 selects "Full".
TEST_F(PopupMenu, WithoutAListTheChosenTextIsDrawn) {
    auto pixmap = app.createPixmap(300, 40);
    TestRecord t(kNamed3, namedBuffer(2, {"Off", "Half", "Full"}));
    t.r.display.height = 0;
    ASSERT_EQ(make(kolv::kKindPopupMenu, t), 0);
    // handleEvent takes the rectangle through a pointer, so it is given a copy and the fixture's
    // rect stays as it was.
    kit::Rect r = rect;
    display.handleEvent(kolv::kKindPopupMenu, &t.r, kolv::DPY_EV_DRAW, pixmap.get(), &r, nullptr);
    const auto texts = kit::testing::callsOf(*pixmap, kit::DrawKind::text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->text, "Full");
    // The text is right-aligned with a margin of 5: its start is the right edge, 300, less the
    // text's own width and the margin. The width must be measured in the same font the drawing
    // uses.
    EXPECT_EQ(texts[0]->points[0].h, 300 - pixmap->textWidth(kit::Font{"courier", 10, 0}, "Full") - 5);
    // Clicks are the list's business, even without a list.
    kit::Point p{5, 250};
    EXPECT_EQ(event(kolv::kKindPopupMenu, t, kolv::DPY_EV_CLICK, &p), 0);
    display.releaseDisplay(kolv::kKindPopupMenu, &t.r, 0);
}

// An unsigned byte without labels offers no choices, though the same format with labels gets a
// list. Creation still returns 0; the change shows in the state's tag, and accepted text is then
// handled as an edit.
TEST_F(PopupMenu, ValuesThatSuitNoListFallBackToADump) {
    for (std::uint32_t format : {kUnsigned8, kDouble}) {
        TestRecord t(format, std::vector<std::uint8_t>(8, 0));
        ASSERT_EQ(make(kolv::kKindPopupMenu, t), 0);
        EXPECT_EQ(tagOf(t), kolv::kStateDump);
        EXPECT_TRUE(window->controls().empty());
        EXPECT_EQ(place(kolv::kKindPopupMenu, t), 100 << 16);
        char text[] = "7";
        EXPECT_EQ(event(kolv::kKindPopupMenu, t, kolv::DPY_EV_TEXT_ACCEPTED, text), 9);
        display.releaseDisplay(kolv::kKindPopupMenu, &t.r, 0);
    }
}

using RadioButtons = ControlsTest;

// The line count is negative for buttons and is the number of rows, rounded up: 3 choices in 2
// columns give -2, and 5 give -3. Zero columns are treated as one, hence -5. A single label or 70
// entries become a Dump with a line count of 1. An empty label keeps its button here, unlike in
// the pop-up list.
TEST_F(RadioButtons, CreateMakesOneButtonPerChoice) {
    struct Case {
        const char* name;
        std::uint32_t format;
        std::vector<std::pair<const char*, const char*>> labels;
        std::int16_t columns;
        bool dump;
        std::int16_t nLines;
        std::vector<std::string> texts;
    } const cases[] = {
        {"named enumeration", kNamed3, {}, 2, false, -2, {"Off", "Half", "Full"}},
        {"unnamed enumeration", 0x04000005, {}, 2, false, -3, {"0", "1", "2", "3", "4"}},
        {"70 entries", 0x04000046, {}, 2, true, 1, {}},
        {"two labels", kUnsigned8, {{"Off", "0"}, {"", "1"}}, 2, false, -1, {"Off", "1"}},
        {"one label", kUnsigned8, {{"Off", "0"}}, 2, true, 1, {}},
        {"no columns", 0x04000005, {}, 0, false, -5, {"0", "1", "2", "3", "4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same three names are in the buffer for all rows, so the unnamed formats also show
        // that number titles come from the format and not from the absence of names.
        TestRecord t(c.format, namedBuffer(0, {"Off", "Half", "Full"}));
        Labels labels(c.labels);
        labels.attach(t.r);
        t.r.display.columns = c.columns;
        ASSERT_EQ(make(kolv::kKindRadioButtons, t), 0);
        EXPECT_EQ(tagOf(t), c.dump ? kolv::kStateDump : kolv::kStateRadio);
        EXPECT_EQ(t.r.display.nLines, c.nLines);
        EXPECT_EQ(titles(window->controls()), c.texts);
        if (!c.dump) {
            // A later division by the column count must not meet zero, so the state holds at least
            // 1 even where the record says 0.
            EXPECT_GE(state<kolv::RadioState>(t)->columns, 1);
        }
        display.releaseDisplay(kolv::kKindRadioButtons, &t.r, 0);
        EXPECT_TRUE(window->controls().empty());
    }
}

TEST_F(RadioButtons, ChoosingWritesAndValuesCheck) {
    TestRecord t(kUnsigned8, {0});
    Labels labels{{"Off", "0"}, {"On", "1"}};
    labels.attach(t.r);
    ASSERT_EQ(make(kolv::kKindRadioButtons, t), 0);
    place(kolv::kKindRadioButtons, t);
    auto* s = state<kolv::RadioState>(t);
    // The button is already checked from the stored 0; no value change has been announced yet.
    EXPECT_TRUE(s->buttons[0]->isChecked());
    EXPECT_EQ(click(s->buttons[1]), 9);
    EXPECT_EQ(t.buffer[0], 1);
    EXPECT_TRUE(s->buttons[1]->isChecked());
    // Checking one button has to clear the other, as a group may show a single choice only.
    EXPECT_FALSE(s->buttons[0]->isChecked());
    t.buffer[0] = 0;
    valueChanged(kolv::kKindRadioButtons, t);
    EXPECT_TRUE(s->buttons[0]->isChecked());
    t.buffer[0] = 5;  // no label says 5: limited to the last button
    valueChanged(kolv::kKindRadioButtons, t);
    EXPECT_TRUE(s->buttons[1]->isChecked());
    // The starting values of -1 make it visible that the call filled in the maximum: with two
    // labels the highest step is 1.
    double minimum = -1, maximum = -1;
    kolv::DisplayValue::getStepRange(&t.r, &minimum, &maximum);
    EXPECT_EQ(maximum, 1.0);
    display.releaseDisplay(kolv::kKindRadioButtons, &t.r, 0);
}

TEST_F(RadioButtons, RowsUnderTheNameAndScrolledRows) {
    TestRecord t(0x04000005, {0, 0, 0, 0});
    t.r.display.columns = 2;
    t.r.display.length = 50;
    ASSERT_EQ(make(kolv::kKindRadioButtons, t), 0);
    place(kolv::kKindRadioButtons, t);
    auto* s = state<kolv::RadioState>(t);
    // Two columns of 50 and a right margin of 5 put the left edge at 195. Rows repeat every 19,
    // the button itself being 18 high, and the first one starts at 19, below the name line. Button
    // 4 is in the third row, so its top is 19 + 38 = 57.
    const int left = 300 - 2 * 50 - 5;
    EXPECT_EQ(s->buttons[0]->rect(), rectOf(19, left, 37, left + 50));
    EXPECT_EQ(s->buttons[1]->rect(), rectOf(19, left + 50, 37, left + 100));
    EXPECT_EQ(s->buttons[4]->rect(), rectOf(19 + 38, left, 37 + 38, left + 50));
    // Two lines scrolled away (the name and the first row): the second row at the top.
    t.r.display.ownToplineShown = 2;
    place(kolv::kKindRadioButtons, t);
    EXPECT_FALSE(s->buttons[0]->isVisible());
    EXPECT_FALSE(s->buttons[1]->isVisible());
    EXPECT_TRUE(s->buttons[2]->isVisible());
    EXPECT_EQ(s->buttons[2]->rect(), rectOf(0, left, 18, left + 50));
    // Rows beyond the rectangle are hidden.
    t.r.display.ownToplineShown = 0;
    rect = rectOf(0, 0, 30, 300);
    place(kolv::kKindRadioButtons, t);
    // The first row spans 19 to 37 and stays visible although the rectangle ends at 30. The second
    // row would start at 38, wholly outside, and is hidden.
    EXPECT_TRUE(s->buttons[1]->isVisible());
    EXPECT_FALSE(s->buttons[2]->isVisible());
    display.releaseDisplay(kolv::kKindRadioButtons, &t.r, 0);
}

using CheckBoxes = ControlsTest;

TEST_F(CheckBoxes, BitsAndLabelMasks) {
    TestRecord t(kUnsigned8, {0x81});
    t.r.display.columns = 8;
    ASSERT_EQ(make(kolv::kKindCheckBoxes, t), 0);
    auto* s = state<kolv::CheckBoxesState>(t);
    // Boxes run from the highest bit to the lowest, so box i stands for bit n - 1 - i. With 0x81
    // the first and last boxes are therefore checked.
    EXPECT_EQ(titles(window->controls()), (std::vector<std::string>{"7", "6", "5", "4", "3", "2", "1", "0"}));
    EXPECT_EQ(t.r.display.nLines, -1);
    EXPECT_TRUE(s->boxes[0]->isChecked());
    EXPECT_FALSE(s->boxes[1]->isChecked());
    EXPECT_TRUE(s->boxes[7]->isChecked());
    place(kolv::kKindCheckBoxes, t);
    EXPECT_EQ(click(s->boxes[1]), 9);
    // Box 1 is bit 6: 0x81 with 0x40 added is 0xC1. Clicking box 0 then clears bit 7 and leaves
    // 0x41, the other bits being kept.
    EXPECT_EQ(t.buffer[0], 0xC1);
    EXPECT_EQ(click(s->boxes[0]), 9);
    EXPECT_EQ(t.buffer[0], 0x41);
    EXPECT_FALSE(s->boxes[0]->isChecked());
    // Read before write does not concern this kind.
    EXPECT_EQ(event(kolv::kKindCheckBoxes, t, kolv::DPY_EV_CONTROL), 0);
    display.releaseDisplay(kolv::kKindCheckBoxes, &t.r, 0);

    // With labels, the boxes follow the labels and not the bits, so a 16-bit value gets three
    // boxes. A label's value text is a mask that may cover several bits.
    TestRecord l(kUnsigned16, {0x10, 0});
    Labels labels{{"Gain", "0x30"}, {"Mute", "1"}, {"Odd", "abc"}};
    labels.attach(l.r);
    l.r.display.columns = 0;
    ASSERT_EQ(make(kolv::kKindCheckBoxes, l), 0);
    s = state<kolv::CheckBoxesState>(l);
    EXPECT_EQ(s->count, 3);
    // Zero columns become 4 for check boxes, whereas radio buttons fall back to a single column.
    EXPECT_EQ(s->columns, 4);
    EXPECT_TRUE(s->boxes[0]->isChecked());  // either bit of 0x30
    place(kolv::kKindCheckBoxes, l);
    EXPECT_EQ(click(s->boxes[0]), 9);  // checked: cleared
    // Only one bit of the mask 0x30 was set, yet the box counted as checked, so the click clears
    // the whole mask. The next click sets both bits.
    EXPECT_EQ(l.buffer[0], 0x00);
    EXPECT_EQ(click(s->boxes[0]), 9);
    EXPECT_EQ(l.buffer[0], 0x30);
    EXPECT_EQ(click(s->boxes[2]), 9);  // no number: its bit, n - 1 - i
    // Here n is the number of labels: 3 - 1 - 2 = 0, so the box toggles bit 0 and 0x30 becomes
    // 0x31. That is the same bit as the mask of "Mute".
    EXPECT_EQ(l.buffer[0], 0x31);
    display.releaseDisplay(kolv::kKindCheckBoxes, &l.r, 0);
}

// Twelve bits in eight columns leave a short row of four. It comes first and is pushed to the
// right, so that bits of equal position within a row's eight line up: bit 11 is above bit 3.
TEST_F(CheckBoxes, RowsAreRightAlignedAndScrolledBoxesSkipped) {
    TestRecord t(kSigned12, {0, 0});
    t.r.display.columns = 8;
    t.r.display.length = 40;
    ASSERT_EQ(make(kolv::kKindCheckBoxes, t), 0);
    EXPECT_EQ(t.r.display.nLines, -2);
    place(kolv::kKindCheckBoxes, t);
    auto* s = state<kolv::CheckBoxesState>(t);
    // Eight columns of 40 are wider than the rectangle, so left is -25 and the fifth box starts
    // outside it. Box 0 skips four cells and begins at 135. A box is 10 narrower than its cell,
    // which gives the right edge of 285.
    const int left = 300 - 8 * 40 - 5;
    EXPECT_EQ(s->boxes[0]->title(), "11");
    EXPECT_EQ(s->boxes[0]->rect(), rectOf(19, left + 4 * 40, 37, left + 5 * 40 - 10));
    EXPECT_EQ(s->boxes[3]->rect().right, 300 - 5 - 10);
    EXPECT_EQ(s->boxes[4]->rect(), rectOf(38, left, 56, left + 30));
    EXPECT_EQ(s->boxes[11]->rect().right, 300 - 5 - 10);
    display.releaseDisplay(kolv::kKindCheckBoxes, &t.r, 0);

    TestRecord w(kUnsigned16, {0, 0});
    w.r.display.columns = 8;
    w.r.display.length = 30;
    w.r.display.ownToplineShown = 2;
    ASSERT_EQ(make(kolv::kKindCheckBoxes, w), 0);
    place(kolv::kKindCheckBoxes, w);
    s = state<kolv::CheckBoxesState>(w);
    // The two scrolled lines are the name line and the first row of eight boxes, so box 8 moves up
    // to the top.
    for (int i = 0; i < 8; ++i) EXPECT_FALSE(s->boxes[i]->isVisible()) << i;
    EXPECT_TRUE(s->boxes[8]->isVisible());
    EXPECT_EQ(s->boxes[8]->rect().top, 0);
    display.releaseDisplay(kolv::kKindCheckBoxes, &w.r, 0);
}

// Values that get no boxes become Dumps with no controls left behind. For a value with boxes, the
// vertical position of a click decides: on the name line it opens the number for editing, and
// further down it does not.
TEST_F(CheckBoxes, OtherValuesAreDumpsAndTheNameLineEdits) {
    for (std::uint32_t format : {kUnsigned40, kSigned64, kEnum5, kByteArray}) {
        SCOPED_TRACE(format);
        TestRecord t(format, std::vector<std::uint8_t>(8, 0));
        t.r.item.fromField = 0;
        t.r.item.toField = 3;
        ASSERT_EQ(make(kolv::kKindCheckBoxes, t), 0);
        EXPECT_EQ(tagOf(t), kolv::kStateDump);
        EXPECT_TRUE(window->controls().empty());
        display.releaseDisplay(kolv::kKindCheckBoxes, &t.r, 0);
    }
    TestRecord t(kUnsigned8, {0x2A});
    t.r.display.numberFormat = kolv::kFormatHex;
    ASSERT_EQ(make(kolv::kKindCheckBoxes, t), 0);
    kit::Point onNumber{5, 250};
    kit::Rect r = rect;
    // A click at 5 from the top lies on the name line. It returns 5, marks element 0 and fills the
    // edit text in the record's hexadecimal format.
    EXPECT_EQ(display.handleEvent(kolv::kKindCheckBoxes, &t.r, kolv::DPY_EV_CLICK, window, &r, &onNumber), 5);
    EXPECT_EQ(t.r.display.displayElement, 0);
    EXPECT_STREQ(t.r.item.text, "0x2a");
    kit::Point onBoxes{30, 250};
    // The rectangle is reset because the previous call had a pointer to it and could have altered
    // it.
    r = rect;
    EXPECT_EQ(display.handleEvent(kolv::kKindCheckBoxes, &t.r, kolv::DPY_EV_CLICK, window, &r, &onBoxes), 1);
    // The click among the boxes returns 1 and leaves no element marked, undoing the 0 of the first
    // click.
    EXPECT_EQ(t.r.display.displayElement, -1);
    display.releaseDisplay(kolv::kKindCheckBoxes, &t.r, 0);
}

using Button = ControlsTest;

// A label takes precedence over the value's own text, and an action with neither is titled "Go".
// The pair's second member may be null, as a button uses the label only as its title.
TEST_F(Button, TitleAndPress) {
    struct Case {
        const char* name;
        std::uint32_t format;
        const char* text;
        const char* label;
        const char* title;
    } const cases[] = {
        {"action without text", kAction, "", nullptr, "Go"},
        {"action with a label", kAction, "", "Reset", "Reset"},
        {"string value", kString, "Run", nullptr, "Run"},
        {"label wins", kString, "Run", "Stop", "Stop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes(kolv::kStringValueSize, 0);
        // The terminating zero is not copied; it comes from the zero-filled buffer, so a text has
        // to be shorter than the buffer.
        std::memcpy(bytes.data(), c.text, std::strlen(c.text));
        TestRecord t(c.format, bytes);
        Labels labels = c.label ? Labels{{c.label, nullptr}} : Labels{};
        labels.attach(t.r);
        ASSERT_EQ(make(kolv::kKindButton, t), 0);
        auto* s = state<kolv::ButtonState>(t);
        ASSERT_NE(s->button, nullptr);
        EXPECT_EQ(s->button->title(), c.title);
        EXPECT_EQ(s->button->type(), kit::ControlType::pushButton);
        place(kolv::kKindButton, t);
        EXPECT_EQ(s->button->rect(), rectOf(1, 300 - 90, 18, 300));
        EXPECT_EQ(click(s->button), 9);
        char seven[] = "7";
        // A button has no text to edit, so accepted text returns 0, unlike in the kinds that store
        // it and return 9.
        EXPECT_EQ(event(kolv::kKindButton, t, kolv::DPY_EV_TEXT_ACCEPTED, seven), 0);
        display.releaseDisplay(kolv::kKindButton, &t.r, 0);
    }
    // A text filling its whole buffer is read no further than the buffer.
    std::vector<std::uint8_t> full(kolv::kStringValueSize, 'x');
    TestRecord t(kString, full);
    ASSERT_EQ(make(kolv::kKindButton, t), 0);
    // The buffer holds no terminating zero, and the title ends one character short of the buffer's
    // size.
    EXPECT_EQ(state<kolv::ButtonState>(t)->button->title(), std::string(kolv::kStringValueSize - 1, 'x'));
    display.releaseDisplay(kolv::kKindButton, &t.r, 0);
}

// The state exists even though its button is null, so code using it has to check the pointer.
// Drawing then supplies the label as plain text.
TEST_F(Button, WithoutHeightNoButtonButTheLabel) {
    auto pixmap = app.createPixmap(300, 40);
    TestRecord t(kAction, {0});
    Labels labels{{"Reset", nullptr}};
    labels.attach(t.r);
    t.r.display.height = 0;
    ASSERT_EQ(make(kolv::kKindButton, t), 0);
    EXPECT_EQ(state<kolv::ButtonState>(t)->button, nullptr);
    EXPECT_TRUE(window->controls().empty());
    kit::Rect r = rect;
    display.handleEvent(kolv::kKindButton, &t.r, kolv::DPY_EV_DRAW, pixmap.get(), &r, nullptr);
    EXPECT_EQ(kit::testing::textsDrawn(*pixmap), std::vector<std::string>{"Reset"});
    display.releaseDisplay(kolv::kKindButton, &t.r, 0);
}

using GroupBox = ControlsTest;

// The layout flag is read at drawing time: the same state draws a frame with the flag at 0 and the
// value with the flag at 1, without being made again.
TEST_F(GroupBox, EtchedFrameInTheGraphicViewADumpInTheList) {
    auto pixmap = app.createPixmap(300, 120);
    TestRecord t(kUnsigned8, {0x2A});
    t.r.display.inListLayout = 0;
    t.r.display.valueOffset = 40;
    t.r.display.color = 0x030000FF;
    t.r.display.secondColor = 0x0400FFFF;
    ASSERT_EQ(make(kolv::kKindGroupBox, t), 0);
    auto* s = state<kolv::GroupBoxState>(t);
    EXPECT_EQ(s->columns, 4);
    EXPECT_EQ(s->cellWidth, 90);
    EXPECT_EQ(t.r.display.nLines, 1);
    rect = rectOf(0, 0, 100, 200);
    kit::Rect r = rect;
    for (std::uint16_t colorIsDefault : {std::uint16_t{1}, std::uint16_t{0}}) {
        SCOPED_TRACE(colorIsDefault);
        t.r.display.colorIsDefault = colorIsDefault;
        // The pixmap collects its drawing calls, so without clearing, the second round would also
        // contain the lines of the first.
        pixmap->clearRecorded();
        display.handleEvent(kolv::kKindGroupBox, &t.r, kolv::DPY_EV_DRAW, pixmap.get(), &r, nullptr);
        const std::string dark = colorIsDefault ? "0x09808080" : "0x030000FF";
        // Points are written vertical first. The top edge at 6 is left open between 3 and 42, the
        // latter being the value offset of 40 plus 2. The second set of lines runs one pixel
        // beside the first, which gives the etched look. Only the first set follows
        // colorIsDefault; the second uses secondColor in both rounds.
        EXPECT_EQ(kit::testing::drawingLines(*pixmap), (std::vector<std::string>{
                                                           "polyline 6,42 6,198 98,198 98,0 6,0 pen 1 solid " + dark,
                                                           "line 6,0 6,3 pen 1 solid " + dark,
                                                           "line 7,42 7,197 pen 1 solid 0x0400FFFF",
                                                           "polyline 6,199 99,199 99,0 pen 1 solid 0x0400FFFF",
                                                           "line 97,1 7,1 pen 1 solid 0x0400FFFF",
                                                           "line 7,1 7,3 pen 1 solid 0x0400FFFF",
                                                       }));
    }
    // The list view shows the value as a Dump; a text accepted is stored.
    t.r.display.inListLayout = 1;
    pixmap->clearRecorded();
    display.handleEvent(kolv::kKindGroupBox, &t.r, kolv::DPY_EV_DRAW, pixmap.get(), &r, nullptr);
    EXPECT_FALSE(kit::testing::textsDrawn(*pixmap).empty());
    // The missing polylines show that the frame is replaced by the Dump in the list layout and not
    // drawn together with it.
    EXPECT_TRUE(kit::testing::callsOf(*pixmap, kit::DrawKind::polyline).empty());
    char text[] = "0x11";
    EXPECT_EQ(event(kolv::kKindGroupBox, t, kolv::DPY_EV_TEXT_ACCEPTED, text), 9);
    EXPECT_EQ(t.buffer[0], 0x11);
    display.releaseDisplay(kolv::kKindGroupBox, &t.r, 0);
    EXPECT_EQ(t.r.display.displayState, nullptr);
}

}  // namespace
