// The parallel-port, USB and ECP objects at start-up: all made on a machine without the hardware,
// with the error texts of 1232, 1233 and 1235 behind them; with the fake drivers at hand the
// drivers are loaded and checked, also by the program itself through the library path.
#include <fstream>
#include <sstream>

#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/i2c_bktb.h"
#include "kolvane/bus/i2c_ecp.h"
#include "kolvane/bus/i2c_lpt.h"
#include "kolvane/bus/tests/driver_test_support.h"
#include "platform/win/paths.h"
#include "platform/win/process.h"
#include "testing/fake_lpt_drivers/fake_lpt_drivers.h"

namespace {

using bustest::FakeDriver;

class DriverStartUp : public bustest::DriverTest {};

TEST_F(DriverStartUp, EveryInterfaceIsMadeWithoutHardware) {
    kolv::createBusInterfaces(nullptr);
    EXPECT_NE(dynamic_cast<kolv::I2CLpt2*>(kolv::busState().interfaces[kolv::kLptKind].get()), nullptr);
    EXPECT_NE(dynamic_cast<kolv::I2CBKTB*>(kolv::busState().interfaces[kolv::kUsbKind].get()), nullptr);
    EXPECT_NE(dynamic_cast<kolv::I2CECP*>(kolv::busState().interfaces[kolv::kEcpKind].get()), nullptr);
    EXPECT_NE(kolv::busState().dummyInterface, nullptr);
    EXPECT_NE(kolv::interfaceLibrary(), nullptr);
    EXPECT_EQ(kolv::errorCodeText(kolv::ERR_LPT_INTERFACE, 255), "LPT DRV DLL not connected");
    EXPECT_EQ(kolv::errorCodeText(kolv::ERR_USB_INTERFACE, 255), "BKTB not connected");
    EXPECT_EQ(kolv::errorCodeText(kolv::ERR_ECP_INTERFACE, 255), "LPT ECP not connected");
    // Cut to the maximum; a maximum without bound (SIZE_MAX) still gives the whole text.
    EXPECT_EQ(kolv::errorCodeText(kolv::ERR_ECP_INTERFACE, 7), "LPT ECP");
    EXPECT_EQ(kolv::errorCodeText(kolv::ERR_ECP_INTERFACE, 0), "");
    EXPECT_EQ(kolv::errorCodeText(kolv::ERR_ECP_INTERFACE, SIZE_MAX), "LPT ECP not connected");

    // What a read of an item set to "I2C USB" (kind 3) gets, and the text its script sees.
    kolv::Interface* usb = kolv::interfaceForKind(kolv::kDefaultKind, kolv::kUsbKind);
    ASSERT_EQ(usb, kolv::busState().interfaces[kolv::kUsbKind].get());
    std::uint8_t sub = 0x10;
    std::uint8_t data[2] = {};
    const kolv::ErrorCode result = usb->read(0x50, 1, &sub, 2, data);
    EXPECT_EQ(result, kolv::ERR_USB_INTERFACE);
    EXPECT_EQ("Can't execute readValue. " + kolv::errorCodeText(result, 255),
              "Can't execute readValue. No I2C USB adapter found");
    // The parallel ports answer 1232 and 108 without their drivers.
    EXPECT_EQ(kolv::busState().interfaces[kolv::kLptKind]->write(0x50, 1, &sub, 1, data), kolv::ERR_LPT_INTERFACE);
    EXPECT_EQ(kolv::busState().interfaces[kolv::kEcpKind]->write(0x50, 1, &sub, 1, data), kolv::ERR_SYSTEM);

    kolv::deleteBusInterfaces();
    EXPECT_EQ(kolv::errorCodeText(kolv::ERR_LPT_INTERFACE, 255), "I2C LPT interface not instanciated");
    EXPECT_EQ(kolv::errorCodeText(kolv::ERR_USB_INTERFACE, 255), "I2C BKTB interface not instanciated");
    EXPECT_EQ(kolv::errorCodeText(kolv::ERR_ECP_INTERFACE, 255), "I2C DLL interface not instanciated");
}

// Each kind of the kinds' table gets its object, reached by its number; a kind with a failure code
// of its own answers that code with its object's text, and with its missing-object text once the
// objects are gone.
TEST_F(DriverStartUp, EveryKindOfTheTableIsMadeAndAnswersForItsOwnFailures) {
    kolv::createBusInterfaces(nullptr);
    for (const kolv::InterfaceKindRow& row : kolv::kInterfaceKinds) {
        kolv::Interface* object = kolv::interfaceForKind(row.kind, kolv::kLptKind);
        ASSERT_NE(object, nullptr) << row.name;
        if (!row.offeredIn(kolv::kOwnFailureText)) continue;
        char text[256] = {};
        object->getErrorText(text, 255);
        EXPECT_EQ(kolv::errorCodeText(row.failureCode(), 255), text) << row.name;
    }
    kolv::deleteBusInterfaces();
    for (const kolv::InterfaceKindRow& row : kolv::kInterfaceKinds) {
        EXPECT_EQ(kolv::interfaceForKind(row.kind, kolv::kLptKind), nullptr) << row.name;
        if (row.offeredIn(kolv::kOwnFailureText)) {
            EXPECT_EQ(kolv::errorCodeText(row.failureCode(), 255), row.missingText) << row.name;
        }
    }
}

TEST_F(DriverStartUp, DriversAtHandAreLoadedAndChecked) {
    // Both fakes in one driver folder, as they would lie beside the program.
    const std::string drivers = folder("drivers");
    std::filesystem::copy_file(bustest::fakeDriverFolder("ecp") + "/I2CECP.so", drivers + "/I2CECP.so");
    std::filesystem::copy_file(bustest::fakeDriverFolder("lpt") + "/LptDrv.so", drivers + "/LptDrv.so");
    useDrivers(drivers);
    FakeDriver<fake::EcpState> ecp(drivers + "/I2CECP.so", "FakeEcp_State");
    FakeDriver<fake::LptState> lpt(drivers + "/LptDrv.so", "FakeLpt_State");
    lpt->version = 0x10500;
    kolv::createBusInterfaces(nullptr);
    const auto* older = dynamic_cast<kolv::I2CLpt*>(kolv::busState().interfaces[kolv::kLptKind].get());
    ASSERT_NE(older, nullptr);
    EXPECT_TRUE(older->isLoaded());
    const auto* driver = dynamic_cast<kolv::I2CECP*>(kolv::busState().interfaces[kolv::kEcpKind].get());
    ASSERT_NE(driver, nullptr);
    EXPECT_TRUE(driver->checked());
    EXPECT_EQ(driver->version(), 0x0203u);
    EXPECT_EQ(kolv::errorCodeText(kolv::ERR_LPT_INTERFACE, 255), "LPT DRV error (but LptDrvGetError says no error)");
    EXPECT_EQ(ecp->calls.back(), "GetVersion");
    EXPECT_EQ(lpt->calls.front(), "GetDllVersion");
}

TEST(DriverProgram, KolvaneLoadsTheEcpDriverFromTheLibraryPath) {
    const char* bin = std::getenv("KOLV_BIN_DIR");
    const std::string program = bin ? std::string(bin) + "/Kolvane" : std::string();
    ASSERT_TRUE(!program.empty() && win::isRegularFile(program)) << "Kolvane is not built";
    kolvtest::HermeticEnvironment env;
    const std::string log = env.path("ecp-calls.txt");
    win::SpawnOptions options;
    options.workingDir = env.root();
    options.extraEnv = {"KOLV_KIT_BACKEND=headless", "KOLV_QUIT_AFTER_STARTUP=1",
                        "LD_LIBRARY_PATH=" + bustest::fakeDriverFolder("ecp"), "FAKE_ECP_CALL_LOG=" + log};
    win::Process child;
    ASSERT_EQ(win::Process::start({program}, child, options), 0);
    ASSERT_EQ(child.wait(60000), win::WaitResult::Exited);
    EXPECT_EQ(child.exitCode(), 0);
    std::ifstream in(log);
    std::vector<std::string> calls;
    for (std::string line; std::getline(in, line);) {
        calls.push_back(line);
    }
    // Loading (the version first), the configuration, the first-use check and the version.
    EXPECT_EQ(calls, (std::vector<std::string>{"GetVersion", "GetDriverConfig", "Config", "IsPresent", "GetVersion",
                                               "GetVersionString", "ResetI2C", "GetVersion"}));
}

}  // namespace
