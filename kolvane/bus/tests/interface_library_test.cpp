// The interface-library binding against the simulated bus: the setting, the entries and their
// result conventions, error texts, the recently used list, device changes, the properties dialog,
// and a watch item's whole road from a data library through the library to the device.
#include <dlfcn.h>

#include <cstring>
#include <filesystem>

#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/i2c_dll.h"
#include "kolvane/bus/tests/bus_test_support.h"
#include "kolvane/framework/services/error_codes.h"
#include "kolvane/framework/services/error_texts.h"
#include "kolvane/framework/services/settings.h"
#include "platform/kit/simulate.h"

namespace {

using bustest::simLibrary;
using bustest::TestItem;
using kolv::I2CDLL;

// Asks the loaded simulator about its bus through its test entries.
int simQuery(const I2CDLL& dll, const char* entry, int a = 0, int b = 0) {
    void* handle = dlopen(dll.path().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return -2;
    int result = -3;
    if (void* symbol = dlsym(handle, entry)) {
        result = reinterpret_cast<int (*)(int, int)>(symbol)(a, b);
    }
    dlclose(handle);
    return result;
}

std::string errorText(kolv::Interface& interface) {
    char text[128];
    interface.getErrorText(text, 127);
    return text;
}

class InterfaceLibraryBinding : public bustest::BusTest {
protected:
    void useLibrary(const std::string& file) { kolv::writeSetting("I2CBusDriver32", "I2C", simLibrary(file).c_str()); }
};

TEST_F(InterfaceLibraryBinding, SettingNamesTheLibraryAndTransfersReachTheDevice) {
    useLibrary("i2c_sim.so");
    I2CDLL dll;
    ASSERT_TRUE(dll.isLoaded());
    EXPECT_EQ(dll.title(), "I2C Simulator (Version 1.4)");
    std::uint8_t sub[2] = {0x01, 0x00};
    std::uint8_t data[3] = {0xA1, 0xB2, 0xC3};
    EXPECT_EQ(dll.write(0x50, 2, sub, 3, data), 0);
    EXPECT_EQ(simQuery(dll, "I2cSimPeek", 0x50, 0x0101), 0xB2);
    std::uint8_t back[3] = {};
    EXPECT_EQ(dll.read(0x50, 2, sub, 3, back), 0);
    EXPECT_EQ(std::memcmp(back, data, 3), 0);

    // Without I2cGetLastError 0 is success and any other answer the library's error number.
    EXPECT_EQ(dll.write(0x33, 2, sub, 1, data), kolv::ERR_INTERFACE_LIBRARY);
    EXPECT_EQ(dll.lastErrorNumber(), 2);
    EXPECT_EQ(errorText(dll), "no acknolge on I2C bus");
}

TEST_F(InterfaceLibraryBinding, WithLastErrorNonZeroIsSuccessAndTheLibraryGivesTheText) {
    useLibrary("i2c_sim_lasterror.so");
    I2CDLL dll;
    ASSERT_TRUE(dll.isLoaded());
    std::uint8_t byte = 0x42;
    EXPECT_EQ(dll.write(0x20, 0, nullptr, 1, &byte), 0);  // the library answered 1
    EXPECT_EQ(simQuery(dll, "I2cSimPort", 0x20), 0x42);
    EXPECT_EQ(dll.read(0x21, 0, nullptr, 1, &byte), kolv::ERR_INTERFACE_LIBRARY);  // it answered 0
    EXPECT_EQ(errorText(dll), "no acknowledge from device 0x21");
    // Cut to the size asked for, terminated at buffer[size].
    char shortText[8];
    std::memset(shortText, 'x', sizeof shortText);
    dll.getErrorText(shortText, 5);
    EXPECT_STREQ(shortText, "no ac");
    EXPECT_EQ(dll.init(), 0);
}

TEST_F(InterfaceLibraryBinding, MissingOrUnusableLibrariesAreReportedAndLeaveNoneBound) {
    I2CDLL none;  // no setting
    EXPECT_FALSE(none.isLoaded());
    std::uint8_t byte = 0;
    EXPECT_EQ(none.read(0x20, 0, nullptr, 1, &byte), kolv::ERR_NO_INTERFACE_LIBRARY);
    EXPECT_EQ(none.init(), kolv::ERR_NO_INTERFACE_LIBRARY);
    EXPECT_TRUE(sink.errors.empty());

    // A file that is no library, and a library without I2cRead.
    const std::string junk = folder("libs") + "/junk.so";
    std::ofstream(junk) << "junk";
    EXPECT_EQ(none.loadDll(junk), kolv::ERR_SYSTEM);
    ASSERT_EQ(sink.errors.size(), 1u);
    EXPECT_EQ(sink.errors[0].rfind("Can't load the Interface DLL '" + junk + "'. Reason: ", 0), 0u) << sink.errors[0];
    EXPECT_EQ(none.loadDll(bustest::dalFixture("fixture.dal")), kolv::ERR_CANT_LOAD_INTERFACE_LIBRARY);
    ASSERT_EQ(sink.errors.size(), 2u);
    EXPECT_EQ(sink.errors[1], "Can't load the DLL '" + bustest::dalFixture("fixture.dal") +
                                  "'. It doesn't seem to be a Interface DLL. Error code: 2");
    EXPECT_FALSE(none.isLoaded());
    EXPECT_EQ(none.write(0x20, 0, nullptr, 1, &byte), kolv::ERR_NO_INTERFACE_LIBRARY);

    // A setting naming a missing file binds nothing and says nothing; "none" likewise.
    for (const char* setting : {"/nonexistent/lib.so", "none"}) {
        kolv::writeSetting("I2CBusDriver32", "I2C", setting);
        I2CDLL missing;
        EXPECT_FALSE(missing.isLoaded()) << setting;
    }
    EXPECT_EQ(sink.errors.size(), 2u);
    EXPECT_EQ(none.setDllPath(""), kolv::ERR_INVALID_PARAMETER);
    EXPECT_EQ(none.setDllPath("/nonexistent/lib.so"), kolv::ERR_INVALID_PARAMETER);
}

TEST_F(InterfaceLibraryBinding, SetDllPathStoresTheSettingAndTheRecentListKeepsOneEntryPerLibrary) {
    I2CDLL dll;
    ASSERT_EQ(dll.setDllPath(simLibrary("i2c_sim.so")), 0);
    EXPECT_EQ(kolv::readSettingText("I2CBusDriver32", "I2C", "none"), simLibrary("i2c_sim.so"));
    ASSERT_EQ(dll.loadDll(simLibrary("i2c_sim_minimal.so")), 0);
    EXPECT_EQ(dll.title(), "i2c_sim_minimal.so (Version 1.0)");  // no I2cConfig, no name: the file's name
    ASSERT_EQ(dll.loadDll(simLibrary("i2c_sim.so")), 0);
    ASSERT_EQ(dll.recentLibraries().size(), 2u);
    EXPECT_EQ(dll.recentLibraries()[0].title, "I2C Simulator (Version 1.4)");
    EXPECT_EQ(dll.recentLibraries()[1].path, simLibrary("i2c_sim_minimal.so"));
    EXPECT_EQ(kolv::readSettingText("I2CBusDriver32", "I2C", "none"), simLibrary("i2c_sim.so"));

    // A library of the same file name in another folder is another entry of the same title;
    // each stays one entry when it is chosen again.
    const std::string other = folder("other") + "/i2c_sim_minimal.so";
    std::filesystem::copy_file(simLibrary("i2c_sim_minimal.so"), other);
    ASSERT_EQ(dll.loadDll(other), 0);
    ASSERT_EQ(dll.loadDll(simLibrary("i2c_sim_minimal.so")), 0);
    ASSERT_EQ(dll.loadDll(other), 0);
    ASSERT_EQ(dll.recentLibraries().size(), 3u);
    EXPECT_EQ(dll.recentLibraries()[0].path, other);
    EXPECT_EQ(dll.recentLibraries()[0].title, "i2c_sim_minimal.so (Version 1.0)");
    EXPECT_EQ(dll.recentLibraries()[1].path, simLibrary("i2c_sim_minimal.so"));
    EXPECT_EQ(dll.recentLibraries()[1].title, "i2c_sim_minimal.so (Version 1.0)");
}

TEST_F(InterfaceLibraryBinding, DeviceChangesReachOnlyALibraryWithBothEntries) {
    struct Case {
        const char* file;
        bool handles;
    } cases[] = {{"i2c_sim.so", true}, {"i2c_sim_half_device_change.so", false}, {"i2c_sim_minimal.so", false}};
    for (const Case& c : cases) {
        I2CDLL dll;
        ASSERT_EQ(dll.loadDll(simLibrary(c.file)), 0) << c.file;
        EXPECT_EQ(dll.handlesDeviceChange(), c.handles) << c.file;
        const int before = simQuery(dll, "I2cSimDeviceChanges");
        dll.registerDeviceInterface(nullptr);
        EXPECT_EQ(dll.onDeviceChange(nullptr, 0x8000, nullptr), c.handles ? 1 : 0) << c.file;
        if (before >= 0) {
            EXPECT_EQ(simQuery(dll, "I2cSimDeviceChanges"), before + (c.handles ? 1 : 0)) << c.file;
        }
    }
}

TEST_F(InterfaceLibraryBinding, LibraryMessagesBecomeLogComments) {
    bustest::RecordingLog log;
    kolv::busState().logSink = &log;
    I2CDLL dll;
    ASSERT_EQ(dll.loadDll(simLibrary("i2c_sim.so")), 0);
    EXPECT_EQ(dll.init(), 0);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].text, "");
    EXPECT_EQ(log.lines[0].comment, "i2c sim: bus reset");
}

TEST_F(InterfaceLibraryBinding, StartUpInstallsTheLibrarysTextForCode1234) {
    char text[64];
    kolv::interfaceErrorText(kolv::ERR_INTERFACE_LIBRARY, text, sizeof text);
    EXPECT_STREQ(text, "I2C DLL interface not instanciated");
    useLibrary("i2c_sim.so");
    kolv::createBusInterfaces(nullptr);
    ASSERT_NE(kolv::busState().dummyInterface, nullptr);
    std::uint8_t byte = 0;
    EXPECT_EQ(kolv::interfaceLibrary()->read(0x7E, 0, nullptr, 1, &byte), kolv::ERR_INTERFACE_LIBRARY);
    EXPECT_EQ(kolv::errorCodeText(kolv::ERR_INTERFACE_LIBRARY, 63), "no acknolge on I2C bus");
    kolv::deleteBusInterfaces();
    kolv::interfaceErrorText(kolv::ERR_INTERFACE_LIBRARY, text, sizeof text);
    EXPECT_STREQ(text, "I2C DLL interface not instanciated");
}

TEST_F(InterfaceLibraryBinding, PropertiesDialogChoosesLibrarySpeedAndAcknowledge) {
    I2CDLL dll;
    std::vector<std::string> entries;
    bool speedEnabled = true;
    // First run: no library; choose one through the file dialog.
    app->dialogScript().push(kit::DialogAnswer::actOnModal([&](kit::Window& dialog) {
        speedEnabled = dialog.control(kolv::kDllDialogSpeed)->isEnabled();
        EXPECT_FALSE(dialog.control(kolv::kDllDialogReset)->isEnabled());
        app->dialogScript().push(kit::DialogAnswer::chooseFile(kit::FileSpec::fromPath(simLibrary("i2c_sim.so"))));
        kit::simulate::select(*dialog.control(kolv::kDllDialogLibraries), kolv::kDllListSelect);
        entries = dialog.control(kolv::kDllDialogLibraries)->entries();
        EXPECT_EQ(dialog.control(kolv::kDllDialogLibraries)->selected(), kolv::kDllListFirstRecent);
        EXPECT_TRUE(dialog.control(kolv::kDllDialogSpeed)->isEnabled());
        kit::simulate::select(*dialog.control(kolv::kDllDialogSpeed), 2);
        kit::simulate::click(*dialog.control(kolv::kDllDialogAckOff));
        EXPECT_TRUE(dialog.control(kolv::kDllDialogAckOff)->isChecked());
        kit::simulate::click(*dialog.control(kolv::kDllDialogDone));
    }));
    EXPECT_EQ(dll.configure(), 1);
    EXPECT_FALSE(speedEnabled);
    EXPECT_EQ(entries, (std::vector<std::string>{"None", "Select Interface DLL", "I2C Simulator (Version 1.4)"}));
    EXPECT_TRUE(dll.isLoaded());
    EXPECT_EQ(kolv::readSettingText("I2CBusDriver32", "I2C", "none"), simLibrary("i2c_sim.so"));
    EXPECT_EQ(dll.speedIndex(), 2);
    EXPECT_EQ(simQuery(dll, "I2cSimSpeed"), 2);
    EXPECT_EQ(dll.acknowledge(), 0);

    // Second run: the speed is asked of the library; "None" unloads but keeps the setting.
    int shownSpeed = -1;
    app->dialogScript().push(kit::DialogAnswer::actOnModal([&](kit::Window& dialog) {
        shownSpeed = dialog.control(kolv::kDllDialogSpeed)->selected();
        kit::simulate::select(*dialog.control(kolv::kDllDialogLibraries), kolv::kDllListNone);
        EXPECT_EQ(dialog.control(kolv::kDllDialogLibraries)->selected(), kolv::kDllListNone);
        kit::simulate::close(dialog);
    }));
    dll.configure();
    EXPECT_EQ(shownSpeed, 2);
    EXPECT_FALSE(dll.isLoaded());
    EXPECT_EQ(kolv::readSettingText("I2CBusDriver32", "I2C", "none"), simLibrary("i2c_sim.so"));

    // Third run: a recently used library comes back without touching the setting.
    app->dialogScript().push(kit::DialogAnswer::actOnModal([&](kit::Window& dialog) {
        kit::simulate::select(*dialog.control(kolv::kDllDialogLibraries), kolv::kDllListFirstRecent);
        kit::simulate::click(*dialog.control(kolv::kDllDialogDone));
    }));
    dll.configure();
    EXPECT_TRUE(dll.isLoaded());
}

// A watch item's whole road: a data library, the transfer callbacks, the interface library and
// the simulated device, with the log on the way.
TEST_F(InterfaceLibraryBinding, ItemAccessRunsFromTheDataLibraryThroughTheInterfaceLibraryBindingToTheDevice) {
    useLibrary("i2c_sim.so");
    ASSERT_NE(loadFixtureLibrary(), nullptr);
    kolv::createBusInterfaces(nullptr);
    bustest::RecordingLog log;
    kolv::busState().logSink = &log;

    std::uint16_t type = 0;
    kolv::DataTypeList* library = kolv::DataTypeList::findTypeByName("Fixture Control", &type);
    ASSERT_NE(library, nullptr);
    TestItem item("mute");
    item.record.fromField = 0x20;
    item.record.toField = 0x07;
    ASSERT_EQ(item.bind(library, static_cast<std::int16_t>(type)), 0);
    *static_cast<std::uint8_t*>(item.record.value) = 0x5A;
    kolv::Interface* interface = kolv::interfaceForKind(kolv::kInterfaceLibraryKind, kolv::kLptKind);
    ASSERT_EQ(library->write(static_cast<std::int16_t>(type), interface, &item.record), 0);
    EXPECT_EQ(simQuery(*kolv::interfaceLibrary(), "I2cSimPeek", 0x20, 0x07), 0x5A);
    EXPECT_EQ(simQuery(*kolv::interfaceLibrary(), "I2cSimBatchCalls"), 1);
    EXPECT_EQ(simQuery(*kolv::interfaceLibrary(), "I2cSimLastBatchCount"), 1);
    // The batch control call is not logged; the data write is, with the item's name.
    ASSERT_EQ(log.transfers.size(), 1u);
    EXPECT_EQ(log.transfers[0].address, 0x20);
    EXPECT_EQ(log.transfers[0].comment, "mute");

    *static_cast<std::uint8_t*>(item.record.value) = 0;
    ASSERT_EQ(library->read(static_cast<std::int16_t>(type), interface, &item.record), 0);
    EXPECT_EQ(*static_cast<std::uint8_t*>(item.record.value), 0x5A);

    // A device that does not answer: the library's failure with the interface library's text.
    item.record.fromField = 0x21;
    EXPECT_EQ(library->read(static_cast<std::int16_t>(type), interface, &item.record), kolv::ERR_INTERFACE_LIBRARY);
    EXPECT_STREQ(item.record.text, "no acknolge on I2C bus");
    EXPECT_EQ(log.transfers.back().flags, kolv::kLogLineError);

    // Offline the item goes to the dummy interface; the library makes no transfer.
    kolv::busState().offline = 1;
    item.record.accessFlags |= kolv::ACC_OFFLINE;
    item.record.text[0] = '\0';
    EXPECT_EQ(library->read(static_cast<std::int16_t>(type), kolv::busState().dummyInterface.get(), &item.record), 0);
    library->release(static_cast<std::int16_t>(type), &item.record);
}

}  // namespace
