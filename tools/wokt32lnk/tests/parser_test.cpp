// Tests of the command line, the text utilities, the script and object-image parsers and the
// word scrambler.
#include "tools/wokt32lnk/parser.h"
#include "tools/image/tests/scratch_dir.h"
#include "tools/wokt32lnk/arguments.h"
#include "tools/wokt32lnk/link_error.h"
#include "tools/wokt32lnk/secrets.h"
#include "tools/wokt32lnk/text_util.h"
#include "tools/wokt32lnk/writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace wokt32lnk {
namespace {

// Returns the message of the LinkError thrown by f, or an empty string when nothing is thrown, so
// a comparison with a message also proves that there was an error. Exceptions of other types pass
// through and fail the test.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const LinkError& e) {
        return e.what();
    }
    return {};
}

TEST(Num2byteStr, Formats) {
    EXPECT_EQ(num2byteStr(0xAB, 1, false), "ab");
    EXPECT_EQ(num2byteStr(1, 4, true), "00 00 00 01");
    // A negative number is taken as its 32-bit pattern: it fills four bytes, but in one byte it is
    // refused and reported as ffffffff.
    EXPECT_EQ(num2byteStr(-1, 4, true), "ff ff ff ff");
    EXPECT_EQ(num2byteStr(0x5445564F, 4, true), "54 45 56 4f");
    EXPECT_EQ(errorOf([] { num2byteStr(0x100, 1, false); }),
              "num2byteStr: '100' exceeds maximum size for representation w/ 1 byte(s)");
    EXPECT_EQ(errorOf([] { num2byteStr(-1, 1, false); }),
              "num2byteStr: 'ffffffff' exceeds maximum size for representation w/ 1 byte(s)");
}

TEST(WriterNames, BaseNameDropsImageEndings) {
    // Endings come off only at the end of the name, and .wbin stays whole because nothing would be
    // left. A folder in front of the name is kept.
    const std::pair<std::string, std::string> cases[] = {
        {"img.wbin", "img"},      {"img.wbin.wdnl", "img"}, {"img.wdnl.wbin", "img.wdnl"},
        {"b.wbin.x", "b.wbin.x"}, {"test.wbin", "test"},    {"v.wbin", "v"},
        {".wbin", ".wbin"},       {"x.veri.wlnk", "x"},     {"dir/img.veri", "dir/img"},
    };
    for (const auto& [name, base] : cases) EXPECT_EQ(Writer::baseNameOf(name), base) << name;
}

TEST(Arguments, OptionsApplyToTheFilesAfterThem) {
    std::ostringstream warn;
    // Option letters work in either case. The -d2 is used up by a.i2c, while -nc, -s2, -ne and -c
    // stay in force until changed, so -c0 is needed to lift the limit of 0x20 for d.i2c. The
    // single "-" at the end is passed over without a warning.
    const Arguments a = parseArguments({"img", "-d2", "-nc", "a.i2c", "b.i2c", "-CN", "-s2", "-ne", "-c0x20", "c.i2c",
                                        "-cn5", "-oout\\", "-EN", "-c0", "d.i2c", "-"},
                                       warn);
    EXPECT_EQ(warn.str(), "");
    // The folder already ends in a backslash, so no separator is added; the call at the end of the
    // test shows "/" being put in when there is none.
    EXPECT_EQ(a.outputName, "out\\img");
    ASSERT_EQ(a.inputs.size(), 4u);
    const InputSpec& i0 = a.inputs[0];
    const InputSpec& i1 = a.inputs[1];
    const InputSpec& i2 = a.inputs[2];
    const InputSpec& i3 = a.inputs[3];
    EXPECT_EQ(i0.name, "a.i2c");
    EXPECT_EQ(i0.destination, 2);
    EXPECT_FALSE(i0.comments);
    EXPECT_EQ(i1.destination, 0);  // -d holds for one file only
    EXPECT_FALSE(i1.comments);     // -nc holds until changed
    EXPECT_EQ(i1.speed, 0);
    EXPECT_TRUE(i2.comments);
    EXPECT_TRUE(i2.scramblingOff);
    EXPECT_EQ(i2.speed, 2);
    EXPECT_EQ(i2.maxBytes, 0x20u);
    EXPECT_TRUE(i3.comments);  // -cn5 is the comments option, not a limit
    EXPECT_FALSE(i3.scramblingOff);
    EXPECT_EQ(i3.speed, 2);
    EXPECT_EQ(i3.maxBytes, 0u);

    EXPECT_EQ(parseArguments({"img", "-oout", "a.i2c"}, warn).outputName, "out/img");
}

TEST(Arguments, Errors) {
    // 65539 is 65536 + 3, so a speed cut to 16 bits would pass as a valid 3. 100000000 read as
    // hexadecimal is one more than 32 bits can hold, though as a decimal number it would fit.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"-nc", "img", "a.i2c"}, "no output file given"},
        {{"img", "-nc"}, "no output file and/or input files given"},
        {{"img", "-o", "a.i2c"}, "option -o<dir> requires output directory <dir>"},
        {{"img", "-oa", "-ob", "a.i2c"}, "option -o<dir> specified more than once"},
        {{"img", "-s1", "a.i2c", "-s2", "b.i2c"}, "option -sX specified more than once"},
        {{"img", "-s", "a.i2c"}, "option -sX requires speed X"},
        {{"img", "-sx", "a.i2c"}, "cannot extract speed X from -sx"},
        {{"img", "-s-1", "a.i2c"}, "option -sX: X must be in the range 0..3"},
        {{"img", "-s65539", "a.i2c"}, "option -sX: X must be in the range 0..3"},
        {{"img", "-d", "a.i2c"}, "option -dX requires destination X"},
        {{"img", "-d10", "a.i2c"}, "option -dX requires destination X"},
        {{"img", "-dx", "a.i2c"}, "cannot extract destination X from -dx"},
        {{"img", "-d3", "a.i2c"}, "invalid destination: -d3"},
        {{"img", "-c", "a.i2c"}, "option -cX requires max. number of bytes X"},
        {{"img", "-cq", "a.i2c"}, "cannot extract max. number of bytes X from -cq"},
        {{"img", "-c100000000", "a.i2c"}, "cannot extract max. number of bytes X from -c100000000"},
    };
    for (const auto& c : cases) {
        const auto& args = c.first;
        std::ostringstream warn;
        EXPECT_EQ(errorOf([&] { parseArguments(args, warn); }), c.second) << args[1];
    }
    std::ostringstream warn;
    EXPECT_EQ(parseArguments({"img", "-q", "a.i2c"}, warn).inputs.size(), 1u);
    EXPECT_EQ(warn.str(), "unknown option: -q (skipped)\n");
}

class ParserTest : public ::testing::Test {
protected:
    // The seed is read as hexadecimal without "0x" too. The file has no pass phrase, which the
    // parsers do not need.
    void SetUp() override { secrets_ = Secrets::loadFile(dir_.write("secrets", "scramblerSeed=5eed1234\n")); }

    // Writes an input into the scratch folder and returns its path, ready to be handed to a
    // parser.
    std::string file(const std::string& name, const std::string& text) const { return dir_.write(name, text); }

    kolv::image::testing::ScratchDir dir_{"parser"};
    Secrets secrets_;
};

TEST_F(ParserTest, ScriptLines) {
    struct Case {
        std::string line;
        std::string data;  // empty: the line is not stored
        std::string comment;
    };
    // The first two numbers of a tag are dropped, and numbers are hexadecimal with or without
    // "0x". A line is skipped when "//" or "!" stands before its tag, while a ">" before the "<"
    // does no harm.
    const Case cases[] = {
        {"<0x80 0x12 0x01 0xab> // gain", "01 ab", "gain"},
        {"  <80 12 1 AB 0Xc>\t/* block */  ", "01 ab 0c", "block"},
        {"<0x80 0x12>", "", ""},
        {"// <0x80 0x12 0x01>", "", ""},
        {"text ! <0x80 0x12 0x01>", "", ""},
        {"no tag at all", "", ""},
        {"<0x80 0x12 0x01 zz 0x02>", "01", ""},     // numbers end at the first non-number
        {"<0x80 0x12 0x01 3q 0x02>", "01 03", ""},  // a number with trailing text is the last
        {"a > b <0x80 0x12 0x07> tail", "07", "tail"},
    };
    for (const Case& c : cases) {
        ParserI2C p(file("one.i2c", c.line + "\n"), 0);
        std::string comment;
        EXPECT_EQ(p.nextLine(comment), c.data) << c.line;
        EXPECT_EQ(comment, c.comment) << c.line;
        // Each byte takes three characters except the last, which has no space after it: "01 ab"
        // gives (5 + 1) / 3 = 2, and an empty string gives 1 / 3 = 0.
        EXPECT_EQ(p.totalBytes(), (c.data.size() + 1) / 3) << c.line;
        EXPECT_TRUE(p.isFinished());
    }
    EXPECT_EQ(errorOf([&] { ParserI2C(file("x.i2c", "<0x80 0x12 0x01 0x100>\n"), 0); }),
              "num2byteStr: '100' exceeds maximum size for representation w/ 1 byte(s)");
    EXPECT_EQ(errorOf([&] { ParserI2C(file("x.i2c", "<0x80 0x12 -1>\n"), 0); }),
              "num2byteStr: 'ffffffff' exceeds maximum size for representation w/ 1 byte(s)");
    // The value needs 33 bits and has to be reported whole; cut to 32 bits it would read ffffffff.
    EXPECT_EQ(errorOf([&] { ParserI2C(file("x.i2c", "<0x80 0x12 0x1ffffffff>\n"), 0); }),
              "num2byteStr: '1ffffffff' exceeds maximum size for representation w/ 1 byte(s)");
    EXPECT_EQ(errorOf([&] { ParserI2C(file("x.i2c", "x > y <0x80 0x12 0x01\n"), 0); }),
              "ParserI2C::_parseLine(): missing I2C closing tag '>'");
}

TEST_F(ParserTest, ScriptLimitKeepsTheLineThatCrossesIt) {
    const std::string script = "<0 0 1 2 3>\n<0 0 4 5 6>\n<0 0 7 8 9>\n";
    // The first line brings 3 bytes, still below 4, so the second is taken as a whole and makes 6.
    // The third is left out.
    ParserI2C limited(file("lim.i2c", script), 4);
    EXPECT_EQ(limited.totalBytes(), 6u);
    std::string comment;
    EXPECT_EQ(limited.nextLine(comment), "01 02 03");
    EXPECT_EQ(limited.nextLine(comment), "04 05 06");
    EXPECT_TRUE(limited.atEndOfData());
    EXPECT_EQ(limited.nextLine(comment), "");
    EXPECT_EQ(ParserI2C(file("all.i2c", script), 0).totalBytes(), 9u);
}

// One run of consecutive words; start counts 32-bit words, not the 8-byte units of an address
// line.
struct Block {
    std::uint32_t start;
    std::vector<std::uint32_t> words;
    bool operator==(const Block&) const = default;
};

// Reads the parser to its end. The first block is ready after construction, and each is emptied
// before isFinished() is asked, so nextBlock() is called only when another one follows.
std::vector<Block> blocksOf(ParserSveri64& p) {
    std::vector<Block> blocks;
    for (;;) {
        Block b{p.startAddress(), {}};
        while (!p.atEndOfData()) b.words.push_back(p.nextWord());
        blocks.push_back(b);
        if (p.isFinished()) return blocks;
        p.nextBlock();
    }
}

TEST_F(ParserTest, ObjectBlocks) {
    struct Case {
        std::string text;
        std::uint32_t maxBytes;
        std::vector<Block> blocks;
    };
    // An address line counts 8-byte units, so @10 starts at word 0x20, and the low half of each
    // line comes first. A DA000000 word is dropped and splits the run unless it stands at an edge.
    // Of the limit, 12 bytes go to the start header: 0x14 leaves two words, 0x13 only one since 7
    // / 4 = 1, and 0x18 leaves three, counted across blocks.
    const Case cases[] = {
        {"@10\n0123456789abcdef\n", 0, {{0x20, {0x89abcdef, 0x01234567}}}},
        {"@10 text\n\n  // note\n0000000200000001\n0000000400000003 // c\n", 0, {{0x20, {1, 2, 3, 4}}}},
        {"@0\n0000000200000001\n@2\n0000000400000003\n", 0, {{0, {1, 2}}, {4, {3, 4}}}},
        {"@0\n00000002DA000000\n0000000400000003\n", 0, {{1, {2, 3, 4}}}},
        {"@0\n0000000200000001\n00000004DA000000\n", 0, {{0, {1, 2}}, {3, {4}}}},
        {"@0\n0000000200000001\nDA00000000000003\n", 0, {{0, {1, 2, 3}}}},
        {"@0\n0000000200000001\n0000000400000003\n", 0x14, {{0, {1, 2}}}},
        {"@0\n0000000200000001\n0000000400000003\n", 0x13, {{0, {1}}}},
        {"@0\n0000000200000001\n@8\n0000000400000003\n", 0x14, {{0, {1, 2}}}},
        {"@0\n0000000200000001\n@8\n0000000400000003\n", 0x18, {{0, {1, 2}}, {0x10, {3}}}},
    };
    for (const Case& c : cases) {
        InputSpec spec;
        spec.name = file("o.sveri64", c.text);
        // Without scrambling the words come out as written, and the checksum stays 0.
        spec.scramblingOff = true;
        spec.maxBytes = c.maxBytes;
        ParserSveri64 p(spec, secrets_);
        EXPECT_EQ(p.checksum(), 0u);
        EXPECT_EQ(blocksOf(p), c.blocks) << c.text << " max " << c.maxBytes;
    }
}

TEST_F(ParserTest, ScramblerKnownAnswer) {
    InputSpec spec;
    spec.name = file("s.sveri64", "@10\n0123456789abcdef\nfedcba9876543210\n");
    ParserSveri64 p(spec, secrets_);
    EXPECT_EQ(p.startAddress(), 0x20u);
    // The seed and the words are those of the first object block in linker_run_test.cpp, so these
    // values also stand in its listing and have to change together.
    EXPECT_EQ(p.checksum(), 0x599e64edu);
    EXPECT_EQ(blocksOf(p), (std::vector<Block>{{0x20, {0xd746dfdb, 0x6362371c, 0x7c5c91ec, 0xcaa9549c}}}));

    // A default Secrets holds no seed, which matters here because spec leaves scrambling on.
    Secrets none;
    EXPECT_NE(errorOf([&] { ParserSveri64(spec, none); }).find("no scramblerSeed"), std::string::npos);
}

TEST_F(ParserTest, ObjectErrors) {
    // Address 1fffffff times 8 is fffffff8, the last unit within 32 bits, so its first line fits
    // and the second goes beyond. A line of two DA000000 words leaves no data and fails like an
    // empty file.
    const std::pair<std::string, std::string> cases[] = {
        {"@10\n", "ParserSveri64::_parseLine: no data line after address line '@10'"},
        {"@10\n0123456789abcdef\n@\n", "ParserSveri64::_parseLine: cannot extract address from line '@'"},
        {"@40000000\n0123456789abcdef\n", "ParserSveri64::_parseLine: address out of range in line '@40000000'"},
        {"@1fffffff\n0123456789abcdef\n0123456789abcdef\n",
         "ParserSveri64: word address beyond the 32-bit byte address range in "},
        {"\n", "ParserObject::setBlockNumber: block number does not exist"},
        {"@0\nDA000000DA000000\n", "ParserObject::setBlockNumber: block number does not exist"},
    };
    for (const auto& [text, message] : cases) {
        InputSpec spec;
        spec.name = file("e.sveri64", text);
        spec.scramblingOff = true;
        // Only the beginning is compared, because the message about the byte address range goes on
        // after the listed text.
        EXPECT_EQ(errorOf([&] { ParserSveri64(spec, secrets_); }).substr(0, message.size()), message) << text;
    }
}

}  // namespace
}  // namespace wokt32lnk
