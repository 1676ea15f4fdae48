// The ECP driver interface against the fake "I2CECP.so": command streams, the mapping of driver
// errors and mode bits, the fast block read, loading the driver and its first-use check, and the
// dialog "I2C ECP Settings".
#include <fstream>

#include "kolvane/bus/i2c_ecp.h"
#include "kolvane/bus/tests/driver_test_support.h"
#include "platform/kit/testing.h"
#include "testing/fake_lpt_drivers/fake_lpt_drivers.h"

namespace {

using bustest::FakeDriver;
using Bytes = std::vector<std::uint8_t>;

// The fake's handle is a member, so it is opened before SetUp runs and closed after TearDown. The
// library therefore stays loaded through the whole test body, and the state a test sets before it
// constructs an I2CECP is still there when that object loads, frees or reloads the driver.
class EcpTest : public bustest::DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        // Must follow DriverTest::SetUp, which points the driver folder at an empty one and would
        // undo this choice.
        useDrivers(bustest::fakeDriverFolder("ecp"));
    }
    FakeDriver<fake::EcpState> fake{bustest::fakeDriverFolder("ecp") + "/I2CECP.so", "FakeEcp_State"};
};

// Pure stream building, so no fixture or driver is needed. In the write, 0x40 is address 0x20
// shifted left by one, and the 0x06 before it counts that byte plus the five data bytes. In the
// read, the address comes twice: 0x40 ahead of the sub-address, then 0x41, with the low bit set,
// for the reading part.
TEST(EcpStream, TheCommandStreamsOfWritesAndReads) {
    Bytes five{0x11, 0x12, 0x13, 0xD1, 0xD2};
    EXPECT_EQ(kolv::ecpWriteStream(0x20, five.data(), five.size()),
              (Bytes{0x00, 0x04, 0x06, 0x40, 0x11, 0x12, 0x13, 0xD1, 0xD2, 0x02}));
    const std::uint8_t sub = 0x10;
    EXPECT_EQ(kolv::ecpReadStream(0x20, &sub, 1, 2),
              (Bytes{0x00, 0x04, 0x02, 0x40, 0x10, 0x01, 0x04, 0x01, 0x41, 0x03, 0x02, 0x02}));
    // With the address byte, 255 bytes fill the first group; the last byte gets a group of its own.
    const Bytes many(255, 0x5A);
    const Bytes stream = kolv::ecpWriteStream(0x20, many.data(), many.size());
    // 262 bytes: one leading byte, a two-byte group head, the 255 bytes of the full group, a
    // second two-byte head, its single byte and the closing byte.
    ASSERT_EQ(stream.size(), 1 + 2 + 255 + 2 + 1 + 1u);
    EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 4), (Bytes{0x00, 0x04, 0xFF, 0x40}));
    EXPECT_EQ(Bytes(stream.end() - 4, stream.end()), (Bytes{0x04, 0x01, 0x5A, 0x02}));
}

TEST_F(EcpTest, WritesAndReadsHandTheStreamsToTheDriver) {
    kolv::I2CECP ecp;
    ASSERT_TRUE(ecp.isLoaded());
    Bytes sub{0x11, 0x12, 0x13};
    Bytes data{0xD1, 0xD2};
    // Three sub-address bytes and two data bytes must reach the driver joined in one group, the
    // same stream as for the five bytes in the stream test above.
    EXPECT_EQ(ecp.write(0x20, 3, sub.data(), 2, data.data()), 0);
    fake->readBytes = {0x77, 0x88};
    std::uint8_t one = 0x10;
    Bytes read(2);
    EXPECT_EQ(ecp.read(0x20, 1, &one, 2, read.data()), 0);
    EXPECT_EQ(read, (Bytes{0x77, 0x88}));
    ASSERT_EQ(fake->streams.size(), 2u);
    EXPECT_EQ(fake->streams[0], (Bytes{0x00, 0x04, 0x06, 0x40, 0x11, 0x12, 0x13, 0xD1, 0xD2, 0x02}));
    EXPECT_EQ(fake->streams[1], (Bytes{0x00, 0x04, 0x02, 0x40, 0x10, 0x01, 0x04, 0x01, 0x41, 0x03, 0x02, 0x02}));
    // The write asks for no bytes back, the read for two.
    EXPECT_EQ(fake->readLengths, (std::vector<std::int32_t>{0, 2}));
    // Every write resets the bus first.
    const auto& calls = fake->calls;
    const auto i2c = std::find(calls.begin(), calls.end(), "I2C");
    // Keeps i2c - 1 inside the list. The search finds the first "I2C" call, which belongs to the
    // write, and loading the driver has already put other calls ahead of it.
    ASSERT_NE(i2c, calls.begin());
    EXPECT_EQ(*(i2c - 1), "ResetI2C");
}

// For a write the limit applies to the sum of both lengths: 1 + 255 = 256 is refused although each
// part alone would fit. For a read the sub-address and the data are each refused at 256.
TEST_F(EcpTest, RefusesBadLengthsAndBuffersWithoutTransferring) {
    kolv::I2CECP ecp;
    Bytes big(256, 0);
    std::uint8_t sub = 0;
    struct Case {
        const char* what;
        bool read;
        std::int16_t subLength;
        std::uint8_t* sub;
        std::int16_t dataLength;
        std::uint8_t* data;
    } cases[] = {
        {"write of 256 bytes in all", false, 1, &sub, 255, big.data()},
        {"write of nothing", false, 0, nullptr, 0, nullptr},
        {"write with a negative length", false, -1, &sub, 4, big.data()},
        {"write without a data buffer", false, 1, &sub, 2, nullptr},
        {"read without a data buffer", true, 1, &sub, 2, nullptr},
        {"read without a sub-address buffer", true, 1, nullptr, 2, big.data()},
        {"read of 256 bytes", true, 1, &sub, 256, big.data()},
        {"read with a 256-byte sub-address", true, 256, big.data(), 1, &sub},
        {"read with a negative length", true, 1, &sub, -3, big.data()},
    };
    for (const Case& c : cases) {
        const kolv::ErrorCode result = c.read ? ecp.read(0x20, c.subLength, c.sub, c.dataLength, c.data)
                                              : ecp.write(0x20, c.subLength, c.sub, c.dataLength, c.data);
        EXPECT_EQ(result, kolv::ERR_INVALID_PARAMETER) << c.what;
    }
    // Looked at once after all cases: a single stream here means that some refused call still got
    // through to the driver.
    EXPECT_TRUE(fake->streams.empty());
    // A read with no sub-address needs no sub-address buffer.
    EXPECT_EQ(ecp.read(0x20, 0, nullptr, 1, &sub), 0);
    EXPECT_EQ(fake->streams.size(), 1u);
}

// Each row gives the driver's result, the mode bits and the code the caller gets. Different driver
// errors may share a code, as -9 and -3 do with 150, and a positive result counts as success. Bit
// 0x20000 turns -5 into 0 but leaves -4 at 145; bit 0x10000 turns both -4 and -9 into 0.
TEST_F(EcpTest, DriverErrorsAndTheModeBits) {
    kolv::I2CECP ecp;
    struct Case {
        std::int32_t driver;
        std::uint32_t mode;
        kolv::ErrorCode expected;
    } cases[] = {
        {-9, 0, 150},   {-3, 0, 150}, {-5, 0, 146},     {-4, 0, 145},       {-2, 0, 148},     {-7, 0, 102},
        {-100, 0, 102}, {3, 0, 0},    {-5, 0x20000, 0}, {-4, 0x20000, 145}, {-4, 0x10000, 0}, {-9, 0x10000, 0},
    };
    std::uint8_t byte = 0x42;
    for (const Case& c : cases) {
        // Two equal answers, one for the write and one for the read of this case.
        fake->i2cResults = {c.driver, c.driver};
        // The object is shared by all cases, so the mode is set each time, also to 0, or the bits
        // of the case before would carry over.
        ecp.setMode(c.mode);
        EXPECT_EQ(ecp.write(0x20, 0, nullptr, 1, &byte), c.expected) << c.driver << " mode " << c.mode;
        EXPECT_EQ(ecp.read(0x20, 0, nullptr, 1, &byte), c.expected) << c.driver << " mode " << c.mode;
    }
}

TEST_F(EcpTest, FastBlockReadsUnderTheFastModeBit) {
    kolv::I2CECP ecp;
    ASSERT_TRUE(ecp.fastMode());  // ECP mode and the driver's fast-read bit
    ecp.setMode(kolv::kModeFastRead);
    Bytes data(4, 0);
    EXPECT_EQ(ecp.read(0x20, 0, nullptr, 4, data.data()), 0);
    EXPECT_EQ(data, (Bytes{0xA0, 0xA1, 0xA2, 0xA3}));
    // The empty list shows that the data came by the block call and not by a command stream.
    EXPECT_TRUE(fake->streams.empty());
    // A short block leaves bytes unfilled; a negative count is a driver error.
    fake->ecpResult = 2;
    // Two of four bytes give 145, the code a driver result of -4 has in the table above; likewise
    // -5 gives 146 on both paths.
    EXPECT_EQ(ecp.read(0x20, 0, nullptr, 4, data.data()), 145);
    fake->ecpResult = -5;
    EXPECT_EQ(ecp.read(0x20, 0, nullptr, 4, data.data()), 146);
    // Without the mode bit the read goes through the command stream.
    ecp.setMode(0);
    fake->ecpResult = -1000;
    EXPECT_EQ(ecp.read(0x20, 0, nullptr, 4, data.data()), 0);
    // One stream in the whole test: the three fast reads before it left none.
    EXPECT_EQ(fake->streams.size(), 1u);

    // Sidegrip, or ECP without the driver's fast bit, has no fast reads.
    fake->mode = kolv::kEcpModeSidegrip;
    // A new object for each question, because the configuration is read while the driver is being
    // loaded; the ecp object above loaded before these changes.
    EXPECT_FALSE(kolv::I2CECP().fastMode());
    fake->mode = kolv::kEcpModeEcp;
    fake->configBits = 0;
    EXPECT_FALSE(kolv::I2CECP().fastMode());
}

TEST_F(EcpTest, LoadingReadsTheConfigurationAndChecksTheAdapter) {
    fake->portName = "LPT 3";
    kolv::I2CECP ecp;
    EXPECT_EQ(ecp.port(), 3);
    EXPECT_EQ(ecp.driverMode(), kolv::kEcpModeEcp);
    EXPECT_EQ(ecp.version(), 0x0203u);
    EXPECT_TRUE(ecp.checked());
    // The whole list is compared in order, so an added, dropped or moved driver call fails here.
    EXPECT_EQ(fake->calls, (std::vector<std::string>{"GetVersion", "GetDriverConfig", "Config", "IsPresent",
                                                     "GetVersion", "GetVersionString", "ResetI2C", "GetVersion"}));
    // Names without a usable number fall back to port 1. 70000 does not fit a 16-bit port and must
    // give 1 too, not the 4464 it would wrap to.
    for (const char* name : {"LPT", "LPT x", "COM 2", "", "LPT 70000"}) {
        EXPECT_EQ(kolv::ecpPortFromName(name, 16), 1) << name;
    }
}

// Loading and checking are separate states: after a failed check the library stays loaded but
// checked() is false, and a transfer returns the check's error without sending a stream. The same
// object recovers once the adapter answers, with no reload by the caller.
TEST_F(EcpTest, TheFirstUseCheckIsRepeatedUntilItPasses) {
    struct Case {
        const char* what;
        std::int32_t present;
        bool versionString;
        kolv::ErrorCode expected;
    } cases[] = {
        {"adapter absent", 0, true, 1132},
        {"no version text", 1, false, 1131},
    };
    for (const Case& c : cases) {
        fake->calls.clear();
        fake->present = c.present;
        fake->versionString = c.versionString;
        kolv::I2CECP ecp;
        EXPECT_EQ(ecp.loadDriver(), c.expected) << c.what;
        EXPECT_TRUE(ecp.isLoaded());
        EXPECT_FALSE(ecp.checked());
        // The bus reset is still made when the check fails, as the last driver call.
        EXPECT_EQ(fake->calls.back(), "ResetI2C") << c.what;
        std::uint8_t byte = 0;
        EXPECT_EQ(ecp.read(0x20, 0, nullptr, 1, &byte), c.expected) << c.what;
        EXPECT_TRUE(fake->streams.empty());
        // The adapter comes: the next read checks again and transfers.
        fake->present = 1;
        fake->versionString = true;
        EXPECT_EQ(ecp.read(0x20, 0, nullptr, 1, &byte), 0) << c.what;
        EXPECT_TRUE(ecp.checked());
        EXPECT_EQ(fake->streams.size(), 1u);
        // The next case expects an empty list again before its adapter comes.
        fake->streams.clear();
    }
}

// The cases share one fake, so each changed setting is put back before the next case, and the
// blocks destroy each object before the state changes under it.
TEST_F(EcpTest, DriversThatCannotBeUsed) {
    // No configuration: version 0 and 1235; the driver stays.
    fake->getConfigResult = 5;
    {
        kolv::I2CECP ecp;
        EXPECT_EQ(ecp.loadDriver(), kolv::ERR_ECP_INTERFACE);
        EXPECT_TRUE(ecp.isLoaded());
        EXPECT_EQ(ecp.version(), 0u);
    }
    fake->getConfigResult = 0;
    // A negative version counts as a missing entry: 214, and the library is freed.
    fake->version = -1;
    {
        kolv::I2CECP ecp;
        EXPECT_EQ(ecp.loadDriver(), kolv::ERR_MISSING_EXPORT);
        // Only the object can be asked here: the fixture's own handle keeps this library loaded in
        // the process.
        EXPECT_FALSE(ecp.isLoaded());
    }
    fake->version = 0x0203;
    // An entry missing.
    const std::string noReset = bustest::fakeDriverFolder("ecp_no_reset");
    useDrivers(noReset);
    {
        kolv::I2CECP ecp;
        EXPECT_EQ(ecp.loadDriver(), kolv::ERR_MISSING_EXPORT);
        EXPECT_FALSE(ecp.isLoaded());
        // This library is a different file from the one the fixture holds, so its absence from the
        // process proves that the failed load closed it.
        EXPECT_FALSE(bustest::isLoaded(noReset + "/I2CECP.so"));
        // The starting text shows that getErrorText really writes an answer even though no driver
        // is loaded.
        char text[64] = "untouched";
        ecp.getErrorText(text, 63);
        EXPECT_STREQ(text, "LPT ECP not connected");
    }
    // A file of that name that is no library, and no file at all.
    const std::string broken = folder("broken");
    std::ofstream(broken + "/I2CECP.so") << "not a library\n";
    useDrivers(broken);
    // A file that cannot be loaded and a missing file give the same code.
    EXPECT_EQ(kolv::I2CECP().loadDriver(), kolv::ERR_SYSTEM);
    useDrivers(folder("empty"));
    EXPECT_EQ(kolv::I2CECP().loadDriver(), kolv::ERR_SYSTEM);
}

// A transfer on an object without a driver tries to load one first, using the folder set at that
// moment. That is why the same object fails with the empty folder and works after the switch.
TEST_F(EcpTest, ATransferLoadsAMissingDriver) {
    useDrivers(folder("empty"));
    kolv::I2CECP ecp;
    ASSERT_FALSE(ecp.isLoaded());
    std::uint8_t byte = 1;
    EXPECT_EQ(ecp.write(0x20, 0, nullptr, 1, &byte), kolv::ERR_SYSTEM);
    ecp.lock();  // nothing to lock without a driver
    useDrivers(bustest::fakeDriverFolder("ecp"));
    EXPECT_EQ(ecp.write(0x20, 0, nullptr, 1, &byte), 0);
    EXPECT_TRUE(ecp.isLoaded());
    ecp.lock();
    ecp.unlock();
    // One call only: the lock() made before the driver was there never reached the fake.
    EXPECT_EQ(std::count(fake->calls.begin(), fake->calls.end(), "Lock"), 1);
    EXPECT_EQ(std::count(fake->calls.begin(), fake->calls.end(), "Unlock"), 1);
}

// The rows build on each other, since one object keeps its port. Port 2 is accepted, port 3 is
// accepted with a reboot notice, and port 4 is refused, so port() stays at 3. configure() returns
// 1 in all three.
TEST_F(EcpTest, SettingsDialogShowsAndChangesPortAndMode) {
    kit::testing::DialogCheck check(*app);
    kolv::I2CECP ecp;
    struct Case {
        std::int32_t driverAnswer;
        const char* message;  // the box that follows, if any
        std::uint16_t port;
        std::uint32_t mode;
    } cases[] = {
        {0, nullptr, 2, kolv::kEcpModeSidegrip},
        {1, "In order to apply this change, you need to reboot this computer!", 3, kolv::kEcpModeSidegrip},
        {7, "Could not change the configuration of the I2C ECP driver!", 3, kolv::kEcpModeSidegrip},
    };
    int newPort = 2;
    for (const Case& c : cases) {
        fake->setConfigResult = c.driverAnswer;
        // Queued before configure(), which runs the dialog and meets this answer inside. The
        // lambda reads newPort by reference, so newPort may only be raised after configure() has
        // returned.
        app->dialogScript().push(kit::DialogAnswer::actOnModal([&](kit::Window& dialog) {
            EXPECT_EQ(dialog.control(kolv::kEcpDialogVersion)->title(), "LPT ECP Version 2.3");
            kit::Control* ports = dialog.control(kolv::kEcpDialogPort);
            EXPECT_EQ(ports->entries(), (std::vector<std::string>{"LPT 1", "LPT 2", "LPT 3", "LPT 4"}));
            // Entries count from 0, so port 2 is entry 1.
            ports->setSelected(newPort - 1);
            dialog.control(kolv::kEcpDialogMode)->setSelected(1);
            kit::simulate::click(*dialog.control(kolv::kEcpDialogOk));
        }));
        if (c.message != nullptr) {
            // The message box opens after the dialog, so its answer is queued second.
            app->dialogScript().push(kit::DialogAnswer::pressButton(0));
        }
        EXPECT_EQ(ecp.configure(), 1);
        EXPECT_EQ(fake->lastSetConfig.fieldSelection, kolv::kEcpSetPortAndMode);
        EXPECT_EQ(fake->lastSetConfig.size, kolv::kEcpConfigSize);
        // The driver gets the name without the space that the list shows: "LPT2" for "LPT 2".
        EXPECT_EQ(std::string(fake->lastSetConfig.portName), "LPT" + std::to_string(newPort));
        EXPECT_EQ(fake->lastSetConfig.mode, kolv::kEcpModeSidegrip);
        if (c.message != nullptr) {
            EXPECT_EQ(app->dialogLog().back().message, c.message);
        }
        EXPECT_EQ(ecp.port(), c.port);
        EXPECT_EQ(ecp.driverMode(), c.mode);
        EXPECT_FALSE(ecp.fastMode());
        ++newPort;
    }
}

// The dialog opens without a driver too, but only to say so: with OK disabled it is left by
// Cancel, and configure() still returns 1.
TEST_F(EcpTest, SettingsDialogWithoutDriver) {
    kit::testing::DialogCheck check(*app);
    useDrivers(folder("empty"));
    kolv::I2CECP ecp;
    app->dialogScript().push(kit::DialogAnswer::actOnModal([&](kit::Window& dialog) {
        EXPECT_EQ(dialog.control(kolv::kEcpDialogVersion)->title(), "LPT ECP DLL not found!");
        for (int id : {kolv::kEcpDialogPort, kolv::kEcpDialogMode, kolv::kEcpDialogOk}) {
            EXPECT_FALSE(dialog.control(id)->isEnabled()) << id;
        }
        kit::simulate::click(*dialog.control(kolv::kEcpDialogCancel));
    }));
    EXPECT_EQ(ecp.configure(), 1);
}

}  // namespace
