// Calls of a data library for an item: binding, reading and writing through the callbacks, failure
// marks, the refusal of nested calls and the host callback's log codes.
#include <cstring>

#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/tests/bus_test_support.h"
#include "kolvane/framework/services/error_codes.h"

namespace {

using bustest::RecordingInterface;
using bustest::RecordingLog;
using bustest::TestItem;
using kolv::DataTypeList;

// Type indexes inside the fixture library. Type 0 moves its value through the interface. Type 1
// works on the host callback, and the record's extra2Field picks what it does: 1 writes log
// entries, 2 reports progress.
constexpr std::int16_t kRegister = 0;
constexpr std::int16_t kCallback = 1;

// Runs calls of a freshly loaded fixture library against a recording interface and a recording
// log. A test binds a TestItem to a type, calls the library with the item's record, then checks
// the record, the interface's transfers and the log. GoogleTest builds a new fixture object for
// every test, so the counters start afresh.
class LibraryCalls : public bustest::BusTest {
protected:
    void SetUp() override {
        BusTest::SetUp();
        library = loadFixtureLibrary();
        // A fatal failure here makes GoogleTest skip the test body, so the tests use the library
        // pointer without checking it.
        ASSERT_NE(library, nullptr);
        kolv::busState().logSink = &log;
    }
    // Reads the item's value as the callback type's 32-bit step count. The item must be bound to
    // that type and not yet released, because the value pointer is followed unchecked.
    std::int32_t steps(const TestItem& item) const { return *static_cast<std::int32_t*>(item.record.value); }

    DataTypeList* library = nullptr;
    RecordingInterface interface;
    RecordingLog log;
};

TEST_F(LibraryCalls, AnItemIsBoundReadWrittenAndReleasedThroughTheCallbacks) {
    TestItem item("volume");
    item.record.fromField = 0x20;
    item.record.toField = 0x10;
    item.record.accessFlags = kolv::ACC_READABLE | kolv::ACC_WRITEABLE;
    ASSERT_EQ(item.bind(library, kRegister), 0);
    EXPECT_STREQ(kolv::versionTexts().lookup(item.record.stamp), "Fixture 2.0 for 4.3.2");

    interface.readBytes = {0x5A};
    // Set beforehand so that the check after the read proves that success clears the mark.
    item.record.valueFormat |= kolv::VF_INVALID;
    EXPECT_EQ(library->read(kRegister, &interface, &item.record), 0);
    EXPECT_EQ(*static_cast<std::uint8_t*>(item.record.value), 0x5A);
    EXPECT_EQ(item.record.valueFormat & kolv::VF_INVALID, 0u);
    // The host callback and the current interface exist only while a call runs; a leftover current
    // interface would make the next call look nested.
    EXPECT_EQ(item.record.hostCallback, nullptr);
    EXPECT_EQ(kolv::busState().currentInterface, nullptr);

    *static_cast<std::uint8_t*>(item.record.value) = 0x77;
    EXPECT_EQ(library->write(kRegister, &interface, &item.record), 0);
    ASSERT_EQ(interface.transfers.size(), 2u);
    // Index 1 because the read made transfer 0. The mode checked next is the record's own access
    // flags, passed on unchanged.
    EXPECT_EQ(interface.transfers[1].data, std::vector<std::uint8_t>{0x77});
    EXPECT_EQ(interface.transfers[1].mode, kolv::ACC_READABLE | kolv::ACC_WRITEABLE);
    // One lock and one unlock for the read, and the same for the write.
    EXPECT_EQ(interface.locks, 2);
    EXPECT_EQ(interface.unlocks, 2);

    // Each call's first transfer carries the item's name; the log refreshed once per call.
    ASSERT_EQ(log.transfers.size(), 2u);
    EXPECT_EQ(log.transfers[0].comment, "volume");
    EXPECT_EQ(log.transfers[1].comment, "volume");
    EXPECT_EQ(log.depth, 0);
    EXPECT_EQ(log.refreshes, 2);
    EXPECT_EQ(sink.beeps, 0);

    // Planted so that release has a text to clear. Release also drops the value, which must not be
    // followed afterwards.
    std::strcpy(item.record.text, "message");
    EXPECT_EQ(library->release(kRegister, &item.record), 0);
    EXPECT_NE(item.record.valueFormat & kolv::VF_INVALID, 0u);
    EXPECT_STREQ(item.record.text, "");
    EXPECT_EQ(item.record.value, nullptr);
}

TEST_F(LibraryCalls, FailuresMarkTheRecordAndOnlyAFailedWriteBeeps) {
    TestItem item("gain");
    ASSERT_EQ(item.bind(library, kRegister), 0);
    // The interface's answer comes back from the library call as it is, and the record gets the
    // text belonging to that code.
    interface.answer = 146;
    EXPECT_EQ(library->read(kRegister, &interface, &item.record), 146);
    EXPECT_NE(item.record.valueFormat & kolv::VF_INVALID, 0u);
    EXPECT_STREQ(item.record.text, "No Acknowlege form Interface!");
    EXPECT_EQ(sink.beeps, 0);
    item.record.text[0] = '\0';
    EXPECT_EQ(library->write(kRegister, &interface, &item.record), 146);
    // The count covers the whole test so far: the failed read added nothing, the failed write one.
    EXPECT_EQ(sink.beeps, 1);

    // A library's own text stays.
    TestItem stopped("download");
    stopped.record.extra2Field = 2;
    ASSERT_EQ(stopped.bind(library, kCallback), 0);
    // The stop button is clicked before the read starts, so the library learns of it at its first
    // progress report and ends at step 0.
    kolv::busState().progressDialog = std::make_unique<kolv::ProgressDialog>();
    kolv::busState().progressDialog->open();
    kit::simulate::click(*kolv::busState().progressDialog->window()->control(kolv::kProgressStopButton));
    EXPECT_EQ(library->read(kCallback, &interface, &stopped.record), kolv::ERR_DAL_CANCELLED);
    EXPECT_STREQ(stopped.record.text, "stopped at 0");

    // A bad type: the library's code and its text.
    TestItem bad("bad");
    // The fixture library has types 0 to 3, so 42 fails at binding, which marks the record just as
    // a failed read does.
    EXPECT_EQ(bad.bind(library, 42), kolv::ERR_INVALID_PARAMETER);
    EXPECT_NE(bad.record.valueFormat & kolv::VF_INVALID, 0u);
    EXPECT_STREQ(bad.record.text, "Invalid parameter found");
}

TEST_F(LibraryCalls, MissingRecordOrInterfaceIsRefusedAsInvalid) {
    TestItem item("x");
    // Bound properly, so that the null argument is the only thing wrong in the calls below.
    ASSERT_EQ(item.bind(library, kRegister), 0);
    EXPECT_EQ(library->read(kRegister, nullptr, &item.record), kolv::ERR_INVALID_PARAMETER);
    EXPECT_EQ(library->write(kRegister, nullptr, &item.record), kolv::ERR_INVALID_PARAMETER);
    EXPECT_EQ(library->read(kRegister, &interface, nullptr), kolv::ERR_INVALID_PARAMETER);
    EXPECT_EQ(library->write(kRegister, &interface, nullptr), kolv::ERR_INVALID_PARAMETER);
    EXPECT_EQ(library->use(kRegister, nullptr), kolv::ERR_INVALID_PARAMETER);
    EXPECT_EQ(library->release(kRegister, nullptr), kolv::ERR_INVALID_PARAMETER);
    EXPECT_TRUE(interface.transfers.empty());
    // The built-in library refuses a missing interface with the same code.
    EXPECT_EQ(kolv::gDefaultLibList->read(0, nullptr, &item.record), kolv::ERR_INVALID_PARAMETER);
}

TEST_F(LibraryCalls, ACallStartedWhileAnotherRunsIsRefusedAndTheOuterOneCompletes) {
    TestItem outer("outer");
    outer.record.extra2Field = 2;  // reports progress, which lets pending events run
    ASSERT_EQ(outer.bind(library, kCallback), 0);
    TestItem reader("reader");
    ASSERT_EQ(reader.bind(library, kRegister), 0);
    // The mark and the text are set by hand so that a refused read which touched the record would
    // show.
    reader.record.valueFormat |= kolv::VF_INVALID;
    std::strcpy(reader.record.text, "earlier");
    TestItem writer("writer");
    ASSERT_EQ(writer.bind(library, kRegister), 0);

    kolv::ErrorCode nestedRead = 0, nestedWrite = 0;
    bool ran = false;
    // Posting only queues the function. It runs inside the outer read below, when a progress
    // report lets pending events through, so its three calls meet a call already in progress.
    app->post([&] {
        ran = true;
        nestedRead = library->read(kRegister, &interface, &reader.record);
        nestedWrite = library->write(kRegister, &interface, &writer.record);
        // The same item again: its running call keeps its host callback.
        library->read(kCallback, &interface, &outer.record);
    });
    EXPECT_EQ(library->read(kCallback, &interface, &outer.record), 0);
    ASSERT_TRUE(ran);
    // The two refusals differ: a nested read has a code of its own, while a nested write is
    // reported as an invalid parameter and treated as a failure.
    EXPECT_EQ(nestedRead, kolv::ERR_NESTED_READ);
    EXPECT_EQ(nestedWrite, kolv::ERR_INVALID_PARAMETER);
    // The outer call made all five steps, although the same item was read again in the middle of
    // it.
    EXPECT_EQ(steps(outer), 5);
    EXPECT_TRUE(interface.transfers.empty());  // neither nested call reached the library
    // The refused read left its item alone; the refused write is a failed write.
    EXPECT_STREQ(reader.record.text, "earlier");
    EXPECT_NE(reader.record.valueFormat & kolv::VF_INVALID, 0u);
    EXPECT_STREQ(writer.record.text, "Invalid parameter found");
    EXPECT_NE(writer.record.valueFormat & kolv::VF_INVALID, 0u);
    // The beep comes from the refused write; the refused reads are silent.
    EXPECT_EQ(sink.beeps, 1);
    EXPECT_EQ(kolv::busState().progressDialog, nullptr);  // closed after the outer call
}

TEST_F(LibraryCalls, HostCallbackLogCodesFollowTheLogsModes) {
    // The expected lines for one pair of log modes. With wini on, the library's line is logged and
    // keeps its comment only if comments are on too. With wini off, just the separate comment
    // appears, and with both off nothing does.
    struct Case {
        bool comments, wini;
        std::vector<RecordingLog::Line> lines;
    } cases[] = {
        {true, false, {{"", "comment one appended"}}},
        {false, false, {}},
        {true, true, {{"wini line;", "wini comment"}}},
        {false, true, {{"wini line;", ""}}},
    };
    for (const Case& c : cases) {
        RecordingLog modeLog;
        modeLog.comments = c.comments;
        modeLog.wini = c.wini;
        kolv::busState().logSink = &modeLog;
        TestItem item("logger");
        item.record.extra2Field = 1;
        ASSERT_EQ(item.bind(library, kCallback), 0);
        EXPECT_EQ(library->read(kCallback, &interface, &item.record), 0);
        // Fatal on purpose, since the loop below indexes both vectors by the expected size.
        ASSERT_EQ(modeLog.lines.size(), c.lines.size()) << c.comments << c.wini;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(modeLog.lines[i].text, c.lines[i].text);
            EXPECT_EQ(modeLog.lines[i].comment, c.lines[i].comment);
        }
        EXPECT_EQ(kolv::busState().progressDialog, nullptr);  // log codes open no progress window
        library->release(kCallback, &item.record);
    }
    // The last modeLog ended with the loop, so the sink must be cleared before the callback is
    // used again.
    kolv::busState().logSink = nullptr;
    // Without a log the codes answer 0 and do nothing.
    EXPECT_EQ(DataTypeList::hostCallback("x", nullptr, nullptr, kolv::HCB_LOG_COMMENT), 0);
    EXPECT_EQ(DataTypeList::hostCallback("x", "y", nullptr, kolv::HCB_LOG_LINE), 0);
}

TEST_F(LibraryCalls, BuiltInLibraryGetsTheInterfaceItselfAndIsNotGuarded) {
    TestItem item("port");
    item.record.fromField = 0x40;
    DataTypeList* builtIn = kolv::gDefaultLibList;
    // This 1 is the built-in library's own type, the 8-bit register, and has nothing to do with
    // kCallback.
    ASSERT_EQ(item.bind(builtIn, 1), 0);
    EXPECT_STREQ(kolv::versionTexts().lookup(item.record.stamp), "Version 1.1.1");
    interface.readBytes = {0x3C};
    // Pretends that another call is running. A file library would answer ERR_NESTED_READ here, so
    // the successful read shows that the built-in one skips that guard.
    kolv::busState().currentInterface = &interface;  // a file library's call runs
    EXPECT_EQ(builtIn->read(1, &interface, &item.record), 0);
    kolv::busState().currentInterface = nullptr;
    EXPECT_EQ(*static_cast<std::uint8_t*>(item.record.value), 0x3C);
    EXPECT_TRUE(log.transfers.empty());  // not through the callbacks, so not logged
    builtIn->release(1, &item.record);
}

}  // namespace
