// Scripts on real watch items: readValue and writeValue through the fixture library, their texts
// for a failing access, and the traced variables reaching the current item (element indexes
// checked, unset variables put back, the errors of init sets).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/interface.h"
#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/window/user_menus.h"
#include "kolvane/framework/window/window_events.h"
#include "kolvane/items/items_startup.h"
#include "kolvane/items/model/display_value.h"
#include "kolvane/items/script/script_context.h"
#include "kolvane/items/script/script_ops.h"
#include "kolvane/items/script/tcl_binding.h"
#include "kolvane/items/script/tcl_commands.h"
#include "kolvane/items/script/tcl_script_obj.h"
#include "kolvane/items/script/traced_vars.h"
#include "kolvane/items/tests/watch_fixture.h"
#include "kolvane/items/watch_properties_dialog.h"
#include "platform/kit/simulate.h"

namespace {

// Runs Tcl text against real watch items and checks both ends: the result the interpreter gives,
// and what arrived in the item's record or in the fixture library's log. The interpreter is set up
// once for the whole program with its commands, traces and item operations, while each test gets a
// new document, item and cleared log. A test calls tell to make an object the current one, then
// run to evaluate text whose commands and traced variables act on it. Variables live in the shared
// interpreter, so a test sets what it reads.
class TclEnvironment : public ::testing::Environment {
public:
    // initTcl has to come first, since the commands, traces and globals are set up in the
    // interpreter it makes.
    void SetUp() override {
        ASSERT_EQ(kolv::initTcl(), 0);
        kolv::registerBuiltinCommands();
        kolv::registerProgramCommands();
        kolv::registerTraces();
        kolv::setGlobals("");
        kolv::installScriptItemOps();
    }
    // The interpreter ends first, so anything it still runs on its way out finds the item access
    // in place.
    void TearDown() override {
        kolv::exitTcl();
        kolv::setScriptItemAccess(nullptr);
    }
};
const auto* const gTclEnvironment = ::testing::AddGlobalTestEnvironment(new TclEnvironment);

class ScriptItems : public itemstest::LibraryTest {
protected:
    void SetUp() override {
        load();
        // Dummies stand in for the interfaces, so no hardware is needed. The item is set to the
        // same kind below and so finds this one.
        kolv::busState().interfaces[kolv::kLptKind] = std::make_unique<kolv::I2CDummy>();
        kolv::busState().dummyInterface = std::make_unique<kolv::I2CDummy>();
        document = std::make_unique<kolv::KOLVDocument>();
        document->setName("amp");
        item = new kolv::WatchObj;
        item->setName("level");
        ASSERT_EQ(document->insertChild(item, kolv::kInsertLast, nullptr), 0);
        ASSERT_EQ(item->setWatchType("Watch Integer"), 0);
        item->usedInterfaceKind = item->interfaceKind = kolv::kLptKind;
        // Done last, so that library calls made while creating the item and setting its type are
        // not counted in the tests.
        log->count = 0;
    }
    // tell pushes contexts and nobody pops them; this one call puts the script context back
    // however many a test pushed.
    void TearDown() override { kolv::restoreScriptContext(-1); }

    // The object pushed last is the current one, so a test may call tell again to switch. The
    // depth is not kept, as TearDown does the restoring.
    void tell(kolv::BaseObj* object) {
        std::int32_t depth = 0;
        ASSERT_EQ(kolv::pushScriptContext(object, 0, nullptr, &depth), 0);
    }
    // Evaluates at global level and returns the interpreter's result whether or not the code was
    // the expected one, so an expected error can be checked by its message.
    std::string run(const std::string& text, int expected = kolv::kTclOk) {
        EXPECT_EQ(kolv::gTcl.globalEval(kolv::gTclInterp, text.c_str()), expected) << text << ": " << kolv::tclResult();
        return kolv::tclResult();
    }
    // Reads element 0 straight from the record, not through Tcl, so it shows whether a write
    // really reached the item.
    std::int64_t value() const { return kolv::DisplayValue::getInt64(&item->record, 0); }

    // Declared before the document and therefore destroyed after it.
    kolv::ScopedScriptContext context;
    std::unique_ptr<kolv::KOLVDocument> document;
    kolv::WatchObj* item = nullptr;
};

TEST_F(ScriptItems, ReadValueAndWriteValueAccessTheCurrentItem) {
    tell(document.get());
    EXPECT_EQ(run("readValue", kolv::kTclError), "this object doesn't handle read events");
    EXPECT_EQ(run("writeValue", kolv::kTclError), "this object doesn't handle write events");
    // The refusal comes before any library access.
    EXPECT_EQ(count('r') + count('w'), 0);

    tell(item);
    EXPECT_EQ(run("set event DDERequest; readValue"), "TRUE");
    EXPECT_EQ(count('r'), 1);
    EXPECT_EQ(run("set value"), "1") << "the fixture's first read";
    EXPECT_EQ(run("set value 300; writeValue"), "TRUE");
    ASSERT_EQ(count('w'), 1);
    EXPECT_EQ(last().value, 300);
    // readValue and writeValue ran in between, yet the variable still holds what the script set
    // before them.
    EXPECT_EQ(run("set event"), "DDERequest") << "the caller's event stays";

    // A failing access is a normal result, so that a DDE text ending with it still gets "Ok.".
    fail('r', 100);
    // The reason depends on the code: 100 has a fixed text, 4711 uses the text given with it, and
    // without one the number itself is shown.
    EXPECT_EQ(run("readValue"), "Can't execute readValue. Invalid parameter found");
    fail('r', 4711, "bus stuck");
    EXPECT_EQ(run("readValue"), "Can't execute readValue. bus stuck");
    fail('r', 4711, "");
    EXPECT_EQ(run("readValue"), "Can't execute readValue. Error: 4711") << "the host's text for a code without one";
    // Ends the failing reads, so the refusal below comes from the writeable field alone.
    fail('r', 0);
    item->writeable = 0;
    EXPECT_EQ(run("writeValue"), "Can't execute writeValue. This item isn't writeable!");
}

TEST_F(ScriptItems, AnItemsReadScriptReadsItsOwnItemWithoutRunningAgain) {
    auto* script = new kolv::KOLVScript(item);
    item->script = script;
    script->setScriptText("incr ::runs; readValue; set value [expr {$value + 100}]");
    // No tell here: read() has to make the item current for its script, or "set value" would only
    // fill a plain variable. The library's first read gives 1, the script adds 100, and 101 ends
    // up in the record. If readValue started the script again, runs would pass 1.
    run("set ::runs 0");
    ASSERT_EQ(item->read(), 0);
    EXPECT_EQ(run("set ::runs"), "1");
    EXPECT_EQ(count('r'), 1) << "readValue inside the read script reads through the library only";
    EXPECT_EQ(value(), 101);
}

TEST_F(ScriptItems, TracedVariablesReachTheCurrentItem) {
    run("set value 7");
    EXPECT_EQ(run("set value"), "7") << "without a context a plain variable";
    EXPECT_EQ(value(), 0);

    tell(item);
    run("set value 12");
    EXPECT_EQ(value(), 12);
    EXPECT_EQ(run("set watchType"), "Watch Integer");
    EXPECT_EQ(run("set readMode slow; set readMode"), "slow");
    // The script sees the word, the item holds its number: "slow" is 2.
    EXPECT_EQ(item->readMode, 2);
    const std::uint32_t flags = item->record.item.accessFlags;
    char flagsText[16];
    std::snprintf(flagsText, sizeof flagsText, "0x%x", flags);
    // The assignment raises no error, but it is dropped, and reading gives the item's flags as hex
    // text again.
    EXPECT_EQ(run("set dalFlags 0x55; set dalFlags"), flagsText) << "read-only";
    EXPECT_EQ(item->record.item.accessFlags, flags);
    EXPECT_EQ(run("set active true; set active"), "true");
    EXPECT_EQ(item->active, 1);
    EXPECT_EQ(run("set extra2Field 0x10; set extra2Field"), "0x10");
    EXPECT_EQ(run("set name"), "level");
    EXPECT_EQ(run("set showChildsInWindow"), "false");
    // The text read back is written anew from the window's rectangle, which is why blanks follow
    // the commas that had none.
    EXPECT_EQ(run("set winRect 10,20,300,400; set winRect"), "10, 20, 300, 400") << "the window showing the item";

    // Init sets report their errors; no other variable does.
    EXPECT_NE(run("set initValue(missing) 3", kolv::kTclError).find("No such init set!"), std::string::npos);
    EXPECT_NE(run("set initPriority(missing)", kolv::kTclError).find("No such init set!"), std::string::npos);
    EXPECT_EQ(run("set readMode sideways; set readMode"), "slow") << "a rejected text changes nothing";
}

TEST_F(ScriptItems, BadElementIndexesTouchNothing) {
    tell(item);
    run("set value 5");
    // No number, too high, negative, a hex prefix without digits, an exponent and nothing at all.
    // The item has one element, so only index 0 may reach it.
    for (const char* element : {"abc", "7", "-1", "0x", "1e3", ""}) {
        const std::string name = std::string("arrayValue(") + element + ")";
        // The braces make the name one literal word for Tcl, whatever the index contains.
        run("set {" + name + "} 9");
        EXPECT_EQ(value(), 5) << element;
        EXPECT_EQ(run("set {" + name + "}"), "9") << "plain Tcl for " << element;
    }
    run("set arrayValue(0) 6");
    EXPECT_EQ(value(), 6);

    EXPECT_EQ(item->record.display.labelCount, 0);
    // With no labels yet, index 3 would leave a gap, x is no number, and a label value needs its
    // label first, so the count stays 0.
    run("set dpyLabel(3) far; set dpyLabel(x) odd; set dpyLabelValue(0) v");
    EXPECT_EQ(item->record.display.labelCount, 0);
    // A label is added when its index equals the present count: 0, then 1, and later 2, which
    // makes three. Index 9 is past that and stays a plain Tcl variable.
    run("set dpyLabel(0) first; set dpyLabel(1) second");
    ASSERT_EQ(item->record.display.labelCount, 2);
    EXPECT_EQ(run("set dpyLabel(1)"), "second");
    EXPECT_EQ(run("set dpyLabel(2) third; set dpyLabel(0)"), "first");
    EXPECT_EQ(run("set dpyLabel(9) x; set dpyLabel(9)"), "x") << "out of range: no label read or written";
    EXPECT_EQ(item->record.display.labelCount, 3);
}

TEST_F(ScriptItems, UnsetVariablesComeBackWithTheirTraces) {
    tell(item);
    // In Tcl, unset removes a variable together with its traces, so the 9 arrives only if the
    // variable was put back with a new trace. Otherwise the record would keep the 1.
    run("set value 1; unset value; set value 9");
    EXPECT_EQ(value(), 9) << "later writes still reach the item";
    run("set arrayValue(0) 1; unset arrayValue; set arrayValue(0) 4");
    EXPECT_EQ(value(), 4);
    run("set extra1Field 1; unset extra1Field; set extra1Field 0x22");
    EXPECT_EQ(item->record.item.extra1Field, 0x22u);
    run("set dpyLabel(0) x; unset dpyLabel");
    EXPECT_EQ(run("array exists dpyLabel"), "1") << "an array comes back as an array";
}

// A menu the item refuses reaches the script with the reason; the list keeps what stood.
TEST_F(ScriptItems, ARefusedUserMenuTellsTheScriptWhy) {
    // The environment installs the item operations only; the document ones are added for this test
    // and taken out at its end.
    kolv::installScriptDocumentOps();
    tell(item);
    std::string deep;
    // The loop counts from 0 up to and including the limit, so it opens one level too many. With a
    // limit of 2 the text would be m:{m:{m:{x}}}, three levels.
    for (int i = 0; i <= kolv::kUserMenuMaxDepth; ++i) deep += "m:{";
    deep += "x" + std::string(kolv::kUserMenuMaxDepth + 1, '}');
    std::string many;
    for (int i = 0; i < 70; ++i) many += "i,";
    // A valid menu is set first, so that each refusal has something to leave standing.
    EXPECT_EQ(run("setMenu Tools Read"), "");
    const std::string refused[] = {deep, many};
    for (const std::string& spec : refused) {
        const std::string result = run("setMenu Tools {" + spec + "}");
        // rfind from position 0 can match only at the start, so this tests the prefix.
        EXPECT_EQ(result.rfind("Can't set user menu: ", 0), 0u) << result;
        EXPECT_NE(result, "Can't set user menu: Invalid parameter found") << "the reason, not a code's text";
        ASSERT_NE(item->userMenus, nullptr);
        EXPECT_STREQ(item->userMenus->specification, "Read");
    }
    kolv::setScriptDocumentAccess(nullptr);
}

// A script removes the item whose properties dialog is open, and the program's events go on: the
// item is deleted only after the dialog, whose OK applies nothing to it (under the sanitizers: and
// reads nothing freed).
TEST_F(ScriptItems, AnItemRemovedByAScriptWhileItsDialogRunsIsLeftAloneByOk) {
    new kolv::KOLVApp;
    auto* mixer = new kolv::KOLVDocument;
    mixer->setName("mixer");
    kolv::gApplication->insertChild(mixer, kolv::kInsertLast, nullptr);
    mixer->show();
    auto* fader = new kolv::WatchObj;
    fader->setName("fader");
    ASSERT_EQ(mixer->insertChild(fader, kolv::kInsertLast, nullptr), 0);
    ASSERT_EQ(fader->setWatchType("Watch Integer"), 0);
    kolv::props::forgetDialogMemory();
    // Taken before the dialog opens; the later checks compare with it, so releases from the setup
    // do not matter.
    const int releases = count('R');
    app.dialogScript().push(kit::DialogAnswer::actOnModal([&](kit::Window& dlg) {
        kit::simulate::type(*dlg.control(kolv::props::kName), "renamed");
        EXPECT_EQ(run("removeItem watchItem fader of document mixer"), "TRUE");
        kit::Event tick;
        tick.type = kit::EventType::timer;
        // The timer event gives the program an occasion to delete scheduled objects in the middle
        // of the dialog. removeItem has only scheduled the item, and it must outlast this.
        app.sendEvent(*mixer->kitWindow(), tick);
        EXPECT_EQ(count('R'), releases) << "not deleted while its dialog runs";
        kit::simulate::click(*dlg.control(kolv::props::kOk));
    }));
    EXPECT_EQ(fader->openProperties(nullptr, nullptr), 0) << "ended as cancelled";
    // Still readable, since the item is deleted only by destroyScheduledObjects below; fader must
    // not be used after that call.
    EXPECT_STREQ(fader->firstName(), "fader");
    kolv::destroyScheduledObjects();
    // Exactly one release more: the item was deleted, and only once.
    EXPECT_EQ(count('R'), releases + 1);
    EXPECT_EQ(mixer->countChildren(kolv::kTagWatch), 0);
    delete mixer;
}

}  // namespace
