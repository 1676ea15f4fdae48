// The LPT driver interfaces against the fake "LptDrv.so": checkLptDriver and the choice between
// I2CLpt and I2CLpt2, channels, transfers, the driver's error texts, the port settings and the
// dialog "LPT Settings".
#include <cstdint>
#include <fstream>

#include "kolvane/bus/i2c_lpt.h"
#include "kolvane/bus/tests/driver_test_support.h"
#include "kolvane/framework/services/settings.h"
#include "platform/kit/testing.h"
#include "testing/fake_lpt_drivers/fake_lpt_drivers.h"

namespace {

using bustest::FakeDriver;
using Calls = std::vector<std::string>;

// SetUp points the driver folder at the fake, so a test that needs another driver, or none, calls
// useDrivers again before the interface loads its library. Tests steer the driver through the
// fields of `fake` and then compare the calls, frames and open arguments it recorded.
class LptTest : public bustest::DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        useDrivers(bustest::fakeDriverFolder("lpt"));
    }
    // The text the interface gives for 1232.
    static std::string text(kolv::Interface& lpt) {
        // The start text matches no expected text, so a getErrorText that writes nothing shows up
        // as "untouched". The size passed counts characters without the terminator, hence 127 for
        // 128 bytes.
        char buffer[128] = "untouched";
        lpt.getErrorText(buffer, 127);
        return buffer;
    }
    // The path has to name the library that SetUp's folder leads to, since the fields set here
    // must be the ones the loaded driver functions read.
    FakeDriver<fake::LptState> fake{bustest::fakeDriverFolder("lpt") + "/LptDrv.so", "FakeLpt_State"};
};

TEST_F(LptTest, CheckLptDriverAndTheChoiceOfInterface) {
    struct Case {
        const char* what;
        std::string folder;
        std::int32_t version;
        kolv::ErrorCode check;
        std::uint32_t checkedVersion;
        bool older;  // I2CLpt is made
    } cases[] = {
        {"no library", folder("empty"), 0x20000, kolv::ERR_SYSTEM, 0, false},
        {"no version entry", bustest::fakeDriverFolder("lpt_no_version"), 0x20000, kolv::ERR_MISSING_EXPORT, 0, false},
        {"too old", bustest::fakeDriverFolder("lpt"), 0x1FF, kolv::ERR_LPT_DRIVER_TOO_OLD, 0x1FF, false},
        {"oldest usable", bustest::fakeDriverFolder("lpt"), 0x200, 0, 0x200, true},
        {"below 0x20000", bustest::fakeDriverFolder("lpt"), 0x1FFFF, 0, 0x1FFFF, true},
        {"0x20000", bustest::fakeDriverFolder("lpt"), 0x20000, 0, 0x20000, false},
        // A negative version is a bad one, not a huge one; the newer interface is still made.
        {"negative", bustest::fakeDriverFolder("lpt"), -1, kolv::ERR_LPT_DRIVER_TOO_OLD, 0xFFFFFFFFu, false},
        {"most negative", bustest::fakeDriverFolder("lpt"), INT32_MIN, kolv::ERR_LPT_DRIVER_TOO_OLD, 0x80000000u,
         false},
    };
    for (const Case& c : cases) {
        useDrivers(c.folder);
        fake->version = c.version;
        // No case expects 12345, so the check has to write the version even when it fails: 0
        // without a library or a version entry, but the driver's own number when that is too old,
        // as with 0x1FF.
        std::uint32_t version = 12345;
        EXPECT_EQ(kolv::checkLptDriver(version), c.check) << c.what;
        EXPECT_EQ(version, c.checkedVersion) << c.what;
        // The factory gives an interface even where the check fails. Only versions from 0x200 to
        // 0x1FFFF lead to I2CLpt: 0x200 makes the older class, while 0x1FF and 0x20000 both make
        // I2CLpt2.
        const auto lpt = kolv::makeLptInterface();
        EXPECT_EQ(dynamic_cast<kolv::I2CLpt*>(lpt.get()) != nullptr, c.older) << c.what;
        EXPECT_EQ(dynamic_cast<kolv::I2CLpt2*>(lpt.get()) != nullptr, !c.older) << c.what;
    }
    // The check frees the library again.
    useDrivers(bustest::fakeDriverFolder("lpt_no_version"));
    std::uint32_t version = 0;
    kolv::checkLptDriver(version);
    // This driver fails the check for want of a version entry, so the library has to be freed on
    // the early way out too.
    EXPECT_FALSE(bustest::isLoaded(bustest::fakeDriverFolder("lpt_no_version") + "/LptDrv.so"));
}

TEST_F(LptTest, OlderDriversGetAChannelPerTransfer) {
    kolv::I2CLpt lpt;
    std::uint8_t sub = 0x10;
    std::uint8_t data[2] = {0xAB, 0xCD};
    // Even under the lock this class opens and closes a channel around each transfer; compare
    // I2CLpt2 in the next test.
    lpt.lock();
    EXPECT_EQ(lpt.write(0x20, 1, &sub, 2, data), 0);
    fake->readBytes = {0x01, 0x02};
    EXPECT_EQ(lpt.read(0x20, 1, &sub, 2, data), 0);
    lpt.unlock();
    EXPECT_EQ(data[0], 0x01);
    // 7 is the channel the fake hands out and 32 is the address 0x20 in decimal. The version is
    // asked for once, before the first Open, and not again for the read.
    EXPECT_EQ(fake->calls, (Calls{"GetDllVersion", "Open", "Write 7 32", "Close 7", "Open", "Read 7 32", "Close 7"}));
    // Address, sub-address and data reach the driver as one row of bytes, in that order.
    EXPECT_EQ(fake->writes, (std::vector<std::vector<std::uint8_t>>{{0x20, 0x10, 0xAB, 0xCD}}));
}

TEST_F(LptTest, NewerDriversKeepTheChannelUntilUnlock) {
    {
        // The inner block ends the interface's life before the calls are compared; otherwise the
        // last "Close 7" would be missing from the record.
        kolv::I2CLpt2 lpt;
        std::uint8_t byte = 0;
        lpt.lock();
        EXPECT_EQ(lpt.write(0x20, 0, nullptr, 1, &byte), 0);
        EXPECT_EQ(lpt.read(0x20, 0, nullptr, 1, &byte), 0);
        EXPECT_TRUE(lpt.channelOpen());
        lpt.unlock();
        EXPECT_FALSE(lpt.channelOpen());
        // Without a lock the write opens a channel by itself and leaves it open, as no unlock
        // follows.
        EXPECT_EQ(lpt.write(0x20, 0, nullptr, 1, &byte), 0);
    }
    // The destructor closes the channel the last write left open.
    EXPECT_EQ(fake->calls,
              (Calls{"GetDllVersion", "Open", "Write 7 32", "Read 7 32", "Close 7", "Open", "Write 7 32", "Close 7"}));
}

TEST_F(LptTest, DriverErrorsBecome1232WithTheDriversText) {
    kolv::I2CLpt2 lpt;
    std::uint8_t byte = 0;
    // Nothing has failed yet, so the driver reports error 0 and the interface falls back to its
    // fixed text.
    EXPECT_EQ(text(lpt), "LPT DRV error (but LptDrvGetError says no error)");
    fake->transferErrors = {1103};
    EXPECT_EQ(lpt.write(0x20, 0, nullptr, 1, &byte), kolv::ERR_LPT_INTERFACE);
    EXPECT_FALSE(lpt.channelOpen());  // a failed channel is not used again
    EXPECT_EQ(text(lpt), "fake LPT driver error 1103");
    EXPECT_EQ(fake->error, 0);  // cleared after it was read
    EXPECT_EQ(text(lpt), "LPT DRV error (but LptDrvGetError says no error)");

    // A driver without texts of its own: Kolvane's table.
    fake->ownTexts = false;
    struct Case {
        std::int32_t error;
        const char* text;
    } cases[] = {
        {1100, "Can't open the Win32 LPT driver"},
        {1103, "No acknowlege from i2c device"},
        {1120, "Failed to select LPT port"},
        {1122, "Failed to set the LPT port timeout"},
        {77, "LPT DRV error 77"},
    };
    // Each round's failed read gives up its channel and each text clears the driver's error, so no
    // round sees the one before. 77 is not in the table and is shown as a bare number.
    for (const Case& c : cases) {
        fake->transferErrors = {c.error};
        EXPECT_EQ(lpt.read(0x20, 0, nullptr, 1, &byte), kolv::ERR_LPT_INTERFACE);
        EXPECT_EQ(text(lpt), c.text);
    }
    // A channel that cannot be opened.
    fake->openResult = -1;
    fake->openError = 1112;
    EXPECT_EQ(lpt.write(0x20, 0, nullptr, 1, &byte), kolv::ERR_LPT_INTERFACE);
    EXPECT_EQ(text(lpt), "LPT number doesn't exist");
    // Texts are cut to the size asked for.
    fake->error = 1100;
    char small[8];
    // Five characters plus the terminator take six of the eight bytes: "Can't open the Win32 LPT
    // driver" becomes "Can't".
    lpt.getErrorText(small, 5);
    EXPECT_STREQ(small, "Can't");
}

TEST_F(LptTest, WithoutTheDriver) {
    useDrivers(folder("empty"));
    kolv::I2CLpt2 lpt;
    std::uint8_t byte = 0;
    // A transfer reports the missing library as 1232, where checkLptDriver gives ERR_SYSTEM for
    // the same folder.
    EXPECT_EQ(lpt.write(0x20, 0, nullptr, 1, &byte), kolv::ERR_LPT_INTERFACE);
    EXPECT_EQ(text(lpt), "LPT DRV DLL not connected");
    EXPECT_EQ(lpt.init(), kolv::ERR_LPT_INTERFACE);
    // The driver appears: the next transfer loads it.
    useDrivers(bustest::fakeDriverFolder("lpt"));
    EXPECT_EQ(lpt.write(0x20, 0, nullptr, 1, &byte), 0);
    // Bad arguments never reach the driver.
    EXPECT_EQ(lpt.write(0x20, -1, &byte, 1, &byte), kolv::ERR_INVALID_PARAMETER);
    EXPECT_EQ(lpt.read(0x20, 0, nullptr, 2, nullptr), kolv::ERR_INVALID_PARAMETER);
    // The single frame is from the write that loaded the driver, so neither refused call added
    // one.
    EXPECT_EQ(fake->writes.size(), 1u);
}

TEST_F(LptTest, SettingsDialogWithoutDriverIsGreyedAsTheEcpDialog) {
    kit::testing::DialogCheck check(*app);
    useDrivers(folder("empty"));
    kolv::I2CLpt2 lpt;
    // The answer is queued before configure(), which runs the dialog modally and returns only once
    // the dialog has ended.
    app->dialogScript().push(kit::DialogAnswer::actOnModal([&](kit::Window& dialog) {
        EXPECT_EQ(dialog.control(kolv::kLptDialogVersion)->title(), "LPT DRV DLL not found!");
        for (int id : {kolv::kLptDialogPort, kolv::kLptDialogDelay, kolv::kLptDialogTimeout, kolv::kLptDialogRetries,
                       kolv::kLptDialogOk}) {
            EXPECT_FALSE(dialog.control(id)->isEnabled()) << id;
        }
        EXPECT_TRUE(dialog.control(kolv::kLptDialogCancel)->isEnabled());
        kit::simulate::click(*dialog.control(kolv::kLptDialogCancel));
    }));
    // The result is 1 here after Cancel and also after a successful OK in
    // SettingsDialogStoresTheSettings, so the untouched setting is what proves that nothing was
    // stored.
    EXPECT_EQ(lpt.configure(), 1);
    EXPECT_EQ(kolv::readSettingText("I2CBusDriver32", "I2CLPTPORT", "none"), "none");
}

TEST_F(LptTest, PortSettingsReachTheDriver) {
    kolv::writeSetting("I2CBusDriver32", "I2CLPTPORT", "2");
    kolv::writeSetting("I2CBusDriver32", "I2CLPTDELAY", "5");
    kolv::writeSetting("I2CBusDriver32", "I2CLPTTIMEOUT", "no number");
    kolv::I2CLpt lpt;
    EXPECT_EQ(lpt.init(), 0);
    // The order is port, delay, timeout, retries. The timeout that is no number and the retries
    // that were never set both arrive as -1.
    EXPECT_EQ(fake->openArguments, (std::vector<std::int32_t>{2, 5, -1, -1}));
}

TEST_F(LptTest, SettingsDialogStoresTheSettings) {
    kit::testing::DialogCheck check(*app);
    kolv::I2CLpt2 lpt;
    app->dialogScript().push(kit::DialogAnswer::actOnModal([&](kit::Window& dialog) {
        EXPECT_EQ(dialog.title(), "LPT Settings");
        EXPECT_EQ(dialog.control(kolv::kLptDialogVersion)->title(), "LPT DRV Version 2.0");
        EXPECT_EQ(dialog.control(kolv::kLptDialogPort)->selected(), 0);
        // The list counts from 0 and the ports from 1, so entry 2 is stored as "3".
        dialog.control(kolv::kLptDialogPort)->setSelected(2);
        dialog.control(kolv::kLptDialogDelay)->setText("3");
        dialog.control(kolv::kLptDialogTimeout)->setText("x");
        kit::simulate::click(*dialog.control(kolv::kLptDialogOk));
        EXPECT_FALSE(dialog.modalEnded());  // a field that is no number keeps the dialog
        dialog.control(kolv::kLptDialogTimeout)->setText("250");
        kit::simulate::click(*dialog.control(kolv::kLptDialogOk));
    }));
    // This second answer serves the message that the first OK raises over the "x", while the
    // dialog is still running.
    app->dialogScript().push(kit::DialogAnswer::pressButton(0));
    EXPECT_EQ(lpt.configure(), 1);
    EXPECT_EQ(kolv::readSettingText("I2CBusDriver32", "I2CLPTPORT", "1"), "3");
    EXPECT_EQ(kolv::readSettingText("I2CBusDriver32", "I2CLPTDELAY", "none"), "3");
    EXPECT_EQ(kolv::readSettingText("I2CBusDriver32", "I2CLPTTIMEOUT", "none"), "250");
    // The retries field was left alone, so no setting is written for it, and the driver gets -1 in
    // the open below.
    EXPECT_EQ(kolv::readSettingText("I2CBusDriver32", "I2CLPTRETRIES", "none"), "none");
    std::uint8_t byte = 0;
    // The transfer makes the interface open a channel, which shows that the stored values are used
    // without building a new interface.
    EXPECT_EQ(lpt.write(0x20, 0, nullptr, 1, &byte), 0);
    EXPECT_EQ(fake->openArguments, (std::vector<std::int32_t>{3, 3, 250, -1}));
}

}  // namespace
