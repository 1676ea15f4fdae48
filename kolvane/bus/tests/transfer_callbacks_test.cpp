// The exported transfer callbacks (current interface, mode bits, logging rules and marks), the
// dummy interface and the choice of an interface by kind.
#include <cstring>

#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/i2c_dll.h"
#include "kolvane/bus/tests/bus_test_support.h"

namespace {

using bustest::RecordingInterface;
using bustest::RecordingLog;
using kolv::DataTypeList;

// Pretends a file library's call runs through the interface, as the host sets it up.
class RunningCall {
public:
    // Puts the context of one library call into the bus state, where the callbacks look it up. The
    // interface and the comment are kept as plain pointers and must outlive this object. The
    // destructor clears the three fields instead of restoring earlier values, so two of these must
    // not nest.
    RunningCall(kolv::Interface& interface, std::uint32_t accessFlags, const char* comment = nullptr) {
        kolv::busState().currentInterface = &interface;
        kolv::busState().currentAccessFlags = accessFlags;
        kolv::busState().currentLogComment = comment;
    }
    ~RunningCall() {
        kolv::busState().currentInterface = nullptr;
        kolv::busState().currentAccessFlags = 0;
        kolv::busState().currentLogComment = nullptr;
    }
};

class TransferCallbacks : public bustest::BusTest {
protected:
    // The sink is a plain pointer to the fixture's own log, so the callbacks' entries land in
    // log.transfers.
    void SetUp() override {
        BusTest::SetUp();
        kolv::busState().logSink = &log;
    }
    RecordingInterface interface;
    RecordingLog log;
};

// No RunningCall is created, so there is no current interface and the callbacks have to refuse
// before they use one.
TEST_F(TransferCallbacks, OutsideALibraryCallBothAnswer100AndLogNothing) {
    std::uint8_t sub = 0x10;
    std::uint8_t data[2] = {1, 2};
    EXPECT_EQ(DataTypeList::I2CRead(0x20, 1, &sub, 2, data), 100);
    EXPECT_EQ(DataTypeList::I2CWrite(0x20, 1, &sub, 2, data), 100);
    EXPECT_TRUE(log.transfers.empty());
}

// The access flags are the interface's mode for the length of a transfer: the recorder notes them
// during each call, and afterwards mode() is back at 0.
TEST_F(TransferCallbacks, TransferCarriesTheAccessFlagsAsModeOnlyWhileItRuns) {
    RunningCall call(interface, kolv::ACC_OPT_IGNORE_ERRORS | kolv::ACC_READABLE, "volume");
    std::uint8_t sub[2] = {0x00, 0x10};
    std::uint8_t data[2] = {0xAB, 0xCD};
    EXPECT_EQ(DataTypeList::I2CWrite(0x20, 2, sub, 2, data), 0);
    interface.readBytes = {0x12, 0x34};
    EXPECT_EQ(DataTypeList::I2CRead(0x20, 2, sub, 2, data), 0);

    ASSERT_EQ(interface.transfers.size(), 2u);
    for (const auto& t : interface.transfers) {
        EXPECT_EQ(t.mode, kolv::ACC_OPT_IGNORE_ERRORS | kolv::ACC_READABLE);
        EXPECT_EQ(t.address, 0x20);
        EXPECT_EQ(t.sub, (std::vector<std::uint8_t>{0x00, 0x10}));
    }
    EXPECT_EQ(interface.mode(), 0u);
    ASSERT_EQ(log.transfers.size(), 2u);
    EXPECT_FALSE(log.transfers[0].isRead);
    EXPECT_EQ(log.transfers[0].comment, "volume");  // only the call's first transfer carries the name
    EXPECT_TRUE(log.transfers[1].isRead);
    // These are the received bytes, not the 0xAB 0xCD the buffer held before, so the entry is made
    // after the transfer.
    EXPECT_EQ(log.transfers[1].data, (std::vector<std::uint8_t>{0x12, 0x34}));
    EXPECT_EQ(log.transfers[1].comment, "");
}

// ACC_NO_LOG wins over the other bit. Without it an ordinary address is logged, while address 0 is
// logged only if ACC_LOG_CONTROL is set.
TEST_F(TransferCallbacks, LoggingFollowsTheAddressAndTheItemsLogBits) {
    struct Case {
        std::uint8_t address;
        std::uint32_t flags;
        bool logged;
    } cases[] = {
        {0x20, 0, true},
        {0x20, kolv::ACC_NO_LOG, false},
        {0x00, 0, false},  // a control call
        {0x00, kolv::ACC_LOG_CONTROL, true},
        {0x00, kolv::ACC_LOG_CONTROL | kolv::ACC_NO_LOG, false},
    };
    for (const Case& c : cases) {
        log.transfers.clear();
        RunningCall call(interface, c.flags);
        std::uint8_t byte = 1;
        DataTypeList::I2CWrite(c.address, 0, nullptr, 1, &byte);
        DataTypeList::I2CRead(c.address, 0, nullptr, 1, &byte);
        EXPECT_EQ(log.transfers.size(), c.logged ? 2u : 0u) << int(c.address) << " flags " << c.flags;
    }
}

// The two marks are independent bits. Being offline does not keep the callback from calling the
// interface: the third entry has the error mark because the interface's answer still comes
// through.
TEST_F(TransferCallbacks, FailedAndOfflineTransfersCarryTheirMarks) {
    RunningCall call(interface, 0);
    std::uint8_t byte = 1;
    interface.answer = kolv::ERR_INTERFACE_LIBRARY;
    EXPECT_EQ(DataTypeList::I2CWrite(0x20, 0, nullptr, 1, &byte), kolv::ERR_INTERFACE_LIBRARY);
    interface.answer = 0;
    kolv::busState().offline = 1;
    DataTypeList::I2CWrite(0x20, 0, nullptr, 1, &byte);
    interface.answer = kolv::ERR_INTERFACE_LIBRARY;
    DataTypeList::I2CRead(0x20, 0, nullptr, 1, &byte);
    ASSERT_EQ(log.transfers.size(), 3u);
    EXPECT_EQ(log.transfers[0].flags, kolv::kLogLineError);
    EXPECT_EQ(log.transfers[1].flags, kolv::kLogLineOffline);
    EXPECT_EQ(log.transfers[2].flags, kolv::kLogLineError | kolv::kLogLineOffline);
}

// A library may pass one buffer as sub-address and data; the read overwrites it.
class OverwritingInterface : public RecordingInterface {
public:
    // Destroys whatever the buffer held, as a real reply would, and records nothing.
    kolv::ErrorCode read(std::uint8_t, std::int16_t, std::uint8_t*, std::int16_t dataLength,
                         std::uint8_t* data) override {
        std::memset(data, 0xEE, static_cast<std::size_t>(dataLength));
        return 0;
    }
};

// Sub-address and data share one buffer. Up to 16 bytes the callback keeps a copy, so the log
// shows the values sent, 1 to 16. With 20 bytes it logs from the caller's pointer after the read,
// and both sub and data show 0xEE.
TEST_F(TransferCallbacks, ReadLogsTheSubAddressSentUpTo16BytesElseTheCallersBuffer) {
    OverwritingInterface overwriting;
    RunningCall call(overwriting, 0);
    for (std::int16_t length : {16, 20}) {
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length));
        for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::uint8_t>(i + 1);
        const std::vector<std::uint8_t> sent = buffer;
        log.transfers.clear();
        DataTypeList::I2CRead(0x20, length, buffer.data(), length, buffer.data());
        ASSERT_EQ(log.transfers.size(), 1u);
        EXPECT_EQ(log.transfers[0].sub, length <= 16 ? sent : buffer) << length;
        EXPECT_EQ(log.transfers[0].data, buffer);
    }
}

// The sink is optional: the callback has to check it before logging and still return the
// interface's result.
TEST_F(TransferCallbacks, WithoutALogNothingIsLoggedAndTheTransferStillRuns) {
    kolv::busState().logSink = nullptr;
    RunningCall call(interface, 0, "name");
    std::uint8_t byte = 7;
    EXPECT_EQ(DataTypeList::I2CWrite(0x20, 0, nullptr, 1, &byte), 0);
    EXPECT_EQ(interface.transfers.size(), 1u);
    EXPECT_TRUE(log.transfers.empty());
}

TEST(DummyInterface, TouchesNothingAndNeverFails) {
    kolv::I2CDummy dummy;
    // Both start as zeros, so reads that wrote nothing would leave them equal and fail the
    // comparison.
    std::vector<std::uint8_t> first(64, 0), second(64, 0);
    EXPECT_EQ(dummy.read(0x20, 0, nullptr, 64, first.data()), 0);
    EXPECT_EQ(dummy.read(0x20, 0, nullptr, 64, second.data()), 0);
    EXPECT_NE(first, second);  // pseudo-random, not a fixed pattern
    EXPECT_EQ(dummy.write(0x20, 0, nullptr, 64, first.data()), 0);
    EXPECT_EQ(dummy.init(), 0);
    EXPECT_EQ(dummy.configure(), 0);
    EXPECT_EQ(dummy.read(0x20, 0, nullptr, 4, nullptr), kolv::ERR_INVALID_PARAMETER);

    // The text is cut to size characters with the terminator at buffer[size].
    char text[8];
    // Filled with x so that a missing terminator would show in the comparison.
    std::memset(text, 'x', sizeof text);
    dummy.getErrorText(text, 7);
    EXPECT_STREQ(text, "dummies");
    char whole[64];
    dummy.getErrorText(whole, 63);
    EXPECT_STREQ(whole, "dummies don't make errors");
}

// The first argument is the kind asked for, the second the one used when that is kDefaultKind. An
// unknown kind gives null and is not replaced by the default, and a default that is itself unknown
// gives null too.
TEST_F(TransferCallbacks, KindsChooseTheirObjectsWithTheDefaultKindStandingFor65535) {
    auto lpt = std::make_unique<RecordingInterface>();
    // Taken before the move below, which leaves lpt empty; the bus state then owns the object.
    kolv::Interface* lptAddress = lpt.get();
    kolv::busState().interfaces[kolv::kLptKind] = std::move(lpt);
    kolv::busState().interfaces[kolv::kInterfaceLibraryKind] = std::make_unique<kolv::I2CDLL>();
    EXPECT_EQ(kolv::interfaceForKind(kolv::kDefaultKind, kolv::kLptKind), lptAddress);
    EXPECT_EQ(kolv::interfaceForKind(kolv::kDefaultKind, kolv::kInterfaceLibraryKind), kolv::interfaceLibrary());
    EXPECT_EQ(kolv::interfaceForKind(kolv::kLptKind, kolv::kInterfaceLibraryKind), lptAddress);
    for (kolv::InterfaceKind invalid : {4, 6, 7, 9, 65534}) {
        EXPECT_EQ(kolv::interfaceForKind(invalid, kolv::kLptKind), nullptr) << invalid;
    }
    EXPECT_EQ(kolv::interfaceForKind(kolv::kDefaultKind, 4), nullptr);
    EXPECT_EQ(kolv::interfaceForKind(kolv::kComKind, kolv::kLptKind), nullptr);  // not made on this system
}

}  // namespace
