// The compiler inside the library: imports that perform their generated lines at once, what a
// failed transfer or a failed compile reports, diagnostics and trace lines to the host callback,
// symbol sources, bound items as symbols, and the symbolic command line of an item.
#include "tevo_test.h"

#include <cstdio>

#include "dal/tevo/compiler_glue.h"
#include "dal/tevo/library.h"

namespace tevo_test {
namespace {

using fakehost::FakeItem;

// Fills with blanks on the right up to width; longer text comes back unchanged, as the test before
// the subtraction keeps the unsigned difference from wrapping.
std::string pad(const std::string& text, std::size_t width) {
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// The transfer expected ahead of a symbol's group. Its first data byte matches the transfers that
// follow: 2 for a select and one data word, 3 for a select and two.
const std::string BC2 = "W 00 [ff ff 00 00] 02 00 00 00";
const std::string BC3 = "W 00 [ff ff 00 00] 03 00 00 00";
// The select of PEQ instance 1: the module id 0x0212 stands in the bytes 02 12 and the instance in
// the last byte.
const std::string kSelectPeq1 = "W 40 [12] fe 02 12 01";

// What the host sees of one import: the code of the item's write and the text the item shows
// afterwards.
struct ImportResult {
    std::int16_t code;
    std::string text;
};

// Runs imports as a host would, through items of a session, and leaves the transfers and host
// callbacks they cause in host_ for the tests to compare.
class CompilerTest : public TevoTest {
protected:
    void SetUp() override {
        TevoTest::SetUp();
        load();
        writeFile("peq.kolv", kSymbolFile);
    }

    // Imports a wini file through an export-file item (sideField 2) of a document in the scratch folder.
    ImportResult importWini(const std::string& file) {
        // Using the item must succeed even for a bad file name; the import itself runs in the
        // write, whose code is the one handed back. The text is copied before the item is
        // released.
        FakeItem item;
        item.to(0, "").side(2).name(file).document(dir_.string(), "doc.kolv");
        EXPECT_EQ(session_.use(20, item), 0);
        const std::int16_t code = session_.write(20, item);
        ImportResult result{code, item.text()};
        session_.release(20, item);
        return result;
    }

    ImportResult importText(const std::string& text) { return importWini(writeFile("main.wini", text)); }

    std::string source(const std::string& body) { return "#symbol \"peq.kolv\"\n" + body; }
};

TEST_F(CompilerTest, GeneratedLinesRunAtOnceThroughTheHostsWriteCallback) {
    const ImportResult result =
        importText(source("<WR PEQ.1.gain 0x1234>\n<WR PEQ.1.mode 5>\n<WR PEQ.1.coeff 0x12345678>\n"));
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.text, "");
    // One group for each statement. The 16-bit value needs one data word, the masked one two, and
    // the 32-bit value goes as high half 12 34, then low half 56 78.
    EXPECT_EQ(host_.transferTexts(),
              (std::vector<std::string>{BC2, kSelectPeq1, "W 40 [12] 00 34 12 34",                           //
                                        BC3, kSelectPeq1, "W 40 [12] 60 36 00 00", "W 40 [12] 00 f0 00 05",  //
                                        BC3, kSelectPeq1, "W 40 [12] 20 40 12 34", "W 40 [12] 00 00 56 78"}));
    const std::vector<std::string> appended = host_.hostTexts(kolv::HCB_APPEND_COMMENT);
    // Eight comments for eleven transfers: the three leading BC2 and BC3 transfers get none. The
    // selects and data words give 2 + 3 + 3, so index 4 is the last word of the mode write.
    ASSERT_EQ(appended.size(), 8u);
    EXPECT_EQ(appended[0], "    // <WR PEQ.1.gain 0x1234>: : select module");
    EXPECT_EQ(appended[1], "    // <WR PEQ.1.gain 0x1234>: : write 16bit data");
    EXPECT_EQ(appended[4], "    // <WR PEQ.1.mode 5>: : write masked 16bit data");
}

TEST_F(CompilerTest, TheImportIsAnnouncedInTheLog) {
    // The file name alone has 43 characters, so the path is longer than the 40 the note keeps,
    // whatever the scratch folder is called.
    const std::string deep = writeFile("a-long-folder-name-for-the-import-note.wini", "// nothing\n");
    EXPECT_EQ(importWini(deep).code, 0);
    const std::string note = "/* import file: " + deep.substr(0, 40) + " */";
    // Comparing whole lists also proves that the note is sent just once through each of the two
    // callbacks.
    EXPECT_EQ(host_.hostTexts(kolv::HCB_LOG_COMMENT), std::vector<std::string>{note});
    EXPECT_EQ(host_.hostTexts(kolv::HCB_LOG_LINE), std::vector<std::string>{note});
}

TEST_F(CompilerTest, AFailedLineStopsItsGroupAndFailsTheImport) {
    // The first select fails: its data line must not reach the module selected before.
    host_.failTransfer(1, 1234);
    // The 32-bit high half fails: the low half is not sent on its own.
    host_.failTransfer(4, 1234);
    // Failing transfers are counted from 0 and include the leading ones: 0 is BC2 and 1 the first
    // select. That group ends there, so 2 is BC3, 3 its select and 4 the high half.
    const ImportResult result =
        importText(source("<WR PEQ.1.gain 0x1234>\n<WR PEQ.1.coeff 0x12345678>\n<WR PEQ.1.gain 2>\n"));
    // A failed transfer gives its own code as the import's result, not the 2010 of a compile
    // error, and the later lines are still performed.
    EXPECT_EQ(result.code, 1234);
    EXPECT_EQ(result.text, "TEVO.dal: I2C transfer failed (1234) in import");
    // The record holds the failed transfers too: the first select and the high half are listed,
    // but nothing of their groups after them. The third statement goes out whole.
    EXPECT_EQ(host_.transferTexts(), (std::vector<std::string>{BC2, kSelectPeq1,                           //
                                                               BC3, kSelectPeq1, "W 40 [12] 20 40 12 34",  //
                                                               BC2, kSelectPeq1, "W 40 [12] 00 34 00 02"}));
    // The first entry is the import note, so the two errors are at 1 and 2. Their line numbers 2
    // and 3 count the symbol line that source() puts in front.
    const std::vector<std::string> logged = host_.hostTexts(kolv::HCB_LOG_COMMENT);
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_NE(logged[1].find("(2):    Error: I2C transfer failed with code 1234 (select module)"), std::string::npos);
    EXPECT_NE(logged[2].find("(3):    Error: I2C transfer failed with code 1234 (write 32bit high bytes)"),
              std::string::npos);
    // A failed line gets no comment; the lines that went through do.
    EXPECT_EQ(host_.hostTexts(kolv::HCB_APPEND_COMMENT).size(), 3u);
}

TEST_F(CompilerTest, CompileErrorsFailTheImportAndReachTheLog) {
    const std::string file = writeFile("bad.wini", "<WR NOPE.1.x 1>\n");
    const ImportResult result = importWini(file);
    EXPECT_EQ(result.code, 2010);
    EXPECT_EQ(result.text, "TEVO.dal: import had 1 error(s)");
    // The logged line carries the file, its line number and a closing line break, all of which the
    // comparison needs. It is the last entry, after the import note.
    const std::string line = file + "(1):    Error: WatchItem <NOPE.1.x> not found\n";
    EXPECT_EQ(host_.hostTexts(kolv::HCB_LOG_COMMENT).back(), line);
    // With trace lines on, the same line goes to the log's wini mode as a comment.
    bool traced = false;
    // The trace copy has no first text and the whole line in the second, which tells it from a
    // traced statement.
    for (const fakehost::HostCall& call : host_.hostCalls())
        traced = traced || (call.code == kolv::HCB_LOG_LINE && !call.text1 && call.text2 == line);
    EXPECT_TRUE(traced);

    // Warnings alone do not fail it.
    EXPECT_EQ(importText(source("<WR PEQ.1.mode 0x1F>\n")).code, 0);
}

TEST_F(CompilerTest, AFileThatDoesNotOpenIsRetriedForASecond) {
    const std::uint64_t start = clock_.nowMs();
    const ImportResult missing = importWini(path("missing.wini"));
    EXPECT_EQ(missing.code, 2010);
    // The expected text depends on the length of the scratch folder's path: above 62 characters
    // the message falls back to the short form without the name.
    const std::string full = "TEVO.dal: Can't open file " + path("missing.wini");
    EXPECT_EQ(missing.text, full.size() > 62 ? "TEVO.dal: Can't open file." : full);
    // The retries must take exactly one second of the fixture's clock.
    EXPECT_EQ(clock_.nowMs() - start, 1000u);
    // Sixty letters and the ending are 65 characters already, so this message takes the short form
    // in any folder.
    const ImportResult longName = importWini(path(std::string(60, 'n') + ".wini"));
    EXPECT_EQ(longName.text, "TEVO.dal: Can't open file.");
    // An empty name is refused as a bad parameter, not reported as a file that does not open.
    EXPECT_EQ(importWini("").code, kolv::ERR_INVALID_PARAMETER);
}

TEST_F(CompilerTest, AScannersFatalErrorEndsTheImportOnly) {
    // The long token in the middle overflows the scanner's buffer. The line before it has already
    // been performed by then, and the line after it must not be.
    const ImportResult result = importText("<0x80 0x12 0x00 0x01 0x00 0x05>\n" + std::string(20000, 'x') +
                                           "\n<0x80 0x12 0x00 0x02 0x00 0x06>\n");
    EXPECT_EQ(result.code, 2010);
    EXPECT_EQ(deviceTransfers(), std::vector<std::string>{"W 40 [12] 00 01 00 05"});
    EXPECT_NE(host_.hostTexts(kolv::HCB_LOG_COMMENT).back().find("input buffer overflow"), std::string::npos);
    // The second import must succeed with only its own transfer, which shows that the scanner
    // starts anew after a fatal error.
    host_.clearRecords();
    EXPECT_EQ(importText("<0x80 0x12 0x00 0x02 0x00 0x06>\n").code, 0);
    EXPECT_EQ(deviceTransfers(), std::vector<std::string>{"W 40 [12] 00 02 00 06"});
}

TEST_F(CompilerTest, IncludeRecursionIsBounded) {
    const std::string file = writeFile("self.wini", "<0x80 0x12 0x00 0x01 0x00 0x05>\n#include \"self.wini\"\n");
    const ImportResult result = importWini(file);
    EXPECT_EQ(result.code, 2010);
    // The line before the include runs once, so the file is refused at its first attempt to
    // include itself and not after some depth of nesting.
    EXPECT_EQ(deviceTransfers().size(), 1u);
    EXPECT_NE(host_.hostTexts(kolv::HCB_LOG_COMMENT).back().find("Error: include file <self.wini> includes itself"),
              std::string::npos);
}

TEST_F(CompilerTest, TraceSplitsALineAtItsComment) {
    // No import runs in this test, so the host callback is latched by hand from an item's record
    // before winiTrace is called.
    FakeItem item;
    item.record()->hostCallback = fakehost::FakeDalHost::hostCallback();
    tevo::latchHostCallback(item.record());
    const std::string longText(300, 'a');
    // The line is split at its first slash, if that is at index 2 or later, and the character
    // before the slash is dropped whatever it is: "ab/c" gives "a" and "/c", while "a/b" stays
    // whole. Of the two blanks before "// note" one remains. A text of 300 characters is cut to
    // 255.
    const struct Case {
        std::string text;
        std::string first;
        std::optional<std::string> second;
    } cases[] = {
        {"<WR A.1.b 0x5>  // note", "<WR A.1.b 0x5> ", "// note"},
        {"/only a comment", "/only a comment", std::nullopt},
        {"a/b", "a/b", std::nullopt},
        {"ab/c", "a", "/c"},
        {"no comment", "no comment", std::nullopt},
        {longText, std::string(255, 'a'), std::nullopt},
    };
    for (const Case& c : cases) {
        host_.clearRecords();
        tevo::winiTrace(c.text.c_str());
        // Stops the test here when the count is wrong, as the next lines index the first call.
        ASSERT_EQ(host_.hostCalls().size(), 1u);
        EXPECT_EQ(host_.hostCalls()[0].code, kolv::HCB_LOG_LINE);
        EXPECT_EQ(host_.hostCalls()[0].text1, c.first);
        EXPECT_EQ(host_.hostCalls()[0].text2, c.second);
    }
    // Without trace lines (a host below 4.1.1) nothing is sent.
    host_.clearRecords();
    tevo::gDalTraceLines = false;
    tevo::winiTrace("<WR A.1.b 0x5>  // note");
    EXPECT_TRUE(host_.hostCalls().empty());
}

TEST_F(CompilerTest, AWriteStatementIsTracedAsSymbolValueAndComment) {
    ASSERT_EQ(importText(source("<WR PEQ.1.gain 0x10>   // loud\n<RD PEQ.1.gain>\n")).code, 0);
    std::vector<fakehost::HostCall> traces;
    // Error lines are traced without a first text, so that is tested before it is read. The prefix
    // test leaves out the read statement and the import note.
    for (const fakehost::HostCall& call : host_.hostCalls())
        if (call.code == kolv::HCB_LOG_LINE && call.text1 && call.text1->rfind("<WR", 0) == 0) traces.push_back(call);
    ASSERT_EQ(traces.size(), 1u);
    // The 14 characters of the symbol part are filled to 44, and the value 0x10 is shown with
    // eight digits.
    EXPECT_EQ(traces[0].text1, pad("<WR PEQ.1.gain", 44) + " 0x00000010> ");
    EXPECT_EQ(traces[0].text2, "// loud");
}

TEST_F(CompilerTest, BoundItemsBecomeSymbolsThatWritesLandIn) {
    FakeItem gain;
    // The fields give the expected transfers: 0x10034 the address 00 34, and 0x80120212 the device
    // 0x40, the sub-address 12 and the module id 0x0212.
    gain.from(0x10034, "0x10034").to(0x80120212, "0x80120212").extra1(0xFFFF, "0xffff").name("gain").moduleName("PEQ");
    ASSERT_EQ(session_.use(9, gain), 0);

    // Before any import the library has no transfer callbacks: nothing is sent, the value is kept.
    std::int32_t instance = 0;
    wini::WiniSymbol* symbol = wini::findWatchItem("PEQ.1.gain", &instance);
    ASSERT_NE(symbol, nullptr);
    wini::winiGenerateCommand("WR", 7, *symbol, instance, "<WR PEQ.1.gain 7>", 0);
    EXPECT_TRUE(host_.transfers().empty());
    EXPECT_EQ(gain.value32(), 7u);

    ASSERT_EQ(importText("<WR PEQ.1.gain 0x55>\n<WR PEQ.2.gain 0x66>\n").code, 0);
    // Both writes land in the one bound item although they name instances 1 and 2, so the later
    // value 0x66 stays.
    EXPECT_EQ(gain.value32(), 0x66u);
    EXPECT_EQ(deviceTransfers(), (std::vector<std::string>{kSelectPeq1, "W 40 [12] 00 34 00 55",
                                                           "W 40 [12] fe 02 12 02", "W 40 [12] 00 34 00 66"}));
    // The bound item supplies the name for its module id; an id with no name is spelled in
    // hexadecimal after an m.
    EXPECT_STREQ(tevo::moduleNameById(0x0212), "PEQ");
    EXPECT_STREQ(tevo::moduleNameById(0x1A0), "m0x1a0");

    // A released item is no longer written through its symbol.
    session_.release(9, gain);
    // The import still succeeds after the release, so the symbol is still found, but the item's
    // value pointer must stay null.
    ASSERT_EQ(importText("<WR PEQ.1.gain 0x77>\n").code, 0);
    EXPECT_EQ(gain.record()->value, nullptr);
}

TEST_F(CompilerTest, SymbolItemsNameTheirSourcesFolderOrFile) {
    std::filesystem::create_directory(dir_ / "symbols");
    writeFile(
        "symbols/mix.kolv",
        R"(<Kolvane><watchItem fromField="0x10010" toField="0x80120220" extra1Field="0xffff" watchType="TEVO_16bit_Module" moduleName="MIX"><name>level</name></watchItem></Kolvane>)");
    // The name ends in a slash, which makes this item a folder to search; the second item below
    // names a single file.
    FakeItem folder;
    folder.name(path("symbols") + "/");
    ASSERT_EQ(session_.use(21, folder), 0);
    // The import's own document folder no longer counts: the library's list does.
    ASSERT_EQ(importText("#symbol \"mix.kolv\"\n<WR MIX.1.level 3>\n").code, 0);
    EXPECT_EQ(deviceTransfers(), (std::vector<std::string>{"W 40 [12] fe 02 20 01", "W 40 [12] 00 10 00 03"}));
    // The file does exist in the document's folder, so the error proves that this folder is not
    // searched while the list has one.
    EXPECT_EQ(importText("#symbol \"peq.kolv\"\n").code, 2010);

    FakeItem file;
    file.name(path("peq.kolv"));
    ASSERT_EQ(session_.use(21, file), 0);
    host_.clearRecords();
    // No symbol line is needed here: the bound file item alone makes PEQ known. The two transfers
    // are the select and the data word.
    ASSERT_EQ(importText("<WR PEQ.1.gain 1>\n").code, 0);
    EXPECT_EQ(deviceTransfers().size(), 2u);
    session_.release(21, folder);
    session_.release(21, file);
}

// The symbolic command line of an item as the library prints it.
std::string commandLine(std::int16_t type, const FakeItem& item, const char* word = "WR") {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* stream = ::open_memstream(&buffer, &size);
    tevo::buildItemCommandLine(stream, word, 1, type, item.record(), nullptr);
    // The buffer and size are set for use only once the stream is closed, and the buffer then
    // belongs to the caller, so the text is copied before it is freed.
    std::fclose(stream);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

TEST_F(CompilerTest, SymbolicCommandLinesShowNameValueDescriptionAndRange) {
    FakeItem level, mode, limits, coeff, create, remove, memory;
    level.from(0x10034, "x")
        .to(0x80120212, "x")
        .extra1(0xFF00, "0xFF00")
        .side(1)
        .name("level")
        .moduleName("PEQ")
        .description("Level\\dB");
    mode.from(0x10036, "x")
        .to(0x80120212, "x")
        .extra1(0xF0, "0xF0")
        .name("mode")
        .moduleName("PEQ")
        .label("ON", "1")
        .label("OFF", "0");
    limits.from(0x10038, "x").to(0x80120212, "x").extra1(0xFFFF, "0xFFFF").name("trim").range(-10.7, 10.2);
    coeff.from(0x10040, "x").to(0x80120212, "x").extra1(0, "0").name("coeff").moduleName("PEQ");
    // Side 0 makes a creation and side 1 a removal. The low 24 bits of toField hold the module id
    // and the instance: 0x021201 is module 0x0212, instance 1.
    create.from(16, "16").to(0x80021201, "x").side(0);
    remove.to(0x80FFFF00, "x").side(1);
    memory.from(0x10, "x").to(0x8012, "x").name("word");
    ASSERT_EQ(session_.use(9, level), 0);
    ASSERT_EQ(session_.use(11, mode), 0);
    ASSERT_EQ(session_.use(9, limits), 0);
    ASSERT_EQ(session_.use(10, coeff), 0);
    level.setValue32(0x00FF);
    mode.setValue32(2);
    limits.setValue32(3);
    coeff.setValue32(0x12345678);

    // The mask 0xFF00 is eight bits wide and the item is signed, so 0xFF prints as -1 and the
    // range is -h80 to h7f. The description ends at its backslash, so dB is not shown.
    EXPECT_EQ(commandLine(9, level), "<WR " + pad("PEQ.1.level", 43) + " -0x0001> //Level , Range: -h80..h7f\n");
    // Labels take the place of the range, and an unsigned value has a blank where the minus would
    // be.
    EXPECT_EQ(commandLine(11, mode, "RD"), "<RD " + pad("PEQ.1.mode", 43) + "  0x0002> // , ON=h1, OFF=h0\n");
    // Without a module name the id is printed. The limits lose their fractions: -10.7 and 10.2
    // become -ha and ha.
    EXPECT_EQ(commandLine(9, limits), "<WR " + pad("m0x212.1.trim", 43) + "  0x0003> // , Range: -ha..ha\n");
    // The name is filled to 40 here and to 43 for 16-bit values, so that the closing brackets line
    // up: 40 + 11 and 43 + 8 both give 51.
    EXPECT_EQ(commandLine(10, coeff), "<WR " + pad("PEQ.1.coeff", 40) + " 0x12345678> // , Range: h0..hffffffff\n");
    // This item has no module name of its own; PEQ is the name that the bound items with the same
    // id carry, so they must still be bound here.
    EXPECT_EQ(commandLine(13, create),
              "<WR " + pad("PEQ.1.CreateInstance", 40) +
                  " 0x00000010> //create Module <PEQ>, instance <1>, data=creation parameter\n");
    EXPECT_EQ(commandLine(13, remove),
              "<WR " + pad("m0xffff.0.RemoveInstance", 50) + " > //remove Module <m0xffff>, instance <0>\n");
    // Types 12 and 0 have no symbolic form, and nothing at all is printed for them.
    EXPECT_EQ(commandLine(12, memory), "");
    EXPECT_EQ(commandLine(0, memory), "");
    for (auto [type, item] : {std::pair{9, &level}, {11, &mode}, {9, &limits}, {10, &coeff}})
        session_.release(static_cast<std::int16_t>(type), *item);
}

}  // namespace
}  // namespace tevo_test
