// The serial adapter against the simulator on a pseudo-terminal: its frames, the settings and
// baud snapping, reply parsing and time-outs on the simulator's clock, closing after a failure, the
// ignore-errors mode, bad input, the dialog, and a watch item's read and write through the bus layer.
#include <fstream>

#include "kolv/interface_library.h"
#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/i2c_com.h"
#include "kolvane/bus/serial_link.h"
#include "kolvane/bus/tests/bus_test_support.h"
#include "kolvane/framework/services/settings.h"
#include "platform/kit/testing.h"
#include "platform/win/clock.h"
#include "testing/serial_sim/serial_sim.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using kolv::I2CCom;

// Each test talks to a simulated adapter on a pseudo-terminal, reached as COM1, and time is taken
// from the simulator's clock. Tests set sim->behaviour() before a transfer, then check the result,
// the frames the simulator received and whether the port stayed open.
class SerialAdapter : public bustest::BusTest {
protected:
    void SetUp() override {
        BusTest::SetUp();
        sim = std::make_unique<serialsim::SerialSim>(serialsim::Device::adapter);
        // From here on win::nowMs() follows the simulator, so the limits of seconds are measured
        // in its time. The simulator has to exist first, for its clock and for the terminal path
        // stored below.
        clock = std::make_unique<win::ScopedClock>(sim->clock());
        setting("COM1", sim->slavePath());
    }
    void TearDown() override {
        // The bus goes first, while the simulator is still there for any open port, and the clock
        // goes before the simulator it was taken from.
        BusTest::TearDown();
        clock.reset();
        sim.reset();
    }
    static void setting(const char* key, const std::string& value) {
        // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs
        // on.
        ASSERT_EQ(kolv::writeSetting(kolv::I2C_SETTINGS_SECTION, key, value.c_str()), 0);
    }
    // The adapter's default answers.
    static serialsim::Behaviour fresh() {
        // Assigning this value also puts the other fields back to their defaults, so silence,
        // delays or noise from one case do not leak into the next.
        serialsim::Behaviour b;
        b.status = 0xD0;
        return b;
    }
    // With no frame received this gives an empty row, so a comparison fails cleanly instead of
    // calling back() on an empty list.
    Bytes lastFrame() const { return sim->frames().empty() ? Bytes{} : sim->frames().back().raw; }
    std::string setting(const char* key) {
        return kolv::readSettingText(kolv::I2C_SETTINGS_SECTION, key, kolv::SETTING_NONE);
    }

    std::unique_ptr<serialsim::SerialSim> sim;
    std::unique_ptr<win::ScopedClock> clock;
};

TEST_F(SerialAdapter, FramesCarryControlLengthSubAddressAndWriteData) {
    I2CCom com;
    EXPECT_FALSE(com.isOpen());  // nothing opens before the first transfer
    struct Case {
        bool isRead;
        Bytes sub;
        int length;
        // The third byte onwards is the length, in one byte or two. The second byte is 0xC0 for a
        // read or 0x40 for a write, plus the sub-address length in the low four bits, plus 0x20
        // when the length takes two bytes. So 300 bytes written at one sub-address byte give 0x40
        // + 0x20 + 1 = 0x61 and then 0x01 0x2C. The device address 0x20 does not appear in the
        // frame.
        Bytes head;  // the frame's first bytes
        // A read sends no data bytes, only the head and the sub-address: 4 + 15 for the last case,
        // although 256 bytes are asked for.
        std::size_t size;
    } cases[] = {
        {true, {}, 1, {0xAA, 0xC0, 0x01}, 3},
        {false, {}, 1, {0xAA, 0x40, 0x01, 0x00}, 4},
        {true, {0x10, 0x20}, 4, {0xAA, 0xC2, 0x04, 0x10, 0x20}, 5},
        {false, {0x07}, 300, {0xAA, 0x61, 0x01, 0x2C, 0x07, 0x00, 0x01, 0x02}, 5 + 300},
        {true, Bytes(15, 0x33), 256, {0xAA, 0xEF, 0x01, 0x00, 0x33}, 4 + 15},
    };
    for (const Case& c : cases) {
        Bytes sub = c.sub;
        Bytes data(static_cast<std::size_t>(c.length));
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
        const auto length = static_cast<std::int16_t>(c.length);
        const auto subLength = static_cast<std::int16_t>(sub.size());
        const kolv::ErrorCode result = c.isRead ? com.read(0x20, subLength, sub.data(), length, data.data())
                                                : com.write(0x20, subLength, sub.data(), length, data.data());
        EXPECT_EQ(result, 0) << serialsim::hex(c.head);
        const Bytes frame = lastFrame();
        // The size is asserted before the head is cut out, since a shorter frame would put the end
        // iterator past its data.
        ASSERT_EQ(frame.size(), c.size) << serialsim::hex(c.head);
        EXPECT_EQ(Bytes(frame.begin(), frame.begin() + static_cast<long>(c.head.size())), c.head);
    }
    EXPECT_TRUE(com.isOpen());
    EXPECT_EQ(sim->peek(0, 0x07), 0x00);
    // Address 0x18 lies 0x11 after the start at 0x07, and the data counts up from 0, so 0x11 must
    // be there.
    EXPECT_EQ(sim->peek(0, 0x08 + 0x10), 0x11);  // what the 300-byte write left
}

TEST_F(SerialAdapter, SettingsAreReadAtConstructionAndTheRateSnapsToTheTable) {
    struct Case {
        const char* rate;
        // The index counts from 2400 at 0 to 115200 at 6. 50000 lies nearer to 57600 than to 38400
        // and gives 5; 3000 goes down to 2400. A missing setting or a word gives 6. "1e9" gives 0,
        // so the exponent does not count.
        std::uint16_t index;
    } cases[] = {{"100000", 6}, {"50000", 5}, {"3000", 0}, {"115200", 6}, {"9600", 2},
                 {"none", 6},   {"fast", 6},  {"-5", 0},   {"1e9", 0}};
    for (const Case& c : cases) {
        setting("I2CCOMBAUDRATE", c.rate);
        // A new adapter is built for each rate, because one that already exists does not pick up a
        // changed setting.
        EXPECT_EQ(I2CCom().baudIndex(), c.index) << c.rate;
    }
    EXPECT_EQ(I2CCom().portNumber(), 1);
    EXPECT_EQ(I2CCom().speedFlag(), 0);
    setting("I2CCOMPORT", "3");
    setting("I2CCOMI2CSPEED", "200kbps");
    I2CCom com;
    EXPECT_EQ(com.portNumber(), 3);
    EXPECT_EQ(com.speedFlag(), 1);
}

TEST_F(SerialAdapter, RepliesSkipNoiseAndRefusedStatusesAndTakeTheirData) {
    I2CCom com;
    // The 0xD0 in the noise is an accepting status, but no 0xAA stands before it, so it must not
    // be taken for the reply.
    sim->behaviour().noise = {0x00, 0x13, 0xD0, 0x55};
    // The second data byte equals the byte that starts a reply; after the accepted status it has
    // to be stored as data, not read as a new start.
    sim->behaviour().readData = Bytes{0x9C, 0xAA};
    std::uint8_t data[2] = {};
    EXPECT_EQ(com.read(0x20, 0, nullptr, 2, data), 0);
    EXPECT_EQ(data[0], 0x9C);
    EXPECT_EQ(data[1], 0xAA);

    // "P" accepts as well; a refused status before it is skipped.
    sim->behaviour().noise = {0xAA, 0x11};
    sim->behaviour().status = 0x50;
    std::uint8_t byte = 0x5A;
    EXPECT_EQ(com.write(0x20, 0, nullptr, 1, &byte), 0);
    EXPECT_TRUE(com.isOpen());
}

TEST_F(SerialAdapter, TimeOutsFailWith145AndCloseThePortUntilTheNextTransfer) {
    I2CCom com;
    std::uint8_t byte = 0;
    // The first transfer opens the port here, so that its opening time is not part of what is
    // measured below.
    ASSERT_EQ(com.read(0x20, 0, nullptr, 1, &byte), 0);
    struct Case {
        const char* what;
        void (*behave)(serialsim::Behaviour&);
        std::uint64_t atLeastMs, atMostMs;
    } cases[] = {
        {"silence", [](serialsim::Behaviour& b) { b.silent = true; }, 1000, 1100},
        {"a refused status, again and again",
         [](serialsim::Behaviour& b) {
             b.status = 0x11;
             // A byte every 100 ms keeps the one-second limit between bytes from running out, so
             // this case ends only at the limit of about 4 seconds for the whole transfer.
             b.repeatEveryMs = 100;
         },
         4000, 4100},
        {"bytes more than a second apart", [](serialsim::Behaviour& b) { b.byteDelayMs = 1500; }, 1000, 1100},
    };
    for (const Case& c : cases) {
        sim->behaviour() = fresh();
        c.behave(sim->behaviour());
        // The port is opened again before the clock is read, which keeps the bounds on the
        // transfer alone.
        ASSERT_EQ(com.init(), 0);  // the last failure closed the port
        const std::uint64_t start = win::nowMs();
        EXPECT_EQ(com.read(0x20, 0, nullptr, 1, &byte), kolv::ERR_INTERFACE_TIMEOUT) << c.what;
        const std::uint64_t took = win::nowMs() - start;
        EXPECT_GE(took, c.atLeastMs) << c.what;
        EXPECT_LE(took, c.atMostMs) << c.what;
        EXPECT_FALSE(com.isOpen()) << c.what;
    }
    // Slow but within the second per byte and the transfer's time: fine. The port opens again
    // first (its opening counts into the time of the transfer that opens it).
    sim->behaviour() = fresh();
    ASSERT_EQ(com.read(0x20, 0, nullptr, 1, &byte), 0);
    sim->behaviour().readData = Bytes{1, 2, 3};
    // 900 ms stays below the second allowed for each byte, where the 1500 ms above did not.
    sim->behaviour().byteDelayMs = 900;
    std::uint8_t data[3] = {};
    EXPECT_EQ(com.read(0x20, 0, nullptr, 3, data), 0);
    EXPECT_EQ(data[2], 3);
    EXPECT_TRUE(com.isOpen());
}

// Opening the port, the drain before sending, the reply and the drain after a failure share one
// budget: a peer that never stops sending cannot hold a transfer, the first one included, longer.
TEST_F(SerialAdapter, APeerThatNeverStopsSendingEndsTheTransferWithinItsTime) {
    struct Case {
        const char* what;
        // False leaves the port closed, so that the measured read has to open it and the opening's
        // drain falls into the same budget.
        bool openFirst;
        void (*behave)(serialsim::Behaviour&);
    } cases[] = {
        {"endless bytes before the first transfer: the opening's drain", false,
         [](serialsim::Behaviour& b) { b.chatter = true; }},
        {"endless bytes on an open port: the drain before sending", true,
         [](serialsim::Behaviour& b) { b.chatter = true; }},
        {"a refused status every millisecond: the reply, then the drain after the failure", true,
         [](serialsim::Behaviour& b) {
             b.status = 0x11;
             // The refused statuses use up the time for the reply and still arrive during the
             // drain that follows, so a drain with a time limit of its own would overrun the
             // bound.
             b.repeatEveryMs = 1;
         }},
    };
    for (const Case& c : cases) {
        sim->behaviour() = fresh();
        // A new adapter for each case starts with a closed port, which the first case depends on;
        // the behaviour is reset before it.
        I2CCom com;
        std::uint8_t byte = 0;
        if (c.openFirst) {
            ASSERT_EQ(com.read(0x20, 0, nullptr, 1, &byte), 0) << c.what;
        }
        c.behave(sim->behaviour());
        const std::size_t framesBefore = sim->frames().size();
        const std::uint64_t start = win::nowMs();
        EXPECT_EQ(com.read(0x20, 0, nullptr, 1, &byte), kolv::ERR_INTERFACE_TIMEOUT) << c.what;
        EXPECT_LE(win::nowMs() - start, kolv::kSerialTransferMs) << c.what;
        if (sim->behaviour().chatter) {
            // The third case has no chatter: its frame does go out, and only the reply fails.
            EXPECT_EQ(sim->frames().size(), framesBefore) << c.what;  // nothing sent into the noise
        }
        EXPECT_FALSE(com.isOpen()) << c.what;
    }
}

TEST_F(SerialAdapter, IgnoreErrorsModeReportsSuccessAndKeepsWhatArrived) {
    I2CCom com;
    std::uint8_t data[2] = {0xEE, 0xEE};
    // One normal read opens the port before errors are ignored, so the late byte below is the only
    // trouble that read meets.
    ASSERT_EQ(com.read(0x20, 0, nullptr, 2, data), 0);
    com.setMode(kolv::kModeIgnoreErrors);
    sim->behaviour().readData = Bytes{0x42};
    sim->behaviour().byteDelayMs = 1500;  // the data byte comes late
    data[0] = data[1] = 0xEE;
    // The byte comes after the one-second limit. The mode turns the time-out into success, so in
    // this mode a caller cannot tell from the result whether the data is new.
    EXPECT_EQ(com.read(0x20, 0, nullptr, 1, data), 0);
    sim->behaviour() = fresh();
    sim->behaviour().status = 0x11;
    sim->behaviour().readData = Bytes{0x42, 0x43};
    EXPECT_EQ(com.read(0x20, 0, nullptr, 2, data), 0);
    // No status was accepted, so no data was taken and the buffer keeps its old value even though
    // the result is 0.
    EXPECT_EQ(data[0], 0xEE);
    // The mode hides only the result; the failed transfer still closes the port.
    EXPECT_FALSE(com.isOpen());
    Bytes sub(16, 0);
    // Sixteen sub-address bytes do not fit a frame. Outside this mode the same call gives
    // ERR_SERIAL_MESSAGE_LONG.
    EXPECT_EQ(com.write(0x20, 16, sub.data(), 1, data), 0);
    // An adapter that cannot be opened is no adapter error: it still counts.
    setting("COM1", hermetic.path("missing"));
    EXPECT_EQ(com.read(0x20, 0, nullptr, 1, data), kolv::ERR_SYSTEM);
    com.setMode(0);
}

TEST_F(SerialAdapter, BadArgumentsAndOverlongFramesAreRefused) {
    I2CCom com;
    std::uint8_t data[4] = {};
    Bytes sub(300, 0);
    struct Case {
        std::int16_t subLength;
        std::uint8_t* sub;
        std::int16_t dataLength;
        std::uint8_t* data;
        kolv::ErrorCode code;
    } cases[] = {
        {-1, sub.data(), 1, data, kolv::ERR_INVALID_PARAMETER},
        {0, nullptr, -4, data, kolv::ERR_INVALID_PARAMETER},
        {2, nullptr, 1, data, kolv::ERR_INVALID_PARAMETER},
        {0, nullptr, 1, nullptr, kolv::ERR_INVALID_PARAMETER},
        {300, sub.data(), 1, data, kolv::ERR_INVALID_PARAMETER},
        {16, sub.data(), 1, data, kolv::ERR_SERIAL_MESSAGE_LONG},
        {2, sub.data(), 0, data, kolv::ERR_SERIAL_MESSAGE_EMPTY},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(com.write(0x20, c.subLength, c.sub, c.dataLength, c.data), c.code)
            << c.subLength << " " << c.dataLength;
        EXPECT_EQ(com.read(0x20, c.subLength, c.sub, c.dataLength, c.data), c.code)
            << c.subLength << " " << c.dataLength;
    }
    // The refusals come before any sending, for reads as for writes.
    EXPECT_TRUE(sim->frames().empty());
}

TEST_F(SerialAdapter, PortsThatCannotBeOpenedGive108WithTheReason) {
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is opened as a port.
    std::ofstream(hermetic.path("plain")) << "no terminal";
    struct Case {
        const char* port;
        std::string path;
        const char* reason;
    } cases[] = {
        {"1", hermetic.path("missing"), "No such file or directory"},
        {"1", hermetic.path("plain"), "Inappropriate ioctl for device"},
        {"0", sim->slavePath(), "no such port"},
        {"256", sim->slavePath(), "no such port"},
    };
    for (const Case& c : cases) {
        setting("I2CCOMPORT", c.port);
        setting("COM1", c.path);
        // COM0 leads to a working terminal, so port 0 can only fail because of its number. It also
        // catches 256 being cut to eight bits, which would turn it into 0.
        setting("COM0", sim->slavePath());
        // The port number is read at construction, so the adapter has to be built after the
        // settings of its case.
        I2CCom com;
        std::uint8_t byte = 0;
        EXPECT_EQ(com.read(0x20, 0, nullptr, 1, &byte), kolv::ERR_SYSTEM) << c.path;
        EXPECT_FALSE(com.isOpen());
        EXPECT_NE(kolv::errorCodeText(kolv::ERR_SYSTEM, 255).find(c.reason), std::string::npos)
            << kolv::errorCodeText(kolv::ERR_SYSTEM, 255);
    }
    EXPECT_TRUE(sim->frames().empty());

    // One holder at a time.
    setting("I2CCOMPORT", "1");
    setting("COM1", sim->slavePath());
    I2CCom first;
    I2CCom second;
    EXPECT_EQ(first.init(), 0);
    EXPECT_EQ(second.init(), kolv::ERR_SYSTEM);
    // A third try fails as well: the second adapter's failed opening did not take the port away
    // from the first.
    EXPECT_EQ(I2CCom().init(), kolv::ERR_SYSTEM);
}

TEST_F(SerialAdapter, AHangUpMidTransferGives108AndClosesThePort) {
    I2CCom com;
    std::uint8_t byte = 0;
    ASSERT_EQ(com.read(0x20, 0, nullptr, 1, &byte), 0);
    // The port is already open, so the hang-up falls into the wait for the reply and not into the
    // opening.
    sim->behaviour().hangUpOnFrame = true;
    EXPECT_EQ(com.read(0x20, 0, nullptr, 1, &byte), kolv::ERR_SYSTEM);
    EXPECT_FALSE(com.isOpen());
    // The text says at which step and on which port.
    char text[256];
    com.getErrorText(text, 255);
    // Only the start is compared; what follows the colon is the reason for the failure.
    EXPECT_EQ(std::string(text).rfind("waiting for the adapter's reply on " + sim->slavePath() + ": ", 0), 0u) << text;
}

// ---- The dialog ----------------------------------------------------------------------------------

TEST_F(SerialAdapter, DialogOkSetsUpThePortAndStoresTheSettings) {
    kit::testing::DialogCheck check(*app);
    I2CCom com;
    std::vector<std::string> rates;
    app->dialogScript().push(kit::DialogAnswer::actOnModal([&](kit::Window& dialog) {
        EXPECT_EQ(dialog.title(), "I2C COM Preferences...");
        EXPECT_EQ(dialog.control(kolv::kComDialogPort)->text(), "1");
        // The list is copied out because the control belongs to the dialog, and the comparison
        // comes after configure() has returned.
        rates = dialog.control(kolv::kComDialogBaud)->entries();
        EXPECT_EQ(dialog.control(kolv::kComDialogBaud)->selected(), 6);
        EXPECT_TRUE(dialog.control(kolv::kComDialog100k)->isChecked());
        kit::simulate::select(*dialog.control(kolv::kComDialogBaud), 3);
        kit::simulate::click(*dialog.control(kolv::kComDialog200k));
        EXPECT_FALSE(dialog.control(kolv::kComDialog100k)->isChecked());
        kit::simulate::click(*dialog.control(kolv::kComDialogOk));
    }));
    EXPECT_EQ(com.configure(), 0);
    EXPECT_EQ(rates, (std::vector<std::string>{"2400", "4800", "9600", "19200", "38400", "57600", "115200"}));
    // No transfer has run yet, so it was OK that opened the port.
    EXPECT_TRUE(com.isOpen());
    EXPECT_EQ(com.baudIndex(), 3);
    EXPECT_EQ(com.speedFlag(), 1);
    EXPECT_EQ(setting("I2CCOMPORT"), "1");
    EXPECT_EQ(setting("I2CCOMBAUDRATE"), "19200");
    EXPECT_EQ(setting("I2CCOMI2CSPEED"), "200kbps");
    EXPECT_EQ(I2CCom().baudIndex(), 3);  // read back at the next start
}

TEST_F(SerialAdapter, DialogKeepsItselfOpenForUnchangedValuesRefusedPortsAndFailures) {
    kit::testing::DialogCheck check(*app);
    setting("COM2", hermetic.path("no-such-tty"));
    I2CCom com;
    // The flags are set inside the dialog and checked after it, so the script always gets as far
    // as Cancel and the dialog can end.
    bool stayedUnchanged = false, stayedHigh = false, stayedFailed = false;
    app->dialogScript().push(kit::DialogAnswer::actOnModal([&](kit::Window& dialog) {
        kit::Control& ok = *dialog.control(kolv::kComDialogOk);
        kit::simulate::click(ok);  // nothing changed, port closed
        stayedUnchanged = dialog.isAlive();
        kit::simulate::type(*dialog.control(kolv::kComDialogPort), "256");
        // 256 is turned down with a beep alone, before any opening is tried; ports 2 and 0 below
        // each go on to an error box.
        kit::simulate::click(ok);
        stayedHigh = dialog.isAlive();
        kit::simulate::type(*dialog.control(kolv::kComDialogPort), "2");
        kit::simulate::click(ok);
        kit::simulate::type(*dialog.control(kolv::kComDialogPort), "0");  // never taken for COM1
        kit::simulate::click(ok);
        stayedFailed = dialog.isAlive();
        kit::simulate::click(*dialog.control(kolv::kComDialogCancel));
    }));
    // Cancel gives 1 here with the port closed, but 0 in the next test, where Status had opened
    // it.
    EXPECT_EQ(com.configure(), 1);
    EXPECT_TRUE(stayedUnchanged);
    EXPECT_TRUE(stayedHigh);
    EXPECT_TRUE(stayedFailed);
    EXPECT_EQ(sink.beeps, 3);  // the refused port, and the two error boxes
    ASSERT_EQ(sink.errors.size(), 2u);
    EXPECT_EQ(sink.errors[0].rfind("Can't connect to the comm port!\n", 0), 0u) << sink.errors[0];
    EXPECT_NE(sink.errors[0].find("no-such-tty: No such file or directory"), std::string::npos) << sink.errors[0];
    EXPECT_NE(sink.errors[1].find("COM0: no such port"), std::string::npos) << sink.errors[1];
    EXPECT_FALSE(com.isOpen());
    // The failed tries with 2 and 0 left neither the adapter nor the stored settings changed.
    EXPECT_EQ(com.portNumber(), 1);
    EXPECT_EQ(setting("I2CCOMPORT"), "none");
}

TEST_F(SerialAdapter, DialogStatusOpensThePortAndCancelChangesNothing) {
    kit::testing::DialogCheck check(*app);
    I2CCom com;
    app->dialogScript().push(kit::DialogAnswer::actOnModal([&](kit::Window& dialog) {
        kit::simulate::click(*dialog.control(kolv::kComDialogStatus));
        // The new rate is chosen after Status has opened the port, so Cancel has to drop it: the
        // index stays 6 and no rate is stored.
        kit::simulate::select(*dialog.control(kolv::kComDialogBaud), 0);
        kit::simulate::click(*dialog.control(kolv::kComDialogCancel));
    }));
    EXPECT_EQ(com.configure(), 0);
    EXPECT_TRUE(com.isOpen());
    EXPECT_EQ(com.baudIndex(), 6);
    EXPECT_EQ(setting("I2CCOMBAUDRATE"), "none");
    // With the port open, OK on unchanged values sets it up again and closes the dialog.
    app->dialogScript().push(kit::DialogAnswer::actOnModal(
        [&](kit::Window& dialog) { kit::simulate::click(*dialog.control(kolv::kComDialogOk)); }));
    EXPECT_EQ(com.configure(), 0);
    EXPECT_EQ(setting("I2CCOMBAUDRATE"), "115200");
    EXPECT_EQ(setting("I2CCOMI2CSPEED"), "100kbps");
}

// ---- Through the bus layer -----------------------------------------------------------------------

// The interface kind of an item's interface name.
kolv::InterfaceKind kindNamed(const std::string& name) {
    static const std::pair<const char*, kolv::InterfaceKind> kNames[] = {
        {"Interface DLL", 0}, {"I2C LPT", 1}, {"I2C COM", 2}, {"I2C USB", 3}};
    for (const auto& [text, kind] : kNames)
        if (name == text) return kind;
    // A name outside the table is not an error; it gives the default kind and leaves the choice to
    // interfaceForKind.
    return kolv::kDefaultKind;
}

TEST_F(SerialAdapter, AnEightBitRegisterItemReadsAndWritesThroughTheSerialAdapter) {
    kolv::createBusInterfaces(nullptr);
    kolv::loadDataLibraries(folder("prog"), false);
    ASSERT_NE(kolv::busState().interfaces[kolv::kComKind], nullptr);
    ASSERT_NE(kolv::busState().interfaces[kolv::kTeskKind], nullptr);
    // The type number found together with the library has to go with every later bind, read and
    // write, as it says which of the library's types is meant.
    std::uint16_t type = 0;
    kolv::DataTypeList* library = kolv::DataTypeList::findTypeByName("8-Bit I2C Register", &type);
    ASSERT_NE(library, nullptr);
    bustest::TestItem item("register");
    item.record.fromField = 0x40;
    ASSERT_EQ(item.bind(library, static_cast<std::int16_t>(type)), 0);
    // The second argument names the LPT kind, so an item name that was not recognised could not
    // pass the next check unnoticed.
    kolv::Interface* interface = kolv::interfaceForKind(kindNamed("I2C COM"), kolv::kLptKind);
    ASSERT_EQ(interface, kolv::busState().interfaces[kolv::kComKind].get());

    sim->poke(0, 0, 0xC3);
    EXPECT_EQ(library->read(static_cast<std::int16_t>(type), interface, &item.record), 0);
    // The item has no sub-address, so the control byte is a plain 0xC0, and its address 0x40 is
    // not in the frame.
    EXPECT_EQ(lastFrame(), (Bytes{0xAA, 0xC0, 0x01}));
    EXPECT_EQ(*static_cast<std::uint8_t*>(item.record.value), 0xC3);

    // The write is answered with the other accepting status, 0x50, so both are seen through the
    // bus layer.
    sim->behaviour().status = 0x50;
    *static_cast<std::uint8_t*>(item.record.value) = 0x5A;
    EXPECT_EQ(library->write(static_cast<std::int16_t>(type), interface, &item.record), 0);
    EXPECT_EQ(lastFrame(), (Bytes{0xAA, 0x40, 0x01, 0x5A}));
    EXPECT_EQ(sim->peek(0, 0), 0x5A);

    sim->behaviour().silent = true;
    const std::uint64_t start = win::nowMs();
    // The adapter's time-out passes through the data library unchanged, within the same limit as a
    // direct transfer.
    EXPECT_EQ(library->read(static_cast<std::int16_t>(type), interface, &item.record), kolv::ERR_INTERFACE_TIMEOUT);
    EXPECT_LE(win::nowMs() - start, kolv::kSerialTransferMs);
    EXPECT_EQ(kolv::errorCodeText(kolv::ERR_INTERFACE_TIMEOUT, 255), "Interface timed out!");
}

}  // namespace
