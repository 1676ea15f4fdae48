// The entries of the dov build, their diagnostics and counters, the I2C command-line decoder and the
// compile-ending scanner errors.
#include "recorder.h"

#include <algorithm>
#include <filesystem>

namespace wini_test {
namespace {

// Drives whole compiles of files and texts, or feeds single raw lines to the I2C decoder, and
// compares the return code, message text, counters and generated instructions with exact
// expectations. The dov tests install the dov hooks with two owner handlers that append to gOwned
// and gLogged. The other fixtures mostly read gRecord, which the recording hooks and
// recordInstruction fill. Hooks, handlers, symbols and the decoder's line state are shared by the
// whole process, so a test that checks a second compile first clears what the earlier one left.
std::vector<Instruction> gOwned;
std::vector<std::string> gLogged;

void ownInstruction(std::int32_t m, std::int32_t i, std::int32_t a, std::uint32_t c, std::int32_t k, std::int32_t d) {
    gOwned.push_back({m, i, a, c, k, d});
}

// Joins the six bytes, the source text and the comment with '|' so that one string comparison
// checks a whole log line.
void logLine(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, std::uint8_t b4, std::uint8_t b5,
             const char* text, const char* comment) {
    gLogged.push_back(bytesText({b0, b1, b2, b3, b4, b5}) + "|" + text + "|" + comment);
}

// The dov build as dov runs it: its own hooks, its owner handlers.
class DovBuildTest : public WiniTest {
protected:
    // The base set-up runs first, so the dov hooks and handlers installed here are the ones in
    // force during the test. Both vectors are globals and would otherwise still hold the previous
    // test's entries.
    void SetUp() override {
        WiniTest::SetUp();
        wini::winiSetHooks(wini::kWiniDovHooks);
        wini::winiSetOwnerHandlers(ownInstruction, logLine);
        gOwned.clear();
        gLogged.clear();
    }
};

// A build without hooks of its own still counts its messages but hands nothing on: no text, no
// line, no decoded raw line. Installing gives back the hooks replaced.
TEST_F(DovBuildTest, TheHooksDefaultsHandNothingOn) {
    // The installed hooks are held by address, as the pointer comparisons show. This local object
    // must therefore stay installed no longer than the test body, which is why the last statement
    // swaps the dov hooks back in.
    const wini::WiniHooks none;
    EXPECT_EQ(&wini::winiSetHooks(none), &wini::kWiniDovHooks);
    // The raw lines form one complete create command: 0xffec, then module 0x1234 with instance 3,
    // then parameter 9. The fourth line names an unknown item and supplies the single error that
    // is counted.
    wini::winiCompileText(
        "<0x80 0x12 0xff 0xec 0x00 0x00>\n<0x80 0x12 0x00 0x12 0x34 0x03>\n"
        "<0x80 0x12 0x00 0x00 0x00 0x09>\n<WR nothing 1>\n");
    EXPECT_EQ(errors(), 1);
    EXPECT_EQ(wini::gWiniMessageText, "");
    EXPECT_TRUE(gOwned.empty());
    EXPECT_TRUE(gLogged.empty());
    EXPECT_EQ(wini::gWiniLineState.kind, 0) << "the raw line was not decoded";
    EXPECT_EQ(&wini::winiSetHooks(wini::kWiniDovHooks), &none);
}

TEST_F(DovBuildTest, AMissingFileGivesOneErrorLine) {
    wini::winiCompileText("<WR nothing 1>");  // leaves a file name and a message behind
    // A file that cannot be opened returns 1, unlike the 0xFFFF of a compile that reads its input
    // and reports errors. The exact text below also shows that the message of the compile before
    // it is gone.
    EXPECT_EQ(wini::winiCompileFile("/no/such/folder/setting.wini"), 1);
    EXPECT_EQ(errors(), 1);
    EXPECT_EQ(wini::gWiniMessageText, "   Error: cannot open input file </no/such/folder/setting.wini>\n\r\n");
}

TEST_F(DovBuildTest, MessagesNameFileLineAndLevel) {
    const std::string path = write("set.wini", "// settings\n<WR EQ.2.gain 1>\n\n<RD nothing>\n");
    EXPECT_EQ(wini::winiCompileFile(path.c_str()), 0xFFFF);
    EXPECT_EQ(warnings(), 0);
    EXPECT_EQ(wini::gWiniMessageText, path + "(2):    Error: WatchItem <EQ.2.gain> not found\r\n" + path +
                                          "(4):    Error: WatchItem <nothing> not found\r\n");
    EXPECT_EQ(errors(), 2);
}

TEST_F(DovBuildTest, SymbolsOutliveACompileButCountsDoNot) {
    // The mask of mode is 0xF0, a field of four bits, so 0x100 is too wide and gives the one
    // Warning. The return code is 0xFFFF all the same.
    const std::string first = write("first.wini", symbolHeader() + "<WR EQ.2.mode 0x100>\n");
    EXPECT_EQ(wini::winiCompileFile(first.c_str()), 0xFFFF);
    EXPECT_EQ(warnings(), 1);
    gOwned.clear();

    // This source has no symbol header. EQ.2.gain resolves only because the symbols of the first
    // compile are still loaded, while the Warning of that compile must no longer be counted.
    const std::string second = write("second.wini", "<WR EQ.2.gain 3>\n");
    EXPECT_EQ(wini::winiCompileFile(second.c_str()), 0);
    EXPECT_EQ(warnings() + errors(), 0);
    EXPECT_EQ(wini::gWiniMessageText, "");
    EXPECT_EQ(gOwned, (std::vector<Instruction>{{0x1234, 2, 0x10, wini::WINI_WRITE_MASKED, 0xFFFF, 3}}));
}

TEST_F(DovBuildTest, ACommentTextCompilesSilently) {
    // Counts an error first, so that the zero counts below prove a text compile starts them
    // afresh.
    wini::winiCompileFile("/no/such/file.wini");
    EXPECT_EQ(wini::winiCompileText("// only a comment"), 0);
    EXPECT_EQ(errors() + warnings(), 0);
    EXPECT_EQ(wini::winiCompileText(""), 0);
}

TEST_F(DovBuildTest, ATextIsItsOwnFileNameAndLogsItsLines) {
    compile("");  // loads the symbols
    gOwned.clear();
    EXPECT_EQ(wini::winiCompileText("<WR EQ.2.gain 0x1234> // total"), 0);
    // Each entry is bytes, source line and comment. The first line selects module 0x1234, instance
    // 2; the second writes 0x1234 to register 0x10. The source part keeps its trailing remark.
    const std::vector<std::string> expected = {
        "<0x80 0x12 0xfe 0x12 0x34 0x02>|<WR EQ.2.gain 0x1234> // total|: select module",
        "<0x80 0x12 0x00 0x10 0x12 0x34>|<WR EQ.2.gain 0x1234> // total|: write 16bit data",
    };
    EXPECT_EQ(gLogged, expected);
    EXPECT_TRUE(gOwned.empty());  // a text compile has no owner sink

    // With no file behind it, the text itself stands where a message would name the file, followed
    // by line number 1.
    EXPECT_EQ(wini::winiCompileText("<WR EQ.2.gain nope>"), 0xFFFF);
    EXPECT_EQ(wini::gWiniMessageText, "<WR EQ.2.gain nope>(1):    Error: Label <nope> not found\r\n");
}

TEST_F(DovBuildTest, SymbolFoldersCountTheirMessagesTogether) {
    write("a/one.kolv",
          "<Kolvane><watchItem fromField=\"0x10010\" toField=\"0x80120300\" extra1Field=\"0xffff\" "
          "watchType=\"TEVO_16bit_Module\" moduleName=\"AMP\"><name>gain</name></watchItem></Kolvane>\n");
    // Same module, name and address as in the first folder, but extra1Field is 0x00ff instead of
    // 0xffff. That difference makes the second definition a conflict rather than a harmless
    // repeat.
    write("b/two.kolv",
          "<Kolvane><watchItem fromField=\"0x10010\" toField=\"0x80120300\" extra1Field=\"0x00ff\" "
          "watchType=\"TEVO_16bit_Module\" moduleName=\"AMP\"><name>gain</name></watchItem></Kolvane>\n");
    EXPECT_EQ(wini::winiAddSymbolDir((dir_ / "a").c_str()), 0);
    EXPECT_EQ(wini::winiAddSymbolDir((dir_ / "b").c_str()), 0);
    EXPECT_EQ(warnings(), 1);  // once for the item, though both of its names differ
    EXPECT_NE(wini::gWiniMessageText.find("WatchItem <AMP.1.gain> already defined in " +
                                          (dir_ / "a/one.kolv").string() + "(1) with different parameters"),
              std::string::npos);
    const std::vector<std::string>& dirs = wini::winiSymbolDirectories();
    // The list starts with an empty entry, and added folders follow in the order of the calls.
    EXPECT_EQ(dirs, (std::vector<std::string>{"", (dir_ / "a").string(), (dir_ / "b").string()}));
}

TEST_F(DovBuildTest, RawLinesDecodeThroughTheirCanonicalText) {
    // Mixes decimal, hex and binary numbers and breaks one command over two lines. 128 18 254 is
    // 0x80 0x12 0xfe, the select; in the second command 16 is register 0x10, and 0b10010 52 is
    // 0x12 0x34, the data 0x1234.
    const std::string path =
        write("raw.i2c", "<128 18 254 0x12 0x34 2>\n<0x80 0x12 0 16\n   0b10010 52> // continued\n");
    EXPECT_EQ(wini::winiCompileFile(path.c_str()), 0);
    EXPECT_EQ(gOwned, (std::vector<Instruction>{{0x1234, 2, 0x10, wini::WINI_WRITE, 0xFFFF, 0x1234}}));
}

// Under a confinement only the files below one folder exist for the compiler.
TEST_F(DovBuildTest, AConfinedCompileReadsOnlyItsFolder) {
    write("jail/in.wini", "<0x40 0x01>\n");
    write("jail/sub/eq.kolv",
          "<Kolvane><watchItem fromField=\"0x10010\" toField=\"0x80120300\" extra1Field=\"0xffff\" "
          "watchType=\"TEVO_16bit_Module\" moduleName=\"AMP\"><name>gain</name></watchItem></Kolvane>\n");
    write("outside.wini", "<0x40 0x02>\n");
    write("outside.kolv", "");
    // The link lies inside the jail but its target does not, so a check of the path's spelling
    // alone would let it through.
    std::filesystem::create_symlink(dir_ / "outside.wini", dir_ / "jail/link.wini");
    // An assertion that ends the test, because without the confinement the refusals below would
    // have no meaning.
    ASSERT_TRUE(wini::winiConfineFiles((dir_ / "jail").string()));
    gRecord = Record{};
    wini::winiSetHooks(kRecordingHooks);
    // Tries one allowed include, then three ways out: a parent path, an absolute path and the
    // link. The symbol folder and its wildcard stay inside, while the last wildcard climbs out,
    // where outside.kolv does exist.
    wini::winiCompileText(("#include \"in.wini\"\n#include \"../outside.wini\"\n#include \"" +
                           (dir_ / "outside.wini").string() +
                           "\"\n#include \"link.wini\"\n#kolvdir \"sub\"\n#kolvfile \"*.kolv\"\n"
                           "#kolvfile \"../*.kolv\"\n<WR AMP.1.gain 3>\n")
                              .c_str());
    // An empty folder name lifts the confinement. This comes before the checks, so it happens even
    // when they fail.
    EXPECT_TRUE(wini::winiConfineFiles(""));
    EXPECT_EQ(gRecord.rawLines, std::vector<std::string>{"<0x40 0x01 >"});
    const std::vector<std::string> refused = {
        "cannot open include file <../outside.wini>\n",
        "cannot open include file <" + (dir_ / "outside.wini").string() + ">\n",
        "cannot open include file <link.wini>\n",
        "cannot open symbol file <../*.kolv>",
    };
    EXPECT_EQ(messageTexts(), refused);
    // The write to AMP.1.gain yields an instruction only if sub/eq.kolv was loaded, so this proves
    // that the permitted wildcard worked.
    EXPECT_EQ(gRecord.instructions.size(), 1u);
    EXPECT_FALSE(wini::winiConfineFiles((dir_ / "no such folder").string()));
}

// ---------------------------------------------------------------------------------------------

class CanonicalLineTest : public WiniTest {};

TEST_F(CanonicalLineTest, TheParserRebuildsEveryI2CLine) {
    // Numbers come back as hex with at least two digits, parted by single blanks, with a blank
    // before the closing '>'. So 128 becomes 0x80, 0x1234 keeps its four digits, the '<' inside a
    // line survives, and the tab and the note vanish.
    compile("<128 18 254 0x12 0x34 2>\n<0xa0 0x10 <0xa1 0x00 0x00>\n<0x80 0x1234>\n< 0x40\t0x01 > /* note */\n");
    const std::vector<std::string> expected = {
        "<0x80 0x12 0xfe 0x12 0x34 0x02 >",
        "<0xa0 0x10 <0xa1 0x00 0x00 >",
        "<0x80 0x1234 >",
        "<0x40 0x01 >",
    };
    EXPECT_EQ(gRecord.rawLines, expected);
    EXPECT_EQ(errors(), 0);
}

// ---------------------------------------------------------------------------------------------

struct DecoderCase {
    const char* what;
    // Fed to the decoder one after another, so a line can depend on the selection or the
    // half-finished command left by those before it.
    std::vector<const char*> lines;
    std::vector<Instruction> instructions;
    std::vector<std::string> messages;
};

class DecoderTest : public WiniTest {};

TEST_F(DecoderTest, CommandTable) {
    const char* select = "<0x80 0x12 0xfe 0x12 0x34 0x02>";
    // The third and fourth bytes hold command bits and address: 0x20 0x04 starts a 32-bit write to
    // address 4, and 0x61 0x02 a masked write to 0x102, each completed by the next line. 0x71 is
    // refused as unknown. A create names its module without selecting it, so a write after it
    // still lacks one. Lines for another device, short lines and lines without '<' are dropped
    // silently.
    const DecoderCase cases[] = {
        {"16-bit write",
         {select, "<0x80 0x12 0x00 0x10 0x12 0x34>"},
         {{0x1234, 2, 0x10, wini::WINI_WRITE, 0xFFFF, 0x1234}},
         {}},
        {"register in the upper address bits",
         {select, "<0x80 0x12 0x1f 0xff 0x00 0x01>"},
         {{0x1234, 2, 0x1FFF, wini::WINI_WRITE, 0xFFFF, 1}},
         {}},
        {"32-bit write",
         {select, "<0x80 0x12 0x20 0x04 0xab 0xcd>", "<0x80 0x12 0x00 0x00 0x12 0x34>"},
         {{0x1234, 2, 0x4, wini::WINI_WRITE, -1, static_cast<std::int32_t>(0xABCD1234)}},
         {}},
        {"masked write",
         {select, "<0x80 0x12 0x61 0x02 0x00 0x00>", "<0x80 0x12 0x00 0xf0 0x00 0x05>"},
         {{0x1234, 2, 0x102, wini::WINI_WRITE, 0xF0, 5}},
         {}},
        {"create, then no module",
         {"<0x80 0x12 0xff 0xec 0x00 0x00>", "<0x80 0x12 0x00 0x12 0x34 0x01>", "<0x80 0x12 0x00 0x00 0x00 0x07>",
          "<0x80 0x12 0x00 0x10 0x00 0x01>"},
         {{0x1234, 1, 0, wini::WINI_CREATE_INSTANCE, 0, 7}},
         {"Module ID not defined"}},
        {"remove all",
         {"<0x80 0x12 0xff 0xeb 0x00 0x00>", "<0x80 0x12 0x00 0xff 0xff 0x00>"},
         {{0xFFFF, 0, 0, wini::WINI_REMOVE_INSTANCE, 0, 0}},
         {}},
        {"two skipped lines",
         {select, "<0x80 0x12 0xff 0xf6 0x00 0x00>", "<0x80 0x12 0x00 0x10 0x00 0x01>",
          "<0x80 0x12 0x00 0x00 0x00 0x02>", "<0x80 0x12 0x00 0x10 0x00 0x03>"},
         {{0x1234, 2, 0x10, wini::WINI_WRITE, 0xFFFF, 3}},
         {}},
        {"write without module", {"<0x80 0x12 0x00 0x10 0x12 0x34>"}, {}, {"Module ID not defined"}},
        {"write without instance",
         {"<0x80 0x12 0xfe 0x12 0x34 0x00>", "<0x80 0x12 0x00 0x10 0x12 0x34>"},
         {},
         {"Instance not defined"}},
        {"unknown register command",
         {select, "<0x80 0x12 0x71 0x02 0x00 0x00>"},
         {},
         {"Unknown I2C Command <0x80 0x12 0x71 0x02 0x00 0x00>"}},
        {"unknown command",
         {"<0x80 0x12 0x90 0x00 0x00 0x00>"},
         {},
         {"Unknown I2C Command <0x80 0x12 0x90 0x00 0x00 0x00>"}},
        {"other device, short line, no line",
         {select, "<0xa0 0x12 0x00 0x10 0x00 0x01>", "<0x80 0x12 0x00 0x10 0x00>", "0x80 0x12 0x00 0x10 0x00 0x01"},
         {},
         {}},
    };
    // No compile runs here to connect a receiver, so the sink is set by hand before lines go
    // straight into the decoder.
    wini::gWiniOwnerSink = recordInstruction;
    for (const DecoderCase& c : cases) {
        SCOPED_TRACE(c.what);
        gRecord = Record{};
        // The selected module stays in this state between lines. Without the reset, "write without
        // module" would find module 0x1234 still selected by the case before it and give an
        // instruction instead of the message.
        wini::gWiniLineState = wini::WiniLineState{};
        for (const char* line : c.lines) wini::winiRunI2CLine(line);
        EXPECT_EQ(gRecord.instructions, c.instructions);
        EXPECT_EQ(messageTexts(), c.messages);
    }
}

TEST_F(DecoderTest, ACommandMaySpanIncludeFiles) {
    write("tail.i2c", "<0x80 0x12 0x00 0x00 0x00 0x09>\n");
    // A create takes three lines. The main file holds the first two and the include the parameter
    // 9, so the decoder's state has to survive the change of file.
    const std::string main = write("head.i2c",
                                   "<0x80 0x12 0xff 0xec 0x00 0x00>\n<0x80 0x12 0x00 0x12 0x34 0x03>\n"
                                   "#include \"tail.i2c\"\n");
    wini::winiSetHooks(wini::kWiniDovHooks);
    wini::winiSetOwnerHandlers(recordInstruction, nullptr);
    wini::winiCompileFile(main.c_str());
    EXPECT_EQ(gRecord.instructions, (std::vector<Instruction>{{0x1234, 3, 0, wini::WINI_CREATE_INSTANCE, 0, 9}}));
}

// ---------------------------------------------------------------------------------------------

class FatalScannerTest : public WiniTest {};

TEST_F(FatalScannerTest, AnOverlongLineEndsTheCompileNotTheProcess) {
    // The marker before the long line must be recorded and the one after it must not, which shows
    // where the compile stopped.
    const std::string path = write("long.wini", "<0x40 0x01>\n" + std::string(20000, 'x') + "\n<0x40 0x02>\n");
    EXPECT_EQ(wini::winiCompileFile(path.c_str()), 0xFFFF);
    EXPECT_EQ(messageTexts(),
              std::vector<std::string>{"input buffer overflow, can't enlarge buffer because scanner uses REJECT"});
    EXPECT_EQ(errors(), 1);
    EXPECT_EQ(gRecord.rawLines, std::vector<std::string>{"<0x40 0x01 >"});

    // A line just short of the buffer is read whole, and the next compile runs as usual.
    gRecord = Record{};
    // The 16000 blanks shrink to one in the rebuilt line, so the expected text is as short as for
    // any other command.
    const std::string fits = write("fits.wini", "<0x40" + std::string(16000, ' ') + "0x03>\n");
    EXPECT_EQ(wini::winiCompileFile(fits.c_str()), 0);
    EXPECT_EQ(gRecord.rawLines, std::vector<std::string>{"<0x40 0x03 >"});
}

TEST_F(FatalScannerTest, AnOverlongTokenInAnIncludeEndsTheCompile) {
    write("inc.wini", "#define X \"" + std::string(17000, 'a') + "\"\n");
    // The include comes first, so the marker behind it would be recorded only if the compile went
    // on in the outer file after the failure.
    const std::string path = write("main.wini", "#include \"inc.wini\"\n<0x40 0x01>\n");
    EXPECT_EQ(wini::winiCompileFile(path.c_str()), 0xFFFF);
    EXPECT_EQ(errors(), 1);
    EXPECT_TRUE(gRecord.rawLines.empty());
}

TEST_F(FatalScannerTest, TheStateResetsForTheNextProcessUser) {
    compile("#define LEVEL 3\n");
    wini::winiReset();
    // The recording hooks are installed again after the reset, so that the message of the next
    // compile reaches gRecord.
    wini::winiSetHooks(kRecordingHooks);
    gRecord = Record{};
    // Compiles a bare text without the symbol header, so EQ.2.gain can be found only if its
    // symbols outlived the reset.
    wini::winiCompileText("<WR EQ.2.gain LEVEL>");
    EXPECT_EQ(messageTexts(), std::vector<std::string>{"WatchItem <EQ.2.gain> not found"});
    EXPECT_EQ(wini::winiSymbolDirectories(), std::vector<std::string>{""});
}

}  // namespace
}  // namespace wini_test
