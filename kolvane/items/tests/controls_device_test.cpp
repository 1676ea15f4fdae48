// Native-control displays of items bound to real libraries, the built-in "8-Bit I2C Register" and
// the control fixture, whose values go through the simulator interface library to the simulated
// bus. The test does with each display result what the item does: a write, or a read, the state
// applied again and a write.
#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "kolvane/bus/bus_startup.h"
#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/data_type_list.h"
#include "kolvane/bus/interface.h"
#include "kolvane/framework/services/settings.h"
#include "kolvane/items/displays/bit_display.h"
#include "kolvane/items/displays/button_group.h"
#include "kolvane/items/displays/check_boxes.h"
#include "kolvane/items/displays/choice_displays.h"
#include "kolvane/items/displays/scrollbar_display.h"
#include "kolvane/items/tests/native_controls_support.h"
#include "testing/support/hermetic_env.h"

using namespace itemstest;

namespace {

// An unset variable gives an empty string instead of a null pointer, so callers can append a path
// to the result directly.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

// Keeps three things in step for each test: the record the displays work on, the library and type
// it is bound to, and the interface that carries its value. A test binds a record, makes and
// places a display, passes each control result to act(), and then looks at the simulator.
class ControlsOnTheBus : public ControlsTest {
protected:
    // The order matters: the fixture library is copied before the folder is loaded, and the
    // setting names the simulator before the interfaces are created. A failed ASSERT here keeps
    // the test body from running, so tests can use the interface without checking it.
    void SetUp() override {
        const std::string program = hermetic.path("prog");
        std::filesystem::create_directories(program);
        std::filesystem::copy_file(env("KOLV_DAL_FIXTURES") + "/controls.dal", program + "/controls.dal");
        kolv::writeSetting("I2CBusDriver32", "I2C", (env("KOLV_BIN_DIR") + "/i2c_sim.so").c_str());
        ASSERT_TRUE(kolv::loadDataLibraries(program, false));
        kolv::createBusInterfaces(nullptr);
        interface = kolv::interfaceForKind(kolv::kInterfaceLibraryKind, kolv::kLptKind);
        ASSERT_NE(interface, nullptr);
    }
    // Runs before the members are destroyed, so the records and the bus state are still alive when
    // each library gets its item back. Each binding is released with the same type index that
    // use() was given.
    void TearDown() override {
        for (Bound& b : bound) b.library->release(b.type, &b.record->r.item);
    }

    // An item record, kept by the test, bound to the named type with the device address and register.
    struct Bound {
        kolv::DataTypeList* library;
        std::int16_t type;
        TestRecord* record;
    };
    // The returned reference stays good for the whole test: records holds pointers, so a later
    // bind() may grow the vector without moving the TestRecord whose address the library and the
    // Bound entry were given.
    TestRecord& bind(const char* typeName, std::uint32_t device, std::uint32_t reg) {
        records.push_back(std::make_unique<TestRecord>(0, std::vector<std::uint8_t>{}));
        TestRecord& t = *records.back();
        std::uint16_t type = 0;
        kolv::DataTypeList* library = kolv::DataTypeList::findTypeByName(typeName, &type);
        EXPECT_NE(library, nullptr) << typeName;
        // A function that returns a value cannot use ASSERT, so an unknown type name is recorded
        // as a failure and the record goes back unbound, with no entry for TearDown to release.
        if (library == nullptr) return t;
        t.r.item.fromField = device;
        t.r.item.toField = reg;
        EXPECT_EQ(library->use(static_cast<std::int16_t>(type), &t.r.item), 0);
        bound.push_back({library, static_cast<std::int16_t>(type), &t});
        return t;
    }
    // Finds the binding by the record's address, not its contents, so two records with the same
    // device and register stay apart.
    const Bound& of(TestRecord& t) {
        for (const Bound& b : bound)
            if (b.record == &t) return b;
        return bound.front();
    }
    // Only brings the device's value into the record. A display already placed follows after
    // valueChanged(), which is why the tests call the two in turn.
    kolv::ErrorCode read(TestRecord& t) { return of(t).library->read(of(t).type, interface, &t.r.item); }
    // What the item does with a control event's result; the result.
    std::int32_t act(std::int16_t kind, TestRecord& t, std::int32_t result) {
        // A result without the write bit causes no bus traffic at all.
        if ((result & kolv::DPY_RES_WRITE) == 0) return result;
        // The read replaces the record's value, and with it the change the control event had just
        // made. The second event applies the control's state again on top of the fresh value, so
        // the write changes the chosen bit and keeps what the device held in the others.
        if ((result & kolv::DPY_RES_READ_FIRST) != 0) {
            EXPECT_EQ(read(t), 0);
            event(kind, t, kolv::DPY_EV_CONTROL);
        }
        EXPECT_EQ(of(t).library->write(of(t).type, interface, &t.r.item), 0);
        // This is the first event's result, not that of the repeated one, so the tests can compare
        // it with the number the click gave.
        return result;
    }
    // The simulated device, through the simulator library's test entries.
    int sim(const char* entry, int a, int b = 0) {
        // RTLD_NOLOAD gives a handle only if the library is already in the process, so the test
        // looks at the same copy, with the same registers, that the interface writes to. The
        // dlclose() below gives back just the reference taken here.
        void* handle = dlopen((env("KOLV_BIN_DIR") + "/i2c_sim.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        // Here -2 means the library is not loaded, and -3 below that the entry was not found. Both
        // are negative, so neither can pass for a register byte.
        if (handle == nullptr) return -2;
        int result = -3;
        if (void* symbol = dlsym(handle, entry)) result = reinterpret_cast<int (*)(int, int)>(symbol)(a, b);
        dlclose(handle);
        return result;
    }
    // Goes straight to the interface, past every item, so a record knows nothing of the change
    // until read(). The bytes fill consecutive registers: {0x12, 0x00} at 0x10 sets 0x10 and 0x11.
    void poke(std::uint8_t device, std::uint8_t reg, std::vector<std::uint8_t> bytes) {
        std::uint8_t sub = reg;
        ASSERT_EQ(interface->write(device, 1, &sub, static_cast<std::int16_t>(bytes.size()), bytes.data()), 0);
    }

    // Members are destroyed from the last to the first, so the bus state goes while the hermetic
    // environment it was loaded from still exists.
    kolvtest::HermeticEnvironment hermetic;
    kolv::ScopedBusState busState;
    kolv::Interface* interface = nullptr;
    std::vector<Bound> bound;
    std::vector<std::unique_ptr<TestRecord>> records;
};

TEST_F(ControlsOnTheBus, ABitOfA16BitRegisterIsReadBeforeItIsWritten) {
    poke(0x50, 0x10, {0x12, 0x00});
    TestRecord& t = bind("Control Word", 0x50, 0x10);
    t.r.display.bit = 4;
    ASSERT_EQ(make(kolv::kKindBitDisplay, t), 0);
    place(kolv::kKindBitDisplay, t);
    auto* s = state<kolv::BitDisplayState>(t);
    // Nothing in the test has read the register yet, so only the read inside act() brings in the
    // 0x12. The value is stored high byte first: 0x1200 with bit 4 set is 0x1210, leaving 0x12 at
    // 0x10 and 0x10 at 0x11.
    EXPECT_EQ(act(kolv::kKindBitDisplay, t, click(s->button1)), 41);
    EXPECT_EQ(sim("I2cSimPeek", 0x50, 0x10), 0x12);
    EXPECT_EQ(sim("I2cSimPeek", 0x50, 0x11), 0x10);
    // The device changes; a read shows it.
    poke(0x50, 0x10, {0x00, 0x00});
    ASSERT_EQ(read(t), 0);
    valueChanged(kolv::kKindBitDisplay, t);
    EXPECT_TRUE(s->button0->isChecked());
    display.releaseDisplay(kolv::kKindBitDisplay, &t.r, 0);

    // An 8-bit register asked for bit 9 keeps bit 7.
    TestRecord& b = bind("8-Bit I2C Register", 0x40, 0);
    b.r.display.bit = 9;
    ASSERT_EQ(make(kolv::kKindBitCheckbox, b), 0);
    EXPECT_EQ(b.r.display.bit, 7);
    place(kolv::kKindBitCheckbox, b);
    // The box sets the bit the display settled on, so the port shows 1 << 7, which is 0x80.
    EXPECT_EQ(act(kolv::kKindBitCheckbox, b, click(state<kolv::BitCheckboxState>(b)->box)), 41);
    EXPECT_EQ(sim("I2cSimPort", 0x20), 0x80);
    display.releaseDisplay(kolv::kKindBitCheckbox, &b.r, 0);
}

TEST_F(ControlsOnTheBus, BoxesAndTheScrollBarWriteTheRegister) {
    TestRecord& t = bind("8-Bit I2C Register", 0x40, 0);
    t.r.display.columns = 8;
    ASSERT_EQ(make(kolv::kKindCheckBoxes, t), 0);
    place(kolv::kKindCheckBoxes, t);
    auto* boxes = state<kolv::CheckBoxesState>(t);
    // With 8 columns the first box is the highest bit: box 0 gives 0x80, and box 7 adds 0x01 to
    // make 0x81. The second click must keep the first one's bit.
    EXPECT_EQ(act(kolv::kKindCheckBoxes, t, click(boxes->boxes[0])), 9);
    EXPECT_EQ(act(kolv::kKindCheckBoxes, t, click(boxes->boxes[7])), 9);
    EXPECT_EQ(sim("I2cSimPort", 0x20), 0x81);
    display.releaseDisplay(kolv::kKindCheckBoxes, &t.r, 0);

    // The same bound record gets a new kind of display, so the bar starts from the 0x81 the boxes
    // left: 129 * 90 / 255 is 45.5, shown as position 45.
    ASSERT_EQ(make(kolv::kKindScrollbar, t), 0);
    place(kolv::kKindScrollbar, t);
    auto* bar = state<kolv::ScrollbarState>(t);
    EXPECT_EQ(bar->bar->scrollPos(), 45);  // 0x81 of 0..255 on 90 positions
    EXPECT_EQ(act(kolv::kKindScrollbar, t, scroll(bar->bar, kit::ScrollAction::thumbTrack, 90)), 9);
    EXPECT_EQ(sim("I2cSimPort", 0x20), 0xFF);
    // A line step moves the value by one, not the bar by one position, which would be almost 3:
    // 255 becomes 254.
    EXPECT_EQ(act(kolv::kKindScrollbar, t, scroll(bar->bar, kit::ScrollAction::lineUp)), 9);
    EXPECT_EQ(sim("I2cSimPort", 0x20), 0xFE);
    display.releaseDisplay(kolv::kKindScrollbar, &t.r, 0);
}

TEST_F(ControlsOnTheBus, ChoicesAndTheButtonWriteTheRegister) {
    TestRecord& named = bind("Control Named Enum", 0x50, 0x20);
    ASSERT_EQ(make(kolv::kKindPopupMenu, named), 0);
    place(kolv::kKindPopupMenu, named);
    auto* list = state<kolv::ChoiceListState>(named);
    EXPECT_EQ(list->list->entries(), (std::vector<std::string>{"Off", "Low", "Mid", "High"}));
    EXPECT_EQ(act(kolv::kKindPopupMenu, named, select(list->list, 2)), 9);
    EXPECT_EQ(sim("I2cSimPeek", 0x50, 0x20), 2);
    // The device is changed behind the item's back. The list shows entry 3 only after the record
    // is read and the display is told.
    poke(0x50, 0x20, {3});
    ASSERT_EQ(read(named), 0);
    valueChanged(kolv::kKindPopupMenu, named);
    EXPECT_EQ(list->list->selected(), 3);
    display.releaseDisplay(kolv::kKindPopupMenu, &named.r, 0);

    // The record still holds the 3 read above, so the radio buttons come up with the last one
    // checked before anything is clicked.
    ASSERT_EQ(make(kolv::kKindRadioButtons, named), 0);
    place(kolv::kKindRadioButtons, named);
    auto* radio = state<kolv::RadioState>(named);
    EXPECT_EQ(radio->buttons[1]->title(), "Low");
    EXPECT_TRUE(radio->buttons[3]->isChecked());
    EXPECT_EQ(act(kolv::kKindRadioButtons, named, click(radio->buttons[1])), 9);
    EXPECT_EQ(sim("I2cSimPeek", 0x50, 0x20), 1);
    display.releaseDisplay(kolv::kKindRadioButtons, &named.r, 0);

    TestRecord& plain = bind("Control Enum", 0x50, 0x21);
    ASSERT_EQ(make(kolv::kKindRadioButtons, plain), 0);
    place(kolv::kKindRadioButtons, plain);
    // The pointer must be fetched again, since the earlier state belonged to a display that has
    // been released. This type has no names for its values, so the buttons carry the numbers as
    // titles.
    radio = state<kolv::RadioState>(plain);
    EXPECT_EQ(radio->buttons[2]->title(), "2");
    EXPECT_EQ(act(kolv::kKindRadioButtons, plain, click(radio->buttons[2])), 9);
    EXPECT_EQ(sim("I2cSimPeek", 0x50, 0x21), 2);
    display.releaseDisplay(kolv::kKindRadioButtons, &plain.r, 0);

    TestRecord& action = bind("Control Action", 0x50, 0x22);
    ASSERT_EQ(make(kolv::kKindButton, action), 0);
    place(kolv::kKindButton, action);
    auto* button = state<kolv::ButtonState>(action);
    EXPECT_EQ(button->button->title(), "Go");
    // The button has no value to choose, and a press writes 1 to the register.
    EXPECT_EQ(act(kolv::kKindButton, action, click(button->button)), 9);
    EXPECT_EQ(sim("I2cSimPeek", 0x50, 0x22), 1);
    display.releaseDisplay(kolv::kKindButton, &action.r, 0);
}

}  // namespace
