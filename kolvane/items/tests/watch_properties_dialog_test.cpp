// The item properties dialog driven as a user would: scripted through the headless kit, each case
// an item, the edits made on the dialog's controls and OK, then the item's fields. The props
// fixture library labels every field, hides the side buttons for some types and refuses to let
// its locked type go.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kolvane/bus/bus_startup.h"
#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/services/tests/hook_overlays.h"
#include "kolvane/framework/xml/xml_reader.h"
#include "kolvane/framework/xml/xml_registry.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/model/item_vocabulary.h"
#include "kolvane/items/tests/watch_fixture.h"
#include "kolvane/items/watch_properties_dialog.h"
#include "kolvane/items/watch_property_table.h"
#include "platform/kit/simulate.h"
#include "platform/kit/testing.h"

namespace {

namespace p = kolv::props;
using kit::Window;

// Each dialog test builds an item, lets a script work the controls, and then compares the item's
// fields. add() puts the item in a document that has the init sets Boot and Run. run() queues the
// script before it opens the dialog, because openProperties does not return until the modal window
// ends; the script then makes the edits, presses OK or Cancel, and leaves its outcome in
// closedOnOk. Accepted settings go into the shared item defaults as well as the item, and the
// dialog has a memory of its own, which is cleared before and after each test.
class PropertiesDialog : public itemstest::LibraryTest {
protected:
    void SetUp() override {
        // The library must be in the program folder before load() runs.
        std::filesystem::copy_file(itemstest::env("KOLV_DAL_FIXTURES") + "/props.dal", program + "/props.dal");
        load();
        p::forgetDialogMemory();
        document = std::make_unique<kolv::KOLVDocument>();
        // The order matters to the tests that choose a set by index: Default is entry 0, Boot 1
        // and Run 2.
        ASSERT_EQ(document->addInitSet("Boot"), 0);
        ASSERT_EQ(document->addInitSet("Run"), 0);
    }
    void TearDown() override { p::forgetDialogMemory(); }

    // A new item of the document bound to a type of the fixtures.
    kolv::WatchObj* add(const char* type, const char* name = "level") {
        // The document owns the item once it is inserted, so the pointer returned here is good as
        // long as the document keeps it. Inserting comes before binding, so the item already
        // belongs to the document when the library is called.
        auto* item = new kolv::WatchObj;
        item->setName(name);
        // EXPECT is used because the helper returns a value, and ASSERT works only in functions
        // that return void.
        EXPECT_EQ(document->insertChild(item, kolv::kInsertLast, nullptr), 0);
        // Null leaves the item unbound, which the tests need when they set fields before the first
        // binding or start without a library.
        if (type != nullptr) {
            EXPECT_EQ(item->setWatchType(type), 0);
        }
        return item;
    }

    // The control, its notebook page brought to the front first.
    static kit::Control& on(Window& w, int id) {
        kit::Control* c = w.control(id);
        EXPECT_NE(c, nullptr) << "control " << id;
        // A control outside a notebook has none to ask. For the others the page is changed only
        // when it is not in front already, so a run of edits on one page makes no needless page
        // selections.
        if (c->notebook() != nullptr && c->notebook()->currentPage() != c->page())
            kit::simulate::select(*c->notebook(), c->page());
        return *c;
    }
    static void click(Window& w, int id) { kit::simulate::click(on(w, id)); }
    static void type(Window& w, int id, const std::string& text) { kit::simulate::type(on(w, id), text); }
    static void choose(Window& w, int id, int entry) { kit::simulate::select(on(w, id), entry); }
    // Looks the entry up by its text, so a test does not depend on the order of the list. The
    // first match is chosen; with no match the test is marked failed and goes on.
    static void chooseText(Window& w, int id, const std::string& text) {
        kit::Control& c = on(w, id);
        for (int i = 0; i < c.entryCount(); ++i)
            if (c.entry(i) == text) return kit::simulate::select(c, i);
        ADD_FAILURE() << "no entry \"" << text << "\" in " << id;
    }

    // Opens the dialog for the item, makes the edits and presses OK; whether the dialog closed on
    // OK goes to closedOnOk (a refused OK is then cancelled).
    std::int16_t run(kolv::WatchObj& item, const std::function<void(Window&)>& edits, bool pressOk = true) {
        closedOnOk = false;
        // The script keeps references to edits and to this fixture. That holds because it runs
        // inside the openProperties call below, before run() returns.
        app.dialogScript().push(kit::DialogAnswer::actOnModal([&](Window& w) {
            edits(w);
            if (!pressOk) return kit::simulate::click(*w.control(p::kCancel));
            kit::simulate::click(*w.control(p::kOk));
            closedOnOk = w.modalEnded();
            // A refused OK leaves the window open. Without this Cancel the modal call would not
            // end and the test would hang.
            if (!closedOnOk) kit::simulate::click(*w.control(p::kCancel));
        }));
        return item.openProperties(nullptr, document.get());
    }

    std::unique_ptr<kolv::KOLVDocument> document;
    bool closedOnOk = false;
};

// Every field a dialog without edits must give back as it found it.
struct Snapshot {
    std::string name;
    // Libraries are compared by address, so the item must still be on the same loaded library and
    // not on one that merely looks equal.
    kolv::DataTypeList* library;
    std::int16_t type, kind, readMode, format, columns, length, height, plotPoints, side;
    std::uint32_t from, to, extra1, extra2, color, secondColor, colorIsDefault;
    std::int32_t userSpeed, labelCount;
    std::uint16_t interfaceKind, writeable, active;
    double minimum, maximum;
    std::uint8_t bit;
    // Takes copies of the values, so a snapshot does not change when the item does. A new member
    // has to be filled in here as well as declared.
    explicit Snapshot(const kolv::WatchObj& i)
        : name(i.firstName()),
          library(i.dataLibrary),
          type(i.typeIndex),
          kind(i.displayKind),
          readMode(i.readMode),
          format(i.record.display.numberFormat),
          columns(i.record.display.columns),
          length(i.record.display.length),
          height(i.record.display.height),
          plotPoints(i.record.display.plotPoints),
          side(i.record.item.sideField),
          from(i.record.item.fromField),
          to(i.record.item.toField),
          extra1(i.record.item.extra1Field),
          extra2(i.record.item.extra2Field),
          color(i.record.display.color),
          secondColor(i.record.display.secondColor),
          colorIsDefault(i.record.display.colorIsDefault),
          userSpeed(i.userSpeed),
          labelCount(i.record.display.labelCount),
          interfaceKind(i.interfaceKind),
          writeable(i.writeable),
          active(i.active),
          minimum(i.record.display.minimum),
          maximum(i.record.display.maximum),
          bit(i.record.display.bit) {}
    // Compares member by member, so a field added to the struct joins the comparison by itself.
    bool operator==(const Snapshot&) const = default;
};

// A row's dialog control must be on a page, and a flag row's must be a check box: the dialog
// toggles a flag row's box by the row.
TEST(PropertiesDialogRows, EveryRowsControlIsOnAPageOfItsKind) {
    std::vector<kit::ControlDef> controls;
    // The controls of all three pages go into one list, since a row does not say which page its
    // control is on.
    for (const auto& face : {kolv::props::watchItemFace(), kolv::props::displayFace(), kolv::props::initValueFace()})
        controls.insert(controls.end(), face.begin(), face.end());
    for (const kolv::WatchProperty& row : kolv::watchProperties()) {
        // A control number of 0 marks a setting that the dialog does not show.
        if (row.control == 0) continue;
        const auto found = std::find_if(controls.begin(), controls.end(),
                                        [&](const kit::ControlDef& c) { return c.id == row.control; });
        // ASSERT and not EXPECT: with no match the iterator is at the end and must not be read
        // below.
        ASSERT_TRUE(found != controls.end()) << "control " << row.control << " of row " << row.xmlName << " on no page";
        if (row.kind == kolv::WatchPropertyKind::flag) {
            EXPECT_EQ(found->type, kit::ControlType::checkBox) << "row " << row.xmlName;
        }
    }
}

TEST_F(PropertiesDialog, OkWithoutEditsChangesNothing) {
    kit::testing::DialogCheck check(app);
    kolv::WatchObj* item = add("Props Register");
    ASSERT_EQ(item->setProperty("fromField", "0x20"), 0);
    ASSERT_EQ(item->setProperty("toField", "12"), 0);
    ASSERT_EQ(item->setProperty("interface", "I2C USB"), 0);
    // Frees the text and sets the pointer to null in one expression, so the record keeps the
    // number 0x20 alone and no pointer to freed memory is left.
    item->record.item.fromFieldText = (std::free(item->record.item.fromFieldText), nullptr);
    item->record.item.toFieldText = (std::free(item->record.item.toFieldText), nullptr);
    // These are written straight into the record and the item, past setProperty. A dialog that put
    // its own defaults back on OK would show up in the snapshot.
    item->record.item.sideField = 1;
    item->record.display.secondColor = 0x00123456;
    item->record.display.bit = 7;
    item->userSpeed = 350;
    // Taken after the last setting and before the dialog opens, so any difference later comes from
    // the dialog.
    const Snapshot before(*item);
    std::string fromShown, typeShown, interfaceShown;
    bool sideShown = false;
    EXPECT_EQ(run(*item,
                  [&](Window& w) {
                      // What the controls show is copied out while the window is open and is
                      // checked after run() returns.
                      fromShown = w.control(p::kFrom)->text();
                      // selected() is negative when nothing is chosen, and that must not be used
                      // as an index.
                      typeShown = w.control(p::kTypeList)->selected() >= 0
                                      ? w.control(p::kTypeList)->entry(w.control(p::kTypeList)->selected())
                                      : "";
                      interfaceShown = w.control(p::kInterfaceList)->entry(w.control(p::kInterfaceList)->selected());
                      sideShown = w.control(p::kSide1)->isChecked();
                  }),
              1);
    EXPECT_TRUE(closedOnOk);
    EXPECT_EQ(fromShown, "0x20") << "fields are shown as hexadecimal";
    EXPECT_EQ(typeShown, "Props Register");
    EXPECT_EQ(interfaceShown, "I2C USB");
    EXPECT_TRUE(sideShown);
    EXPECT_TRUE(Snapshot(*item) == before);
    EXPECT_TRUE(item->isBound());
}

TEST_F(PropertiesDialog, EditsReachTheItemFields) {
    // edits runs inside the open dialog, while check runs after OK and sees only the item and the
    // shared state.
    struct Case {
        const char* what;
        const char* type;
        std::function<void(Window&)> edits;
        std::function<void(const kolv::WatchObj&)> check;
    };
    const std::vector<Case> cases = {
        {"name, fields, side and script name", "Props Register",
         [](Window& w) {
             type(w, p::kName, "volume");
             type(w, p::kFrom, "0x44");
             type(w, p::kExtra2, "7");
             click(w, p::kSide2);
             type(w, p::kScriptName, "vol");
             type(w, p::kExtra1, std::string(300, 'm'));
         },
         [](const kolv::WatchObj& i) {
             EXPECT_STREQ(i.firstName(), "volume");
             EXPECT_EQ(i.record.item.fromField, 0x44u);
             // The field keeps the text as typed beside its number, so the user's spelling is not
             // lost.
             EXPECT_STREQ(i.record.item.fromFieldText, "0x44");
             EXPECT_EQ(i.record.item.extra2Field, 7u);
             EXPECT_EQ(i.record.item.sideField, 2);
             EXPECT_STREQ(i.scriptName, "vol");
             // Of the 300 letters typed, 127 arrive. The overlong text is cut and does not make OK
             // fail.
             EXPECT_EQ(std::string(i.record.item.extra1FieldText), std::string(127, 'm')) << "cut to 127";
             EXPECT_EQ(kolv::itemsState().defaults.fromField, 0x44u) << "accepted fields become the defaults";
         }},
        {"display kind, format, interface, flags", "Props Register",
         [](Window& w) {
             chooseText(w, p::kKindList, "Scrollbar");
             chooseText(w, p::kFormatList, "Decimal");
             chooseText(w, p::kInterfaceList, "I2C COM");
             // A click turns a check box over, so the result depends on where it started: active
             // goes from 0 to 1, and writeable, which is on for a new item, goes to 0.
             click(w, p::kActive);
             click(w, p::kContinueOnError);
             click(w, p::kWriteable);
             click(w, p::kHideInList);
         },
         [](const kolv::WatchObj& i) {
             EXPECT_EQ(i.displayKind, kolv::kKindScrollbar);
             EXPECT_EQ(i.record.display.numberFormat, kolv::kFormatDecimal);
             EXPECT_EQ(i.interfaceKind, 2);
             EXPECT_EQ(i.active, 1);
             EXPECT_EQ(i.continueOnError, 1);
             EXPECT_EQ(i.writeable, 0);
             // The write permission is held twice, as the item's own field and as a bit in the
             // flags the library reads. Both must follow the check box.
             EXPECT_EQ(i.record.item.accessFlags & kolv::ACC_WRITEABLE, 0u);
             EXPECT_EQ(i.hideInListMode, 1);
             EXPECT_EQ(kolv::itemsState().defaults.displayKind, kolv::kKindScrollbar);
             EXPECT_EQ(kolv::itemsState().defaults.interfaceKind, 2);
         }},
        {"a bit number taken", "Props Register",
         [](Window& w) {
             // The kind comes first because the bit field belongs to certain kinds: with Plot, for
             // example, it is hidden.
             chooseText(w, p::kKindList, "Bit Display");
             type(w, p::kBit, "12");
         },
         [](const kolv::WatchObj& i) { EXPECT_EQ(i.record.display.bit, 12); }},
        // Bit 64 taken would show as the type's last bit (15): it stays 0.
        {"bit 64 and bad numbers leave the fields", "Props Register",
         [](Window& w) {
             chooseText(w, p::kKindList, "Bit Display");
             type(w, p::kBit, "64");
             // Text that is no number leaves the field as it was, so columns stays 2 and OK is
             // still accepted.
             type(w, p::kColumns, "many");
             // No result is checked for this number of 300 digits; the case asks only that OK is
             // still accepted with it.
             type(w, p::kLength, std::string(300, '9'));
         },
         [](const kolv::WatchObj& i) {
             EXPECT_EQ(i.record.display.bit, 0);
             EXPECT_EQ(i.record.display.columns, 2);
         }},
        {"plot points out of range give 512, a colour by name", "Props Bare",
         [](Window& w) {
             chooseText(w, p::kKindList, "Plot");
             // Here an out-of-range number is replaced and not ignored: 1 becomes 512, unlike bit
             // 64 above, which left its field alone.
             type(w, p::kPlotPoints, "1");
             chooseText(w, p::kColor, "red");
         },
         [](const kolv::WatchObj& i) {
             EXPECT_EQ(i.record.display.plotPoints, 512);
             EXPECT_EQ(i.record.display.colorIsDefault, 0);
             // The mask drops the top byte, since an item's colour can carry more than red, green
             // and blue there: the default of a new item is 0x05FF00FF.
             EXPECT_EQ(i.record.display.color & 0xFFFFFF, kolv::colorByName("red")->value & 0xFFFFFF);
         }},
        {"colours typed: a number is taken, other text is not", "Props Register",
         [](Window& w) {
             chooseText(w, p::kKindList, "Group Box");
             // The text is neither a known colour name nor a number, so the item stays on its
             // default colour. The second colour, typed as a number, is taken as it stands.
             type(w, p::kColor, "no colour");
             type(w, p::kSecondColor, "0x102030");
         },
         [](const kolv::WatchObj& i) {
             EXPECT_EQ(i.record.display.colorIsDefault, 1);
             EXPECT_EQ(i.record.display.secondColor, 0x102030u);
         }},
        {"minimum as written, maximum emptied", "Props Register",
         [](Window& w) {
             // A Scrollbar is chosen because its kind enables the range fields; a Dump would leave
             // them disabled.
             chooseText(w, p::kKindList, "Scrollbar");
             type(w, p::kMinimum, "-0x10");
             type(w, p::kMaximum, "");
         },
         [](const kolv::WatchObj& i) {
             EXPECT_EQ(i.record.display.minimum, -16.0) << "an x reads as an integer for an integer type";
             EXPECT_STREQ(i.record.display.minimumText, "-0x10");
             // An emptied field means zero with no text, not the value from before.
             EXPECT_EQ(i.record.display.maximum, 0.0);
             EXPECT_EQ(i.record.display.maximumText, nullptr);
         }},
        {"another type of the library", "Props Register", [](Window& w) { chooseText(w, p::kTypeList, "Props Bare"); },
         [](const kolv::WatchObj& i) {
             // Props Register has index 0 and Props Bare index 1. The item is bound again on OK,
             // and the new type becomes the default for later items.
             EXPECT_EQ(i.typeIndex, 1);
             EXPECT_TRUE(i.isBound());
             EXPECT_EQ(kolv::itemsState().defaults.typeIndex, 1);
         }},
    };
    for (const Case& c : cases) {
        // Adds the case's name to the failures below, which otherwise would all point to the same
        // few lines.
        SCOPED_TRACE(c.what);
        kit::testing::DialogCheck check(app);
        // Each case gets a new item, but the shared defaults carry over: the second case leaves
        // Scrollbar as the default kind. A case must therefore choose the kind it relies on, and
        // the order of the table is not neutral.
        kolv::WatchObj* item = add(c.type);
        EXPECT_EQ(run(*item, c.edits), 1);
        EXPECT_TRUE(closedOnOk);
        c.check(*item);
    }
}

TEST_F(PropertiesDialog, EnablingFollowsTheLibraryLabelsAndTheKind) {
    kit::testing::DialogCheck check(app);
    kolv::WatchObj* item = add("Props Register");
    run(
        *item,
        [&](Window& w) {
            // These titles come from the library, so they change with the chosen type: the name is
            // "Name:" for Props Register and "Part:" for Props Locked.
            EXPECT_EQ(w.control(p::kFromLabel)->title(), "Address:");
            EXPECT_EQ(w.control(p::kExtra2Label)->title(), "Options:");
            EXPECT_EQ(w.control(p::kSideTitle)->title(), "Side");
            EXPECT_TRUE(w.control(p::kSide2)->isVisible());
            EXPECT_EQ(w.control(p::kSide2)->title(), "Both");
            EXPECT_TRUE(w.control(p::kExtra1)->isEnabled());
            EXPECT_EQ(w.control(p::kNameLabel)->title(), "Name:");
            EXPECT_TRUE(w.control(p::kTypeList)->isVisible());
            // The type is shown either as a list or as plain text. An item with a library gets the
            // list.
            EXPECT_FALSE(w.control(p::kTypeText)->isVisible());
            // The kind decides the display settings: a Dump has no range, a Scrollbar has one.
            chooseText(w, p::kKindList, "Dump");
            EXPECT_FALSE(w.control(p::kMinimum)->isEnabled());
            EXPECT_TRUE(w.control(p::kColumns)->isEnabled());
            chooseText(w, p::kKindList, "Scrollbar");
            EXPECT_TRUE(w.control(p::kMinimum)->isEnabled());
            chooseText(w, p::kKindList, "Plot");
            // The plot points and the bit number take turns: showing one goes with hiding the
            // other.
            EXPECT_TRUE(w.control(p::kPlotPoints)->isVisible());
            EXPECT_FALSE(w.control(p::kBit)->isVisible());
            // A type that labels less disables more; it refuses reading and writing.
            chooseText(w, p::kTypeList, "Props Fixed");
            EXPECT_FALSE(w.control(p::kTo)->isEnabled());
            EXPECT_FALSE(w.control(p::kSide0)->isVisible());
            // A type that refuses reading sets the list to its first entry and locks it. Writing
            // is treated the same way, with the box cleared and disabled, so the user can't ask
            // for what the library won't do.
            EXPECT_EQ(w.control(p::kReadModeList)->selected(), 0);
            EXPECT_FALSE(w.control(p::kReadModeList)->isEnabled());
            EXPECT_FALSE(w.control(p::kWriteable)->isChecked());
            EXPECT_FALSE(w.control(p::kWriteable)->isEnabled());
            chooseText(w, p::kTypeList, "Props Locked");
            EXPECT_EQ(w.control(p::kNameLabel)->title(), "Part:");
        },
        false);
}

TEST_F(PropertiesDialog, ItemWithoutLibraryShowsTheTypeTextAndOnlyTheName) {
    kit::testing::DialogCheck check(app);
    kolv::WatchObj* item = add(nullptr);
    // Sets by hand the name that a failed setWatchType would leave behind, so no library needs to
    // be missing for this test.
    kolv::setText(item->unknownWatchType, "Gone Type");
    run(
        *item,
        [&](Window& w) {
            EXPECT_TRUE(w.control(p::kTypeText)->isVisible());
            EXPECT_EQ(w.control(p::kTypeText)->title(), "Unkown: \"Gone Type\"");
            EXPECT_TRUE(w.control(p::kChooseType)->isVisible());
            EXPECT_FALSE(w.control(p::kTypeList)->isVisible());
            EXPECT_FALSE(w.control(p::kLibraryList)->isVisible());
            EXPECT_EQ(w.control(p::kNameLabel)->title(), "Name:");
            EXPECT_TRUE(w.control(p::kName)->isEnabled());
            // These fields depend on the labels or kinds of a type, and the item has no type. The
            // name stays open, as the check above shows.
            for (int id : {p::kFrom, p::kTo, p::kExtra1, p::kExtra2, p::kKindList, p::kColumns, p::kLabelList})
                EXPECT_FALSE(w.control(id)->isEnabled()) << id;
            // The button swaps the text for the lists and then hides itself. It chooses nothing
            // yet.
            click(w, p::kChooseType);
            EXPECT_TRUE(w.control(p::kTypeList)->isVisible());
            EXPECT_FALSE(w.control(p::kChooseType)->isVisible());
        },
        false);
    // The run ended with Cancel, so opening the lists did not give the item a library.
    EXPECT_EQ(item->dataLibrary, nullptr);

    // A type chosen in the lists binds the item.
    EXPECT_EQ(run(*item,
                  [&](Window& w) {
                      click(w, p::kChooseType);
                      chooseText(w, p::kTypeList, "Props Register");
                      // The fields open as soon as a type is chosen, before OK, so the user can
                      // fill them in during the same visit.
                      EXPECT_TRUE(w.control(p::kFrom)->isEnabled());
                  }),
              1);
    // The binding is made on OK, in contrast to the cancelled run before.
    EXPECT_NE(item->dataLibrary, nullptr);
    EXPECT_EQ(item->typeIndex, 0);
    EXPECT_TRUE(item->isBound());
}

TEST_F(PropertiesDialog, UserSpeedIntervalOnlyForUserSpeed) {
    kit::testing::DialogCheck check(app);
    kolv::WatchObj* item = add("Props Register");
    EXPECT_EQ(run(*item,
                  [&](Window& w) {
                      EXPECT_FALSE(w.control(p::kUserSpeed)->isEnabled());
                      chooseText(w, p::kReadModeList, "User speed");
                      EXPECT_TRUE(w.control(p::kUserSpeed)->isEnabled());
                      type(w, p::kUserSpeed, "750");
                      // Leaving user speed disables the interval but keeps the typed 750. It is
                      // there again when the mode comes back and is what OK stores.
                      chooseText(w, p::kReadModeList, "Slow read");
                      EXPECT_FALSE(w.control(p::kUserSpeed)->isEnabled());
                      chooseText(w, p::kReadModeList, "User speed");
                  }),
              1);
    EXPECT_EQ(item->readMode, 5);
    EXPECT_EQ(item->userSpeed, 750);
}

TEST_F(PropertiesDialog, LabelEditor) {
    kit::testing::DialogCheck check(app);
    kolv::WatchObj* item = add("Props Register");
    EXPECT_EQ(run(*item,
                  [&](Window& w) {
                      // The label controls are used with a kind that shows labels, so the kind is
                      // chosen first.
                      chooseText(w, p::kKindList, "Pop-up Menu");
                      type(w, p::kLabelText, "");
                      // An empty label is dropped without a message, and the list stays empty.
                      click(w, p::kLabelAdd);
                      EXPECT_EQ(w.control(p::kLabelList)->entryCount(), 0) << "no label without text";
                      type(w, p::kLabelText, "Off");
                      type(w, p::kLabelValue, "0");
                      click(w, p::kLabelAdd);
                      type(w, p::kLabelText, "On");
                      type(w, p::kLabelValue, "1");
                      click(w, p::kLabelAdd);
                      // A new label goes to the end and becomes the selected one. As the last
                      // entry it cannot move further down.
                      EXPECT_EQ(w.control(p::kLabelList)->selected(), 1);
                      EXPECT_FALSE(w.control(p::kLabelDown)->isEnabled());
                      // The selection moves with the label: Off, On becomes On, Off with On still
                      // chosen, now at index 0, where Up is disabled.
                      click(w, p::kLabelUp);
                      EXPECT_EQ(w.control(p::kLabelList)->entries(), (std::vector<std::string>{"On", "Off"}));
                      EXPECT_EQ(w.control(p::kLabelList)->selected(), 0);
                      EXPECT_FALSE(w.control(p::kLabelUp)->isEnabled());
                      // Only the text is typed, so the label keeps its value "1". The list goes
                      // from On, Off to Auto, Off, and once the second entry is removed Auto alone
                      // is left.
                      type(w, p::kLabelText, "Auto");
                      click(w, p::kLabelChange);
                      choose(w, p::kLabelList, 1);
                      click(w, p::kLabelRemove);
                      // Removing leaves nothing selected, so the buttons that act on a selected
                      // label must be off.
                      EXPECT_FALSE(w.control(p::kLabelChange)->isEnabled());
                      EXPECT_FALSE(w.control(p::kLabelRemove)->isEnabled());
                  }),
              1);
    ASSERT_EQ(item->record.display.labelCount, 1);
    EXPECT_STREQ(item->record.display.labels[0].label, "Auto");
    EXPECT_STREQ(item->record.display.labels[0].value, "1");

    // The last label removed: nothing selected, change and remove off, and the item has none.
    EXPECT_EQ(run(*item,
                  [&](Window& w) {
                      choose(w, p::kLabelList, 0);
                      click(w, p::kLabelRemove);
                      EXPECT_FALSE(w.control(p::kLabelChange)->isEnabled());
                      EXPECT_FALSE(w.control(p::kLabelRemove)->isEnabled());
                      // Adding needs no selected label, so it stays possible with an empty list.
                      EXPECT_TRUE(w.control(p::kLabelAdd)->isEnabled());
                  }),
              1);
    EXPECT_EQ(item->record.display.labelCount, 0);
}

TEST_F(PropertiesDialog, InitValuesPerSet) {
    kit::testing::DialogCheck check(app);
    kolv::WatchObj* item = add("Props Register");
    kolv::InitSetName* boot = document->findInitSet("Boot");
    kolv::InitSetName* run2 = document->findInitSet("Run");
    // This gives Boot its own value, while Default and Run have none, so the page has both states
    // to show.
    ASSERT_EQ(item->setProperty("initValue", "5", "Boot"), 0);
    auto entryOf = [&](kolv::InitSetName* set) -> const kolv::InitEntry* {
        // Entries form a linked list and are matched by the address of their set. Null means that
        // the item has no value for that set.
        for (const kolv::InitEntry* e = item->initEntries; e != nullptr; e = e->next)
            if (e->initSet == set) return e;
        return nullptr;
    };

    // Cancel keeps everything; the page shows the first set, then the chosen one's value.
    run(
        *item,
        [&](Window& w) {
            EXPECT_EQ(w.control(p::kInitSetList)->entries(), (std::vector<std::string>{"Default", "Boot", "Run"}));
            EXPECT_EQ(w.control(p::kInitSetList)->selected(), 0);
            EXPECT_FALSE(w.control(p::kHasInitValue)->isChecked());
            // The page shows one set at a time, so choosing Boot has to load its check mark and
            // its value into the controls.
            choose(w, p::kInitSetList, 1);
            EXPECT_TRUE(w.control(p::kHasInitValue)->isChecked());
            EXPECT_EQ(w.control(p::kInitValue)->text(), "5");
            // Clearing the check touches the dialog's copy of the entry. The item still has the
            // entry after Cancel.
            click(w, p::kHasInitValue);
            EXPECT_FALSE(w.control(p::kInitValue)->isEnabled());
        },
        false);
    ASSERT_NE(entryOf(boot), nullptr);

    // The second set gets a value (the current one filled in), sent on init with priority 3; the
    // first set's check cleared removes its entry.
    EXPECT_EQ(run(*item,
                  [&](Window& w) {
                      choose(w, p::kInitSetList, 2);
                      EXPECT_FALSE(w.control(p::kHasInitValue)->isChecked());
                      EXPECT_FALSE(w.control(p::kInitValue)->isEnabled());
                      // The check creates a value where there was none and fills in the current
                      // one, so the field is not left empty. The "9" typed next replaces it.
                      click(w, p::kHasInitValue);
                      EXPECT_FALSE(w.control(p::kInitValue)->text().empty()) << "the current value is filled in";
                      type(w, p::kInitValue, "9");
                      click(w, p::kSendOnInit);
                      choose(w, p::kPriorityList, 3);
                      // Leaving Run must store its edits before Boot is loaded into the same
                      // controls. Otherwise the 9, the flag and the priority would be lost.
                      choose(w, p::kInitSetList, 1);
                      click(w, p::kHasInitValue);
                  }),
              1);
    EXPECT_EQ(entryOf(boot), nullptr);
    const kolv::InitEntry* e = entryOf(run2);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->valueText, "9");
    // Compared as a whole, so no other flag may have been set along with it.
    EXPECT_EQ(e->flags, kolv::INIT_SEND_ON_INIT);
    EXPECT_EQ(e->priority, 3);
}

TEST_F(PropertiesDialog, SetsRemovedInTheInitSetEditorLeaveThePage) {
    kit::testing::DialogCheck check(app);
    kolv::WatchObj* item = add("Props Register");
    EXPECT_EQ(run(*item,
                  [&](Window& w) {
                      chooseText(w, p::kInitSetList, "Run");
                      click(w, p::kHasInitValue);
                      type(w, p::kInitValue, "3");
                      // The set shown goes while the editor is open; another one comes.
                      app.dialogScript().push(kit::DialogAnswer::actOnModal([&](Window&) {
                          // This runs inside the editor's own modal window, opened over the
                          // properties dialog, and so changes the document while the properties
                          // dialog holds edits for Run.
                          EXPECT_EQ(document->removeInitSet("Run"), 0);
                          EXPECT_EQ(document->addInitSet("Later"), 0);
                      }));
                      // The script for the editor is queued first, because this click opens the
                      // editor and returns only when it has closed.
                      click(w, p::kEditInitSets);
                      EXPECT_EQ(w.control(p::kInitSetList)->entries(),
                                (std::vector<std::string>{"Default", "Boot", "Later"}));
                      // The chosen set no longer exists, so the page goes back to Default, which
                      // has no value here.
                      EXPECT_EQ(w.control(p::kInitSetList)->selected(), 0);
                      EXPECT_FALSE(w.control(p::kHasInitValue)->isChecked());
                  }),
              1);
    // The value 3 had been entered for Run. Keeping it would leave an entry that points to a
    // removed set.
    EXPECT_EQ(item->initEntries, nullptr) << "nothing for a set that is gone";
}

TEST_F(PropertiesDialog, SecondOpenReturnsAtOnce) {
    kit::testing::DialogCheck check(app);
    kolv::WatchObj* item = add("Props Register");
    kolv::WatchObj* other = add("Props Bare", "other");
    // Starts at -1, which is neither result of the call, so the 0 checked below proves that the
    // nested call was made.
    std::int16_t nested = -1;
    std::size_t dialogs = 0;
    run(
        *item,
        [&](Window&) {
            // The count is taken while the first dialog is open, so it already includes that one.
            // A second window would raise it.
            dialogs = app.dialogLog().size();
            nested = other->openProperties(nullptr, document.get());
        },
        false);
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(app.dialogLog().size(), dialogs) << "no second window";
}

TEST_F(PropertiesDialog, RefusedReleaseKeepsTheItemAndTheDialog) {
    kit::testing::DialogCheck check(app);
    kolv::WatchObj* item = add("Props Locked");
    item->record.item.fromField = 0x30;
    // An entry that exists beforehand shows whether a refused OK has already cleared the init
    // values.
    ASSERT_EQ(item->setProperty("initValue", "1", "Boot"), 0);
    const Snapshot before(*item);
    const int beeps = app.beepCount();
    std::string keptName;
    EXPECT_EQ(run(*item,
                  [&](Window& w) {
                      // The edits touch the name, a field, the kind, an init value and a flag.
                      // None of them may reach the item when the old type cannot be released.
                      type(w, p::kName, "renamed");
                      type(w, p::kFrom, "0x31");
                      chooseText(w, p::kKindList, "Scrollbar");
                      click(w, p::kHasInitValue);
                      click(w, p::kActive);
                      // The script presses OK itself to look at the window after the refusal.
                      // run() then presses it a second time and finally cancels.
                      kit::simulate::click(*w.control(p::kOk));
                      EXPECT_FALSE(w.modalEnded()) << "the dialog stays open";
                      keptName = w.control(p::kName)->text();
                  }),
              0);
    EXPECT_FALSE(closedOnOk);
    // One beep for each of the two refused OKs.
    EXPECT_EQ(app.beepCount(), beeps + 2);
    EXPECT_EQ(keptName, "renamed") << "with the user's input";
    EXPECT_TRUE(Snapshot(*item) == before);
    EXPECT_NE(item->initEntries, nullptr);
    EXPECT_TRUE(item->isBound());
}

TEST_F(PropertiesDialog, FileButtonJoinsWithSlashAndRemembersTheFolder) {
    kit::testing::DialogCheck check(app);
    kolv::WatchObj* item = add("Props Register");
    ASSERT_EQ(item->setProperty("name", "C:\\data\\old.bin"), 0);
    // Opened directly and not through run(), because this script presses OK itself and expects it
    // to close the window.
    app.dialogScript().push(kit::DialogAnswer::actOnModal([&](Window& w) {
        // The answer for the file dialog has to be queued before the click that opens it.
        app.dialogScript().push(kit::DialogAnswer::chooseFile(kit::FileSpec{"/srv/pictures", "", "logo.png"}));
        click(w, p::kNameFile);
        EXPECT_EQ(app.dialogLog().back().kind, kit::DialogKind::openFile);
        EXPECT_EQ(app.dialogLog().back().title, "Set 'Name:' to name of file:");
        // The start folder is split off at a backslash as well: C:\data\old.bin gives C:\data.
        EXPECT_EQ(app.dialogLog().back().file.dir, "C:\\data") << "the folder of the current name";
        EXPECT_EQ(w.control(p::kName)->text(), "/srv/pictures/logo.png");
        type(w, p::kName, "plain");
        app.dialogScript().push(kit::DialogAnswer::cancel());
        click(w, p::kNameFile);
        // The name "plain" has no folder, so the folder of the last choice is used. Cancelling the
        // file dialog leaves the name as typed.
        EXPECT_EQ(app.dialogLog().back().file.dir, "/srv/pictures") << "the folder last chosen";
        EXPECT_EQ(w.control(p::kName)->text(), "plain");
        kit::simulate::click(*w.control(p::kOk));
    }));
    EXPECT_EQ(item->openProperties(nullptr, document.get()), 1);
    EXPECT_STREQ(item->firstName(), "plain");
}

// A library may respell a field when it binds (tevo.dal writes a mask of 0x0 as 0xffff): the dialog
// shows the fields as given, and OK without an edit keeps them so, a field nobody gave too.
TEST_F(PropertiesDialog, OkKeepsTheFieldsAsGivenNotAsTheLibraryRespeltThem) {
    kit::testing::DialogCheck check(app);
    std::filesystem::copy_file(itemstest::env("KOLV_BIN_DIR") + "/tevo.dal", program + "/tevo.dal");
    // Setup has already loaded the libraries, so they are unloaded and loaded again to take in the
    // file just copied.
    kolv::unloadDataLibraries();
    load();
    // Added without a type, because the fields must be in place before the library is asked to
    // bind.
    kolv::WatchObj* item = add(nullptr, "gain");
    ASSERT_EQ(item->setProperty("toField", "0x80120212"), 0);
    ASSERT_EQ(item->setProperty("fromField", "0x010044"), 0);
    ASSERT_EQ(item->setProperty("extra1Field", "0x0"), 0);
    ASSERT_EQ(item->setWatchType("TEVO_16bit_Module"), 0) << item->record.item.text;
    // The two spellings now differ: the record holds the library's 0xffff, while the item still
    // remembers the 0x0 it was given.
    ASSERT_STREQ(item->record.item.extra1FieldText, "0xffff");
    std::string maskShown, flagsShown;
    EXPECT_EQ(run(*item,
                  [&](Window& w) {
                      maskShown = w.control(p::kExtra1)->text();
                      flagsShown = w.control(p::kExtra2)->text();
                  }),
              1);
    EXPECT_EQ(maskShown, "0x0");
    // This field was never given. The dialog shows it as zero, but showing it must not turn it
    // into a given one, which the checks after OK make sure of.
    EXPECT_EQ(flagsShown, "0x0");
    std::string mask;
    item->getProperty("extra1Field", mask);
    EXPECT_EQ(mask, "0x0");
    EXPECT_EQ(item->givenFieldText(kolv::kFieldExtra2), nullptr) << "still not given: left out of the document";
    EXPECT_EQ(item->givenFieldNumber(kolv::kFieldExtra2), 0u);
    // OK bound the item again from the given 0x0, and the library turned it into 0xFFFF once more.
    // Both forms therefore survive a visit to the dialog.
    EXPECT_EQ(item->record.item.extra1Field, 0xFFFFu) << "the library's mask, bound again";
    item->releaseType();
}

TEST_F(PropertiesDialog, NewItemTakesTheAcceptedDefaults) {
    kit::testing::DialogCheck check(app);
    p::installNewItemDialog();
    // The dialog is reached through a function pointer in the shared state, which the test sets
    // back to null at its end.
    ASSERT_NE(kolv::itemsState().runNewItemProperties, nullptr);
    auto* fresh = new kolv::WatchObj;
    // The item is not inserted in the document, so the test has to own it.
    std::unique_ptr<kolv::WatchObj> owned(fresh);
    app.dialogScript().push(kit::DialogAnswer::actOnModal([&](Window& w) {
        EXPECT_EQ(w.control(p::kInitSetList)->entryCount(), 3) << "the document's sets over a new item";
        // A new item has no library yet, so the lists must be opened before a type can be chosen.
        click(w, p::kChooseType);
        chooseText(w, p::kTypeList, "Props Register");
        chooseText(w, p::kKindList, "Scrollbar");
        chooseText(w, p::kFormatList, "Hexadecimal");
        type(w, p::kTo, "0x1f");
        kit::simulate::click(*w.control(p::kOk));
    }));
    EXPECT_EQ(kolv::itemsState().runNewItemProperties(*fresh, *document), 1);
    // Built after the accepted dialog, so its library, type, kind, format and field come from the
    // defaults that OK stored.
    kolv::WatchObj next;
    EXPECT_EQ(next.dataLibrary, fresh->dataLibrary);
    EXPECT_EQ(next.typeIndex, 0);
    EXPECT_EQ(next.displayKind, kolv::kKindScrollbar);
    EXPECT_EQ(next.record.display.numberFormat, kolv::kFormatHex);
    // 0x1f is 31. The number and the spelling are both taken over; with the number alone the next
    // item could be saved in another spelling.
    EXPECT_EQ(next.record.item.toField, 0x1Fu);
    EXPECT_STREQ(next.givenFieldText(kolv::kFieldTo), "0x1f") << "as accepted: saved and read back, the same";
    // The dialog again for it shows "All DALs" or its library, with its type chosen.
    app.dialogScript().push(kit::DialogAnswer::actOnModal([&](Window& w) {
        const kit::Control* types = w.control(p::kTypeList);
        // Stops the script when nothing is chosen, since the entry read next needs a valid index.
        ASSERT_GE(types->selected(), 0);
        EXPECT_EQ(types->entry(types->selected()), "Props Register");
    }));
    next.openProperties(nullptr, document.get());
    // Both items belong to the test and not to the document, so the test releases their bindings
    // itself.
    fresh->releaseType();
    next.releaseType();
    kolv::itemsState().runNewItemProperties = nullptr;
}

// The road of a user: kind, colour, two labels and an init value changed in one dialog; the saved
// document brings them back.
TEST_F(PropertiesDialog, OneOkOfManyChangesIsSavedAndLoadedAgain) {
    kit::testing::DialogCheck check(app);
    kolv::ScopedXmlRegistry names{kolv::ScopedXmlRegistry::Names::program};
    // Loading creates items from their XML elements, and this supplies the function that makes a
    // WatchObj for them.
    kolvtest::ItemMaker watchItems([]() -> kolv::BaseObj* { return new kolv::WatchObj; });
    std::unique_ptr<kolv::KOLVApp> kolvApp(new kolv::KOLVApp);
    kolv::WatchObj* item = add("Props Register");
    EXPECT_EQ(run(*item,
                  [&](Window& w) {
                      // A kind that shows labels: documents keep labels only for those.
                      chooseText(w, p::kKindList, "Scrollbar");
                      chooseText(w, p::kKindList, "Pop-up Menu");
                      for (const char* label : {"Low", "High"}) {
                          type(w, p::kLabelText, label);
                          // Low gets the value 0 and High the value 1, so the order and the
                          // pairing can be checked after loading.
                          type(w, p::kLabelValue, label[0] == 'L' ? "0" : "1");
                          click(w, p::kLabelAdd);
                      }
                      chooseText(w, p::kColor, "red");
                      chooseText(w, p::kInitSetList, "Boot");
                      click(w, p::kHasInitValue);
                      type(w, p::kInitValue, "7");
                  }),
              1);
    EXPECT_NE(document->modifiedFlags, 0u);
    EXPECT_EQ(item->record.display.labelCount, 2);

    kolv::XmlObj* element = nullptr;
    ASSERT_EQ(document->writeXml(nullptr, &element), 0);
    // writeXml was given no parent, so the element belongs to the caller and is freed here.
    std::unique_ptr<kolv::XmlObj> owned(element);
    std::string text;
    ASSERT_EQ(element->toText(&text), 0);
    kolv::XmlTree tree;
    // The element is turned into text and parsed again, so the test covers the written form and
    // not just the tree in memory.
    ASSERT_EQ(kolv::readXmlText(text, &tree), 0);
    kolv::KOLVDocument again;
    // Inside an update an item puts its binding off. Its fields can all be read first, and
    // endUpdate then lets the work go on.
    again.beginUpdate();
    ASSERT_EQ(again.readXmlChildren(tree.get(), &again.unknownContent), 0);
    again.endUpdate();
    // Gives null when there is no such child or it is of another class, and the ASSERT then stops
    // before it is used.
    auto* loaded = dynamic_cast<kolv::WatchObj*>(again.getNthChild(0, kolv::kTagWatch));
    ASSERT_NE(loaded, nullptr) << text;
    EXPECT_EQ(loaded->displayKind, kolv::kKindPopupMenu);
    EXPECT_EQ(loaded->record.display.colorIsDefault, 0);
    EXPECT_EQ(loaded->record.display.color & 0xFFFFFF, kolv::colorByName("red")->value & 0xFFFFFF);
    EXPECT_EQ(loaded->record.display.labelCount, 2) << text;
    // EXPECT does not stop the test, so the count is asked again before labels[1] is read.
    if (loaded->record.display.labelCount == 2) {
        EXPECT_STREQ(loaded->record.display.labels[1].label, "High");
        EXPECT_STREQ(loaded->record.display.labels[1].value, "1");
    }
    EXPECT_NE(loaded->initEntries, nullptr);
    if (loaded->initEntries != nullptr) {
        // The entry is tied to a set by pointer, so loading had to find or make Boot for the new
        // document and link the entry to it.
        EXPECT_STREQ(loaded->initEntries->initSet->name, "Boot");
        EXPECT_STREQ(loaded->initEntries->valueText, "7");
    }
    again.deleteChildren();
    // The fixture's document outlives the locals of this test. Its items are deleted now, while
    // the registry and the application object still exist.
    document->deleteChildren();
}

}  // namespace
