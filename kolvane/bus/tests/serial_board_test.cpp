// The serial interface board against the simulator: the rate command, its frame table, escaping
// and reversed data, replies, the port staying open after failures, bad input and the dialog.
#include "kolv/interface_library.h"
#include "kolvane/bus/i2c_tesk.h"
#include "kolvane/bus/serial_link.h"
#include "kolvane/bus/tests/bus_test_support.h"
#include "kolvane/framework/services/settings.h"
#include "platform/kit/testing.h"
#include "platform/win/clock.h"
#include "testing/serial_sim/serial_sim.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using kolv::I2CTesk;

// Each test runs the board code against a simulated device. The COM1 setting holds the path of the
// simulator's line, so opening port 1 reaches it, and sim->frames() shows what was sent. Time
// limits are measured on the simulator's clock.
class SerialBoard : public bustest::BusTest {
protected:
    // The scoped clock needs the simulator's clock and the setting needs its path, so both come
    // after the simulator is made.
    void SetUp() override {
        BusTest::SetUp();
        sim = std::make_unique<serialsim::SerialSim>(serialsim::Device::board);
        clock = std::make_unique<win::ScopedClock>(sim->clock());
        setting("COM1", sim->slavePath());
    }
    // The scoped clock was built on the simulator's clock, so it has to go first.
    void TearDown() override {
        BusTest::TearDown();
        clock.reset();
        sim.reset();
    }
    static void setting(const char* key, const std::string& value) {
        ASSERT_EQ(kolv::writeSetting(kolv::I2C_SETTINGS_SECTION, key, value.c_str()), 0);
    }
    std::string setting(const char* key) {
        return kolv::readSettingText(kolv::I2C_SETTINGS_SECTION, key, kolv::SETTING_NONE);
    }
    // The raw bytes still have the doubled 0xAA and the reversed data; the parsed fields of a
    // frame have neither. Empty if nothing was sent.
    Bytes lastFrame() const { return sim->frames().empty() ? Bytes{} : sim->frames().back().raw; }

    std::unique_ptr<serialsim::SerialSim> sim;
    std::unique_ptr<win::ScopedClock> clock;
};

// Creating the board reads the settings, which is why the rate is stored first, but leaves the
// line alone. The first write opens the port, and the rate command goes out ahead of it.
TEST_F(SerialBoard, TheFirstTransferOpensThePortAndSendsTheRateCommand) {
    setting("I2CTESKBAUDRATE", "19200");
    I2CTesk board;
    EXPECT_FALSE(board.isOpen());
    std::uint8_t byte = 0x11;
    ASSERT_EQ(board.write(0x20, 0, nullptr, 1, &byte), 0);
    ASSERT_EQ(sim->frames().size(), 2u);
    // Counted from 0 at 300, the rate 19200 is entry 6, the last byte of the command.
    EXPECT_EQ(sim->frames()[0].raw, (Bytes{0xAA, 0x44, 0x01, 0x06}));
    EXPECT_EQ(sim->baudIndex(), 6);
    EXPECT_EQ(sim->frames()[1].raw, (Bytes{0xAA, 0x50, 0x1A, 0x20, 0x11}));
}

// Short frames carry no count for one or two data bytes and a single data count above that.
// Explicit frames carry a header count, which is the address plus the sub-address, and a data
// count: four sub-address bytes and one data byte give 5 and 1.
TEST_F(SerialBoard, FrameTable) {
    I2CTesk board;
    std::uint8_t probe = 0;
    ASSERT_EQ(board.write(0x20, 0, nullptr, 1, &probe), 0);
    Bytes big(255);
    // The values 0x00 to 0xFE include 0xAA once, so the last row's frame grows by one escaped byte
    // to 261.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i);
    struct Case {
        const char* what;
        bool isRead;
        std::uint8_t address;
        Bytes sub;
        Bytes data;  // written, or the read's length in zeros
        Bytes head;
        std::size_t size;
    } cases[] = {
        {"one byte, one-byte sub-address", false, 0x1D, {0x07}, {0x99}, {0xAA, 0x5C, 0x1A, 0x1D, 0x07, 0x99}, 6},
        {"4-byte read, two-byte sub-address",
         true,
         0x1D,
         {0x01, 0x02},
         Bytes(4),
         {0xAA, 0xF0, 0x1A, 0x04, 0x1D, 0x01, 0x02},
         7},
        {"data last byte first", false, 0x1D, {}, {1, 2, 3}, {0xAA, 0x58, 0x1A, 0x03, 0x1D, 3, 2, 1}, 8},
        {"0xAA doubled, control never", true, 0x55, {0xAA}, Bytes(2), {0xAA, 0xE0, 0x1A, 0x55, 0xAA, 0xAA}, 6},
        {"address only", false, 0x1D, {}, {}, {0xAA, 0x40, 0x1A, 0x1D}, 4},
        {"four sub-address bytes go explicit",
         false,
         0x1D,
         {1, 2, 3, 4},
         {9},
         {0xAA, 0x7C, 0x1A, 0x05, 0x01, 0x1D, 1, 2, 3, 4, 9},
         11},
        {"count 4 with 3 data bytes goes explicit",
         true,
         0x1D,
         {1, 2, 3},
         Bytes(3),
         {0xAA, 0xFC, 0x1A, 0x04, 0x03, 0x1D, 1, 2, 3},
         9},
        {"count 4 with 2 data bytes stays short",
         false,
         0x1D,
         {1, 2, 3},
         {5, 6},
         {0xAA, 0x78, 0x1A, 0x1D, 1, 2, 3, 6, 5},
         9},
        {"255 data bytes", false, 0x1D, {}, big, {0xAA, 0x58, 0x1A, 0xFF, 0x1D, 0xFE, 0xFD}, 4 + 1 + 255 + 1},
    };
    for (const Case& c : cases) {
        // The calls take writable pointers and a read stores its reply, so copies keep the row's
        // values for the comparisons.
        Bytes sub = c.sub;
        Bytes data = c.data;
        const auto subLength = static_cast<std::int16_t>(sub.size());
        const auto length = static_cast<std::int16_t>(data.size());
        const kolv::ErrorCode result = c.isRead ? board.read(c.address, subLength, sub.data(), length, data.data())
                                                : board.write(c.address, subLength, sub.data(), length, data.data());
        EXPECT_EQ(result, 0) << c.what;
        const Bytes frame = lastFrame();
        ASSERT_GE(frame.size(), c.head.size()) << c.what;
        EXPECT_EQ(Bytes(frame.begin(), frame.begin() + static_cast<long>(c.head.size())), c.head) << c.what;
        EXPECT_EQ(frame.size(), c.size) << c.what;
        const serialsim::Frame& parsed = sim->frames().back();
        // The simulator has undone escaping and reversal, so 3, 2, 1 on the line must appear here
        // as 1, 2, 3.
        EXPECT_EQ(parsed.sub, c.sub) << c.what;
        EXPECT_EQ(parsed.dataLength, length) << c.what;
        if (!c.isRead) {
            EXPECT_EQ(parsed.data, c.data) << c.what;
        }
    }
    // The last row wrote byte i at position i; had the reversal reached the device, this position
    // would hold 0x00.
    EXPECT_EQ(sim->peek(0x1D, 0xFE), 0xFE);
}

// Replies run from the last byte to the first. The simulator sends 0x01 first, which belongs in
// data[1]; filling from the front would swap the two.
TEST_F(SerialBoard, RepliesFillTheBufferFromItsLastByte) {
    I2CTesk board;
    sim->behaviour().readData = Bytes{0x02, 0x01};  // the simulator sends them last byte first
    std::uint8_t data[2] = {};
    ASSERT_EQ(board.read(0x20, 0, nullptr, 2, data), 0);
    EXPECT_EQ(data[0], 0x02);
    EXPECT_EQ(data[1], 0x01);
    EXPECT_EQ(lastFrame(), (Bytes{0xAA, 0xD4, 0x1A, 0x20}));
}

// A bad status or a late reply costs only that transfer. The first read opens the port, so the
// rows can count exactly one frame each.
TEST_F(SerialBoard, FailuresLeaveThePortOpen) {
    I2CTesk board;
    std::uint8_t data[2] = {};
    ASSERT_EQ(board.read(0x20, 0, nullptr, 1, data), 0);
    struct Case {
        const char* what;
        void (*behave)(serialsim::Behaviour&);
        kolv::ErrorCode code;
    } cases[] = {
        {"a status other than 0", [](serialsim::Behaviour& b) { b.status = 0x01; }, kolv::ERR_INTERFACE_READ},
        {"silence", [](serialsim::Behaviour& b) { b.silent = true; }, kolv::ERR_INTERFACE_TIMEOUT},
        {"bytes more than 200 ms apart", [](serialsim::Behaviour& b) { b.byteDelayMs = 300; },
         kolv::ERR_INTERFACE_TIMEOUT},
    };
    for (const Case& c : cases) {
        // Without this reset, silence would still hold when the delay is tried.
        sim->behaviour() = {};
        c.behave(sim->behaviour());
        const std::size_t frames = sim->frames().size();
        EXPECT_EQ(board.read(0x20, 0, nullptr, 2, data), c.code) << c.what;
        EXPECT_TRUE(board.isOpen()) << c.what;
        EXPECT_EQ(sim->frames().size(), frames + 1) << c.what;  // no new rate command: still open
    }
    sim->behaviour() = {};
    EXPECT_EQ(board.read(0x20, 0, nullptr, 2, data), 0);
}

// Unlike a timeout, a lost line closes the port. The second read therefore has to open it again,
// fails on the path that is gone, and the error text names that path.
TEST_F(SerialBoard, AHangUpGives108AndTheNextTransferOpensAgain) {
    I2CTesk board;
    std::uint8_t byte = 0;
    ASSERT_EQ(board.read(0x20, 0, nullptr, 1, &byte), 0);
    sim->behaviour().hangUpOnFrame = true;
    EXPECT_EQ(board.read(0x20, 0, nullptr, 1, &byte), kolv::ERR_SYSTEM);
    EXPECT_FALSE(board.isOpen());
    // The line is gone with its device.
    EXPECT_EQ(board.read(0x20, 0, nullptr, 1, &byte), kolv::ERR_SYSTEM);
    EXPECT_NE(kolv::errorCodeText(kolv::ERR_SYSTEM, 255).find(sim->slavePath()), std::string::npos);
}

// If only the gaps between bytes were timed, endless input could hold up the opening for ever. The
// limit has to cover opening and transfer together.
TEST_F(SerialBoard, AnEndlessSenderEndsTheFirstTransferWithinItsTime) {
    I2CTesk board;
    sim->behaviour().chatter = true;
    std::uint8_t byte = 0;
    const std::uint64_t start = win::nowMs();
    EXPECT_EQ(board.read(0x20, 0, nullptr, 1, &byte), kolv::ERR_INTERFACE_TIMEOUT);
    EXPECT_LE(win::nowMs() - start, kolv::kSerialTransferMs);
    EXPECT_FALSE(board.isOpen());  // the port did not get through its opening
}

TEST_F(SerialBoard, BadArgumentsAndFramesThatDoNotFitAreRefused) {
    I2CTesk board;
    std::uint8_t probe = 0;
    ASSERT_EQ(board.write(0x20, 0, nullptr, 1, &probe), 0);
    const std::size_t frames = sim->frames().size();
    Bytes sub(300, 0);
    Bytes data(300, 0);
    // The header count has to fit in one byte. A sub-address of 255 makes it 1 + 255 = 256, too
    // long, while 254 makes it 255 and is sent at the end. A sub-address without data is refused
    // as empty, although FrameTable sends an address with neither.
    struct Case {
        std::int16_t subLength;
        std::uint8_t* sub;
        std::int16_t dataLength;
        std::uint8_t* data;
        kolv::ErrorCode code;
    } cases[] = {
        {-2, sub.data(), 1, data.data(), kolv::ERR_INVALID_PARAMETER},
        {0, nullptr, -1, data.data(), kolv::ERR_INVALID_PARAMETER},
        {1, nullptr, 1, data.data(), kolv::ERR_INVALID_PARAMETER},
        {0, nullptr, 1, nullptr, kolv::ERR_INVALID_PARAMETER},
        {256, sub.data(), 1, data.data(), kolv::ERR_INVALID_PARAMETER},
        {255, sub.data(), 1, data.data(), kolv::ERR_SERIAL_MESSAGE_LONG},  // header count 256
        {0, nullptr, 256, data.data(), kolv::ERR_SERIAL_MESSAGE_LONG},
        {1, sub.data(), 0, data.data(), kolv::ERR_SERIAL_MESSAGE_EMPTY},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(board.write(0x20, c.subLength, c.sub, c.dataLength, c.data), c.code)
            << c.subLength << " " << c.dataLength;
        EXPECT_EQ(board.read(0x20, c.subLength, c.sub, c.dataLength, c.data), c.code)
            << c.subLength << " " << c.dataLength;
    }
    EXPECT_EQ(sim->frames().size(), frames);
    EXPECT_TRUE(board.isOpen());
    EXPECT_EQ(board.write(0x20, 254, sub.data(), 1, data.data()), 0);  // header count 255 fits
}

// A rate goes to the nearest entry of the table. 14400 lies 4800 from both 9600 and 19200 and
// takes the lower, index 5; 15000 is 5400 from 9600 but 4200 from 19200 and takes index 6. Text
// that is no number gives 9600.
TEST_F(SerialBoard, SettingsAndTheRateTable) {
    struct Case {
        const char* rate;
        std::uint16_t index;
    } cases[] = {{"none", 5},  {"9600", 5},  {"300", 0},    {"5000", 4}, {"14400", 5},
                 {"15000", 6}, {"38400", 7}, {"115200", 7}, {"x", 5}};
    for (const Case& c : cases) {
        setting("I2CTESKBAUDRATE", c.rate);
        EXPECT_EQ(I2CTesk().baudIndex(), c.index) << c.rate;
    }
    EXPECT_EQ(I2CTesk().portNumber(), 1);
    // COM1 leads to a working simulator, so falling back to port 1 would succeed here and leave a
    // frame.
    for (const char* port : {"0", "5"}) {
        setting("I2CTESKPORT", port);
        I2CTesk board;
        std::uint8_t byte = 0;
        EXPECT_EQ(board.read(0x20, 0, nullptr, 1, &byte), kolv::ERR_SYSTEM) << port;  // never another port
        EXPECT_NE(kolv::errorCodeText(kolv::ERR_SYSTEM, 255).find("no such port"), std::string::npos);
    }
    EXPECT_TRUE(sim->frames().empty());
    char text[32];
    I2CTesk().getErrorText(text, 31);
    EXPECT_STREQ(text, "unkown error");
}

// The script is queued first because configure() returns only when the modal dialog has closed. OK
// opens the port though no transfer has run, sends the new rate and stores both settings, the
// untouched port included.
TEST_F(SerialBoard, DialogOkSwitchesTheRateAndStoresTheSettings) {
    kit::testing::DialogCheck check(*app);
    I2CTesk board;
    std::vector<std::string> rates;
    bool statusEnabled = true;
    app->dialogScript().push(kit::DialogAnswer::actOnModal([&](kit::Window& dialog) {
        EXPECT_EQ(dialog.title(), "I2C Tesk Preferences...");
        rates = dialog.control(kolv::kTeskDialogBaud)->entries();
        EXPECT_EQ(dialog.control(kolv::kTeskDialogBaud)->selected(), 5);
        statusEnabled = dialog.control(kolv::kTeskDialogStatus)->isEnabled() ||
                        dialog.control(kolv::kTeskDialogStatusField)->isEnabled();
        kit::simulate::select(*dialog.control(kolv::kTeskDialogBaud), 7);
        kit::simulate::click(*dialog.control(kolv::kTeskDialogOk));
    }));
    EXPECT_EQ(board.configure(), 0);
    EXPECT_EQ(rates, (std::vector<std::string>{"300", "600", "1200", "2400", "4800", "9600", "19200", "38400"}));
    EXPECT_FALSE(statusEnabled);
    EXPECT_TRUE(board.isOpen());
    EXPECT_EQ(sim->baudIndex(), 7);
    EXPECT_EQ(setting("I2CTESKPORT"), "1");
    EXPECT_EQ(setting("I2CTESKBAUDRATE"), "38400");
    EXPECT_EQ(I2CTesk().baudIndex(), 7);
}

// OK is clicked with nothing changed, with port 4, and with port 2, whose path does not exist. The
// first two answer with a beep, the third with an error message. The dialog stays each time, so
// Cancel has to end it.
TEST_F(SerialBoard, DialogStaysForUnchangedValuesHighPortsAndFailuresAndCancelStoresNothing) {
    kit::testing::DialogCheck check(*app);
    setting("COM2", hermetic.path("no-such-tty"));
    I2CTesk board;
    bool stayed[3] = {};
    app->dialogScript().push(kit::DialogAnswer::actOnModal([&](kit::Window& dialog) {
        kit::Control& ok = *dialog.control(kolv::kTeskDialogOk);
        kit::simulate::click(ok);
        stayed[0] = dialog.isAlive();
        kit::simulate::type(*dialog.control(kolv::kTeskDialogPort), "4");
        kit::simulate::click(ok);
        stayed[1] = dialog.isAlive();
        kit::simulate::type(*dialog.control(kolv::kTeskDialogPort), "2");
        kit::simulate::click(ok);
        stayed[2] = dialog.isAlive();
        kit::simulate::click(*dialog.control(kolv::kTeskDialogCancel));
    }));
    EXPECT_EQ(board.configure(), 1);
    EXPECT_TRUE(stayed[0] && stayed[1] && stayed[2]);
    EXPECT_EQ(sink.beeps, 2);
    ASSERT_EQ(sink.errors.size(), 1u);
    EXPECT_EQ(sink.errors[0].rfind("Can't connect to the comm port!\n", 0), 0u) << sink.errors[0];
    EXPECT_FALSE(board.isOpen());
    // Neither 4 nor 2 was stored, and the simulator on COM1 saw no traffic.
    EXPECT_EQ(setting("I2CTESKPORT"), "none");
    EXPECT_TRUE(sim->frames().empty());
}

}  // namespace
