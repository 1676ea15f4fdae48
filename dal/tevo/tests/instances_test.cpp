// Instance create and remove: the instance item's commands and comments, raw I2C lines of a
// compiled file, the ready poll on the virtual clock, and the whole path against the simulated
// processor with its error bits.
#include "tevo_test.h"

#include "dal/tevo/compiler_glue.h"
#include "dal/tevo/instances.h"
#include "dal/tevo/library.h"
#include "testing/tevo_sim/tevo_processor.h"

namespace tevo_test {
namespace {

using fakehost::FakeItem;

// The two writes that open every attempt of the ready poll, in the form "W device [sub-address]
// data". The status read "R 40 [13 00 18]" follows them, so a test that expects one attempt lists
// both entries and then that read.
const std::string kPoll[] = {"W 00 [ff ff 00 00] 02 00 00 00", "W 40 [12 fe 00] 11 01"};

// Fixture for the tests that need the loaded library but no simulated processor. Reads are
// answered by what a test queues on the host, and failures come from the faults it sets there.
class InstancesTest : public TevoTest {
protected:
    void SetUp() override {
        TevoTest::SetUp();
        load();
    }

    // Writes an instance item (type 13) as the host does.
    std::int16_t writeInstance(FakeItem& item) {
        // The item is put in use before the write and is deliberately not released here. Callers
        // still read its name, or write it a second time, and then call release(13, item)
        // themselves.
        EXPECT_EQ(session_.use(13, item), 0);
        const std::int16_t code = session_.write(13, item);
        return code;
    }

    // Runs a command text the way an import does: the text becomes main.wini in the test folder,
    // an item of type 20 names it, and use, write and release follow in that order. The result is
    // the code of the write. Every call writes the same file name, so a test can import several
    // texts one after another.
    std::int16_t importText(const std::string& text) {
        FakeItem item;
        item.to(0, "").side(2).name(writeFile("main.wini", text)).document(dir_.string(), "doc.kolv");
        EXPECT_EQ(session_.use(20, item), 0);
        const std::int16_t code = session_.write(20, item);
        session_.release(20, item);
        return code;
    }

    // The calls the raw-line and poll code makes directly, with the host's callbacks latched.
    void latch() {
        // Tests that call the library's functions directly pass no item through the session first,
        // so the three callbacks and the host's access have to be set up by hand before the first
        // transfer.
        tevo::gDalI2CRead = fakehost::FakeDalHost::readCallback();
        tevo::gDalI2CWrite = fakehost::FakeDalHost::writeCallback();
        tevo::gDalHostCallback = fakehost::FakeDalHost::hostCallback();
        host_.beginAccess(nullptr);
    }
};

// Side 0 creates and side 1 removes. A create sends three words (command, target, parameter), a
// remove only the first two.
TEST_F(InstancesTest, InstanceItemSendsItsCommandsWithComments) {
    const struct Case {
        // The low 24 bits of the "to" value are the target: 16 bits of module and 8 bits of
        // instance. 0x80021201 goes out as 00 02 12 01, module 0x0212 instance 1. The "from" value
        // is the parameter of a create, 16 giving 00 00 00 10. The third case sets it for a remove
        // to show that it is not sent.
        std::uint32_t toField, fromField;
        std::int16_t side;
        std::vector<std::string> transfers;
        std::vector<std::string> comments;
        std::string line;
    } cases[] = {
        {0x80FFFF00,
         0,
         1,
         {"W 40 [12] ff eb 00 00", "W 40 [12] 00 ff ff 00"},
         {" /* Remove Instance of ALL_MODULES */", " /* all Instances */"},
         "<WR m0xffff.0.RemoveInstance"},
        {0x80021201,
         16,
         0,
         {"W 40 [12] ff ec 00 00", "W 40 [12] 00 02 12 01", "W 40 [12] 00 00 00 10"},
         {"  /* Create Instance of PEQ */", "  /* module id: 0x0212  instance: 0x01 */",
          "  /* parameter: 0x00000010 */"},
         "<WR m0x212.1.CreateInstance"},
        {0x80099902,
         0x000C7FDC,
         1,
         {"W 40 [12] ff eb 00 00", "W 40 [12] 00 09 99 02"},
         {" /* Remove Instance */", " /* Instance 0x02 of Module: 0x0999 */"},
         "<WR m0x999.2.RemoveInstance"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        host_.clearRecords();
        FakeItem item;
        item.from(c.fromField, "x").to(c.toField, "x").side(c.side).name("my instance");
        EXPECT_EQ(writeInstance(item), 0);
        EXPECT_EQ(host_.transferTexts(), c.transfers);
        // The host logs the writes with empty comments and gets the library's comments appended.
        for (const fakehost::Transfer& t : host_.transfers()) EXPECT_EQ(t.comment, "");
        // The comments go to the host only; the name the user gave the item must survive the
        // write.
        EXPECT_EQ(item.name(), "my instance");
        // One comment is appended per transfer, in the order of the transfers, so this list is as
        // long as c.transfers.
        EXPECT_EQ(host_.hostTexts(kolv::HCB_APPEND_COMMENT), c.comments);
        EXPECT_EQ(host_.hostTexts(kolv::HCB_LOG_COMMENT),
                  std::vector<std::string>{"/* Note: read mcif_status_ready until read value = 0x01 must follow */"});
        // An ASSERT, because the next line reads element 0.
        ASSERT_EQ(host_.hostTexts(kolv::HCB_LOG_LINE).size(), 1u);
        // rfind with position 0 is a test for a prefix: the start of the logged line is fixed,
        // what follows it is left open.
        EXPECT_EQ(host_.hostTexts(kolv::HCB_LOG_LINE)[0].rfind(c.line, 0), 0u);
        session_.release(13, item);
    }
}

TEST_F(InstancesTest, AFailedInstanceCommandStopsAndIsReported) {
    FakeItem item;
    item.from(16, "16").to(0x80021201, "x").side(0);
    // The first transfer fails. It is still recorded, hence one transfer below, but the second and
    // third words are not sent, and neither a comment nor the note about the ready status appears.
    host_.failTransfer(0, 1234);
    EXPECT_EQ(writeInstance(item), 1234);
    EXPECT_EQ(host_.transfers().size(), 1u);
    EXPECT_TRUE(host_.hostTexts(kolv::HCB_APPEND_COMMENT).empty());
    EXPECT_TRUE(host_.hostTexts(kolv::HCB_LOG_COMMENT).empty());

    // Ignoring errors reports success, and the note follows.
    host_.clearRecords();
    host_.clearFaults();
    // Now the second of the three words fails. The option changes the code to 0 and lets the note
    // appear, but it does not resume the sequence: two transfers are made, and only the first,
    // which got through, has its comment.
    host_.failTransfer(1, 1234);
    item.extra2(tevo::OPT_IGNORE_ERRORS, "0x200");
    // The item is still in use from writeInstance above, so it is written directly rather than put
    // in use again.
    EXPECT_EQ(session_.write(13, item), 0);
    EXPECT_EQ(host_.transfers().size(), 2u);
    EXPECT_EQ(host_.hostTexts(kolv::HCB_APPEND_COMMENT), std::vector<std::string>{"  /* Create Instance of PEQ */"});
    EXPECT_EQ(host_.hostTexts(kolv::HCB_LOG_COMMENT).size(), 1u);
    session_.release(13, item);
}

TEST_F(InstancesTest, RawCreateLinesAreFollowedByTheReadyPoll) {
    // Answers the status read with 0x0001 at once, so the poll ends after a single attempt.
    host_.queueRead({0x00, 0x01});
    // The poll has to wait for the third word of a create. The comment line in the middle neither
    // counts as a word nor breaks the sequence.
    ASSERT_EQ(importText("<0x80 0x12 0xff 0xec 0x02 0x12>\n// a comment\n<0x80 0x12 0x00 0x02 0x12 0x01>\n"
                         "<0x80 0x12 0x00 0x00 0x00 0x10>\n"),
              0);
    EXPECT_EQ(host_.transferTexts(),
              (std::vector<std::string>{"W 40 [12] ff ec 02 12", "W 40 [12] 00 02 12 01", "W 40 [12] 00 00 00 10",
                                        kPoll[0], kPoll[1], "R 40 [13 00 18] 00 01"}));
    const std::vector<std::string> comments = host_.hostTexts(kolv::HCB_LOG_COMMENT);
    EXPECT_EQ(comments[1], "/* create instance: */");
    EXPECT_EQ(comments.back(), "/* Wait until mcif_stat = 0x01 */");
    // Other lines may be logged during the import, so only those marked as copied from the file
    // are collected. The three write lines must be there.
    std::vector<std::pair<std::string, std::string>> logged;
    for (const fakehost::HostCall& call : host_.hostCalls())
        if (call.code == kolv::HCB_LOG_LINE && call.text2 == "// copied from wini file")
            logged.emplace_back(*call.text1, *call.text2);
    ASSERT_EQ(logged.size(), 3u);
    // The line is logged as rebuilt from its tokens, which puts a blank before the closing bracket
    // that the file does not have.
    EXPECT_EQ(logged[0].first, "<0x80 0x12 0xff 0xec 0x02 0x12 >");

    // A remove waits after its second write line; a read line in between does not count.
    host_.clearRecords();
    // Two answers are queued because two reads follow: the first is used up by the read line in
    // the text itself, the second by the poll after the remove.
    host_.queueRead({0x00, 0x00});
    host_.queueRead({0x00, 0x01});
    ASSERT_EQ(importText("<0x80 0x12 0xff 0xeb 0x00 0x00>\n<0x80 0x13 0x00 0x18 <0x81 0x00 0x00>\n"
                         "<0x80 0x12 0x00 0x02 0x12 0x01>\n"),
              0);
    EXPECT_EQ(host_.transferTexts(),
              (std::vector<std::string>{"W 40 [12] ff eb 00 00", "R 40 [13 00 18] 00 00", "W 40 [12] 00 02 12 01",
                                        kPoll[0], kPoll[1], "R 40 [13 00 18] 00 01"}));
}

TEST_F(InstancesTest, RawLinesAreReadAsTokensBetweenBrackets) {
    latch();
    // Numbers are hexadecimal with or without 0x, split by blanks or tabs, and one digit is
    // enough. The bus address 0x80 appears as device 0x40, its upper seven bits. A line without
    // both brackets, or with a comment starting before the closing one, sends nothing and still
    // answers 0.
    const struct Case {
        const char* line;
        std::vector<std::string> transfers;
        bool logged;
    } cases[] = {
        {"<0x80 0x12 0x00 0x01 0x00 0x05> // note", {"W 40 [12] 00 01 00 05"}, true},
        {"<80 12\t0 1 0 5>", {"W 40 [12] 00 01 00 05"}, true},
        {"<0x80 0x13 0x00 0x18 <0x81 0x00 0x00>", {"R 40 [13 00 18] 00 00"}, false},
        {"<0x80 0x13 0x00 0x18 <0x81  0x00  0x00>", {"R 40 [13 00 18] 00 00"}, false},
        {"<0x80 0x12 0x00 0x01 0x00 0x05", {}, false},
        {"0x80 0x12 0x00 0x01 0x00 0x05>", {}, false},
        {"<0x80 0x12 0x00 // 0x01 0x00 0x05>", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        host_.clearRecords();
        EXPECT_EQ(tevo::winiRunI2CLine(c.line), 0);
        EXPECT_EQ(host_.transferTexts(), c.transfers);
        // Only writes leave a log line; the read cases send their transfer without one.
        EXPECT_EQ(host_.hostTexts(kolv::HCB_LOG_LINE).size(), c.logged ? 1u : 0u);
        if (c.logged) {
            EXPECT_EQ(host_.hostTexts(kolv::HCB_LOG_LINE)[0], c.line);
        }
    }
}

TEST_F(InstancesTest, AFailedRawLineKeepsTheLinesThatDependOnIt) {
    // A failed select: the register lines up to the next select are not sent.
    host_.addFault([](const fakehost::Transfer& t) -> std::optional<std::int16_t> {
        // Matches only the select ending in 01, so the second select, ending in 02, gets through.
        // An empty answer leaves a transfer alone.
        if (!t.read && t.data.size() == 4 && t.data[0] == 0xFE && t.data[3] == 0x01) return 1234;
        return std::nullopt;
    });
    // The register value 5 would reach whatever was selected before, so it is held back. The next
    // select succeeds and its value 6 is sent, yet the import still answers the first error.
    EXPECT_EQ(importText("<0x80 0x12 0xfe 0x02 0x12 0x01>\n<0x80 0x12 0x00 0x34 0x00 0x05>\n"
                         "<0x80 0x12 0xfe 0x02 0x12 0x02>\n<0x80 0x12 0x00 0x34 0x00 0x06>\n"),
              1234);
    EXPECT_EQ(host_.transferTexts(),
              (std::vector<std::string>{"W 40 [12] fe 02 12 01", "W 40 [12] fe 02 12 02", "W 40 [12] 00 34 00 06"}));

    // A failed create command: the rest of its sequence and the poll are dropped.
    host_.clearRecords();
    host_.clearFaults();
    host_.failTransfer(0, 1234);
    // Only the two lines that complete the create are skipped. The fourth line is no part of the
    // sequence and is sent.
    EXPECT_EQ(importText("<0x80 0x12 0xff 0xec 0x00 0x00>\n<0x80 0x12 0x00 0x02 0x12 0x01>\n"
                         "<0x80 0x12 0x00 0x00 0x00 0x10>\n<0x80 0x12 0x00 0x40 0x00 0x01>\n"),
              1234);
    EXPECT_EQ(host_.transferTexts(), (std::vector<std::string>{"W 40 [12] ff ec 00 00", "W 40 [12] 00 40 00 01"}));
}

TEST_F(InstancesTest, TheReadyPollWaitsOnTheProcessClock) {
    latch();
    tevosim::TevoProcessor processor;
    host_.attachDevice(&processor);
    processor.addModule({0x0212});

    // Create through raw writes, with the processor busy for two status reads.
    processor.setReadyDelay(2);
    // The three words of a create, sent most significant byte first: 0x00021201 becomes 00 02 12
    // 01.
    for (std::uint32_t word : {0xFFEC0000u, 0x00021201u, 0x10u}) {
        std::uint8_t sub = 0x12;
        std::uint8_t data[4] = {static_cast<std::uint8_t>(word >> 24), static_cast<std::uint8_t>(word >> 16),
                                static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
        ASSERT_EQ(tevo::gDalI2CWrite(0x40, 1, &sub, 4, data), 0);
    }
    const std::uint64_t start = clock_.nowMs();
    tevo::ReadyPoll poll = tevo::pollReady(tevo::gDalI2CRead, tevo::gDalI2CWrite, nullptr);
    EXPECT_EQ(poll.code, 0);
    // Two busy answers and one ready answer make three attempts. The clock moves by 10 ms between
    // attempts and not after the last, hence 20 ms below.
    EXPECT_EQ(poll.attempts, 3);
    EXPECT_EQ(poll.status, 0x0001);
    EXPECT_EQ(clock_.nowMs() - start, 20u);
    EXPECT_EQ(processor.instances(), (std::vector<tevosim::InstanceInfo>{{0x0212, 1, 0x10}}));

    // A processor that never gets ready: 250 attempts, then a time-out.
    processor.setNeverReady(true);
    const std::uint64_t again = clock_.nowMs();
    poll = tevo::pollReady(tevo::gDalI2CRead, tevo::gDalI2CWrite, nullptr);
    EXPECT_TRUE(poll.timedOut);
    EXPECT_EQ(poll.attempts, 250);
    EXPECT_EQ(poll.code, 2010);
    // 250 attempts have 249 waits of 10 ms between them, 2490 ms in all on the virtual clock, so
    // the test does not really wait.
    EXPECT_EQ(clock_.nowMs() - again, 2490u);

    // Offline: nothing is sent.
    host_.clearRecords();
    FakeItem offline;
    offline.access(kolv::ACC_OFFLINE);
    // An offline record makes the poll succeed without a transfer, even though the processor
    // attached here would never get ready.
    EXPECT_EQ(tevo::pollMcifStatusReady(tevo::gDalI2CRead, tevo::gDalI2CWrite, offline.record()), 0);
    EXPECT_TRUE(host_.transfers().empty());

    // A status read that fails ends the poll with its code.
    host_.addFault(
        [](const fakehost::Transfer& t) { return t.read ? std::optional<std::int16_t>(1234) : std::nullopt; });
    // The processor is still set to never get ready, so 1234 rather than the time-out's 2010 shows
    // that the failed read ended the poll.
    EXPECT_EQ(tevo::pollMcifStatusReady(tevo::gDalI2CRead, tevo::gDalI2CWrite, nullptr), 1234);
}

// Adds the simulated processor to the fixture, so tests can check what the commands did to the
// instances and not only which bytes were sent.
class InstancesOnProcessorTest : public InstancesTest {
protected:
    void SetUp() override {
        InstancesTest::SetUp();
        // The symbol file that the texts load with #symbol; it is what lets them write PEQ and
        // gain instead of numbers.
        writeFile("peq.kolv", kSymbolFile);
        host_.attachDevice(&processor_);
        processor_.addModule({0x0212, 4, 100, 10});
        processor_.addModule({0x0220});
        // One busy answer before each ready one, so the library has to poll twice for each
        // command.
        processor_.setReadyDelay(1);
    }

    // Collects the text after the error mark from the logged comments. The mark is 10 characters
    // long, and the line end stays in the result, which is why the expected texts end in a
    // newline.
    std::vector<std::string> errorMessages() const {
        std::vector<std::string> errors;
        for (const std::string& text : host_.hostTexts(kolv::HCB_LOG_COMMENT)) {
            const std::size_t at = text.find("   Error: ");
            if (at != std::string::npos) errors.push_back(text.substr(at + 10));
        }
        return errors;
    }

    tevosim::TevoProcessor processor_;
};

TEST_F(InstancesOnProcessorTest, WiniCreatesAndRemovesInstancesAndWaitsForThem) {
    ASSERT_EQ(importText("#symbol \"peq.kolv\"\n<WR PEQ.1.CreateInstance 0x10>\n<WR PEQ.2.CreateInstance 0x20>\n"
                         "<WR m0x220.3.CreateInstance 0x30>\n<WR PEQ.1.gain 0x1234>\n"),
              0);
    EXPECT_EQ(processor_.instances(),
              (std::vector<tevosim::InstanceInfo>{{0x0212, 1, 0x10}, {0x0212, 2, 0x20}, {0x0220, 3, 0x30}}));
    // The gain reaches register 0x34 of instance 1 only because the import had waited for that
    // instance to exist.
    EXPECT_EQ(processor_.reg(0x0212, 1, 0x34), 0x1234);
    EXPECT_TRUE(processor_.strayWrites().empty());
    // Each creation was followed by two status reads: busy, then ready.
    EXPECT_EQ(processor_.statusReads(), 6u);

    // Removing one of the three leaves two. The command for all of them then works in a text that
    // loads no symbol file.
    ASSERT_EQ(importText("#symbol \"peq.kolv\"\n<WR PEQ.2.RemoveInstance>\n"), 0);
    EXPECT_EQ(processor_.instances().size(), 2u);
    ASSERT_EQ(importText("<WR RemoveAllInstances>\n"), 0);
    EXPECT_TRUE(processor_.instances().empty());
    EXPECT_TRUE(errorMessages().empty());
}

TEST_F(InstancesOnProcessorTest, ErrorBitsAndTimeOutsFailTheImport) {
    // Just enough for two PEQ instances: the first takes 100 + 10 and the second 10 more, making
    // 120, so a third would need 130. Instances stay from case to case, so the order of the table
    // matters: PEQ.1 of the third case is still there when the fourth makes PEQ.2 and fails on
    // PEQ.3.
    processor_.setMemory(125);
    const struct Case {
        const char* source;
        const char* error;
    } cases[] = {
        {"<WR m0x999.1.CreateInstance>\n", "Module 0x0999 not available. Instance was not created\n"},
        {"<WR PEQ.9.CreateInstance>\n", "Module 0x0212, instance 9 not available. Instance was not created\n"},
        {"<WR PEQ.1.CreateInstance>\n<WR PEQ.1.CreateInstance>\n",
         "Module 0x0212, instance 1 not available. Instance was not created\n"},
        {"<WR PEQ.2.CreateInstance>\n<WR PEQ.3.CreateInstance>\n",
         "Module 0x0212, instance 3 not enough memory! Instance was not created\n"},
        {"<WR m0x220.1.CreateInstance>\n", "Module 0x0220 not enough memory! Instance was not created\n"},
        {"<WR PEQ.4.RemoveInstance>\n", "Module 0x0212, instance 4 not available. Instance was not removed\n"},
    };
    // Module 0x0220 needs no memory of its own: the full processor leaves none for it either.
    processor_.addModule({0x0220, 255, 10, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        host_.clearRecords();
        EXPECT_EQ(importText(std::string("#symbol \"peq.kolv\"\n") + c.source), 2010);
        // Exactly one message per import, so in the cases with two commands the first one must
        // have passed without an error.
        EXPECT_EQ(errorMessages(), std::vector<std::string>{c.error});
    }

    host_.clearRecords();
    processor_.setNeverReady(true);
    // With no answer from the processor, the message names the time-out instead of an error bit;
    // the code is the same 2010.
    EXPECT_EQ(importText("#symbol \"peq.kolv\"\n<WR PEQ.4.CreateInstance>\n"), 2010);
    EXPECT_EQ(errorMessages(),
              std::vector<std::string>{"Timeout while create module 0x0212, instance 4. Instance was not created\n"});
}

}  // namespace
}  // namespace tevo_test
