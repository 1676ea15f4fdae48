// The main road from a document to the device, as Kolvane takes it: the program's own wiring of
// the layers, the interface library named by the setting "I2C" (kolvusb.so, talking to the adapter
// simulator running as a process of its own), the built-in register type and the watch fixture;
// a document of items opened bound, one read and one write that reach the simulator's log, saved
// and opened again with every item and attribute; and the program itself started headless on the
// document, binding every item with the document's values and releasing each once as it quits.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/data_type_list.h"
#include "kolvane/bus/error_window.h"
#include "kolvane/bus/i2c_dll.h"
#include "kolvane/bus/interface.h"
#include "kolvane/framework/app/framework_state.h"
#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/document/document.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/objtree/xml_importer.h"
#include "kolvane/framework/services/settings.h"
#include "kolvane/framework/services/subsystem_hooks.h"
#include "kolvane/framework/xml/xml_registry.h"
#include "kolvane/items/model/display_value.h"
#include "kolvane/items/watch_obj.h"
#include "kolvane/subsystems.h"
#include "platform/kit/app.h"
#include "platform/kit/headless.h"
#include "platform/win/process.h"
#include "testing/support/hermetic_env.h"
#include "testing/support/process_runner.h"
#include "testing/support/register_simulator.h"
#include "testing/support/test_files.h"

#include <gtest/gtest.h>

namespace {

using kolvtest::env;
using kolvtest::readFile;

class DeviceRoad : public ::testing::Test {
protected:
    DeviceRoad() {
        std::filesystem::create_directories(libraries);
        std::filesystem::copy_file(env("KOLV_DAL_FIXTURES") + "/watch.dal", libraries + "/watch.dal");
        std::filesystem::create_directories(documents);
        std::filesystem::copy_file(env("KOLV_SOURCE_DIR") + "/kolvane/items/tests/fixtures/device.kolv", document);
        hermetic.set("KOLVUSB_SOCKET", socket);
        hermetic.set("WATCH_FIXTURE_LOG", fixtureLog);
    }
    ~DeviceRoad() override {
        if (simulator.isRunning()) {
            simulator.terminate();
            simulator.wait(win::kInfinite);
        }
    }

    void startSimulator() { ASSERT_TRUE(kolvtest::startRegisterSimulator(simulator, socket, transfers)); }

    kolvtest::HermeticEnvironment hermetic;
    std::string libraries = hermetic.path("dal");
    std::string documents = hermetic.path("docs");
    std::string document = documents + "/device.kolv";
    std::string socket = hermetic.path("adapter.sock");
    std::string transfers = hermetic.path("transfers.log");
    std::string fixtureLog = hermetic.path("fixture.log");
    win::Process simulator;
};

TEST_F(DeviceRoad, ADocumentReadsWritesSavesAndOpensAgain) {
    startSimulator();
    kit::App kitApp(kit::makeHeadlessBackend());
    kolv::ScopedFrameworkState framework;
    kolv::ScopedXmlRegistry names{kolv::ScopedXmlRegistry::Names::program};
    kolv::ScopedItemsState items;
    kolv::installSubsystems();
    kolv::writeSetting("I2CBusDriver32", "I2C", (env("KOLV_BIN_DIR") + "/kolvusb.so").c_str());
    kolv::ScopedImporterRegistry importers{true};
    kolv::registerImporter(std::make_unique<kolv::XmlImporter>());
    auto* app = new kolv::KOLVApp;
    kolv::busHooks().loadDataLibraries(libraries, true, {});
    kolv::busHooks().createInterfaces(nullptr);
    kolv::itemHooks().createDisplayLibrary();
    ASSERT_NE(kolv::interfaceLibrary(), nullptr);
    ASSERT_TRUE(kolv::interfaceLibrary()->isLoaded());
    ASSERT_NE(kolv::gErrorWindow, nullptr) << "made with the data libraries";

    ASSERT_EQ(kolv::openDocumentFile(kit::FileSpec::fromPath(document), nullptr, nullptr, 0, nullptr), 0);
    auto* doc = dynamic_cast<kolv::KOLVDocument*>(app->getNthChild(0, kolv::kTagDocument));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->unknownContent.unknownElements, 0);
    auto* status = dynamic_cast<kolv::WatchObj*>(doc->getNthChild(0, kolv::kTagWatch));
    auto* gain = dynamic_cast<kolv::WatchObj*>(doc->getNthChild(1, kolv::kTagWatch));
    ASSERT_NE(status, nullptr);
    ASSERT_NE(gain, nullptr);
    EXPECT_TRUE(status->isBound());
    EXPECT_TRUE(gain->isBound());

    // One write and one read of the fixture's item: both transfers in the simulator's log.
    kolv::DisplayValue::setInt64(&gain->record, 0, 0x1234);
    ASSERT_EQ(gain->write(), 0);
    kolv::DisplayValue::setInt64(&gain->record, 0, 0);
    ASSERT_EQ(gain->read(), 0);
    EXPECT_EQ(kolv::DisplayValue::getInt64(&gain->record, 0), 0x1234);
    // And the built-in register: the device's address pointer, no sub-address.
    ASSERT_EQ(status->read(), 0);
    const std::vector<std::string> log = kolvtest::fileLines(transfers);
    ASSERT_EQ(log.size(), 3u) << readFile(transfers);
    EXPECT_EQ(log[0], "W 50 101234 - ack");
    EXPECT_EQ(log[1], "R 50 10 1234 ack");
    EXPECT_EQ(log[2].substr(0, 7), "R 50 - ");

    // A device that is not there: the failure lands in the error window.
    gain->record.item.fromField = 0x51;
    EXPECT_NE(gain->read(), 0);
    EXPECT_NE(kolv::gErrorWindow->text().find("error while reading \"gain\"."), std::string::npos);
    gain->record.item.fromField = 0x50;

    // Saved, closed and opened again: every item and attribute kept, and saved the same.
    ASSERT_EQ(doc->writeFile(nullptr), 0);
    const std::string saved = readFile(document);
    doc->detach();
    delete doc;
    ASSERT_EQ(kolv::openDocumentFile(kit::FileSpec::fromPath(document), nullptr, nullptr, 0, nullptr), 0);
    auto* again = dynamic_cast<kolv::KOLVDocument*>(app->getNthChild(0, kolv::kTagDocument));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->unknownContent.unknownElements, 0);
    ASSERT_EQ(again->countChildren(kolv::kTagWatch), 2);
    auto* gainAgain = dynamic_cast<kolv::WatchObj*>(again->getNthChild(1, kolv::kTagWatch));
    EXPECT_STREQ(gainAgain->record.item.extra1FieldText, "GAIN_REG");
    EXPECT_EQ(gainAgain->readMode, 2);
    EXPECT_EQ(gainAgain->record.display.plotPoints, 64);
    EXPECT_STREQ(gainAgain->description, "the amplifier's gain");
    ASSERT_NE(gainAgain->initEntries, nullptr);
    EXPECT_STREQ(gainAgain->initEntries->valueText, "0x100");
    auto* mode = dynamic_cast<kolv::WatchObj*>(gainAgain->getNthChild(0, kolv::kTagWatch));
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->record.display.labelCount, 2);
    for (const char* attribute :
         {"fromField=\"0xa0\"", "toField=\"0x10\"", "extra1Field=\"GAIN_REG\"", "readMode=\"slow\"",
          "plotPoints=\"64\"", "I2CInterface=\"Interface DLL\"", "<label value=\"1\">on</label>", "set=\"Startup\""})
        EXPECT_NE(saved.find(attribute), std::string::npos) << attribute;
    const kit::FileSpec copy = kit::FileSpec::fromPath(documents + "/copy.kolv");
    ASSERT_EQ(again->writeFile(&copy), 0);
    EXPECT_EQ(readFile(documents + "/copy.kolv"), saved);

    delete app;  // the documents first, then the libraries, then the importers
    kitApp.processPendingEvents();
    int uses = 0, releases = 0;
    for (const std::string& line : kolvtest::fileLines(fixtureLog)) {
        uses += line[0] == 'U';
        releases += line[0] == 'R';
    }
    EXPECT_EQ(uses, 4);
    EXPECT_EQ(releases, uses);
}

TEST_F(DeviceRoad, TheProgramBindsTheDocumentsItemsAndReleasesEachOnceAsItQuits) {
    startSimulator();
    kolv::writeSetting("I2CBusDriver32", "I2C", (env("KOLV_BIN_DIR") + "/kolvusb.so").c_str());
    win::SpawnOptions options;
    options.workingDir = hermetic.root();
    options.extraEnv = {"KOLV_KIT_BACKEND=headless", "KOLV_QUIT_AFTER_STARTUP=1"};
    win::Process kolvane;
    ASSERT_EQ(
        win::Process::start({env("KOLV_BIN_DIR") + "/Kolvane", document, "-L", libraries + "/"}, kolvane, options), 0);
    ASSERT_EQ(kolvane.wait(60000), win::WaitResult::Exited);
    EXPECT_EQ(kolvane.exitCode(), 0);  // a leak or a crash under the sanitizers gives another code

    const std::vector<std::string> log = kolvtest::fileLines(fixtureLog);
    const std::string folder = (documents + "/").substr(0, 63);
    // The fixture's two items, bound with the document's values and folder, then released once.
    const std::vector<std::string> expected = {"R 1 gain 0x50 " + folder, "R 4 mode 0x12 " + folder,
                                               "U 1 gain 0x50 " + folder, "U 4 mode 0x12 " + folder};
    std::vector<std::string> sorted = log;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, expected) << readFile(fixtureLog);
}

// The program headless on a document of six items, driven as its user would through its menu and
// tool bar: "Read them" reads every readable item once, the automatic read keeps reading the fast
// item until it is switched off, the init set "Startup" writes its values by priority, and the
// program quits cleanly. The simulator's log shows all of it in order.
TEST_F(DeviceRoad, ReadThemAutoReadAndAnInitSetReachTheDeviceInOrder) {
    startSimulator();
    const std::string road = documents + "/road.kolv";
    std::filesystem::copy_file(env("KOLV_SOURCE_DIR") + "/kolvane/items/tests/fixtures/road.kolv", road);
    kolv::writeSetting("I2CBusDriver32", "I2C", (env("KOLV_BIN_DIR") + "/kolvusb.so").c_str());
    const std::string input = hermetic.path("input.txt");
    {
        std::ofstream out(input);
        out << "1500 command 1044   # Read them\n"
               "2000 click 7        # auto-read on\n"
               "3000 click 6        # auto-read off\n"
               "3600 command 30784  # Init to: the first set (0x7840)\n"
               "4200 close\n";
    }
    win::SpawnOptions options;
    options.workingDir = hermetic.root();
    options.extraEnv = {"KOLV_KIT_BACKEND=headless", "KOLV_KIT_INPUT=" + input};
    win::Process kolvane;
    ASSERT_EQ(win::Process::start({env("KOLV_BIN_DIR") + "/Kolvane", road, "-L", libraries + "/"}, kolvane, options),
              0);
    ASSERT_EQ(kolvane.wait(60000), win::WaitResult::Exited);
    EXPECT_EQ(kolvane.exitCode(), 0);

    const std::vector<std::string> log = kolvtest::fileLines(transfers);
    ASSERT_GE(log.size(), 8u) << readFile(transfers);
    // "Read them": each readable item once, in the document's order; "never" not at all.
    const std::vector<std::string> readAll(log.begin(), log.begin() + 5);
    const std::vector<std::string> expectedReads = {"R 50 10 0000 ack", "R 50 20 0000 ack", "R 50 40 0000 ack",
                                                    "R 50 41 0000 ack", "R 50 42 0000 ack"};
    EXPECT_EQ(readAll, expectedReads) << readFile(transfers);
    // Then the fast item, again and again while the automatic read was on, and nothing else.
    std::size_t fastReads = 0;
    std::size_t i = 5;
    for (; i < log.size() && log[i] == "R 50 10 0000 ack"; ++i) ++fastReads;
    EXPECT_GT(fastReads, 20u) << readFile(transfers);
    // Then the init set by priority, 0, 5, 9, and nothing after it: the automatic read stopped.
    const std::vector<std::string> writes(log.begin() + static_cast<std::ptrdiff_t>(i), log.end());
    const std::vector<std::string> expectedWrites = {"W 50 410000 - ack", "W 50 400005 - ack", "W 50 420009 - ack"};
    EXPECT_EQ(writes, expectedWrites) << readFile(transfers);
    for (const std::string& line : log) EXPECT_EQ(line.find("R 50 30"), std::string::npos) << line;
}

}  // namespace

// The sample document of the README, as a newcomer runs it: the program's own data libraries
// (bitreg.dal beside it), kolvusb.so as the interface library and the simulator's register device
// at 0x50. "Read them" reads register 0x10 once for each of its three items.
TEST_F(DeviceRoad, TheSampleDocumentReadsTheSimulatedRegisterThroughKolvusb) {
    startSimulator();
    const std::string sample = documents + "/registers.kolv";
    std::filesystem::copy_file(env("KOLV_SOURCE_DIR") + "/samples/simulator/registers.kolv", sample);
    kolv::writeSetting("I2CBusDriver32", "I2C", (env("KOLV_BIN_DIR") + "/kolvusb.so").c_str());
    const std::string input = hermetic.path("input.txt");
    std::ofstream(input) << "1500 command 1044   # Read them\n"
                            "2500 close\n";
    win::SpawnOptions options;
    options.workingDir = hermetic.root();
    options.extraEnv = {"KOLV_KIT_BACKEND=headless", "KOLV_KIT_INPUT=" + input};
    win::Process kolvane;
    ASSERT_EQ(win::Process::start({env("KOLV_BIN_DIR") + "/Kolvane", sample}, kolvane, options), 0);
    ASSERT_EQ(kolvane.wait(60000), win::WaitResult::Exited);
    EXPECT_EQ(kolvane.exitCode(), 0);
    EXPECT_EQ(kolvtest::fileLines(transfers),
              (std::vector<std::string>{"R 50 10 00 ack", "R 50 10 00 ack", "R 50 10 00 ack"}))
        << readFile(transfers);
}
