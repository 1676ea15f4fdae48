// The USB adapter interface against the fake "BktbDrv.so" and a sysfs folder of the test's own:
// adapter memory and VOKT words, I2C transfers with their wait and status polls, the data-error
// retry, error texts, the bus supply, the adapter's name and the dialog "I2C USB Preferences...".
#include <fstream>

#include "kolvane/bus/i2c_bktb.h"
#include "kolvane/bus/tests/driver_test_support.h"
#include "kolvane/framework/services/error_codes.h"
#include "kolvane/framework/services/settings.h"
#include "platform/kit/testing.h"
#include "platform/win/clock.h"
#include "testing/fake_usb_driver/fake_usb_driver.h"

namespace {

using bustest::FakeDriver;
using Bytes = std::vector<std::uint8_t>;

std::string driverPath() { return bustest::fakeDriverFolder("usb_driver") + "/BktbDrv.so"; }

// Gives the interface a sysfs tree with one hub and one adapter, and a driver library whose state
// the tests reach through fake. The interface finds the adapter in the tree, loads the library by
// its path and sends it requests. The tests set memory, statuses and failures beforehand and look
// at the requests afterwards. Time is virtual, so polling delays have exact values.
class UsbTest : public bustest::DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        sysfs = folder("sys/bus/usb/devices");
        addDevice("1-1", "1d6b", "0002", 1, 1);  // a hub that is no adapter
        addDevice("1-2", "074d", "beef", 1, 5);
    }
    void addDevice(const std::string& name, const char* vendor, const char* product, int bus, int device) {
        const std::string dir = folder("sys/bus/usb/devices/" + name);
        std::ofstream(dir + "/idVendor") << vendor << "\n";
        std::ofstream(dir + "/idProduct") << product << "\n";
        std::ofstream(dir + "/busnum") << bus << "\n";
        std::ofstream(dir + "/devnum") << device << "\n";
    }
    kolv::UsbSeam seam() const { return {sysfs, driverPath()}; }
    static std::string text(kolv::Interface& usb) {
        char buffer[600] = "untouched";
        usb.getErrorText(buffer, 599);
        return buffer;
    }
    // The requests of one code, in order.
    std::vector<Bytes> requestsOf(std::uint32_t code) const {
        std::vector<Bytes> out;
        for (const fake::UsbRequest& r : fake->requests) {
            if (r.code == code) {
                out.push_back(r.input);
            }
        }
        return out;
    }

    std::string sysfs;
    FakeDriver<fake::UsbState> fake{driverPath(), "FakeUsb_State"};
    win::VirtualClock clock;
    // Declared after clock because members are destroyed in reverse order, which keeps the clock
    // alive while it is in use.
    win::ScopedClock useClock{clock};
};

TEST_F(UsbTest, OpensTheAdapterAndSetsItUp) {
    // Bits 1 and 2 are set, so the clearing of bit 1 by the set-up is visible: 0x06 becomes 0x04.
    fake->memory[kolv::kUsbSpeedRegister] = 0x06;
    kolv::I2CBKTB usb(seam());
    EXPECT_FALSE(usb.isOpen());  // nothing happens before the first transfer
    EXPECT_EQ(text(usb), "BKTB not connected");
    // Address 0, sub-address 0x84 0xA1: the bus supply.
    std::uint8_t sub[2] = {0x84, 0xA1};
    std::uint8_t on = 0x01;
    EXPECT_EQ(usb.write(0, 2, sub, 1, &on), 0);
    // The device file is named from busnum 1 and devnum 5, each padded to three digits.
    EXPECT_EQ(fake->openedPaths, (std::vector<std::string>{"/dev/bus/usb/001/005"}));
    EXPECT_EQ(fake->memory[kolv::kUsbPowerRegister], 0x01);
    // The set-up cleared bits 2 and 3 of 0xB0A0 and bit 1 of the speed byte at 100 kbit/s.
    EXPECT_EQ(fake->memory[kolv::kUsbConfigRegister], 0x03);
    EXPECT_EQ(fake->memory[kolv::kUsbSpeedRegister], 0x04);
    EXPECT_EQ(fake->memory[kolv::kUsbSpeedMirror], 0x04);
    // The set-up writes 0x0C to this register before the caller's 0x01, which is what remains in
    // memory.
    EXPECT_EQ(requestsOf(kolv::kUsbWriteMemory).front(), (Bytes{0x84, 0xA1, 0x0C}));
    EXPECT_FALSE(usb.reconfigurePending());
    EXPECT_EQ(text(usb), "no BKTB error");
    // Reading adapter memory.
    std::uint8_t at[2] = {0x6F, 0xA7};
    std::uint8_t pointer[2] = {};
    EXPECT_EQ(usb.read(0, 2, at, 2, pointer), 0);
    // The two bytes form 0x0100, high byte first, where TheAdaptersNameRecord places its record.
    EXPECT_EQ(pointer[0], 0x01);
    EXPECT_EQ(pointer[1], 0x00);
}

// The sub-address gives the word's address low byte first: 0x80 0x01 is 0x0180. Four data bytes
// are the whole word, low byte first. Three bytes are another form: the first two are the upper
// part, high byte first, and the third holds the lowest two bits. Lengths of 2 and 5 give 148.
TEST_F(UsbTest, VoktWordsThroughDeviceAddressOne) {
    kolv::I2CBKTB usb(seam());
    std::uint8_t sub[2] = {0x80, 0x01};
    std::uint8_t four[4] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(usb.write(1, 2, sub, 4, four), 0);
    EXPECT_EQ(fake->dspWords[0x0180], 0x12345678u);
    std::uint8_t three[3] = {0x12, 0x34, 0x02};
    EXPECT_EQ(usb.write(1, 2, sub, 3, three), 0);
    // 0x1234 shifted left by 2 is 0x48D0, and the third byte adds 2.
    EXPECT_EQ(fake->dspWords[0x0180], 0x48D2u);
    fake->dspWords[0x0180] = 0x0001ABCE;
    std::uint8_t back[4] = {};
    EXPECT_EQ(usb.read(1, 2, sub, 3, back), 0);
    // 0x1ABCE shifted right by 2 is 0x6AF3, and its two lowest bits are 2.
    EXPECT_EQ((Bytes{back[0], back[1], back[2]}), (Bytes{0x6A, 0xF3, 0x02}));
    EXPECT_EQ(usb.read(1, 2, sub, 4, back), 0);
    EXPECT_EQ((Bytes{back[0], back[1], back[2], back[3]}), (Bytes{0xCE, 0xAB, 0x01, 0x00}));
    EXPECT_EQ(usb.write(1, 2, sub, 2, four), 148);
    EXPECT_EQ(usb.read(1, 2, sub, 5, back), 148);
}

// Address 0 is refused with 1 or 3 sub-address bytes, since a memory address takes two, and
// address 1 is refused with none. For an ordinary address 256 is already too many. In no row may a
// transfer or word request reach the driver.
TEST_F(UsbTest, RefusesWhatCannotBeSent) {
    kolv::I2CBKTB usb(seam());
    std::vector<std::uint8_t> big(300, 0);
    std::uint8_t byte = 0;
    struct Case {
        const char* what;
        bool read;
        std::uint8_t address;
        std::int16_t subLength;
        std::uint8_t* sub;
        std::int16_t dataLength;
        std::uint8_t* data;
        kolv::ErrorCode expected;
    } cases[] = {
        {"memory with a 1-byte sub-address", false, 0, 1, big.data(), 1, &byte, 100},
        {"memory read with a 3-byte sub-address", true, 0, 3, big.data(), 1, &byte, 100},
        {"VOKT word with no sub-address", true, 1, 0, nullptr, 4, big.data(), 100},
        {"sub-address over 255 bytes", false, 0x50, 256, big.data(), 1, &byte, 100},
        {"negative data length", true, 0x50, 1, big.data(), -2, big.data(), 100},
        {"negative sub-address length", false, 0x50, -1, big.data(), 1, &byte, 100},
        {"no data buffer", true, 0x50, 1, big.data(), 2, nullptr, 100},
        {"no sub-address buffer", false, 0x50, 2, nullptr, 1, &byte, 100},
    };
    for (const Case& c : cases) {
        const kolv::ErrorCode result = c.read ? usb.read(c.address, c.subLength, c.sub, c.dataLength, c.data)
                                              : usb.write(c.address, c.subLength, c.sub, c.dataLength, c.data);
        EXPECT_EQ(result, c.expected) << c.what;
    }
    EXPECT_TRUE(requestsOf(kolv::kUsbRequestTransfer).empty());
    EXPECT_TRUE(requestsOf(kolv::kUsbWriteDspWord).empty());
}

TEST_F(UsbTest, TransfersWaitForTheBusAndPollTheStatus) {
    kolv::I2CBKTB usb(seam());
    std::vector<std::uint64_t> statusTimes;
    std::uint64_t requested = 0;
    // Notes how long after the transfer request each status poll comes, so the waits can be
    // checked to the millisecond.
    fake->onRequest = [&](std::uint32_t code) {
        if (code == kolv::kUsbRequestTransfer) {
            requested = win::nowMs();
        } else if (code == kolv::kUsbTransferStatus) {
            statusTimes.push_back(win::nowMs() - requested);
        }
    };
    // 64 bytes at 100 kbit/s: 64 * 1000 / 12800 + 1 = 6 ms before the first poll, then 10 ms apart.
    fake->statuses = {0x05, 0x00, 0x80};
    fake->readData = Bytes(64, 0x3C);
    std::uint8_t sub = 0x10;
    Bytes data(64, 0);
    EXPECT_EQ(usb.read(0x50, 1, &sub, 64, data.data()), 0);
    // 0x05 and 0x00 keep the polling going and 0x80 ends it, so there are three polls, at 6, 6 +
    // 10 and 6 + 20 ms.
    EXPECT_EQ(statusTimes, (std::vector<std::uint64_t>{6, 16, 26}));
    EXPECT_EQ(data, Bytes(64, 0x3C));
    // The address is shifted left with the read bit below it, so 0x50 becomes 0xA1. Then come the
    // data length in two bytes, high byte first (0x0040 is 64), the sub-address length and the
    // sub-address.
    EXPECT_EQ(requestsOf(kolv::kUsbRequestTransfer).back(), (Bytes{0xA1, 0x00, 0x40, 0x01, 0x10, 0xFF, 0xFF}));
    // At 400 kbit/s: 64 * 1000 / 51200 + 1 = 2 ms.
    usb.setSpeed(kolv::kUsbSpeed400);
    statusTimes.clear();
    std::uint8_t payload[2] = {0xAA, 0xBB};
    fake->readData.clear();
    EXPECT_EQ(usb.write(0x50, 1, &sub, 2, payload), 0);
    // Two bytes give 2 * 1000 / 51200 = 0 in whole numbers, and the added 1 makes the wait 1 ms.
    EXPECT_EQ(statusTimes, (std::vector<std::uint64_t>{1}));
    // For a write the lowest address bit is clear, giving 0xA0, and the data follows at the end in
    // the caller's order.
    EXPECT_EQ(requestsOf(kolv::kUsbRequestTransfer).back(),
              (Bytes{0xA0, 0x00, 0x02, 0x01, 0x10, 0xFF, 0xFF, 0xAA, 0xBB}));
}

// Polling goes on until a byte decides: one with the top bit set is success and 0x01 is a missing
// acknowledge, while 0x33, 0x00 and 0x40 are passed over. After ten undecided polls the transfer
// gives up with 145.
TEST_F(UsbTest, StatusBytesDecideTheResult) {
    kolv::I2CBKTB usb(seam());
    struct Case {
        const char* what;
        std::deque<std::uint8_t> statuses;
        kolv::ErrorCode expected;
        bool fetched;  // a read fetches its data
    } cases[] = {
        {"finished", {0x80}, 0, true},
        {"finished too", {0x33, 0xFF}, 0, true},
        {"no acknowledge", {0x01}, 146, false},
        {"nothing happened", std::deque<std::uint8_t>(10, 0x00), 145, false},
        {"still busy after ten polls", std::deque<std::uint8_t>(10, 0x40), 145, false},
    };
    std::uint8_t byte = 0;
    for (const Case& c : cases) {
        fake->statuses = c.statuses;
        fake->requests.clear();
        EXPECT_EQ(usb.read(0x50, 0, nullptr, 1, &byte), c.expected) << c.what;
        EXPECT_EQ(requestsOf(kolv::kUsbFetchReadData).size(), c.fetched ? 1u : 0u) << c.what;
        // One poll per given status: polling neither stops early nor goes on after a deciding
        // byte.
        EXPECT_EQ(requestsOf(kolv::kUsbTransferStatus).size(), c.statuses.size()) << c.what;
        // The read used up the queue, so the write needs it filled again.
        fake->statuses = c.statuses;
        EXPECT_EQ(usb.write(0x50, 0, nullptr, 1, &byte), c.expected) << c.what;
    }
}

// Error 23 is the cyclic redundancy error, and for it the request is sent again, up to seven times
// in all; the other errors here end the transfer at once. The request's own result decides, not
// the last error: the first row succeeds with a stale 23 and must not be repeated. The text has
// one wording for an error on the first try and another for one after a repeat.
TEST_F(UsbTest, OnlyADataErrorRepeatsARequest) {
    kolv::I2CBKTB usb(seam());
    std::uint8_t byte = 0x42;
    ASSERT_EQ(usb.write(0x50, 0, nullptr, 1, &byte), 0);
    struct Case {
        const char* what;
        std::deque<std::int32_t> failures;  // of the transfer request and what follows
        std::int32_t lastError;             // before the request
        kolv::ErrorCode expected;
        std::size_t requests;  // transfer requests that reached the driver
        const char* text;
    } cases[] = {
        {"a stale data error after success", {0}, 23, 0, 1, "no BKTB error"},
        {"two data errors", {23, 23, 0}, 0, 0, 3, "no BKTB error"},
        {"seven data errors", std::deque<std::int32_t>(7, 23), 0, kolv::ERR_USB_INTERFACE, 7,
         "I2C Write failed: Data error (cyclic redundancy check). (0x00000017)"},
        {"another error",
         {5},
         0,
         kolv::ERR_USB_INTERFACE,
         1,
         "Can't request I2C write: Fake driver error. (0x00000005)"},
        {"a data error, then another",
         {23, 5},
         0,
         kolv::ERR_USB_INTERFACE,
         2,
         "I2C Write failed: Fake driver error. (0x00000005)"},
    };
    for (const Case& c : cases) {
        fake->requests.clear();
        fake->failures = c.failures;
        fake->lastError = c.lastError;
        EXPECT_EQ(usb.write(0x50, 0, nullptr, 1, &byte), c.expected) << c.what;
        EXPECT_EQ(requestsOf(kolv::kUsbRequestTransfer).size(), c.requests) << c.what;
        EXPECT_EQ(text(usb), c.text) << c.what;
        fake->failures.clear();
    }
}

// A failed I2C transfer only marks the adapter for a new set-up. A failed memory request goes
// further: the adapter is closed and opened again, and the request is tried once more.
TEST_F(UsbTest, AFailedTransferSetsTheAdapterUpAgain) {
    kolv::I2CBKTB usb(seam());
    std::uint8_t byte = 0;
    ASSERT_EQ(usb.read(0x50, 0, nullptr, 1, &byte), 0);
    fake->failures = {9};  // the transfer request fails
    EXPECT_EQ(usb.read(0x50, 0, nullptr, 1, &byte), kolv::ERR_USB_INTERFACE);
    EXPECT_TRUE(usb.reconfigurePending());
    // The text stays for every reader until the next transfer.
    const std::string failure = "Can't request I2C write: Fake driver error. (0x00000009)";
    EXPECT_EQ(text(usb), failure);
    EXPECT_EQ(text(usb), failure);
    // A memory request that fails reopens the adapter once, which sets it up again.
    fake->requests.clear();
    fake->failures = {9};
    std::uint8_t sub[2] = {0x84, 0xA1};
    // The queued failure hits this read, yet it returns 0 because the repeat after the reopening
    // succeeds.
    EXPECT_EQ(usb.read(0, 2, sub, 1, &byte), 0);
    EXPECT_EQ(fake->openedPaths.size(), 2u);
    EXPECT_EQ(fake->openDevices, 1);
    EXPECT_EQ(requestsOf(kolv::kUsbWriteMemory).front(), (Bytes{0x84, 0xA1, 0x0C}));
    EXPECT_FALSE(usb.reconfigurePending());
    // Failing again after the reopen gives the memory text.
    fake->failures = {9, 9};
    // Both tries fail this time, one queued error for each, and there is no third.
    EXPECT_EQ(usb.read(0, 2, sub, 1, &byte), kolv::ERR_USB_INTERFACE);
    EXPECT_EQ(text(usb), "Can't read BKT memory: Fake driver error. (0x00000009)");
}

// The rows break different steps of opening: the search for the device, loading the library,
// finding its functions and the open itself. The error text tells the step, while the code is the
// same for all. A failed opening keeps the set-up pending, and supply and name read as "off" and
// an empty string.
TEST_F(UsbTest, NoAdapterOrNoDriver) {
    struct Case {
        const char* what;
        std::string sysfs;
        std::string driver;
        bool openFails;
        const char* textStart;
    } cases[] = {
        {"no sysfs", hermetic.path("nowhere"), driverPath(), false, "No I2C USB adapter found"},
        {"no adapter", folder("sys2"), driverPath(), false, "No I2C USB adapter found"},
        {"no driver", sysfs, folder("none") + "/BktbDrv.so", false, "Can't open I2C USB Adapter: no driver library "},
        {"driver without entries", sysfs, bustest::fakeDriverFolder("lpt") + "/LptDrv.so", false,
         "Can't open I2C USB Adapter: the driver library "},
        {"open fails", sysfs, driverPath(), true, "Can't open I2C USB Adapter: Fake driver error. (0x00000002)"},
    };
    std::uint8_t byte = 0;
    for (const Case& c : cases) {
        fake->openFails = c.openFails;
        kolv::I2CBKTB usb({c.sysfs, c.driver});
        EXPECT_EQ(usb.read(0x50, 0, nullptr, 1, &byte), kolv::ERR_USB_INTERFACE) << c.what;
        EXPECT_EQ(text(usb).rfind(c.textStart, 0), 0u) << c.what << ": " << text(usb);
        EXPECT_EQ(usb.write(0, 2, &byte, 1, &byte), kolv::ERR_USB_INTERFACE) << c.what;
        EXPECT_TRUE(usb.reconfigurePending());
        EXPECT_EQ(usb.getPower(), "off");
        EXPECT_EQ(usb.readAdapterName(), "");
    }
}

// With I2CUSBPOWER set, the constructor opens the adapter at once to switch the supply on, without
// waiting for a transfer. Settings and memory therefore have to be prepared before it.
TEST_F(UsbTest, PowerSettingsAndDeviceRemoval) {
    kolv::writeSetting("I2CBusDriver32", "I2CUSBPOWER", "TRUE");
    kolv::writeSetting("I2CBusDriver32", "I2CUSBSPEED", "400");
    fake->memory[kolv::kUsbPowerRegister] = 0x80;
    kolv::I2CBKTB usb(seam());
    EXPECT_EQ(usb.speed(), kolv::kUsbSpeed400);
    EXPECT_TRUE(usb.power());
    EXPECT_TRUE(usb.isOpen());
    // The set-up switched the supply off (0x0C), the setting on again.
    EXPECT_EQ(fake->memory[kolv::kUsbPowerRegister], 0x0D);
    EXPECT_EQ(fake->memory[kolv::kUsbSpeedRegister] & 2, 2);
    EXPECT_EQ(usb.getPower(), "on");
    EXPECT_EQ(usb.setPower("off"), 0);
    EXPECT_EQ(usb.getPower(), "off");
    EXPECT_EQ(usb.setPower("On"), 0);
    // The adapter goes and comes back: it is opened again with the supply as stored.
    fake->memory[kolv::kUsbPowerRegister] = 0x00;
    // The sysfs tree is unchanged, so the adapter is found again during this call. The register
    // was zeroed just before, so bit 0 set afterwards shows that the reopening switched the supply
    // on.
    usb.onDeviceRemoved();
    EXPECT_EQ(fake->openedPaths.size(), 2u);
    EXPECT_EQ(fake->openDevices, 1);
    EXPECT_EQ(fake->memory[kolv::kUsbPowerRegister] & 1, 1);

    kolv::writeSetting("I2CBusDriver32", "I2CUSBSPEED", "100kbit");
    EXPECT_EQ(kolv::I2CBKTB(seam()).speed(), kolv::kUsbSpeed100);
}

TEST_F(UsbTest, TheAdaptersNameRecord) {
    {
        kolv::I2CBKTB usb(seam());
        EXPECT_EQ(usb.readAdapterName(), "BKT 7720 C");
        EXPECT_FALSE(usb.isOpen());  // opened for the time of the read only
        EXPECT_EQ(fake->openDevices, 0);
    }
    // The first byte is the record's length including the two-byte head, so 5 means three
    // characters. The name ends at a zero byte, at the stated length or at the end of the buffer,
    // whichever comes first. A length of 2 is a valid empty name; a smaller one is refused.
    struct Case {
        std::vector<std::uint8_t> record;
        bool ok;
        std::string name;
    } cases[] = {
        {{2, 0}, true, ""},
        {{1, 0}, false, ""},
        {{0}, false, ""},
        {{5, 9, 'a', 'b', 'c'}, true, "abc"},
        {{5, 9, 'a', 0, 'c'}, true, "a"},
        {{9, 9, 'a', 'b'}, true, "ab"},  // shorter than it says
    };
    for (const Case& c : cases) {
        std::string name = "x";
        EXPECT_EQ(kolv::usbAdapterName(c.record.data(), c.record.size(), name), c.ok);
        if (c.ok) {
            EXPECT_EQ(name, c.name);
        }
    }
    // A record of 200 bytes gives 127 characters.
    fake->memory[0x0100] = 200;
    // 200 less the two head bytes leaves 198 characters, of which the interface keeps 127.
    for (int i = 0; i < 198; ++i) {
        fake->memory[0x0102 + i] = 'n';
    }
    kolv::I2CBKTB usb(seam());
    EXPECT_EQ(usb.readAdapterName(), std::string(127, 'n'));
    fake->memory[0x0100] = 1;
    // The same object sees the changed record, so the name is read anew on each call; a refused
    // record gives an empty name.
    EXPECT_EQ(usb.readAdapterName(), "");
}

TEST_F(UsbTest, PreferencesDialogShowsThePinsEveryHalfSecond) {
    kit::testing::DialogCheck check(*app);
    kolv::I2CBKTB usb(seam());
    app->dialogScript().push(kit::DialogAnswer::actOnModal([&](kit::Window& dialog) {
        EXPECT_EQ(dialog.title(), "I2C USB Preferences...");
        EXPECT_EQ(dialog.control(kolv::kUsbDialogName)->title(), "BKT 7720 C");
        EXPECT_TRUE(dialog.control(kolv::kUsbDialog100)->isChecked());
        EXPECT_TRUE(dialog.control(kolv::kUsbDialogPowerOff)->isChecked());
        // Returns the checked boxes by id in rising order. The ids follow the pin numbers from id
        // 7 for pin 1, so pins 1, 5, 6 and 7 give 7, 11, 12 and 13. Pin 2, id 8, is ground.
        auto checked = [&] {
            std::vector<int> boxes;
            for (int id = kolv::kUsbDialogFirstPin; id < kolv::kUsbDialogFirstPin + 9; ++id) {
                if (dialog.control(id)->isChecked()) {
                    boxes.push_back(id);
                }
            }
            return boxes;
        };
        // Pins 1 and 6 in 0xB0A2, 5 and 7 in 0xB0A1; ground is never shown.
        fake->memory[kolv::kUsbPinsHigh] = 0x90;
        fake->memory[kolv::kUsbPinsLow] = 0x03;
        app->runFor(499);
        EXPECT_TRUE(checked().empty());
        app->runFor(1);
        EXPECT_EQ(checked(), (std::vector<int>{7, 11, 12, 13}));
        // All pins high: every box but ground.
        fake->memory[kolv::kUsbPinsHigh] = 0xF0;
        fake->memory[kolv::kUsbPinsLow] = 0x0F;
        app->runFor(500);
        EXPECT_EQ(checked(), (std::vector<int>{7, 9, 10, 11, 12, 13, 14, 15}));
        // A failed read leaves the boxes.
        fake->failures = {4, 4};
        // A successful read would now clear boxes, so eight still checked show that the failure
        // changed nothing. Two errors are queued because a failed memory request is repeated after
        // a reopening.
        fake->memory[kolv::kUsbPinsHigh] = 0;
        app->runFor(500);
        EXPECT_EQ(checked().size(), 8u);
        // The supply switches at once; OK stores speed and supply.
        kit::simulate::click(*dialog.control(kolv::kUsbDialogPowerOn));
        EXPECT_EQ(fake->memory[kolv::kUsbPowerRegister] & 1, 1);
        EXPECT_TRUE(dialog.control(kolv::kUsbDialogPowerOn)->isChecked());
        kit::simulate::click(*dialog.control(kolv::kUsbDialog400));
        kit::simulate::click(*dialog.control(kolv::kUsbDialogOk));
    }));
    // OK gives 1 here, while the serial board's dialog gives 0 for it.
    EXPECT_EQ(usb.configure(), 1);
    EXPECT_EQ(usb.speed(), kolv::kUsbSpeed400);
    EXPECT_EQ(fake->memory[kolv::kUsbSpeedRegister] & 2, 2);
    EXPECT_EQ(kolv::readSettingText("I2CBusDriver32", "I2CUSBSPEED", "none"), "400");
    EXPECT_EQ(kolv::readSettingText("I2CBusDriver32", "I2CUSBPOWER", "none"), "on");
    // The timer went with the dialog.
    const std::size_t reads = fake->requests.size();
    // Four timer periods pass; a timer left behind would read the pins again.
    app->runFor(2000);
    EXPECT_EQ(fake->requests.size(), reads);
}

}  // namespace
