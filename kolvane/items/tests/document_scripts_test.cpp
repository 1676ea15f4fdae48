// Documents' scripts with the program's own wiring: a document read by the real reader, its script
// run by the Tcl binding for the events of its window (user menus, events sent to all items, keys
// in the document's and in an item's window); and a Korel register description read by the real
// importer and document reader, whose generated scripts find the registers by their script names
// and compute and write through bitreg.dal to the adapter simulator (a process of its own).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kolvane/bus/error_window.h"
#include "kolvane/bus/interface.h"
#include "kolvane/framework/app/framework_state.h"
#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/document/document.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/document/program_state.h"
#include "kolvane/framework/importers/korel.h"
#include "kolvane/framework/objtree/xml_importer.h"
#include "kolvane/framework/services/settings.h"
#include "kolvane/framework/services/subsystem_hooks.h"
#include "kolvane/framework/window/user_menus.h"
#include "kolvane/framework/xml/xml_registry.h"
#include "kolvane/items/script/script_context.h"
#include "kolvane/items/script/tcl_binding.h"
#include "kolvane/items/watch_obj.h"
#include "kolvane/subsystems.h"
#include "platform/kit/app.h"
#include "platform/kit/headless.h"
#include "platform/kit/simulate.h"
#include "platform/win/process.h"
#include "testing/support/hermetic_env.h"
#include "testing/support/process_runner.h"
#include "testing/support/register_simulator.h"
#include "testing/support/test_files.h"

#include <gtest/gtest.h>

namespace {

using kolvtest::env;
using kolvtest::readFile;

// The program as it runs: application, data libraries (the built-in one and bitreg.dal), the
// interface library kolvusb.so as the default interface, the display library, Tcl, and the
// importers it registers.
class DocumentScripts : public ::testing::Test {
protected:
    DocumentScripts() {
        std::filesystem::create_directories(libraries);
        std::filesystem::copy_file(env("KOLV_BIN_DIR") + "/bitreg.dal", libraries + "/bitreg.dal");
        std::filesystem::create_directories(documents);
        hermetic.set("KOLVUSB_SOCKET", socket);
    }
    ~DocumentScripts() override {
        delete app;  // the documents first, then Tcl and the libraries
        if (simulator.isRunning()) {
            simulator.terminate();
            simulator.wait(win::kInfinite);
        }
    }

    void SetUp() override {
        kolv::installSubsystems();
        kolv::writeSetting("I2CBusDriver32", "I2C", (env("KOLV_BIN_DIR") + "/kolvusb.so").c_str());
        kolv::registerImporter(std::make_unique<kolv::XmlImporter>());
        kolv::registerImporter(std::make_unique<kolv::KorelImporter>());
        app = new kolv::KOLVApp;
        ASSERT_EQ(kolv::scriptHooks().bindScripting(), 0);
        kolv::busHooks().loadDataLibraries(libraries, true, {});
        kolv::busHooks().createInterfaces(nullptr);
        kolv::itemHooks().createDisplayLibrary();
        kolv::programState().defaultInterfaceKind = kolv::kInterfaceLibraryKind;
    }

    void startSimulator() { ASSERT_TRUE(kolvtest::startRegisterSimulator(simulator, socket, transfers)); }

    kolv::KOLVDocument* open(const std::string& fixture) {
        const std::string path = documents + "/" + fixture;
        std::filesystem::copy_file(env("KOLV_SOURCE_DIR") + "/kolvane/items/tests/fixtures/" + fixture, path);
        EXPECT_EQ(kolv::openDocumentFile(kit::FileSpec::fromPath(path), nullptr, nullptr, 0, nullptr), 0) << fixture;
        return dynamic_cast<kolv::KOLVDocument*>(
            app->getNthChild(app->countChildren(kolv::kTagDocument) - 1, kolv::kTagDocument));
    }

    // Tcl text run with the object as the current context, as a DDE text after tellObj.
    std::string tcl(kolv::BaseObj* context, const std::string& text, int expected = kolv::kTclOk) {
        std::int32_t depth = -1;
        EXPECT_EQ(kolv::pushScriptContext(context, 0, nullptr, &depth), 0);
        EXPECT_EQ(kolv::gTcl.globalEval(kolv::gTclInterp, text.c_str()), expected) << text << ": " << kolv::tclResult();
        const std::string result = kolv::tclResult();
        kolv::restoreScriptContext(depth);
        return result;
    }

    // The command of a user menu's entry n, by the menu's title in the document's bar.
    static int userMenuCommand(kolv::KOLVDocument& doc, const char* title, int n) {
        const int position = kolv::findTopMenu(doc.kitWindow()->menuBar(), title, 0);
        EXPECT_GE(position, 0) << title;
        return kolv::userMenuItemId(position, n);
    }

    static kolv::WatchObj* item(kolv::BaseObj* parent, int index) {
        return dynamic_cast<kolv::WatchObj*>(parent ? parent->getNthChild(index, kolv::kTagWatch) : nullptr);
    }

    kolvtest::HermeticEnvironment hermetic;
    std::string libraries = hermetic.path("dal");
    std::string documents = hermetic.path("docs");
    std::string socket = hermetic.path("adapter.sock");
    std::string transfers = hermetic.path("transfers.log");
    kit::App kitApp{kit::makeHeadlessBackend()};
    kolv::ScopedFrameworkState framework;
    kolv::ScopedXmlRegistry names{kolv::ScopedXmlRegistry::Names::program};
    kolv::ScopedImporterRegistry importers{true};
    kolv::ScopedItemsState items;
    kolv::ScopedScriptContext context;
    win::Process simulator;
    kolv::KOLVApp* app = nullptr;
};

// A document's script hears the entries of the menus it added, as the entry and as the menu path,
// and the events sent to all items, before every item; a menu's run may send such an event itself.
TEST_F(DocumentScripts, MenusAndEventsSentToAllItemsRunTheDocumentsScript) {
    kolv::KOLVDocument* doc = open("events.kolv");
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(doc->kitWindow(), nullptr);
    kolv::WatchObj* panel = item(doc, 0);
    ASSERT_NE(panel, nullptr);

    const struct {
        const char* what;
        std::string text;  // Tcl run in the document's context first
        int command;       // then a menu command (0: none)
        const char* heard;
    } cases[] = {
        {"sendToAllItems", "sendToAllItems Foo", 0, "document:Foo panel:Foo knob:Foo"},
        {"a submenu's entry", "", userMenuCommand(*doc, "Tools", 4), "document:Slow document:Tools_Mode_Slow"},
        {"an entry whose run sends an event to all items", "", userMenuCommand(*doc, "Tools", 0),
         "document:Alpha document:Beep panel:Beep knob:Beep document:Tools_Alpha"},
        {"a separator", "", userMenuCommand(*doc, "Tools", 1), ""},
        {"a submenu's title", "", userMenuCommand(*doc, "Tools", 2), ""},
    };
    for (const auto& c : cases) {
        tcl(doc, "set ::heard {}; set event caller");
        if (!c.text.empty()) tcl(doc, c.text);
        if (c.command != 0) kit::simulate::command(*doc->kitWindow(), c.command);
        EXPECT_EQ(tcl(doc, "set ::heard"), c.heard) << c.what;
        EXPECT_EQ(tcl(doc, "set event"), "caller") << c.what << ": the event of the caller is back";
    }
}

// A reference by name reaches the item of that name before another item whose script name it is;
// a script name alone still reaches its item.
TEST_F(DocumentScripts, AReferenceByNameTriesTheNamesBeforeTheScriptNames) {
    kolv::KOLVDocument* doc = open("names.kolv");
    ASSERT_NE(doc, nullptr);
    kolv::WatchObj* a = item(doc, 0);
    kolv::WatchObj* b = item(doc, 1);
    kolv::WatchObj* c = item(doc, 2);
    ASSERT_TRUE(a && b && c);
    tcl(doc, "tellObj watchItem \"B\"; set dpyColor 17; endTellObj");
    tcl(doc, "tellObj watchItem gain of document names.kolv; set dpyColor 18; endTellObj");
    EXPECT_EQ(b->record.display.color, 17u) << "the item named B";
    EXPECT_NE(a->record.display.color, 17u) << "not the item whose script name is B";
    EXPECT_EQ(c->record.display.color, 18u) << "by its script name";
}

// A key in the document's window runs the document's script once, whatever its triggers; a key in
// an item's own window runs that item's script once and no other. Keys without a character run
// nothing.
TEST_F(DocumentScripts, KeysRunTheScriptOfTheWindowTheyArePressedIn) {
    kolv::KOLVDocument* doc = open("events.kolv");
    ASSERT_NE(doc, nullptr);
    kolv::WatchObj* panel = item(doc, 0);
    ASSERT_NE(panel, nullptr);
    tcl(panel, "set showChildsInWindow true");
    ASSERT_NE(panel->kitWindow(), nullptr);

    struct Key {
        const char* what;
        kit::Window* window;
        int key;
        const char* heard;
        const char* pressed;
    };
    const Key keys[] = {
        {"a letter in the document", doc->kitWindow(), 'k', "document:keyPressed", "k"},
        {"a digit in the document", doc->kitWindow(), '7', "document:keyPressed", "7"},
        {"an arrow in the document", doc->kitWindow(), kit::key::up, "", "-"},
        {"a letter in the item's window", panel->kitWindow(), 'q', "panel:keyPressed", "q"},
        {"page down in the item's window", panel->kitWindow(), kit::key::pageDown, "", "-"},
    };
    for (const Key& k : keys) {
        tcl(doc, "set ::heard {}; set thePressedKey -");
        k.window->setFocus();
        kit::simulate::key(*k.window, k.key);
        EXPECT_EQ(tcl(doc, "set ::heard"), k.heard) << k.what;
        EXPECT_EQ(tcl(doc, "set thePressedKey"), k.pressed) << k.what;
    }

    // A key that arrives while a key's script runs (its dialog lets pending events through) runs
    // no second script.
    tcl(doc, "set ::heard {}");
    doc->kitWindow()->setFocus();
    kit::Event next;
    next.type = kit::EventType::character;
    next.key = 'b';
    kitApp.postEvent(*doc->kitWindow(), next);
    kit::simulate::key(*doc->kitWindow(), 'a');
    EXPECT_EQ(tcl(doc, "set ::heard"), "document:keyPressed");
    EXPECT_EQ(tcl(doc, "set thePressedKey"), "a");
    kitApp.processPendingEvents();
    EXPECT_EQ(tcl(doc, "set ::heard"), "document:keyPressed") << "the key was handled meanwhile";
}

// Offline, bitreg.dal answers a read from its shadow: the log keeps the request the library made,
// without bytes that came from no device.
TEST_F(DocumentScripts, OfflineTheLogShowsNoBytesOfAReadThatTransferredNothing) {
    kolv::KOLVDocument* doc = open("register.kolv");
    ASSERT_NE(doc, nullptr);
    const std::string saved = hermetic.path("offline.i2c");
    tcl(doc, "set logWindow on; set offlineI2C on");
    tcl(doc, "tellObj watchItem Volume; readValue; endTellObj");
    tcl(doc, "saveLogWindow {" + saved + "}; set offlineI2C off");
    const std::string log = readFile(saved);
    EXPECT_NE(log.find("<0xa0 0x10 >"), std::string::npos) << log;
    EXPECT_EQ(log.find("<0xa1"), std::string::npos) << "no read bytes: " << log;
}

// An item through an interface that has no driver or no adapter: bitreg.dal's text names the
// transfer, and the error window says why it failed, as the interface gives it.
TEST_F(DocumentScripts, TheErrorWindowSaysWhyTheInterfaceFailed) {
    kolv::KOLVDocument* doc = open("register.kolv");
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(kolv::gErrorWindow, nullptr);
    // The serial adapter's port leads nowhere: it says which port and why.
    const std::string tty = hermetic.path("no-adapter-tty");
    kolv::writeSetting("I2CBusDriver32", "COM1", tty.c_str());
    const struct {
        const char* interface;
        std::string reason;
    } cases[] = {{"I2C LPT", "LPT DRV DLL not connected"},
                 {"I2C USB", "No I2C USB adapter found"},
                 {"I2C COM", "opening " + tty + ": No such file or directory"}};
    for (const auto& c : cases) {
        tcl(doc, std::string("tellObj watchItem Volume; set interface {") + c.interface + "}; endTellObj");
        tcl(doc, "tellObj watchItem Volume; readValue; endTellObj");
        const std::string text = kolv::gErrorWindow->text();
        EXPECT_NE(text.find(std::string("\"I2CRead error:  DA: 0x50  SA: 0x10\" error while reading \"Volume\" (") +
                            c.reason + ")."),
                  std::string::npos)
            << c.interface << ": " << text;
    }
}

// A chip described in the Korel format: its type block names the chip's access, which the
// registers take; its panel's display computes the level from register R1 and its check box
// writes the gain into R2, through the script names the importer gave the registers; and the
// "I2C-Address" menu moves every register to the other address.
TEST_F(DocumentScripts, AnImportedChipComputesWritesAndMovesToTheOtherAddress) {
    startSimulator();
    kolv::KOLVDocument* doc = open("amp.reg");
    ASSERT_NE(doc, nullptr) << "the type block's read and write statements open";
    EXPECT_EQ(doc->unknownContent.unknownElements, 0);
    EXPECT_EQ(doc->unknownContent.unknownAttributes, 0);
    ASSERT_EQ(doc->countChildren(kolv::kTagWatch), 4);
    kolv::WatchObj* level = item(item(doc, 1), 0);
    kolv::WatchObj* gain = item(item(doc, 2), 0);
    kolv::WatchObj* panel = item(doc, 3);
    ASSERT_NE(level, nullptr);
    ASSERT_NE(gain, nullptr);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(level->isBound());
    EXPECT_EQ(level->record.item.fromField, 0x5010u);
    EXPECT_EQ(item(doc, 0)->readMode, 1) << "the type's read mode (on request)";
    EXPECT_EQ(gain->writeable, 1);

    // The level: R1 written with 0x35, the display shows 0x35 & 15.
    EXPECT_EQ(tcl(doc, "tellObj watchItem R1 of watchItem R1; set value 0x35; writeValue; endTellObj"), "");
    EXPECT_EQ(tcl(doc, "tellObj watchItem level of watchItem Panel; readValue; set v $value; endTellObj; set v"), "5");
    // The gain: the check box on writes 1 << 2 into R2.
    EXPECT_EQ(tcl(doc, "tellObj watchItem gain of watchItem Panel; set value 1; writeValue; endTellObj"), "");
    std::vector<std::string> log = kolvtest::fileLines(transfers);
    const std::vector<std::string> written = {"W 50 1035 - ack", "W 50 2004 - ack"};
    EXPECT_EQ(log, written) << readFile(transfers);

    // The second address from the menu the open script added: the registers follow it.
    kit::simulate::command(*doc->kitWindow(), userMenuCommand(*doc, "I2C-Address", 1));
    EXPECT_EQ(level->record.item.fromField, 0x5110u);
    EXPECT_EQ(gain->record.item.fromField, 0x5120u);
    EXPECT_EQ(tcl(gain, "set value 8; writeValue").rfind("Can't execute writeValue.", 0), 0u);
    log = kolvtest::fileLines(transfers);
    ASSERT_EQ(log.size(), 3u) << readFile(transfers);
    EXPECT_EQ(log[2].substr(0, 10), "W 51 2008 ") << "to the second address, which no device answers";

    // Saved as a ".kolv" document, it opens again: the document element carries no access.
    const kit::FileSpec saved = kit::FileSpec::fromPath(documents + "/amp.kolv");
    ASSERT_EQ(doc->writeFile(&saved), 0);
    const std::string text = readFile(saved.path());
    EXPECT_EQ(text.substr(0, text.find("<watchItem")).find("readMode"), std::string::npos) << text;
    ASSERT_EQ(kolv::openDocumentFile(saved, nullptr, nullptr, 0, nullptr), 0);
}

}  // namespace
