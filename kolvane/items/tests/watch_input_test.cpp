// Item input on the headless kit: the key table by view and mode, value steps and digits through
// the display library, the active box and the frame under the mouse with a trapped pointer, and
// the display's controls on an item that cannot be written.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "kolvane/bus/bus_startup.h"
#include "kolvane/items/tests/item_view_fixture.h"
#include "kolvane/items/tests/record_helpers.h"
#include "kolvane/items/watch_view_support.h"
#include "testing/dal_fixtures/watch_fixture_log.h"

namespace itemviewtest {
namespace {

// Copies the bytes out instead of reading through a cast pointer, which keeps the read valid
// whatever the buffer's alignment. The item must have a double format, since eight bytes are read
// without a check.
double doubleAt(const kolv::WatchObj& item) {
    double v = 0;
    std::memcpy(&v, item.record.item.value, sizeof v);
    return v;
}
// For one-byte formats only; with a wider format it would show just the first byte in memory.
std::uint8_t byteAt(const kolv::WatchObj& item) { return *static_cast<const std::uint8_t*>(item.record.item.value); }
// Writes the direct children as one string, so that a whole ordering can be compared at once:
// document children B, A and C give "BAC". Deeper levels are left out, which is why the tests ask
// a nested item separately.
std::string order(const kolv::BaseObj& parent) {
    std::string out;
    // The child list counts from 1 and may be null for an item without children. Both a null list
    // and an empty one give "".
    for (std::int32_t i = 1; parent.getChildList() && i <= parent.getChildList()->count(); ++i)
        out += parent.getChildList()->at(i)->firstName();
    return out;
}

// Each row of the table builds its own document with A, B and C at the top and D inside C, sends a
// single key to the window and lets the row's check look at the result.
TEST_F(ItemView, KeysByViewAndMode) {
    struct Items {
        kolv::KOLVDocument* document;
        kolv::WatchObj* a;
        kolv::WatchObj* b;
        kolv::WatchObj* c;
    };
    struct Case {
        const char* what;
        bool graphic;
        bool edit;
        std::uint32_t format;  // of A
        std::int16_t kind;     // of A
        // One letter for each item; an empty string selects nothing. The first letter starts the
        // selection and later ones add to it.
        const char* selected;  // names selected, in order
        bool focusA;
        int key;
        bool shift;
        // Runs before the document is deleted, so it may still use the item pointers.
        std::function<void(Items&)> check;
    };
    // Numbers come from the setup in the loop: A starts at left 10 and top 10, so one pixel right
    // gives 11 and 16 down gives 26. Byte values start at 5 and step to 6 or 4, and the double
    // goes from 1.5 to 2.5.
    const Case cases[] = {
        {"shift+right moves one pixel", true, true, itemstest::kUnsigned8, kolv::kKindDump, "A", false, kit::key::right,
         true, [](Items& s) { EXPECT_EQ(s.a->destRect.left, 11); }},
        {"down moves 16", true, true, itemstest::kUnsigned8, kolv::kKindDump, "A", false, kit::key::down, false,
         [](Items& s) { EXPECT_EQ(s.a->destRect.top, 26); }},
        {"left moves the whole selection", true, true, itemstest::kUnsigned8, kolv::kKindDump, "AB", false,
         kit::key::left, false,
         [](Items& s) {
             // Measured against C, which is not selected, because the view may scroll and shift
             // every position. All three start at left 10, so A and B must end exactly 16 to the
             // left of C. Unscrolled, that would put them at 10 - 16 = -6.
             EXPECT_EQ(s.a->destRect.left - s.c->destRect.left, -16);
             EXPECT_EQ(s.b->destRect.left - s.c->destRect.left, -16);
             // Left of the window's edge: the view follows, so that the selection stays in sight.
             EXPECT_GE(s.a->destRect.left, 0);
         }},
        {"tab selects the next sibling", true, true, itemstest::kUnsigned8, kolv::kKindDump, "A", false, kit::key::tab,
         false,
         [](Items& s) {
             // Tab replaces the selection rather than adding to it: A loses the flag and B gets
             // it.
             EXPECT_EQ(s.a->flags & kolv::kObjSelected, 0u);
             EXPECT_NE(s.b->flags & kolv::kObjSelected, 0u);
         }},
        {"page up on a double", true, false, itemstest::kDouble, kolv::kKindDump, "", true, kit::key::pageUp, false,
         [](Items& s) { EXPECT_DOUBLE_EQ(doubleAt(*s.a), 2.5); }},
        {"page down without selection in edit mode", true, true, itemstest::kUnsigned8, kolv::kKindDump, "", true,
         kit::key::pageDown, false, [](Items& s) { EXPECT_EQ(byteAt(*s.a), 4); }},
        {"'0' clears the shown bit", true, false, itemstest::kUnsigned8, kolv::kKindBitDisplay, "", true, '0', false,
         [](Items& s) { EXPECT_EQ(byteAt(*s.a), 0x15); }},
        {"'3' sets it", true, false, itemstest::kUnsigned8, kolv::kKindBitCheckbox, "", true, '3', false,
         [](Items& s) { EXPECT_EQ(byteAt(*s.a), 0x1D); }},
        {"a digit on a dump is ignored", true, false, itemstest::kUnsigned8, kolv::kKindDump, "", true, '7', false,
         [](Items& s) { EXPECT_EQ(byteAt(*s.a), 5); }},
        {"page up steps a list item", false, false, itemstest::kUnsigned8, kolv::kKindDump, "", true, kit::key::pageUp,
         false, [](Items& s) { EXPECT_EQ(byteAt(*s.a), 6); }},
        {"page up on the bit display toggles the bit", false, false, itemstest::kUnsigned8, kolv::kKindBitDisplay, "",
         true, kit::key::pageUp, false, [](Items& s) { EXPECT_EQ(byteAt(*s.a), 0x15); }},
        {"up moves the selected item before its sibling", false, false, itemstest::kUnsigned8, kolv::kKindDump, "B",
         false, kit::key::up, false,
         [](Items& s) {
             // B changes places with A only; C behind them is not disturbed.
             EXPECT_EQ(order(*s.document), "BAC");
             EXPECT_NE(s.b->flags & kolv::kObjSelected, 0u) << "it stays selected";
         }},
        {"down after its sibling", false, false, itemstest::kUnsigned8, kolv::kKindDump, "A", false, kit::key::down,
         false, [](Items& s) { EXPECT_EQ(order(*s.document), "BAC"); }},
        {"two selected: no reordering", false, false, itemstest::kUnsigned8, kolv::kKindDump, "AB", false,
         kit::key::down, false, [](Items& s) { EXPECT_EQ(order(*s.document), "ABC"); }},
        {"shift+up takes a child out before its parent", false, false, itemstest::kUnsigned8, kolv::kKindDump, "D",
         false, kit::key::up, true,
         [](Items& s) {
             // D leaves C and lands directly before it, not at the start of the document. C is
             // left without children, so its string is empty.
             EXPECT_EQ(order(*s.document), "ABDC");
             EXPECT_EQ(order(*s.c), "");
         }},
        {"shift+up nests a top-level item into the previous one, last", false, false, itemstest::kUnsigned8,
         kolv::kKindDump, "B", false, kit::key::up, true,
         [](Items& s) {
             // A has no children beforehand, so B becomes the only one. It leaves the top level,
             // and the selection flag must survive the change of parent.
             EXPECT_EQ(order(*s.document), "AC");
             EXPECT_EQ(order(*s.a), "B");
             EXPECT_NE(s.b->flags & kolv::kObjSelected, 0u) << "it stays selected";
         }},
        {"shift+down nests it into the next one, first", false, false, itemstest::kUnsigned8, kolv::kKindDump, "B",
         false, kit::key::down, true,
         [](Items& s) {
             // C already holds D, so "BD" proves that B goes in front. Moving up into the previous
             // item appends instead.
             EXPECT_EQ(order(*s.document), "AC");
             EXPECT_EQ(order(*s.c), "BD");
         }},
        {"shift+up on the first item: nowhere to go", false, false, itemstest::kUnsigned8, kolv::kKindDump, "A", false,
         kit::key::up, true, [](Items& s) { EXPECT_EQ(order(*s.document), "ABC"); }},
        {"shift+up on an item with sub-items moves it as up does", false, false, itemstest::kUnsigned8, kolv::kKindDump,
         "C", false, kit::key::up, true,
         [](Items& s) {
             // C has a child, so it is not nested into B but changes places with it, and D travels
             // along inside C.
             EXPECT_EQ(order(*s.document), "ACB");
             EXPECT_EQ(order(*s.c), "D");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Items s{};
        s.document = newDocument(c.graphic, c.edit);
        s.a = addItem(*s.document, "A", c.format, c.kind);
        s.b = addItem(*s.document, "B", itemstest::kUnsigned8);
        s.c = addItem(*s.document, "C", itemstest::kUnsigned8);
        kolv::WatchObj* d = addItem(*s.c, "D", itemstest::kUnsigned8);
        // D only gets a row if C is expanded before the layout, and the case that selects D
        // depends on that row.
        s.c->flags |= kolv::kObjShowsChildren;
        // A and B are 19 high with free space below them, so the graphic moves start from places
        // that do not overlap.
        s.a->destRect = rect(10, 10, 210, 29);
        s.b->destRect = rect(10, 40, 210, 59);
        s.c->destRect = rect(10, 70, 210, 129);
        // Bit 3 is the mask 0x08. It is the one bit in which 0x1D (0001 1101) and 0x15 (0001 0101)
        // differ, so a key that touched another bit would give neither value.
        s.a->record.display.bit = 3;
        if (c.format == itemstest::kDouble) {
            const double v = 1.5;
            std::memcpy(s.a->record.item.value, &v, sizeof v);
        } else {
            // Bit displays start with bit 3 set, bit checkboxes with it clear.
            const bool bits = c.kind == kolv::kKindBitDisplay || c.kind == kolv::kKindBitCheckbox;
            *static_cast<std::uint8_t*>(s.a->record.item.value) = !bits                             ? 5
                                                                  : c.kind == kolv::kKindBitDisplay ? 0x1D
                                                                                                    : 0x15;
        }
        layOut(*s.document);
        // Any letter other than A, B or C means D. The second argument of select is false for the
        // first letter and true after it, which keeps the earlier items selected: for "AB", A
        // starts the selection and B joins it.
        for (const char* n = c.selected; *n != '\0'; ++n) {
            kolv::WatchObj* item = *n == 'A' ? s.a : *n == 'B' ? s.b : *n == 'C' ? s.c : d;
            item->select(false, n != c.selected);
        }
        if (c.focusA) s.a->setFocusItem(s.a);
        // The key goes through the window and not straight to the item, so the choice between
        // selection and focus item is tested too. Selection and focus therefore have to be in
        // place by now.
        kit::simulate::key(*s.document->kitWindow(), c.key, c.shift);
        kit_.processPendingEvents();
        c.check(s);
        // Taken out of its owner before being deleted, so that the next case starts without this
        // document, its window or its selection.
        s.document->detach();
        delete s.document;
    }
}

TEST_F(ItemView, TheActiveBoxTogglesWhenReleasedOverIt) {
    kolv::KOLVDocument* document = newDocument(false);
    kolv::WatchObj* item = addItem(*document, "gain", itemstest::kUnsigned8);
    layOut(*document);
    kit::Window& window = *document->kitWindow();
    const kolv::LongRect box = item->activeBoxRect();
    // A kit::Point takes the vertical coordinate first. Four pixels in from the top left corner
    // lies well within the box; the other point keeps the height but moves to h = 30, outside the
    // box and still on the row.
    const kit::Point inside{static_cast<std::int16_t>(box.top + 4), static_cast<std::int16_t>(box.left + 4)};
    const kit::Point away{static_cast<std::int16_t>(box.top + 4), 30};

    // Pressing only traps the pointer. The change of active waits for the release, and where that
    // happens decides it, so a press can be taken back by dragging away.
    kit::simulate::mouse(window, kit::EventType::mouseDown, inside);
    EXPECT_TRUE(window.isPointerTrapped());
    kit::simulate::mouse(window, kit::EventType::mouseMove, away);
    kit::simulate::mouse(window, kit::EventType::mouseUp, away);
    EXPECT_EQ(item->active, 0) << "released outside: unchanged";
    EXPECT_FALSE(window.isPointerTrapped());

    kit::simulate::mouse(window, kit::EventType::mouseDown, inside);
    kit::simulate::mouse(window, kit::EventType::mouseUp, inside);
    EXPECT_EQ(item->active, 1);
    EXPECT_FALSE(window.isPointerTrapped());

    // A double click on the box's end of the row toggles it back.
    kit::simulate::mouse(window, kit::EventType::mouseDouble, inside);
    EXPECT_EQ(item->active, 0);

    // Read mode 0: no tracking at all.
    item->readMode = 0;
    kit::simulate::mouse(window, kit::EventType::mouseDown, inside);
    EXPECT_FALSE(window.isPointerTrapped());
    kit::simulate::mouse(window, kit::EventType::mouseUp, inside);
    EXPECT_EQ(item->active, 0);

    // The item's window closed while a child's box is held: the press is over.
    kolv::WatchObj* group = addItem(*document, "group", itemstest::kUnsigned8);
    kolv::WatchObj* member = addItem(*group, "member", itemstest::kUnsigned8);
    // The flag has to come before createWindow, which otherwise returns 0 without making a window,
    // and the group already has a child, which a window also needs.
    group->flags |= kolv::kWatchOwnWindow;
    ASSERT_EQ(group->createWindow(kit::Rect{}), 0);
    // The rectangle is in the coordinates of the group's window, so the press has to be sent there
    // and not to the document's window.
    const kolv::LongRect memberBox = member->activeBoxRect();
    kit::simulate::mouse(
        *group->kitWindow(), kit::EventType::mouseDown,
        kit::Point{static_cast<std::int16_t>(memberBox.top + 4), static_cast<std::int16_t>(memberBox.left + 4)});
    ASSERT_TRUE(group->kitWindow()->isPointerTrapped());
    ASSERT_TRUE(kolv::isItemTracked(member, kolv::kTrackActiveBox));
    // The release will never arrive once the window is gone, so closing has to end the tracking
    // itself. Otherwise the member would stay marked as held.
    group->closeWindow();
    EXPECT_FALSE(kolv::isItemTracked(member, kolv::kTrackActiveBox));

    // The item deleted while it is tracked lets the pointer go.
    item->readMode = 2;
    // Read mode 0 would refuse the press, so the mode is set back to a readable one before the
    // pointer can be trapped again.
    kit::simulate::mouse(window, kit::EventType::mouseDown, inside);
    ASSERT_TRUE(window.isPointerTrapped());
    // Here the pointer is trapped in the document's window, which outlives the item. Removing the
    // item must therefore free the pointer, as no window closes to do it.
    item->detach();
    delete item;
    EXPECT_FALSE(window.isPointerTrapped());
    // The late release finds no tracked item. If the window still held the deleted one, this event
    // would reach freed memory.
    kit::simulate::mouse(window, kit::EventType::mouseUp, inside);
}

TEST_F(ItemView, FramesMoveAndResizeInEditModeAndNeverCollapse) {
    kolv::KOLVDocument* document = newDocument(true, true);
    kolv::WatchObj* item = addItem(*document, "gain", itemstest::kUnsigned8);
    // The rectangle runs from left 50, top 50 to right 150, bottom 90, while points below are
    // written vertical first: {70, 100} is its exact middle, away from the handles.
    item->destRect = rect(50, 50, 150, 90);
    layOut(*document);
    kit::Window& window = *document->kitWindow();

    // Press in the middle selects it and moves it.
    kit::simulate::mouse(window, kit::EventType::mouseDown, kit::Point{70, 100});
    EXPECT_NE(item->flags & kolv::kObjSelected, 0u);
    EXPECT_TRUE(window.isPointerTrapped());
    // The drag goes 5 down and 10 right, so 50, 50 becomes top 55, left 60. The release comes at
    // the same point as the last move and must not add the distance a second time.
    kit::simulate::mouse(window, kit::EventType::mouseMove, kit::Point{75, 110});
    kit::simulate::mouse(window, kit::EventType::mouseUp, kit::Point{75, 110});
    EXPECT_FALSE(window.isPointerTrapped());
    EXPECT_EQ(item->destRect.left, 60);
    EXPECT_EQ(item->destRect.top, 55);
    EXPECT_EQ(item->freeRect.left, 60) << "the free place follows";
    // The handle is found from the frame, which is brought up to date by the layout, so this has
    // to run before the point is computed.
    layOut(*document);

    // The bottom-right handle dragged far past the top-left corner: one pixel each way is left.
    const kit::Point handle{static_cast<std::int16_t>(item->frame.bottom - 2),
                            static_cast<std::int16_t>(item->frame.right - 2)};
    // There is no move between press and release, so the release alone has to apply the new size.
    // The left edge stays at 60: dragging this handle never pushes the opposite side, the size
    // stops at 1 instead.
    kit::simulate::mouse(window, kit::EventType::mouseDown, handle);
    kit::simulate::mouse(window, kit::EventType::mouseUp, kit::Point{2, 2});
    EXPECT_EQ(item->destRect.right - item->destRect.left, 1);
    EXPECT_EQ(item->destRect.bottom - item->destRect.top, 1);
    EXPECT_EQ(item->destRect.left, 60);
    EXPECT_FALSE(window.isPointerTrapped());
}

TEST_F(ItemView, AControlOfAnItemThatCannotBeWrittenBeepsWithItsFailureText) {
    kolv::KOLVDocument* document = newDocument(false);
    kolv::WatchObj* item = addItem(*document, "gain", itemstest::kUnsigned8);
    layOut(*document);
    kit::ControlDef def;
    def.id = 77;
    def.rect = kit::Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{20}, kit::Height{20});
    kit::Control* control = document->kitWindow()->createControl(def);
    // Ties the control to the item whose value it stands for; the event below carries the same
    // control and the id 77.
    control->setAppData(static_cast<kolv::BaseObj*>(item));
    kit::ControlEvent event;
    event.id = 77;
    event.control = control;
    item->writeable = 0;
    // Beeps are counted from here on, so earlier ones do not matter.
    const int beeps = kit_.beepCount();
    // The handler is called directly, without a click through the window. The refusal has to leave
    // its reason in the item's text as well as beep once.
    item->onControl(77, event);
    EXPECT_STREQ(item->record.item.text, "Not writeable!");
    EXPECT_EQ(kit_.beepCount(), beeps + 1);
}

}  // namespace
}  // namespace itemviewtest

namespace itemviewtest {
namespace {

using FixtureLog = WatchFixtureLog;

// Follows one key press from the window through the item to the data library, using the log that
// the fixture library keeps of its calls.
TEST_F(ItemView, PageUpStepsABoundValueAndWritesIt) {
    const std::string program = env_.path("prog");
    std::filesystem::create_directories(program);
    const char* fixtures = std::getenv("KOLV_DAL_FIXTURES");
    // Needed before the next line, because building a std::string from a null pointer is
    // undefined.
    ASSERT_NE(fixtures, nullptr);
    std::filesystem::copy_file(std::string(fixtures) + "/watch.dal", program + "/watch.dal");
    ASSERT_TRUE(kolv::loadDataLibraries(program, false));
    // RTLD_NOLOAD gives a handle only if the library is loaded already, so this is the same copy
    // that the item will use and its log is the one being filled. Loading a second copy would show
    // an empty log.
    void* module = dlopen((program + "/watch.dal").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    auto calls = reinterpret_cast<FixtureLog* (*)()>(dlsym(module, "WatchFixtureCalls"));
    // Gives back only the reference taken by dlopen above. The loader's own reference keeps the
    // library in memory, so the function pointer stays usable until unloadDataLibraries.
    dlclose(module);
    ASSERT_NE(calls, nullptr);

    kolv::KOLVDocument* document = newDocument(false);
    auto* item = new kolv::WatchObj;
    item->setName("gain");
    document->insertChild(item, kolv::kInsertLast, nullptr);
    // Binds the item to the fixture's data type; 0 means success. From here on a change of value
    // also has to go out through the library.
    ASSERT_EQ(item->setWatchType("Watch Integer"), 0);
    layOut(*document);
    item->setFocusItem(item);
    // Cleared after binding, layout and focus, so calls made by those steps are not counted and
    // the key press alone accounts for the one expected.
    calls()->count = 0;

    kit::simulate::key(*document->kitWindow(), kit::key::pageUp);
    std::int16_t value = 0;
    // The bound value is a 16-bit integer, so exactly two bytes are copied.
    std::memcpy(&value, item->record.item.value, sizeof value);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(calls()->count, 1);
    EXPECT_EQ(calls()->calls[0].op, 'w');
    // The library must be handed the item's own record, not a copy, so the addresses are compared
    // and not the contents.
    EXPECT_EQ(calls()->calls[0].record, &item->record.item);

    // An item that may not be written is stepped but not written.
    item->writeable = 0;
    // The log still holds the one write from before; a second entry would mean that writeable was
    // ignored.
    kit::simulate::key(*document->kitWindow(), kit::key::pageUp);
    EXPECT_EQ(calls()->count, 1);
    // The document and its bound item go first, while the library's code is still loaded. In the
    // other order, cleaning up the item could call into code that is no longer there.
    document->detach();
    delete document;
    kolv::unloadDataLibraries();
}

}  // namespace
}  // namespace itemviewtest
