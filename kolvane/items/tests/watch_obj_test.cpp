// Watch items against real libraries: the built-in one, the watch fixture (whose log shows every
// Use and Release with the record it got) and tevo.dal. Defaults, binding with the document's
// folder current, rebinding, unknown types, the listing line, copies and destruction.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <typeinfo>

#include "kolvane/bus/bus_startup.h"
#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/data_type_list.h"
#include "kolvane/framework/app/framework_state.h"
#include "kolvane/framework/document/document_file.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/services/subsystem_hooks.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/items_startup.h"
#include "kolvane/items/model/value_text.h"
#include "kolvane/items/watch_obj.h"
#include "kolvane/items/watch_property_table.h"
#include "kolvane/subsystems.h"
#include "platform/kit/app.h"
#include "platform/kit/headless.h"
#include "testing/dal_fixtures/watch_fixture_log.h"
#include "testing/support/hermetic_env.h"

namespace {

// The tests bind WatchObj items by type name and then read two witnesses: the item's own fields
// and the call log that watch.dal exports. Setup puts watch.dal in a program folder and points the
// display manager at a local StdDisplay. A test calls load() when it wants the libraries, and
// load() also zeroes the log, so entry 0 is the test's own first call. The log pointer is null
// until load() has run, and all items of a test share the one log, which is why entries are
// matched by record address. The last test stands apart from the fixture, with its own app and
// items state.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Members are built from top to bottom and destroyed in reverse, so the environment and the kit
// app stand before the bus and items state and outlive them. Items that are local to a test body
// are destroyed before these members, and so release their bindings while that state still exists.
class WatchItems : public ::testing::Test {
protected:
    void SetUp() override {
        program = hermetic.path("prog");
        std::filesystem::create_directories(program);
        // copy_file throws when the source is missing, so a wrong fixture folder fails the test
        // here and not later at a binding.
        std::filesystem::copy_file(env("KOLV_DAL_FIXTURES") + "/watch.dal", program + "/watch.dal");
        // This is the address of a fixture member, so the pointer must not be used once the test
        // is over.
        kolv::itemsState().displayManager = &display;
    }

    void load() {
        // A failed ASSERT returns from load() alone and does not end the calling test, which then
        // goes on with log still null.
        ASSERT_TRUE(kolv::loadDataLibraries(program, false));
        // RTLD_NOLOAD gives a handle only for a library that is already in memory. That proves
        // loadDataLibraries loaded this very file, and it reaches the same instance, and so the
        // same log, as the items do.
        void* module = dlopen((program + "/watch.dal").c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(module, nullptr);
        auto calls = reinterpret_cast<WatchFixtureLog* (*)()>(dlsym(module, "WatchFixtureCalls"));
        // This gives back just the reference added by the dlopen above. The load made by
        // loadDataLibraries still holds the library, so the function pointer stays good.
        dlclose(module);
        ASSERT_NE(calls, nullptr);
        log = calls();
        // Calls recorded before this point drop out, which lets tests compare count with exact
        // numbers and take calls[0] as their own first call.
        log->count = 0;
    }

    int countCalls(char op, const kolv::ItemRecord* record) const {
        int n = 0;
        // Records are compared by address and not read, so a test may pass the address of an item
        // it has already deleted.
        for (int i = 0; i < log->count; ++i) n += log->calls[i].op == op && log->calls[i].record == record;
        return n;
    }
    // Needs at least one logged call: with a count of 0 the index would be -1.
    const WatchFixtureCall& last() const { return log->calls[log->count - 1]; }

    // A document file record whose folder is a folder of the test.
    kolv::DocumentFileSpec* documentIn(const std::string& relative) {
        // One spec serves the whole test. A second call would overwrite the folder that an earlier
        // item still points to, so a test should ask for one folder.
        const std::string dir = hermetic.path(relative);
        std::filesystem::create_directories(dir);
        std::memset(&spec, 0, sizeof spec);
        // snprintf cuts a folder longer than the array and still ends it with a null character.
        std::snprintf(spec.dir, sizeof spec.dir, "%s", dir.c_str());
        return &spec;
    }

    kolvtest::HermeticEnvironment hermetic;
    kit::App app{kit::makeHeadlessBackend()};
    kolv::ScopedBusState bus;
    kolv::ScopedItemsState items;
    kolv::StdDisplay display;
    std::string program;
    WatchFixtureLog* log = nullptr;
    kolv::DocumentFileSpec spec{};
};

TEST_F(WatchItems, NewItemDefaults) {
    kolv::WatchObj item;
    std::string name;
    item.getName(name);
    EXPECT_EQ(name, "Untitled");
    EXPECT_EQ(item.tag, kolv::kTagWatch);
    // All three bits 0x100, 0x20 and 0x04 must be set, while other bits are left open. The next
    // check is the opposite: 0x40, 0x10, 0x04 and 0x02 must all be clear.
    EXPECT_EQ(item.flags & 0x124u, 0x124u);
    EXPECT_EQ(item.xmlMask & 0x56u, 0u);
    EXPECT_TRUE(item.destRect.empty);
    EXPECT_EQ(item.readMode, 1);
    EXPECT_EQ(item.writeable, 1);
    EXPECT_EQ(item.record.display.numberFormat, 4);
    EXPECT_EQ(item.interfaceKind, 65535);
    EXPECT_STREQ(item.interfaceName, "Default");
    EXPECT_EQ(item.record.item.valueFormat, kolv::VF_NEW_ITEM);
    EXPECT_EQ(item.record.item.reserved2, 0u);
    EXPECT_EQ(std::memcmp(item.record.display.displayStateTag, "None", 4), 0);
    EXPECT_EQ(item.record.display.displayElement, -1);
    EXPECT_EQ(item.record.display.color, 0x05FF00FFu);
    EXPECT_EQ(item.font.family, "helvetica");
    // The eight references point into the item.
    const kolv::ItemRecord& r = item.record.item;
    // The record reaches the item's texts and labels through these addresses, so they must belong
    // to the same item. A copied record that kept the old addresses would work on the source's
    // data, which CloneIsADeepCopy checks.
    EXPECT_EQ(r.moduleNameRef, &item.moduleName);
    EXPECT_EQ(r.initSetsRef, &item.initEntries);
    EXPECT_EQ(r.labelCountRef, &item.record.display.labelCount);
    EXPECT_EQ(r.labelsRef, &item.record.display.labels);
    EXPECT_EQ(r.descriptionRef, &item.description);
    EXPECT_EQ(r.minimumRef, &item.record.display.minimum);
    EXPECT_EQ(r.maximumRef, &item.record.display.maximum);
    EXPECT_EQ(r.documentFileRef, &item.documentFile);
    // The display part follows the data library's part.
    EXPECT_EQ(reinterpret_cast<const char*>(&item.record.display),
              reinterpret_cast<const char*>(&item.record.item) + sizeof(kolv::ItemRecord));

    // Moves and sizes in the graphic view are kept as the free rectangle; the list view keeps none.
    item.setSize(100, 20);
    EXPECT_TRUE(item.freeRect.empty);
    // A new item starts in the list layout, which is why the size set above left freeRect empty.
    // With the flag cleared, the next move is recorded.
    item.record.display.inListLayout = 0;
    item.moveBy(5, 7);
    EXPECT_FALSE(item.freeRect.empty);
    EXPECT_EQ(item.freeRect.left, item.destRect.left);
    EXPECT_EQ(item.freeRect.bottom, item.destRect.bottom);
    item.setSize(50, 30);
    EXPECT_EQ(item.freeRect.right - item.freeRect.left, 50);

    // The script name wins over the item's own name, which is still "Untitled" here.
    kolv::setText(item.scriptName, "gainAlias");
    item.getName(name);
    EXPECT_EQ(name, "gainAlias");
}

TEST_F(WatchItems, BindsWithTheDocumentsFolderCurrent) {
    EXPECT_EQ(kolv::WatchObj().setWatchType("Watch Integer"), 0) << "no library loaded: nothing happens";
    load();
    const std::string before = kolv::currentDirectory();
    {
        kolv::WatchObj item(documentIn("docs"));
        item.setName("gain");
        item.record.display.labelCount = 0;
        // Null is turned down before a library is called: the log holds exactly one entry after
        // the next binding.
        EXPECT_EQ(item.setWatchType(nullptr), kolv::ERR_INVALID_PARAMETER);
        ASSERT_EQ(item.setWatchType("watch integer"), 0) << "names compare without case";
        ASSERT_EQ(log->count, 1);
        const WatchFixtureCall& use = log->calls[0];
        EXPECT_EQ(use.op, 'U');
        EXPECT_EQ(use.type, 1);
        // The library gets the address of the record inside the item, not a copy, so what it
        // writes there appears in the item at once.
        EXPECT_EQ(use.record, &item.record.item);
        EXPECT_STREQ(use.text, "gain");
        EXPECT_STREQ(use.name, "gain");
        EXPECT_EQ(std::filesystem::path(use.currentDir), std::filesystem::path(hermetic.path("docs")));
        EXPECT_STREQ(use.documentDir, spec.dir);
        EXPECT_EQ(kolv::currentDirectory(), before) << "the folder is restored";
        EXPECT_STREQ(item.dalVersion, "Watch Fixture 1.0");
        // A successful binding also writes the shared defaults, and later items are constructed
        // from them.
        EXPECT_EQ(kolv::itemsState().defaults.typeIndex, 1);
        EXPECT_EQ(kolv::itemsState().defaults.library, item.dataLibrary);
        EXPECT_EQ(kolv::gLastInfoFormat, 0x010F1082u);
        EXPECT_EQ(item.flags & kolv::kWatchNameIsText, 0u);
        std::string type;
        item.getWatchTypeText(type);
        EXPECT_EQ(type, "Watch Integer");
        EXPECT_EQ(item.displayKind, 1) << "position 0 of {Button, Plot} lists Plot first";

        // A new item takes the type last bound.
        kolv::WatchObj next;
        // Taking over the library and type does not bind: the totals below stay at the two Uses
        // made by setWatchType on the first item.
        EXPECT_EQ(next.dataLibrary, item.dataLibrary);
        EXPECT_EQ(next.typeIndex, 1);

        // The name label makes the name the library's text.
        ASSERT_EQ(item.setWatchType("Watch Name"), 0);
        EXPECT_NE(item.flags & kolv::kWatchNameIsText, 0u);
    }
    // Each binding released once.
    int uses = 0, releases = 0;
    // The block has ended, so both items are gone. The first item was bound to Watch Integer,
    // released for Watch Name, and released again on destruction: U, R, U, R gives 2 and 2.
    for (int i = 0; i < log->count; ++i) (log->calls[i].op == 'U' ? uses : releases)++;
    EXPECT_EQ(uses, 2);
    EXPECT_EQ(releases, 2);
}

TEST_F(WatchItems, AnItemInADocumentHasTheDocumentsFileAsItsRecord) {
    // Declared before the document so that it is destroyed after it.
    kolv::ScopedFrameworkState framework;
    load();
    auto document = std::make_unique<kolv::KOLVDocument>();
    const std::string dir = hermetic.path("opened");
    std::filesystem::create_directories(dir);
    document->fileSpec.dir = dir;
    auto* item = new kolv::WatchObj;
    item->setName("inDocument");
    // From here the document owns the item, so the test does not delete it. The insertion comes
    // before the binding because the library is to see the document's folder during its Use call.
    ASSERT_EQ(document->insertChild(item, kolv::kInsertLast, nullptr), 0);
    ASSERT_EQ(item->setWatchType("Watch Double"), 0);
    ASSERT_EQ(log->count, 1);
    EXPECT_EQ(std::filesystem::path(log->calls[0].currentDir), std::filesystem::path(dir));
    // The logged folder is cut to 63 characters: of a path 70 long the first 63 are compared, and
    // a shorter path is compared whole.
    EXPECT_EQ(std::string(log->calls[0].documentDir), dir.substr(0, 63)) << "the library sees the document's file";
    document.reset();
    EXPECT_EQ(log->count, 2) << "the document's items release their bindings with it";
    EXPECT_EQ(log->calls[1].op, 'R');
}

TEST_F(WatchItems, RebindInTheSameLibraryAndElsewhere) {
    load();
    kolv::WatchObj item;
    item.setName("level");
    ASSERT_EQ(item.setWatchType("Watch Integer"), 0);
    ASSERT_EQ(item.setWatchType("Watch Double"), 0);
    // Three calls: Use of type 1, Release of type 1, Use of type 2. The old binding goes before
    // the new one is made.
    ASSERT_EQ(log->count, 3);
    EXPECT_EQ(log->calls[1].op, 'R');
    EXPECT_EQ(log->calls[1].type, 1);
    // The log keeps the flags as they stood during the call. The item's own field can't show this
    // afterwards, since the bit is cleared again.
    EXPECT_NE(log->calls[1].accessFlags & kolv::ACC_REBIND_SAME_LIBRARY, 0u) << "seen during Release";
    EXPECT_EQ(log->calls[2].op, 'U');
    EXPECT_EQ(log->calls[2].type, 2);
    EXPECT_EQ(item.record.item.accessFlags & kolv::ACC_REBIND_SAME_LIBRARY, 0u) << "only during the call";

    // Into the built-in library: the fixture's Release sees no rebind flag.
    ASSERT_EQ(item.setWatchType("Comment"), 0);
    // The built-in library writes nothing to this log, so the newest entry is still the fixture's
    // Release of Watch Double.
    EXPECT_EQ(last().op, 'R');
    EXPECT_EQ(last().accessFlags & kolv::ACC_REBIND_SAME_LIBRARY, 0u);
    EXPECT_EQ(item.dataLibrary, kolv::gDefaultLibList);
    EXPECT_EQ(item.displayKind, 1) << "the built-in Comment allows every kind";
}

TEST_F(WatchItems, UnknownTypeNameKeepsTheName) {
    load();
    kolv::WatchObj item;
    // An unknown name is not reported through the return value. The record's text, its VF_INVALID
    // bit and unknownWatchType carry the failure.
    EXPECT_EQ(item.setWatchType("TEVO_Gone"), 0);
    EXPECT_STREQ(item.record.item.text, "TEVO_Gone data library not found");
    EXPECT_NE(item.record.item.valueFormat & kolv::VF_INVALID, 0u);
    EXPECT_STREQ(item.unknownWatchType, "TEVO_Gone");
    EXPECT_FALSE(item.isBound());
    std::string type;
    item.getWatchTypeText(type);
    EXPECT_EQ(type, "TEVO_Gone");

    // With 100 letters the name alone is longer than the record text, so 63 characters remain and
    // the "not found" ending is lost.
    const std::string longName(100, 'n');
    EXPECT_EQ(item.setWatchType(longName.c_str()), 0);
    EXPECT_EQ(std::strlen(item.record.item.text), 63u) << "cut to the record text";
    EXPECT_EQ(log->count, 0);
}

TEST_F(WatchItems, DestructionReleasesOnce) {
    load();
    auto* item = new kolv::WatchObj;
    ASSERT_EQ(item->setWatchType("Watch String"), 0);
    // The address is kept now because it is the key for searching the log once the item is
    // deleted.
    const kolv::ItemRecord* record = &item->record.item;
    ASSERT_NE(record->value, nullptr);
    EXPECT_EQ(kolv::textToValue("hello", &item->record, true), 1);
    delete item;
    EXPECT_EQ(countCalls('U', record), 1);
    EXPECT_EQ(countCalls('R', record), 1);

    // An item that never bound releases nothing.
    delete new kolv::WatchObj;
    // The second item was constructed with the library and type left in the defaults, yet it was
    // not bound, so the count stays at one Use and one Release.
    EXPECT_EQ(log->count, 2);
}

TEST_F(WatchItems, BindingInsideAnUpdateIsPutOff) {
    load();
    kolv::WatchObj item;
    item.beginUpdate();
    // Inside an update the call reports success without touching the library; it only marks the
    // work in pendingWork.
    ASSERT_EQ(item.setWatchType("Watch Double"), 0);
    EXPECT_EQ(item.pendingWork, kolv::kPendingBind | kolv::kPendingDisplay);
    EXPECT_EQ(log->count, 0);
    // Calling bindType directly does not get round the update: it too returns 0 and the log stays
    // empty.
    EXPECT_EQ(item.bindType(item.typeIndex), 0);
    EXPECT_EQ(log->count, 0);
    item.endUpdate();
}

TEST_F(WatchItems, KindFromPosition) {
    load();
    kolv::WatchObj item;
    ASSERT_EQ(item.setWatchType("Watch Integer"), 0);
    // The argument is a position in the list of kinds the type allows, not a kind number. For
    // Watch Integer position 0 is kind 1 and position 1 is kind 4.
    EXPECT_EQ(item.setKindFromPosition(1), 0);
    EXPECT_EQ(item.displayKind, 4);
    EXPECT_EQ(item.setKindFromPosition(5), 0) << "no such position is no error";
    EXPECT_EQ(item.displayKind, 4);
    // Without a display manager a position cannot be turned into a kind. The call then fails and
    // leaves the kind as it was.
    kolv::itemsState().displayManager = nullptr;
    EXPECT_EQ(item.setKindFromPosition(0), kolv::ERR_INVALID_PARAMETER);
    EXPECT_EQ(item.displayKind, 4);
}

TEST_F(WatchItems, ListingLines) {
    load();
    kolv::WatchObj item;
    item.setName("gain");
    ASSERT_EQ(item.setWatchType("Watch Integer"), 0);
    item.record.display.displayElement = 0;
    ASSERT_EQ(kolv::textToValue("-2", &item.record, true), 1);
    std::string line = "old";
    item.appendInfoText(line);
    // The earlier "old" is gone, so the call replaces the text. The value -2 in 16 bits is 0x10000
    // - 2 = 0xfffe, and as a fraction -2 / 32768 = -0.00006.
    EXPECT_EQ(line, "gain\t        -2\t0xfffe\t-0.00006\n");
    // Marked invalid, the value loses its decimal and fraction columns and keeps the hexadecimal
    // one.
    item.record.item.valueFormat |= kolv::VF_INVALID;
    item.appendInfoText(line);
    EXPECT_EQ(line, "gain\t0xfffe\n");

    kolv::WatchObj array;
    array.setName("table");
    array.record.item.fromField = 4;
    // Both ends count: 4 to 8 gives 8 - 4 + 1 = 5 elements, which the loop fills with 1 to 5.
    array.record.item.toField = 8;
    ASSERT_EQ(array.setWatchType("Watch Array"), 0);
    for (int e = 0; e < 5; ++e) {
        array.record.display.displayElement = e;
        ASSERT_EQ(kolv::textToValue(std::to_string(e + 1).c_str(), &array.record, true), 1);
    }
    array.depth = 1;
    array.appendInfoText(line);
    // Depth 1 puts one tab before the name and before each row. A row takes four values, so the
    // fifth starts a second row.
    EXPECT_EQ(line, "\ttable\n\t0x01\t0x02\t0x03\t0x04\n\t0x05\n");

    kolv::WatchObj text;
    text.setName("note");
    ASSERT_EQ(text.setWatchType("Watch String"), 0);
    kolv::textToValue("hi", &text.record, true);
    text.appendInfoText(line);
    EXPECT_EQ(line, "note\thi\n");

    // A field text with a full stop after an integer type's Info: scaled by the item's fraction bits.
    ASSERT_EQ(item.updateNameFlag(item.typeIndex), 0);
    std::uint32_t field = 0;
    EXPECT_EQ(item.parseFieldText("0.5", &field), 1);
    // With 15 fraction bits, 0.5 * 32768 = 16384 = 0x4000, the same scale as in the listing above.
    EXPECT_EQ(field, 0x4000u);
}

TEST_F(WatchItems, CloneIsADeepCopy) {
    load();
    auto* item = new kolv::WatchObj(documentIn("docs"));
    item->setName("copied");
    kolv::setText(item->description, "a description");
    ASSERT_EQ(item->setFieldText(kolv::kFieldFrom, "SYMBOL"), 0);
    // calloc zeroes both labels, so the first keeps a null value and the copy has to cope with a
    // label that has none. The item takes the array over, and the test does not free it.
    auto* labels = static_cast<kolv::ItemLabel*>(std::calloc(2, sizeof(kolv::ItemLabel)));
    labels[0].label = kolv::copyText("off");
    labels[1].label = kolv::copyText("on");
    labels[1].value = kolv::copyText("1");
    item->record.display.labels = labels;
    item->record.display.labelCount = 2;
    auto* entry = static_cast<kolv::InitEntry*>(std::calloc(1, sizeof(kolv::InitEntry)));
    entry->valueText = kolv::copyText("0x10");
    item->initEntries = entry;
    ASSERT_EQ(item->setWatchType("Watch Integer"), 0);
    item->record.display.displayElement = 0;
    ASSERT_EQ(kolv::textToValue("0x1234", &item->record, false), 1);

    // The source is bound at this point, so the copy has to make a binding of its own and cannot
    // share the source's value buffer.
    kolv::WatchObj* copy = item->clone();
    ASSERT_NE(copy, nullptr);
    std::string name;
    copy->getName(name);
    EXPECT_EQ(name, "copied");
    EXPECT_STREQ(copy->description, "a description");
    EXPECT_NE(copy->description, item->description);
    EXPECT_STREQ(copy->record.item.fromFieldText, "SYMBOL");
    ASSERT_EQ(copy->record.display.labelCount, 2);
    EXPECT_STREQ(copy->record.display.labels[1].value, "1");
    EXPECT_NE(copy->record.display.labels, item->record.display.labels);
    ASSERT_NE(copy->initEntries, nullptr);
    EXPECT_STREQ(copy->initEntries->valueText, "0x10");
    EXPECT_EQ(copy->record.item.labelsRef, &copy->record.display.labels) << "references into the copy";
    EXPECT_EQ(copy->record.item.documentFileRef, &copy->documentFile);
    ASSERT_NE(copy->record.item.value, nullptr);
    EXPECT_NE(copy->record.item.value, item->record.item.value) << "a value buffer of its own";
    // Two bytes are compared because the value of Watch Integer is 16 bits wide.
    EXPECT_EQ(std::memcmp(copy->record.item.value, item->record.item.value, 2), 0);
    // The newest entry is the copy's Use. A count of 2 there means the labels and their references
    // were in place before the library was called.
    EXPECT_EQ(log->calls[log->count - 1].labelCount, 2) << "the library reads the copy's labels";

    const kolv::ItemRecord* a = &item->record.item;
    const kolv::ItemRecord* b = &copy->record.item;
    // The source goes first. Any text or buffer the two still shared would be freed twice when the
    // copy follows.
    delete item;
    delete copy;
    EXPECT_EQ(countCalls('U', a), 1);
    EXPECT_EQ(countCalls('R', a), 1);
    EXPECT_EQ(countCalls('U', b), 1);
    EXPECT_EQ(countCalls('R', b), 1);
}

// A copy carries every flag and number of the property table, each set away from its default.
TEST_F(WatchItems, CloneCarriesEveryTableSetting) {
    load();
    kolv::WatchObj item(documentIn("docs"));
    for (const kolv::WatchProperty& p : kolv::watchProperties()) {
        // A flag is turned to the opposite of its default and a number is moved by 2, so 4 becomes
        // 6. A setting that the copy forgot would then show its default and differ.
        if (p.kind == kolv::WatchPropertyKind::flag) p.set(item, p.defaultValue != 0 ? 0 : 1);
        if (p.kind == kolv::WatchPropertyKind::number) p.set(item, p.defaultValue + 2);
    }
    const std::unique_ptr<kolv::WatchObj> copy(item.clone());
    ASSERT_NE(copy, nullptr);
    for (const kolv::WatchProperty& p : kolv::watchProperties()) {
        // Special rows were not changed above, so they are left out of the comparison too.
        if (p.kind != kolv::WatchPropertyKind::special) {
            EXPECT_EQ(p.get(*copy), p.get(item)) << p.xmlName;
        }
    }
}

TEST_F(WatchItems, BindsATypeOfTevoDal) {
    const std::string tevo = env("KOLV_BIN_DIR") + "/tevo.dal";
    ASSERT_TRUE(std::filesystem::exists(tevo)) << tevo;
    // The file has to be in the program folder before load(), which loads the libraries found
    // there.
    std::filesystem::copy_file(tevo, program + "/tevo.dal");
    load();
    kolv::WatchObj item(documentIn("docs"));
    item.setName("mem");
    item.record.item.fromField = 0x100;
    // tevo.dal wants the device address text: its failure comes back with its message.
    EXPECT_EQ(item.setWatchType("TEVO_32bit_Memory"), kolv::ERR_DAL);
    EXPECT_STREQ(item.record.item.text, "Error: Device/Register Address Missing");
    // The field is set as text and as number, and the two must agree: 0x38 in the high byte and
    // 0x00 in the low one make 0x3800.
    kolv::setText(item.record.item.toFieldText, "0x38/0x00");
    item.record.item.toField = 0x3800;
    // The same item binds after its failed attempt, so an error leaves it usable. VF_INVALID is
    // cleared on success and comes back with releaseType.
    ASSERT_EQ(item.setWatchType("TEVO_32bit_Memory"), 0);
    EXPECT_TRUE(item.isBound());
    EXPECT_NE(item.dataLibrary, nullptr);
    EXPECT_NE(item.dalVersion, nullptr);
    EXPECT_EQ(item.record.item.valueFormat & kolv::VF_INVALID, 0u);
    EXPECT_NE(item.record.item.value, nullptr);
    EXPECT_EQ(item.releaseType(), 0);
    EXPECT_FALSE(item.isBound());
    EXPECT_NE(item.record.item.valueFormat & kolv::VF_INVALID, 0u);
}

TEST(ItemHooks, CreateAndDeleteTheDisplayLibrary) {
    kit::App app(kit::makeHeadlessBackend());
    // Set before the display library is created, because creating it copies this colour into
    // itemBackground.
    app.setDefaultBackground(kit::colors::lightGray);
    kolv::ScopedItemsState items;
    kolv::installItemSeams();
    kolv::ItemHooks& hooks = kolv::programItemHooks();
    // typeid on a reference to a polymorphic object gives the type of the object itself, so this
    // tells installed hooks from the plain base.
    ASSERT_NE(typeid(hooks), typeid(kolv::ItemHooks)) << "the program's own entries, not the defaults";
    hooks.createDisplayLibrary();
    ASSERT_NE(kolv::itemsState().displayManager, nullptr);
    EXPECT_EQ(kolv::itemsState().displayManager->getLibType(), kolv::fourcc("STDD"));
    EXPECT_EQ(kolv::itemsState().itemBackground, kit::colors::lightGray);
    hooks.deleteDisplayLibrary();
    EXPECT_EQ(kolv::itemsState().displayManager, nullptr);
}

}  // namespace
