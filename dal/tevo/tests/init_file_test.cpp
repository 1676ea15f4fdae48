// Init files: the transfer lines, waits and includes of a load, the create and remove countdown
// with the simulated processor's ready poll, the saved register table, and files that fail.
#include "tevo_test.h"

#include <signal.h>
#include <sys/resource.h>

#include <sstream>

#include "dal/tevo/init_file.h"
#include "dal/tevo/registers.h"
#include "testing/tevo_sim/tevo_processor.h"

namespace tevo_test {
namespace {

using fakehost::FakeItem;

// First line of a saved table, for a new file as well as for an appended part. The tests compare
// it character for character, so a change to the text the library writes has to be made here too.
const char kVersionLine[] = "!QDLM.dal: Version 2.0.0.2101 - 2016/09/23 11:19:58\n";

// Result of one item run: the returned code and the item's text, copied so that both remain after
// the item is released.
struct Outcome {
    std::int16_t code;
    std::string text;
};

// Loads the library in SetUp, so the tests can bind items at once.
class InitFileTest : public TevoTest {
protected:
    void SetUp() override {
        TevoTest::SetUp();
        load();
    }

    // Writes an init-file item (type 19) with the side and file as the host does.
    Outcome runInitItem(std::int16_t side, const std::string& file, std::uint32_t options = 0) {
        // The side chooses the action: 0 loads the file, 1 saves the register table to it, 2
        // appends the table to it. The options go into extra2. The run binds and releases its own
        // item, so calls do not affect each other through it.
        FakeItem item;
        item.side(side).name(file).extra2(options);
        EXPECT_EQ(session_.use(19, item), 0);
        const std::int16_t code = session_.write(19, item);
        // The library must leave the item's name as it was, on failure too.
        EXPECT_EQ(item.name(), file);
        Outcome outcome{code, item.text()};
        session_.release(19, item);
        return outcome;
    }

    // Reuses one file, init.ini in the scratch folder, which each call replaces. Line numbers in
    // the error texts count from 1 in this text.
    Outcome loadText(const std::string& text) { return runInitItem(0, writeFile("init.ini", text)); }

    // Returns an empty string for a file that cannot be opened.
    std::string readFile(const std::string& file) const {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Binds an item of the type with its fields, writes the value and keeps it bound.
    void writeItem(FakeItem& item, std::int16_t type, std::uint32_t value) {
        // The bind comes first, as in the host's own order of calls, and the value is set on the
        // bound record. The caller releases the item; until then its entry stays in use.
        ASSERT_EQ(session_.use(type, item), 0);
        item.setValue32(value);
        ASSERT_EQ(session_.write(type, item), 0);
    }
};

TEST_F(InitFileTest, TransferLinesAreReadAsTheScannerSeesThem) {
    // Asks for more data bytes than a read may have: the case that uses it expects the read to be
    // cut to twelve.
    const std::string twelve = " 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00>";
    const struct Case {
        std::string line;
        // The transfers as the fake host records them. The first byte of a line is the device
        // address with the read/write bit, so 0x80 shows as 0x80 >> 1 = 0x40. The second byte
        // stands in the brackets, and for a read the register bytes stand there with it.
        std::vector<std::string> transfers;
    } cases[] = {
        {"<0x80 0x12 0x00 0x34 0x12 0x34>", {"W 40 [12] 00 34 12 34"}},
        {"<80 12 00 34 12 34>  // hex without 0x", {"W 40 [12] 00 34 12 34"}},
        {"<0x80\t0x12 0x00 0x01> # comment", {"W 40 [12] 00 01"}},
        {"<0x80 0x12>", {"W 40 [12] "}},
        {"<0x80 0x12 0x00 0x01", {}},     // never closed
        {"<0x80 0x12 0x00 / 0x01>", {}},  // the comment stops the scan
        {"<0x80 0x12 0x00 #0x01>", {}},   //
        {" <0x80 0x12 0x00 0x01>", {}},   // a blank first
        {"0x80 0x12 0x00 0x01>", {}},     // no opening bracket
        {"[W] HW_REG: 0x00000001 Data:0x00000002 # r ", {}},
        {"!QDLM.dal: anything", {}},
        {"", {}},
        {"<0x80 0x13 0x00 0x18 <0x81 0x00 0x00>", {"R 40 [13 00 18] 00 00"}},
        // Every separator of the read part counts one byte.
        {"<0x80 0x13 0x00 0x18 <0x81  0x00>", {"R 40 [13 00 18] 00 00"}},
        {"<0x80 0x13 0x00 0x18 <0x81 0x00 >", {"R 40 [13 00 18] 00"}},
        {"<0x80 0x13 <0x81" + twelve, {"R 40 [13] 00 00 00 00 00 00 00 00 00 00 00 00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        host_.clearRecords();
        // Lines that are not transfers are passed over without an error, so the code is 0 in all
        // these cases and the list of transfers alone tells them apart.
        EXPECT_EQ(loadText(c.line + "\n").code, 0);
        EXPECT_EQ(transferShapes().size(), c.transfers.size());
        EXPECT_EQ(host_.transferTexts(), c.transfers);
    }
}

TEST_F(InitFileTest, MalformedLinesEndTheLoadWith2010) {
    // The transfer itself has 21 characters, so the padding brings the line to exactly 255, the
    // longest allowed. One more blank is refused, while a carriage return at the end does not
    // count.
    const std::string padded = "<0x80 0x12 0x00 0x01>" + std::string(255 - 21, ' ');
    const struct Case {
        std::string line;
        const char* text;  // null: the line is fine
    } cases[] = {
        {"<0x80 0x13 0x00 0x18 <0x81>", "TEVO.dal: line 2 reads no data bytes"},
        {"<0x80 0x13 0x00 0x18 <>", "TEVO.dal: line 2 reads no data bytes"},
        {"<0x80>", "TEVO.dal: line 2 has fewer than two bytes"},
        {"<>", "TEVO.dal: line 2 has fewer than two bytes"},
        {"< <0x81 0x00>", "TEVO.dal: line 2 has fewer than two bytes"},
        {padded + " ", "TEVO.dal: line 2 is longer than 255 characters"},
        {padded, nullptr},
        {padded + "\r", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        host_.clearRecords();
        const Outcome outcome = loadText("<0x80 0x12 0x00 0x01>\n" + c.line + "\n<0x80 0x12 0x00 0x02>\n");
        if (!c.text) {
            EXPECT_EQ(outcome.code, 0);
            EXPECT_EQ(host_.transfers().size(), 3u);
            continue;
        }
        EXPECT_EQ(outcome.code, 2010);
        EXPECT_EQ(outcome.text, c.text);
        // The line before stays done; nothing after it is made.
        EXPECT_EQ(host_.transferTexts(), std::vector<std::string>{"W 40 [12] 00 01"});
    }
}

TEST_F(InitFileTest, TheScannerRefusesATokenOverItsLimit) {
    // Calls the scanner directly, because a whole line with such a token, 1 + 254 + 4 = 259
    // characters, would already fail the 255 limit of a load. A token of 254 characters passes.
    // With 255 the scan stops there, so the line does not count as closed although it has its
    // bracket.
    const std::string limit(254, '1');
    EXPECT_FALSE(tevo::scanTransferLine("<" + limit + " 12>").tokenTooLong);
    const tevo::TransferLine line = tevo::scanTransferLine("<" + limit + "1 12>");
    EXPECT_TRUE(line.tokenTooLong);
    EXPECT_FALSE(line.closed);
}

TEST_F(InitFileTest, AFailedTransferEndsTheLoadWithItsCode) {
    // Transfers are counted from 0, so this fails the second one. The host's code is passed on
    // unchanged instead of becoming 2010, and the failed attempt is itself recorded, which makes
    // two transfers.
    host_.failTransfer(1, 1234);
    const Outcome outcome = loadText("<0x80 0x12 0x00 0x01>\n<0x80 0x12 0x00 0x02>\n<0x80 0x12 0x00 0x03>\n");
    EXPECT_EQ(outcome.code, 1234);
    EXPECT_EQ(outcome.text, "TEVO.dal: I2C write failed (1234) in line 2");
    EXPECT_EQ(host_.transfers().size(), 2u);
}

TEST_F(InitFileTest, WaitsRunOnTheProcessClockAsSixteenBitCounts) {
    const std::string file = path("init.ini");
    const std::uint64_t start = clock_.nowMs();
    ASSERT_EQ(loadText("wait 1000\npause 70000\nwait -5\nwait\nwaiting 7\n").code, 0);
    // 70000 is kept in 16 bits and becomes 70000 - 65536 = 4464. The negative wait is logged but
    // adds no time, and "wait" without a count and "waiting" do nothing at all. The time passes on
    // the fixture's clock, so the test does not really wait.
    EXPECT_EQ(clock_.nowMs() - start, 1000u + 4464u);
    EXPECT_EQ(
        host_.hostTexts(kolv::HCB_LOG_COMMENT),
        (std::vector<std::string>{"/* load ini-file: .." + file.substr(file.size() > 40 ? file.size() - 40 : 0) + " */",
                                  "/* Wait for 1000 msec */", "/* Wait for 4464 msec */", "/* Wait for -5 msec */",
                                  "/* end of load .ini file */"}));
}

TEST_F(InitFileTest, IncludesLoadBesideTheirFileAndMayNotLoop) {
    writeFile("inner.ini", "<0x80 0x12 0x00 0x02>\n");
    // The include gives a bare name, which is looked up in the folder of the including file. Its
    // transfer falls between those of the lines around it, so an include runs where it stands.
    ASSERT_EQ(loadText("<0x80 0x12 0x00 0x01>\n#include \"inner.ini\"\n<0x80 0x12 0x00 0x03>\n").code, 0);
    EXPECT_EQ(host_.transferTexts(),
              (std::vector<std::string>{"W 40 [12] 00 01", "W 40 [12] 00 02", "W 40 [12] 00 03"}));

    const std::string missing = path("absent.ini");
    Outcome outcome = loadText("#include " + missing + "\n<0x80 0x12 0x00 0x03>\n");
    EXPECT_EQ(outcome.code, 2010);
    EXPECT_EQ(outcome.text,
              missing.size() + 30 > 62 ? "TEVO DAL: Can't include file." : "TEVO DAL: Can't include file " + missing);

    // A file that includes itself, directly or through another, stops at once.
    host_.clearRecords();
    writeFile("self.ini", "<0x80 0x12 0x00 0x04>\n#include self.ini\n");
    EXPECT_EQ(runInitItem(0, path("self.ini")).code, 2010);
    // The one transfer is the line before the include: what was done before the loop is found
    // stays done.
    EXPECT_EQ(host_.transfers().size(), 1u);
    writeFile("a.ini", "#include b.ini\n");
    writeFile("b.ini", "#include a.ini\n");
    EXPECT_EQ(runInitItem(0, path("a.ini")).code, 2010);

    // A chain deeper than 32 files stops; one of 32 loads.
    for (int k = 0; k < 40; ++k)
        writeFile("n" + std::to_string(k) + ".ini", "#include n" + std::to_string(k + 1) + ".ini\n");
    // Ends the chain with its only transfer. From n9 to n40 there are 32 files, which is just
    // allowed; from n0 there are 41. The record is not cleared between the two runs, so the count
    // of 1 after the second shows that it stopped before reaching this file.
    writeFile("n40.ini", "<0x80 0x12 0x00 0x05>\n");
    host_.clearRecords();
    EXPECT_EQ(runInitItem(0, path("n9.ini")).code, 0);
    EXPECT_EQ(host_.transfers().size(), 1u);
    EXPECT_EQ(runInitItem(0, path("n0.ini")).code, 2010);
    EXPECT_EQ(host_.transfers().size(), 1u);

    // A device is no init file: it would never end.
    outcome = runInitItem(0, "/dev/zero");
    EXPECT_EQ(outcome.code, 2010);
    EXPECT_EQ(outcome.text, "TEVO.dal: Can't open file /dev/zero");
    outcome = runInitItem(0, missing);
    EXPECT_EQ(outcome.code, 2010);
    EXPECT_EQ(outcome.text,
              missing.size() + 26 > 62 ? "TEVO.dal: Can't open file." : "TEVO.dal: Can't open file " + missing);
}

// Adds a simulated processor that knows module 0x0212 and answers busy once before it is ready. A
// poll that succeeds therefore costs two status reads, which lets the tests count polls.
class InitFileOnProcessorTest : public InitFileTest {
protected:
    void SetUp() override {
        InitFileTest::SetUp();
        host_.attachDevice(&processor_);
        processor_.addModule({0x0212});
        processor_.setReadyDelay(1);
    }
    tevosim::TevoProcessor processor_;
};

TEST_F(InitFileOnProcessorTest, CreateAndRemoveLinesWaitForTheProcessor) {
    // The line with 0xff 0xec starts a countdown of three write lines and is itself the first of
    // them. The comment line and the read line do not count, so the poll falls after the line
    // ending in 0x00 0x10, before the new instance is used.
    ASSERT_EQ(loadText("<0x80 0x12 0xff 0xec 0x00 0x00>\n! a comment line\n<0x80 0x13 0x00 0x18 <0x81 0x00 0x00>\n"
                       "<0x80 0x12 0x00 0x02 0x12 0x01>\n<0x80 0x12 0x00 0x00 0x00 0x10>\n"
                       "<0x80 0x12 0xfe 0x02 0x12 0x01>\n<0x80 0x12 0x00 0x34 0x12 0x34>\n")
                  .code,
              0);
    EXPECT_EQ(processor_.instances(), (std::vector<tevosim::InstanceInfo>{{0x0212, 1, 0x10}}));
    EXPECT_EQ(processor_.reg(0x0212, 1, 0x34), 0x1234);
    // The poll came after the third write line (busy, then ready), not after the read line.
    EXPECT_EQ(processor_.statusReads(), 2u);
    const std::vector<std::string> comments = host_.hostTexts(kolv::HCB_LOG_COMMENT);
    // Entry 0 is the message about the file being loaded, so the texts of the create start at 1.
    EXPECT_EQ(comments[1], "/* create instance: */");
    EXPECT_EQ(comments[2], "/* Wait until mcif_stat = 0x01 */");

    // A remove starts with 0xff 0xeb and counts two write lines. Its poll adds two status reads to
    // the two from before.
    ASSERT_EQ(loadText("<0x80 0x12 0xff 0xeb 0x00 0x00>\n<0x80 0x12 0x00 0x02 0x12 0x01>\n").code, 0);
    EXPECT_TRUE(processor_.instances().empty());
    EXPECT_EQ(processor_.statusReads(), 4u);

    // A processor that never gets ready fails the load.
    processor_.setNeverReady(true);
    const Outcome outcome = loadText("<0x80 0x12 0xff 0xeb 0x00 0x00>\n<0x80 0x12 0x00 0x02 0x12 0x01>\n");
    EXPECT_EQ(outcome.code, 2010);
    EXPECT_EQ(outcome.text, "TEVO.dal: processor not ready after line 2");
}

TEST_F(InitFileOnProcessorTest, SavedRegisterTableLoadsBackToTheSameTransfers) {
    // With no items bound so far the table is empty, and a save still writes the version line and
    // the closing blank lines.
    EXPECT_EQ(runInitItem(1, path("empty.ini")).code, 0);
    EXPECT_EQ(readFile(path("empty.ini")), std::string(kVersionLine) + "\n\n");

    // One item for each way an entry can be treated: written as [W], [RW] or [R], left out because
    // its instance is 0 or its option says so, and reported as unsupported. The instance comes
    // from the bits above the address: 0x10034 is instance 1, while 0x0040 has none.
    FakeItem reg, writeOnly, readWrite, readOnly, noInstance, memory, leftOut;
    setFields(reg, 0x40, 0x8012, 0);
    reg.name("ihb");
    setFields(writeOnly, 0x10034, 0x80120212, 0xFFFF);
    writeOnly.name("gain").access(kolv::ACC_WRITEABLE);
    setFields(readWrite, 0x10036, 0x80120212, 0xFFFF);
    readWrite.name("mode");
    setFields(readOnly, 0x10038, 0x80120212, 0xFFFF);
    readOnly.name("level").access(kolv::ACC_READABLE);
    setFields(noInstance, 0x0040, 0x80120212, 0xFFFF);
    noInstance.name("global");
    setFields(memory, 0x100, 0x8012, 0);
    memory.name("mem");
    setFields(leftOut, 0x1003A, 0x80120212, 0xFFFF, tevo::OPT_NOT_IN_INIT_FILE);
    leftOut.name("secret").access(kolv::ACC_READABLE);
    // Set before the read below, so that the saved line for level must show 0x0077 and thus a
    // value that came from the device.
    processor_.setReg(0x0212, 1, 0x38, 0x0077);
    writeItem(reg, 1, 0x12345678);
    writeItem(writeOnly, 9, 0x1234);
    writeItem(readWrite, 9, 0x0005);
    ASSERT_EQ(session_.use(9, readOnly), 0);
    ASSERT_EQ(session_.read(9, readOnly), 0);
    writeItem(noInstance, 9, 0x0001);
    writeItem(memory, 0, 0xCAFE);
    ASSERT_EQ(session_.use(9, leftOut), 0);
    ASSERT_EQ(session_.read(9, leftOut), 0);

    const std::string saved = path("saved.ini");
    ASSERT_EQ(runInitItem(1, saved).code, 0);
    const std::string first = readFile(saved);
    // The lines starting with "[" are for the reader, as a load skips whatever does not start with
    // "<". The 32-bit register takes three transfers: the command, the address 0x00000040 and the
    // data 0x12345678. The read-only item gets no transfer, so a later load does not try to write
    // it.
    EXPECT_EQ(first, std::string(kVersionLine) +
                         "[W] HW_REG: 0x00000040 Data:0x12345678 # ihb \n"
                         "<0x80 0x12 0xFF 0xF6 0x00 0x00> # ihb \n"
                         "<0x80 0x12 0x00 0x00 0x00 0x40> \n"
                         "<0x80 0x12 0x12 0x34 0x56 0x78> \n"
                         "[W] Mod: 0x0212  Inst:0x01  Adr:0x0034  Data:0x1234  ItemType: TEVO_16bit_Module # gain \n"
                         "<0x80 0x12 0xFE 0x02 0x12 0x01>  # gain \n"
                         "<0x80 0x12 0x00 0x34 0x12 0x34> \n"
                         "[RW]Mod: 0x0212  Inst:0x01  Adr:0x0036  Data:0x0005  ItemType: TEVO_16bit_Module # mode \n"
                         "<0x80 0x12 0xFE 0x02 0x12 0x01>  # mode \n"
                         "<0x80 0x12 0x00 0x36 0x00 0x05> \n"
                         "[R] Mod: 0x0212  Inst:0x01  Adr:0x0038  Data:0x0077  ItemType: TEVO_16bit_Module # level\n"
                         "[TEVO_32bit_Memory Type is not supported in save init] mem\n"
                         "\n\n");
    // Saved entries are no longer "written"; the unsupported one and the one of instance 0 still are.
    for (std::size_t k = 0; k < tevo::registerCount(); ++k) {
        const tevo::RegisterEntry& e = tevo::registerAt(static_cast<int>(k));
        // The item named "secret" is not among the exceptions: it was read and not written, so its
        // flag was 0 all along.
        const bool unsaved = std::string(e.name) == "mem" || std::string(e.name) == "global";
        EXPECT_EQ(e.written, unsaved ? 1 : 0) << e.name;
    }

    // Loading the saved file makes the same writes again.
    host_.clearRecords();
    const std::size_t before = processor_.registerWrites().size();
    ASSERT_EQ(runInitItem(0, saved).code, 0);
    EXPECT_EQ(host_.transferTexts(),
              (std::vector<std::string>{"W 40 [12] ff f6 00 00", "W 40 [12] 00 00 00 40", "W 40 [12] 12 34 56 78",
                                        "W 40 [12] fe 02 12 01", "W 40 [12] 00 34 12 34", "W 40 [12] fe 02 12 01",
                                        "W 40 [12] 00 36 00 05"}));
    // Two more writes, for gain and mode. The 32-bit register is kept apart from the module
    // registers and is checked on the next line.
    EXPECT_EQ(processor_.registerWrites().size(), before + 2);
    EXPECT_EQ(processor_.ihbRegister(0x40), 0x12345678u);
    EXPECT_TRUE(processor_.unhandled().empty());

    // The item's own flag leaves every accessed entry out; appending adds to the file.
    ASSERT_EQ(runInitItem(2, saved, tevo::OPT_NOT_IN_INIT_FILE).code, 0);
    EXPECT_EQ(readFile(saved),
              first + kVersionLine + "[TEVO_32bit_Memory Type is not supported in save init] mem\n\n\n");
    // The written entry of instance 0 is left out all the same.
    for (FakeItem* item : {&reg, &writeOnly, &readWrite, &readOnly, &noInstance, &memory, &leftOut})
        session_.release(9, *item);
}

TEST_F(InitFileTest, AFailedSaveKeepsTheOldFileAndTheWrittenFlags) {
    FakeItem reg;
    setFields(reg, 0x40, 0x8012, 0);
    // The long name makes the saved text larger than the 64 bytes allowed below.
    reg.name(std::string(100, 'r'));
    writeItem(reg, 1, 0x1234);
    const std::string saved = writeFile("saved.ini", "old contents\n");

    // A file that may not grow beyond 64 bytes fails its writes as a full disk would.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Lowers the soft limit alone. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards. A write beyond the limit sends SIGXFSZ, which ends the process by
    // default; with the signal ignored the write returns an error instead.
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit holds for the whole process, so nothing but the save runs under it, and it is
    // lifted before the checks produce any output.
    const Outcome outcome = runInitItem(1, saved);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(outcome.code, 2010);
    EXPECT_EQ(outcome.text,
              saved.size() + 27 > 62 ? "TEVO.dal: Can't write file." : "TEVO.dal: Can't write file " + saved);
    EXPECT_EQ(readFile(saved), "old contents\n");
    // The scratch folder holds the old file and nothing else, so a failed save leaves no partial
    // file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
    // The flag stays set, so a later save still includes the entry.
    EXPECT_EQ(tevo::registerAt(0).written, 1);

    // Appending to this device opens it and then fails on the write, whereas the folder below
    // fails on opening.
    const Outcome full = runInitItem(2, "/dev/full");
    EXPECT_EQ(full.code, 2010);
    EXPECT_EQ(full.text, "TEVO.dal: Can't write file /dev/full");
    const Outcome folder = runInitItem(1, dir_.string());
    EXPECT_EQ(folder.code, 2010);
    // Compares the start of the text only, because the rest depends on the length of the folder's
    // path.
    EXPECT_EQ(folder.text.rfind("QDLM.dal: Can't open file", 0), 0u);
    session_.release(1, reg);
}

}  // namespace
}  // namespace tevo_test
