// wokt32_add_mod_header run as a child process: records byte for byte, both configuration
// formats, the object dump with its flash-code stubs, and the inputs it must refuse.
#include "tools/image/tests/scratch_dir.h"
#include "tools/tests/record_fixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace modtools::testing {
namespace {

namespace fs = std::filesystem;
using kolvtest::RunResult;

// Runs the tool in a scratch folder and compares the files and messages it leaves with expected
// words and text. The fixture puts a small input image in place before each test; run starts the
// tool there, and runForRecord also splits the output, requires exactly one module record and
// checks its CRC. The tests then look at fields by byte offset or through the parsed record.
// Larger tests loop over a table of cases in one shared folder, so files that a case depends on
// are written anew in each pass. The last test covers inputs that must leave existing files alone.
std::string checksumLine(std::uint16_t crc) {
    char text[32];
    std::snprintf(text, sizeof text, "checksum is 0x%04x\n", crc);
    return text;
}

// The words after the module header, up to the payload: the memory configuration.
std::vector<std::uint32_t> configWords(const Record& r) {
    // Format 1 holds two configurations, each a dynamic word followed by the segment words, so two
    // segments give 2 + 2 * 2 = 6 words. Format 0 has the segment words alone. They start at
    // offset 12, right after the three header words.
    const unsigned count = r.header.configFormat == 1 ? 2 + 2 * r.header.segmentCount : r.header.segmentCount;
    std::vector<std::uint32_t> words;
    for (unsigned i = 0; i < count; ++i) words.push_back(r.wordAtOffset(12 + 4 * i));
    return words;
}

// Each test gets a new fixture object with its own scratch folder. The tool works in that folder,
// so the tests can use plain relative names such as in.wbin, and the messages they expect contain
// the same short names.
class AddModHeader : public ::testing::Test {
protected:
    void SetUp() override { image_ = write("in.wbin", imageBlock(3)); }

    // Creates the parent folders first, so names such as cfg/module.cfg work. Returning the bytes
    // lets SetUp write in.wbin and keep its content for later comparison in one step.
    std::string write(const std::string& name, const std::string& bytes) {
        fs::create_directories((scratch_.path() / name).parent_path());
        scratch_.write(name, bytes);
        return bytes;
    }
    std::string read(const std::string& name) const { return scratch_.read(name); }

    RunResult run(const std::vector<std::string>& args) {
        return runTool("wokt32_add_mod_header", args, scratch_.path().string());
    }

    // Runs the tool and returns the one record it wrote; fails the test otherwise.
    Record runForRecord(const std::vector<std::string>& args, const std::string& out = "out.wbin",
                        RunResult* result = nullptr) {
        const RunResult r = run(args);
        // Handed over before the checks below, so the caller has the messages of the run even when
        // an expectation fails.
        if (result) *result = r;
        EXPECT_EQ(r.exitCode, 0) << r.out;
        const std::vector<Record> records = splitRecords(read(out));
        EXPECT_EQ(records.size(), 1u);
        // The expectations above do not stop the function, so an empty list has to be caught
        // before front is called; the caller then gets a default record.
        if (records.empty()) return {};
        const Record& rec = records.front();
        // The record must span the whole file, with no bytes behind it.
        EXPECT_EQ(rec.bytes.size(), read(out).size());
        EXPECT_EQ(rec.kind, img::RecordKind::Module);
        // With -setchecksum the word is the given value and not the CRC, so the comparison is left
        // out. With -nochecksum the record has no checksum and the check is skipped as well.
        const bool setChecksum = std::find(args.begin(), args.end(), "-setchecksum") != args.end();
        if (rec.checksum && !setChecksum) {
            EXPECT_EQ(*rec.checksum, rec.computedCrc());
        }
        return rec;
    }

    kolv::image::testing::ScratchDir scratch_{"addmodheader"};
    std::string image_;  // the 36-byte input image
};

// An output name that is a link, a pipe or a device stays one; a replaced file keeps its mode.
TEST_F(AddModHeader, OutputsThroughLinksPipesAndDevices) {
    // The module name is given explicitly because it would otherwise be derived from the output
    // name, and the records written to different outputs could not be compared byte for byte.
    const std::vector<std::string> options = {"-mid", "0x1234", "-d1", "-module_name", "abc", "in.wbin"};
    const auto runTo = [&](const std::string& out) {
        std::vector<std::string> args = options;
        args.push_back(out);
        return run(args);
    };
    ASSERT_EQ(runTo("plain.wbin").exitCode, 0);
    const std::string record = read("plain.wbin");

    write("real/out.wbin", "OLD");
    // Mode 0604 is an unusual one, so the check below passes only if the mode of the replaced file
    // is carried over and not set from a default.
    fs::permissions(scratch_.path() / "real/out.wbin", fs::perms(0604));
    // The link target is relative to the folder of the link. The run must replace the file behind
    // the link and leave the link itself in place.
    fs::create_symlink("real/out.wbin", scratch_.path() / "link.wbin");
    ASSERT_EQ(runTo("link.wbin").exitCode, 0);
    EXPECT_TRUE(fs::is_symlink(scratch_.path() / "link.wbin"));
    EXPECT_EQ(read("real/out.wbin"), record);
    EXPECT_EQ(fs::status(scratch_.path() / "real/out.wbin").permissions(), fs::perms(0604));

    // The reader has to exist before the tool starts, because opening a pipe for writing normally
    // waits until someone reads from it.
    kolv::image::testing::FifoReader fifo(scratch_.path() / "pipe.wbin");
    ASSERT_EQ(runTo("pipe.wbin").exitCode, 0);
    EXPECT_EQ(fifo.finish(), record);
    EXPECT_EQ(fs::symlink_status(scratch_.path() / "pipe.wbin").type(), fs::file_type::fifo);

    ASSERT_EQ(runTo("/dev/null").exitCode, 0);
    EXPECT_EQ(fs::symlink_status("/dev/null").type(), fs::file_type::character);

    fs::create_directories(scratch_.path() / "folder.wbin");
    const RunResult folder = runTo("folder.wbin");
    EXPECT_EQ(folder.exitCode, 1);
    EXPECT_EQ(folder.out, "couldn't open out file folder.wbin\nfolder.wbin: Is a directory\n");
    // The six entries are in.wbin, plain.wbin, real, link.wbin, pipe.wbin and folder.wbin. A
    // temporary file left in this folder would raise the count; the iterator does not look inside
    // real or folder.wbin.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch_.path()), {}), 6);
}

TEST_F(AddModHeader, RecordWithoutConfigurationIsByteExact) {
    RunResult result;
    const Record r =
        runForRecord({"-mid", "0x1234", "-d1", "-module_name", "abc", "in.wbin", "out.wbin"}, "out.wbin", &result);
    // The 12-byte header, the 36-byte image and seven trailer words of 28 bytes make 76. The
    // length field at offset 8 leaves out the header and is therefore 64.
    ASSERT_EQ(r.bytes.size(), 76u);
    EXPECT_EQ(r.wordAtOffset(0), 0xFFF40001u);  // module type 0, processor 1
    EXPECT_EQ(r.wordAtOffset(4), 0x12340700u);  // 7 trailer words, format 0, no segments
    EXPECT_EQ(r.wordAtOffset(8), 64u);
    EXPECT_EQ(r.bytes.substr(12, 36), image_);
    EXPECT_EQ(r.tagTypes, (std::vector<std::uint16_t>{img::TAG_CHECKSUM, img::TAG_VERSION, img::TAG_NAME}));
    // A tag word has the tag type in its upper half and the number of words that follow in its
    // lower half. The checksum tag at 48 is followed by one word, the version tag at 56 by two,
    // which puts the name tag at 68.
    EXPECT_EQ(r.wordAtOffset(48), 0x00010001u);
    // The CRC covers the first 48 bytes, header and image, and stops where the trailer begins.
    EXPECT_EQ(r.checksum, std::uint32_t{crcOf(r.bytes.substr(0, 48))});
    EXPECT_EQ(r.wordAtOffset(56), 0x00020002u);
    EXPECT_EQ(r.wordAtOffset(68), 0x00030001u);
    // Three characters and one zero byte fill the single name word.
    EXPECT_EQ(r.bytes.substr(72), std::string("abc\0", 4));
    EXPECT_EQ(result.out, checksumLine(r.computedCrc()));
}

TEST_F(AddModHeader, TrailerAndVersionOptions) {
    struct Case {
        std::vector<std::string> options;
        std::vector<std::uint16_t> tags;
        std::uint8_t trailerWords;
        std::optional<std::uint32_t> checksum;  // the word written, when not the CRC
        std::optional<std::uint32_t> lengthTag;
        std::uint32_t version, build;
        std::uint8_t procId;
    };
    // Several cases pin how option values are read. -nochecksumplease works like -nochecksum and
    // also overrides -setchecksum. The checksum 0x11234 is cut to its low 16 bits, 0x1234. Version
    // 1.2 becomes 0x00010002, while 0x0102 and 258 are the same plain number. A build of junk
    // reads as 0. After -d1, the malformed -dx leaves processor 1 in place. Length and checksum
    // tags take two words each and the rest takes five, so both together give nine trailer words.
    const std::vector<Case> cases = {
        {{"-nochecksum", "-setlength", "0x100"},
         {img::TAG_LENGTH, img::TAG_VERSION, img::TAG_NAME},
         7,
         std::nullopt,
         0x100,
         0,
         0,
         0},
        {{"-nochecksumplease", "-setlength", "256", "-setchecksum", "7"},
         {img::TAG_LENGTH, img::TAG_VERSION, img::TAG_NAME},
         7,
         std::nullopt,
         0x100,
         0,
         0,
         0},
        {{"-setchecksum", "0x11234"},
         {img::TAG_CHECKSUM, img::TAG_VERSION, img::TAG_NAME},
         7,
         0x1234,
         std::nullopt,
         0,
         0,
         0},
        {{"-setlength", "5", "-module_version", "1.2", "-module_build", "0xC0000003"},
         {img::TAG_LENGTH, img::TAG_CHECKSUM, img::TAG_VERSION, img::TAG_NAME},
         9,
         std::nullopt,
         5,
         0x00010002,
         0xC0000003,
         0},
        {{"-module_version", "0x0102", "-module_build", "12", "-d", "2"},
         {img::TAG_CHECKSUM, img::TAG_VERSION, img::TAG_NAME},
         7,
         std::nullopt,
         std::nullopt,
         0x0102,
         12,
         2},
        {{"-module_version", "258", "-module_build", "junk", "-d1", "-dx"},
         {img::TAG_CHECKSUM, img::TAG_VERSION, img::TAG_NAME},
         7,
         std::nullopt,
         std::nullopt,
         258,
         0,
         1},
    };
    for (const Case& c : cases) {
        // The case's own options follow these, so a later -d takes the place of -d0.
        std::vector<std::string> args = {"-mid", "0x0042", "-d0", "-module_name", "abc"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"in.wbin", "out.wbin"});
        RunResult result;
        const Record r = runForRecord(args, "out.wbin", &result);
        SCOPED_TRACE(c.options.front());
        EXPECT_EQ(r.tagTypes, c.tags);
        EXPECT_EQ(r.header.trailerWords, c.trailerWords);
        // The length is the 36-byte image plus the trailer, as there are no segments, stubs or
        // relocations: seven trailer words give 64, nine give 72.
        EXPECT_EQ(r.header.length, 36u + 4 * c.trailerWords);
        EXPECT_EQ(r.lengthTag, c.lengthTag);
        EXPECT_EQ(r.version, c.version);
        EXPECT_EQ(r.build, c.build);
        EXPECT_EQ(r.header.procId, c.procId);
        if (c.checksum) {
            EXPECT_EQ(r.checksum, c.checksum);
            EXPECT_EQ(result.out, checksumLine(static_cast<std::uint16_t>(*c.checksum)));
        } else if (r.checksum) {
            EXPECT_EQ(*r.checksum, r.computedCrc());
        } else {
            // Without a checksum tag the tool has no message to print, so the output must be
            // empty.
            EXPECT_EQ(result.out, "");
        }
    }
}

// The help text's own example configuration, read back as a file with either line end.
TEST_F(AddModHeader, HelpTextAndItsExampleConfiguration) {
    // One argument is too few for a run, so the tool prints its banner, legal notice and help and
    // returns 1.
    const RunResult help = run({"in.wbin"});
    EXPECT_EQ(help.exitCode, 1);
    std::vector<std::string> lines;
    std::istringstream text(help.out);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 92u);
    EXPECT_EQ(lines[0], "wokt32_add_mod_header - 2.0.0.2008");
    // From the third line on, the help is laid out in lines of exactly 116 characters.
    for (std::size_t i = 2; i < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 116u) << i;
    EXPECT_EQ(lines[2].substr(0, 59), "wokt32_add_mod_header adds a download header to a wbin file");
    const auto startsWith = [&](std::size_t i, const std::string& text) {
        EXPECT_EQ(lines[i].substr(0, text.size()), text) << i;
    };
    startsWith(30, "moduleVersion:  0x0102              // Module Version (for plug-in modules, moduleVersion");
    startsWith(31, std::string(36, ' ') + "// will be set via command line in build flow)");
    startsWith(91, "  7                                 // Orvalink external SD Ram cached");

    for (const std::string eol : {"\n", "\r\n"}) {
        SCOPED_TRACE(eol.size());
        std::string cfg;
        // Copies the example out of the help output itself, so the help text and the configuration
        // reader are tested against each other: a change to one that the other does not follow
        // fails here.
        for (std::size_t i = 24; i <= 55; ++i)  // help lines 23 to 54
            cfg += lines[i] + eol;
        // The address 0x24000000 is out of range and would end the run with an error if this line
        // were read, so a successful run shows that reading stopped at the marker.
        cfg += "Text1: 0 0x24000000\n";  // after "###": never read
        write("module.cfg", cfg);
        RunResult result;
        const Record r = runForRecord({"module.cfg", "in.wbin", "out.wbin"}, "out.wbin", &result);
        EXPECT_EQ(r.wordAtOffset(0), 0xFFF40100u);
        EXPECT_EQ(r.wordAtOffset(4), 0x12340812u);  // 8 trailer words, format 1, 2 segments
        // Two groups of three words: a dynamic word and two segment words for each memory
        // configuration. Here only the dynamic words differ between the groups.
        EXPECT_EQ(configWords(r),
                  (std::vector<std::uint32_t>{0x00001110, 0x13000000, 0x23000000, 0x00003210, 0x13000000, 0x23000000}));
        EXPECT_EQ(r.version, 0x0102u);
        EXPECT_EQ(r.build, 0x5432u);
        EXPECT_EQ(r.name, "Name");
        EXPECT_EQ(result.out, checksumLine(r.computedCrc()));  // no warnings
    }
}

TEST_F(AddModHeader, ConfigurationFormat2) {
    const std::string head = "ConfigVersion: 2.0\nModuleId: 0x10\nProcID: 1\n";
    struct Case {
        const char* what;
        std::string cfg;
        std::vector<std::string> options;
        std::vector<std::uint32_t> words;
        std::uint8_t procId;
        std::string out;  // besides the checksum line
    };
    // Each expected list holds the first configuration and then the second, both starting with a
    // dynamic word that is 0x10 by default. Flash text at 0x20000000 belongs in the eighth place,
    // so each configuration gets eight segment words, and even without relocations its size is 24
    // bytes (0x18). The second configuration gives it no attributes, but the size is still written
    // there. In the last case sdata2 at 0x0C000000 takes the third place of the second
    // configuration, and Text3, which has no address, adds nothing.
    const std::vector<Case> cases = {
        {"keywords before ConfigVersion are ignored",
         "ModuleId: 0x99\nProcID: 2\nBogus: 1\nconfigversion: 2.0\nMODULEID: 0x10\nprocid: 1\n",
         {},
         {0x10, 0x10},
         1,
         ""},
        {"flash text alone",
         head + "FText1: 0 0x20000000\n",
         {},
         {0x10, 0, 0, 0, 0, 0, 0, 0, 0x33000018, 0x10, 0, 0, 0, 0, 0, 0, 0, 0x00000018},
         1,
         ""},
        {"common memory outside common",
         head + "DCom: 3\n",
         {},
         {0x30, 0x10},
         1,
         "wokt32_add_mod_header Warning: Common memory data structure must be located in common "
         "memory or uncached external memory\n"},
        {"dynamic fields, one number each",
         head + "DData1: 1\nDData2: 1\nDData3: 1 2\nDFix: 4\nDFix: 1\n",
         {},
         {0x1115, 0x10},
         1,
         ""},
        {"-d replaces ProcID", head + "ProcID: 2\n", {"-d0"}, {0x10, 0x10}, 0, ""},
        {"unknown keyword",
         head + "Stack: 1\n",
         {},
         {0x10, 0x10},
         1,
         "wokt32_add_mod_header Warning: Keyword: <Stack:> unknown\n"},
        {"segments per memory configuration",
         head + "Text1: 5 0x04000000\nMemConfigSD:\nsdata2: 1 0x0C000000 // comment\nText3: 2\n",
         {},
         {0x10, 0x57000000, 0, 0, 0x10, 0, 0, 0x27000000},
         1,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("module.cfg", c.cfg);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"module.cfg", "in.wbin", "out.wbin"});
        RunResult result;
        const Record r = runForRecord(args, "out.wbin", &result);
        // Version 2.0 of the configuration file is stored in the record header as format 1.
        EXPECT_EQ(r.header.configFormat, 1);
        EXPECT_EQ(r.header.moduleId, 0x10);
        EXPECT_EQ(r.header.procId, c.procId);
        EXPECT_EQ(configWords(r), c.words);
        EXPECT_EQ(result.out, c.out + checksumLine(r.computedCrc()));
    }
}

TEST_F(AddModHeader, ConfigurationFormat0WithCrLf) {
    write("module.cfg",
          "0x0042 2 1\r\n"
          "1 0 1 1 0x04000000\r\n"
          "3 6 1 0 0x20000000\r\n"
          "module_name  fancy name \r\n"
          "module_version 0x00020003\r\n"
          "module_build 7\r\n"
          "1 0 1 1 0x08000000\r\n");
    // In this format the file wins over the command line: its processor 1 beats -d2, and its
    // version 0x00020003 beats -module_version 9. For version 2.0 files it is the other way round.
    const Record r = runForRecord({"-d2", "-module_version", "9", "module.cfg", "in.wbin", "out.wbin"});
    EXPECT_EQ(r.wordAtOffset(0), 0xFFF40201u);  // type 2; the file's processor 1 wins over -d2
    EXPECT_EQ(r.header.configFormat, 0);
    // Two checksum words, three version words, the name tag and four name words make ten. Twelve
    // characters fill three words, and the fourth holds the closing zeros.
    EXPECT_EQ(r.header.trailerWords, 10);  // 12-character name: four name words
    // Location bits 2 and 3 stay out in format 0; the flash-text segment is 24 bytes long.
    EXPECT_EQ(configWords(r), (std::vector<std::uint32_t>{0x13000000, 0x3A000018}));
    // Only the one space after the keyword is dropped. The second leading space and the trailing
    // one belong to the name, while the carriage return does not.
    EXPECT_EQ(r.name, " fancy name ");
    EXPECT_EQ(r.version, 0x00020003u);
    EXPECT_EQ(r.build, 7u);

    // Two numbers leave the processor to -d.
    write("module.cfg", "0x0042 1\n");
    EXPECT_EQ(runForRecord({"-d2", "module.cfg", "in.wbin", "out.wbin"}).header.procId, 2);
}

TEST_F(AddModHeader, ModuleNameFromFileNames) {
    struct Case {
        std::string cfgName;  // empty: no configuration
        std::string cfg;
        std::string out;
        std::string name;
    };
    const std::string v2 = "ConfigVersion: 2.0\nModuleId: 1\nProcID: 0\n";
    // A format 0 configuration lends its own file name, with the ending _mod removed. Otherwise
    // the output name is used and _mod stays. A backslash separates folders for this purpose,
    // although the file here really has one in its name. The name .wbin has nothing before its
    // extension and is kept whole.
    const std::vector<Case> cases = {
        {"cfg/mymodule_mod.cfg", "0x0001 1 0\n", "out/other.wbin", "mymodule"},
        {"cfg/module.cfg", v2, "out/mymodule_mod.wbin", "mymodule_mod"},
        {"cfg/module.cfg", v2, "out/mymodule.wbin", "mymodule"},
        {"", "", "out\\win.wbin", "win"},
        {"", "", "out/.wbin", ".wbin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        // The folder has to be there beforehand, as the tool does not create missing folders for
        // its output.
        fs::create_directories(scratch_.path() / "out");
        std::vector<std::string> args = {"-mid", "1", "-d0"};
        if (!c.cfgName.empty()) {
            write(c.cfgName, c.cfg);
            args.push_back(c.cfgName);
        }
        args.insert(args.end(), {"in.wbin", c.out});
        EXPECT_EQ(runForRecord(args, c.out).name, c.name);
    }
}

TEST_F(AddModHeader, VersionPrecedence) {
    const std::string dumpWithVersion =
        "SYMBOL TABLE:\n"
        "00030004 g       *ABS*\t00000000 WOKT_MODULE_VERSION\n";
    write("version.reloc", dumpWithVersion);
    write("empty.reloc", "SYMBOL TABLE:\n");
    write("module.cfg",
          "ConfigVersion: 2.0\nModuleId: 1\nProcID: 0\nmoduleVersion: 0x0505\n"
          "moduleBuild: 0x0606\n");
    struct Case {
        std::vector<std::string> options;
        std::uint32_t version, build;
    };
    // The dump comes first, then the command line, then the configuration file, and each value is
    // settled on its own. In the first case the dump sets only the version, so the build 0x0606
    // still comes from the file. A dump without a version symbol leaves the command line's 1.2 in
    // force.
    const std::vector<Case> cases = {
        {{"-module_version", "1.2", "-r", "version.reloc"}, 0x00030004, 0x0606},
        {{"-module_version", "1.2", "-r", "empty.reloc"}, 0x00010002, 0x0606},
        {{"-module_build", "3"}, 0x0505, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.front() + " " + c.options.back());
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"module.cfg", "in.wbin", "out.wbin"});
        const Record r = runForRecord(args);
        EXPECT_EQ(r.version, c.version);
        EXPECT_EQ(r.build, c.build);
    }
}

const char* const kDump = R"(
flash.o:     file format elf32-wokt

Sections:
Idx Name          Size      VMA       LMA       File off  Algn
  0 .text         00000100  04000000  04000000  00000034  2**3
                  CONTENTS, ALLOC, LOAD, READONLY, CODE
  1 .data         00000014  08000000  08000000  00000134  2**2
  2 .ftext        00000040  20000000  20000000  00000148  2**3
  3 .debug_info   00000020  00000000  00000000  00000188  2**0

SYMBOL TABLE:
04000000 l    d  .text	00000000 .text
08000000 l    d  .data	00000000 .data
20000000 l    d  .ftext	00000000 .ftext
20000010 g     F .ftext	00000010 flashFn
20000020 g     F .ftext	00000010 otherFn
04000040 g     F .text	00000010 textFn
04000040 g     F .text	00000010 textFn
00010002 g       *ABS*	00000000 WOKT_MODULE_VERSION
00000009 g       *ABS*	00000000 WOKT_MODULE_BUILD
04000010 l       .text	00000000 .LC0
04000011 l       .text	00000000 .LC0

RELOCATION RECORDS FOR [.text]:
OFFSET   TYPE              VALUE 
00000020 R_WOKT_PTR_HI16   flashFn
00000024 R_WOKT_PTR_LO16   flashFn
00000030 R_WOKT_32         flashFn
00000034 R_WOKT_CONST_LO16 otherFn
00000038 R_WOKT_CONST_HI16 textFn+0x00000008
00000040 R_WOKT_BASE_REL   textFn
00000040 R_WOKT_PCREL_LO16 textFn
00000044 R_WOKT_NONE       textFn


RELOCATION RECORDS FOR [.data]:
OFFSET   TYPE              VALUE 
00000000 R_WOKT_32         textFn
00000004 R_WOKT_PTR_LO16   flashFn

RELOCATION RECORDS FOR [.ftext]:
OFFSET   TYPE              VALUE 
00000008 R_WOKT_PTR_LO16   otherFn

RELOCATION RECORDS FOR [.debug_info]:
OFFSET   TYPE              VALUE 
00000000 R_WOKT_DWARF      nowhere
)";

// Both configurations name the same three segments with different locations, so the expected words
// differ only in their attributes: Text1 gives 0x13 for location 0 and 0x1F for 3, and SData1
// gives 0x27 for 1 and 0x2F for 3. The addresses put them in places one, two and eight, and the
// five places between are zero words.
const char* const kFlashConfig =
    "ConfigVersion: 2.0\n"
    "ModuleId: 0x0777\n"
    "ProcID: 2\n"
    "Text1: 0 0x04000000\n"
    "SData1: 1 0x08000000\n"
    "FText1: 0 0x20000000\n"
    "MemConfigSD:\n"
    "Text1: 3 0x04000000\n"
    "SData1: 3 0x08000000\n"
    "FText1: 0 0x20000000\n";

// Expects an image block header inside a module record at offset.
void expectBlockHeader(const Record& r, std::size_t offset, std::uint32_t procId, std::uint32_t size) {
    EXPECT_EQ(r.wordAtOffset(offset), img::kImageMagic);
    EXPECT_EQ(r.wordAtOffset(offset + 4), procId);
    EXPECT_EQ(r.wordAtOffset(offset + 8), size);
}

TEST_F(AddModHeader, FlashCodeStubsAndRelocations) {
    write("flash.reloc", kDump);
    write("module.cfg", kFlashConfig);
    RunResult result;
    const Record r =
        runForRecord({"module.cfg", "-r", "flash.reloc", "in.wbin", "flash_mod.wbin"}, "flash_mod.wbin", &result);
    // Adds up to 12 bytes of header, 72 of configuration, 36 of image, 56 and 40 for the two stub
    // blocks, 144 for the relocation block and 36 of trailer. The offsets used below follow from
    // these sizes.
    ASSERT_EQ(r.bytes.size(), 396u);
    EXPECT_EQ(r.wordAtOffset(0), 0xFFF40002u);
    EXPECT_EQ(r.wordAtOffset(4), 0x07770918u);  // 9 trailer words, format 1, 8 segments
    EXPECT_EQ(r.header.length, 384u);
    // Text and static data grow by their stubs; flash text holds one relocation: 12 + 24 bytes.
    EXPECT_EQ(configWords(r), (std::vector<std::uint32_t>{0x10, 0x13000120, 0x27000028, 0, 0, 0, 0, 0, 0x33000024, 0x10,
                                                          0x1F000120, 0x2F000028, 0, 0, 0, 0, 0, 0x33000024}));
    EXPECT_EQ(r.bytes.substr(84, 36), image_);

    // Two calls into flashFn from the text segment share one stub; otherFn gets the next one.
    expectBlockHeader(r, 120, 2, 44);
    EXPECT_EQ(r.wordAtOffset(132), img::kStartPlain);
    EXPECT_EQ(r.wordAtOffset(136), 0u);
    EXPECT_EQ(r.wordAtOffset(140), 0x04000100u);
    std::vector<std::uint32_t> stubs;
    for (std::uint32_t t : {0x20000010u, 0x20000020u})
        for (std::uint32_t w : img::flashCodeWrapper(t)) stubs.push_back(w);
    for (std::size_t i = 0; i < stubs.size(); ++i) EXPECT_EQ(r.wordAtOffset(144 + 4 * i), stubs[i]) << i;
    // The data segment has its own stub for flashFn.
    expectBlockHeader(r, 176, 2, 28);
    EXPECT_EQ(r.wordAtOffset(196), 0x08000018u);
    EXPECT_EQ(r.wordAtOffset(200), img::flashCodeWrapper(0x20000010)[0]);

    // Sorted by site, with the three added stub entries among the eight from the dump. R_WOKT_32
    // keeps the flash address, as only constant and pointer types are redirected. The textFn entry
    // keeps its target because that is not in flash text, and the last entry keeps its target
    // because its own site is in flash text.
    const std::vector<img::RelocationEntry> expected = {
        {img::R_WOKT_PTR_HI16, 0x04000020, 0x04000100},   {img::R_WOKT_PTR_LO16, 0x04000024, 0x04000100},
        {img::R_WOKT_32, 0x04000030, 0x20000010},         {img::R_WOKT_CONST_LO16, 0x04000034, 0x04000110},
        {img::R_WOKT_CONST_HI16, 0x04000038, 0x04000048}, {img::R_WOKT_STUB_LO16, 0x04000100, 0x20000010},
        {img::R_WOKT_STUB_LO16, 0x04000110, 0x20000020},  {img::R_WOKT_32, 0x08000000, 0x04000040},
        {img::R_WOKT_PTR_LO16, 0x08000004, 0x08000018},   {img::R_WOKT_STUB_LO16, 0x08000018, 0x20000010},
        {img::R_WOKT_PTR_LO16, 0x20000008, 0x20000020},
    };
    expectBlockHeader(r, 216, 2, 12 * 11);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto words = expected[i].words();
        for (std::size_t w = 0; w < 3; ++w)
            EXPECT_EQ(r.wordAtOffset(228 + 12 * i + 4 * w), words[w]) << "relocation " << i;
    }
    EXPECT_EQ(r.trailerOffset, 360u);
    EXPECT_EQ(r.version, 0x00010002u);
    EXPECT_EQ(r.build, 9u);
    // No name is given, so it comes from the output file; the _mod ending stays because the
    // configuration is not in format 0.
    EXPECT_EQ(r.name, "flash_mod");
    EXPECT_EQ(result.out,
              "adding 2 flashcode function wrappers\n"
              "adding 1 flashcode function wrappers\n"
              "adding 11 relocations, 1 in flashcode\n" +
                  checksumLine(r.computedCrc()));
}

TEST_F(AddModHeader, ExistingStubRelocationIsShared) {
    // The dump already has a stub relocation for flashFn at 0x04000080. The pointer relocation in
    // the same segment must be led there, and no further stub may be added.
    write("stub.reloc",
          "SYMBOL TABLE:\n"
          "04000000 l    d  .text\t00000000 .text\n"
          "20000010 g     F .ftext\t00000010 flashFn\n"
          "RELOCATION RECORDS FOR [.text]:\n"
          "00000010 R_WOKT_PTR_LO16   flashFn\n"
          "00000080 R_WOKT_STUB_LO16  flashFn\n");
    write("module.cfg",
          "ConfigVersion: 2.0\nModuleId: 1\nProcID: 0\nText1: 0 0x04000000\n"
          "FText2: 0 0x08000000\n");
    // The flash text is segment 1 here, so flashFn at 0x20000010 is not in it: no stub.
    RunResult result;
    Record r = runForRecord({"module.cfg", "-r", "stub.reloc", "in.wbin", "out.wbin"}, "out.wbin", &result);
    EXPECT_EQ(result.out, "adding 2 relocations\n" + checksumLine(r.computedCrc()));

    write("module.cfg",
          "ConfigVersion: 2.0\nModuleId: 1\nProcID: 0\nText1: 0 0x04000000\n"
          "FText8: 0 0x20000000\n");
    r = runForRecord({"module.cfg", "-r", "stub.reloc", "in.wbin", "out.wbin"}, "out.wbin", &result);
    EXPECT_EQ(result.out, "adding 2 relocations\n" + checksumLine(r.computedCrc()));
    // Without sections the text segment is empty and the flash text holds no relocation.
    EXPECT_EQ(configWords(r)[1], 0x13000000u);
    EXPECT_EQ(configWords(r)[8], 0x33000018u);
    // Steps back from the trailer over two 12-byte entries and the 12-byte block header. The first
    // entry then lies at block + 12, with type, site and value in one word each.
    const std::size_t block = r.trailerOffset - 12 - 24;
    expectBlockHeader(r, block, 0, 24);
    EXPECT_EQ(r.wordAtOffset(block + 12), 0xFFEA0004u);
    EXPECT_EQ(r.wordAtOffset(block + 16), 0x04000010u);
    EXPECT_EQ(r.wordAtOffset(block + 20), 0x04000080u);  // redirected to the linker's stub
}

// Inputs the tool refuses: a message, a non-zero exit, and no file written or changed.
TEST_F(AddModHeader, RefusedInputs) {
    const std::string v2 = "ConfigVersion: 2.0\nModuleId: 1\nProcID: 0\n";
    const std::string symbols =
        "SYMBOL TABLE:\n"
        "04000000 l    d  .text\t00000000 .text\n"
        "00000010 l    d  .low\t00000000 .low\n"
        "20000010 g     F .ftext\t00000010 flashFn\n"
        "04000020 g     F .text\t00000010 sym\n";
    const auto dump = [&](const std::string& section, const std::string& records) {
        return symbols + "RELOCATION RECORDS FOR [" + section + "]:\nOFFSET   TYPE    VALUE\n" + records;
    };
    struct Case {
        std::string cfg;    // written as module.cfg when not empty
        std::string reloc;  // written as dump.reloc when not empty
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    const std::vector<std::string> plain = {"-mid", "1", "-d0", "in.wbin", "out.wbin"};
    const std::vector<std::string> withCfg = {"module.cfg", "in.wbin", "out.wbin"};
    const std::vector<std::string> withDump = {"-r", "dump.reloc", "module.cfg", "in.wbin", "out.wbin"};
    // Each message is only searched for within the output, so a case may give just a part of it.
    // The two name lengths sit one above the limit: 995 characters fit beside the checksum tag,
    // and the length tag takes two more words, or eight characters, which leaves 987. Unlike -dx,
    // a numeric -d3 wipes out the processor given by -d0, so that run stops for want of a
    // processor ID. Nine segment lines exceed the eight places, and the section size 0x01000008
    // needs more than 24 bits.
    const std::vector<Case> cases = {
        {"", "", {"-mid", "1", "-d0", "in.wbin", "in.wbin"}, 1, "error: output file in.wbin is also an input file\n"},
        {"",
         "",
         {"-mid", "1", "-d0", "in.wbin", "./in.wbin"},
         1,
         "error: output file ./in.wbin is also an input file\n"},
        {v2, "", {"module.cfg", "in.wbin", "module.cfg"}, 1, "is also an input file\n"},
        {v2 + "Text1: 0 0x24000000\n", "", withCfg, kExitMinusOne,
         "wokt32_add_mod_header Error: Segment address: <0x24000000> out of range\n"},
        {v2 + "SData1: 0 0x00000000\n", "", withCfg, kExitMinusOne,
         "wokt32_add_mod_header Error: Segment address: <0x00000000> out of range\n"},
        {v2, dump(".text", "00000000 R_WOKT_MYSTERY sym\n"), withDump, 1,
         "error: unknown relocation 00000000 R_WOKT_MYSTERY sym\n"},
        {v2, dump(".text", "00000004 R_WOKT_STUB_LO16 sym\n"), withDump, 1,
         "error: misaligned long call trampoline stub at addr 0x04000004\n"},
        {v2, dump(".text", "00000000 R_WOKT_32 nosuch\n"), withDump, 1, "error: symbol nosuch not found\n"},
        {v2, dump(".nosection", "00000000 R_WOKT_32 sym\n"), withDump, 1, "error: symbol .nosection not found\n"},
        {v2, dump(".text", "00000000 R_WOKT_32 sym+16\n"), withDump, 1, "sym+16 is not a hexadecimal number\n"},
        {v2, dump(".text", "00000008 R_WOKT_BASE_REL sym\n0000000c R_WOKT_32 sym\n"), withDump, 1,
         "error: BASE_REL relocation format error 0000000c R_WOKT_32 sym\n"},
        {v2, dump(".text", "00000008 R_WOKT_BASE_REL sym\n"), withDump, 1,
         "error: BASE_REL relocation format error \n"},
        {v2, symbols + "04000024 g     F .text\t00000010 sym\n", withDump, 1,
         "error: redefinition of sym with value 0x04000024 (old value 0x04000020)\n"},
        {v2 + "FText8: 0 0x20000000\n", dump(".low", "00000000 R_WOKT_PTR_LO16 flashFn\n"), withDump, 1,
         "relocation at <0x00000010> lies outside the static segments"},
        {"",
         "",
         {"-mid", "1", "-d0", "in.wbin", "out.wbin", "-setlength"},
         1,
         "error: option -setlength must be followed by a value\n"},
        {"",
         "",
         {"-mid", "1", "-d0", "in.wbin", "out.wbin", "-r"},
         1,
         "error: option -r must be followed by a value\n"},
        {"",
         "",
         {"-mid", "1", "-d0", "odd.wbin", "out.wbin"},
         1,
         "error: in file odd.wbin holds 35 bytes, not a whole number of words\n"},
        {"",
         "",
         {"-mid", "1", "-d0", "cut.wbin", "out.wbin"},
         1,
         "error: in file cut.wbin is not a wbin image at position 0x24: the record of 0x24 bytes runs "
         "past the end of the file (0x40 bytes)\n"},
        {"",
         "",
         {"-mid", "1", "-d0", "text.wbin", "out.wbin"},
         1,
         "error: in file text.wbin is not a wbin image at position 0x0: no record starts here\n"},
        {"",
         "",
         {"-mid", "1", "-d0", "-setlength", "1", "-module_name", std::string(988, 'n'), "in.wbin", "out.wbin"},
         1,
         "error: module name of 988 characters does not fit the record (at most 987)\n"},
        {"",
         "",
         {"-mid", "1", "-d0", "-module_name", std::string(996, 'n'), "in.wbin", "out.wbin"},
         1,
         "error: module name of 996 characters does not fit the record (at most 995)\n"},
        {"", "", {"-mid", "1", "-d0", "-zap", "in.wbin", "out.wbin"}, 1, "unknown option -zap\n"},
        {"", "", {"-mid", "1", "-d0", "in.wbin"}, 1, "not enough filename parameters\n"},
        {"", "", {"a", "b", "c", "d"}, 1, "too many filename parameters\n"},
        {"", "", {"-d0", "in.wbin", "out.wbin"}, 1, "either module.cfg or -mid MID must be specified\n"},
        {"", "", {"-mid", "1", "-d0", "-d3", "in.wbin", "out.wbin"}, 1, "error: processor ID not specified\n"},
        {"", "", {"missing.cfg", "in.wbin", "out.wbin"}, 1, "couldn't open cfg file missing.cfg\n"},
        {"",
         "",
         {"-r", "missing.reloc", "-mid", "1", "-d0", "in.wbin", "out.wbin"},
         1,
         "couldn't open reloc file missing.reloc\n"},
        {"", "", {"-mid", "1", "-d0", "missing.wbin", "out.wbin"}, 1, "couldn't open in file missing.wbin\n"},
        // Inputs that are no regular file: refused with the reason, before anything is written.
        {"",
         "",
         {"-mid", "1", "-d0", "folder.in", "out.wbin"},
         1,
         "couldn't open in file folder.in\nfolder.in: Is a directory\n"},
        {"",
         "",
         {"-mid", "1", "-d0", "/dev/zero", "out.wbin"},
         1,
         "couldn't open in file /dev/zero\n/dev/zero: not a regular file\n"},
        {"",
         "",
         {"-mid", "1", "-d0", "pipe.in", "out.wbin"},
         1,
         "couldn't open in file pipe.in\npipe.in: not a regular file\n"},
        {"",
         "",
         {"folder.in", "in.wbin", "out.wbin"},
         1,
         "couldn't open cfg file folder.in\nfolder.in: Is a directory\n"},
        {"",
         "",
         {"-r", "/dev/zero", "-mid", "1", "-d0", "in.wbin", "out.wbin"},
         1,
         "couldn't open reloc file /dev/zero\n/dev/zero: not a regular file\n"},
        {"",
         "",
         {"-mid", "1", "-d0", "in.wbin", "nodir/out.wbin"},
         1,
         "couldn't open out file nodir/out.wbin\nnodir/out.wbin: No such file or directory\n"},
        {"ConfigVersion: 2.0\nModuleId: 1\nProcID: 5\n", "", withCfg, 1, "error: processor ID not in range 0-2 (5)\n"},
        {v2 + "ModuleType: 300\n", "", withCfg, 1, "error: module type not in range 0-255 (300)\n"},
        {"ConfigVersion: 2.0\nProcID: 1\n", "", withCfg, 1, "error: module ID not specified\n"},
        {"0x0042 1\n", "", withCfg, 1, "error: processor ID not specified\n"},
        {"module without numbers\n", "", withCfg, 1, "error: the first line of the module configuration"},
        {"0x0042 1 0\n1 0 1 1 0x04000000\n1 0 1 1 0x04000000\n1 0 1 1 0x04000000\n1 0 1 1 0x04000000\n"
         "1 0 1 1 0x04000000\n1 0 1 1 0x04000000\n1 0 1 1 0x04000000\n1 0 1 1 0x04000000\n"
         "1 0 1 1 0x04000000\n",
         "", withCfg, 1, "wokt32_add_mod_header Error: more than 8 segment lines\n"},
        {v2 + "FText1: 0 0x04000000\nMemConfigSD:\nFText2: 0 0x08000000\n", "", withCfg, 1,
         "wokt32_add_mod_header Error: more than one FText segment (<0x04000000> and <0x08000000>)\n"},
        {v2 + "Text1: 0 0x04000000\n", "Sections:\n  0 .text         01000008  04000000  04000000  00000034  2**3\n",
         withDump, 1, "wokt32_add_mod_header Error: Segment size 0x1000008 at address <0x04000000> exceeds 24 bits\n"},
    };
    write("odd.wbin", std::string(35, '\0'));
    // One whole 36-byte record and 28 bytes of another make 64 bytes (0x40). The second record
    // starts at 0x24 and claims 0x24 bytes, so it would end at 0x48, past the end of the file.
    write("cut.wbin", image_ + imageBlock(3).substr(0, 28));
    write("text.wbin", "not an image");
    fs::create_directories(scratch_.path() / "folder.in");
    // Nothing writes to this pipe, so a tool that simply opened it for reading would wait here and
    // the test would hang.
    ASSERT_EQ(::mkfifo((scratch_.path() / "pipe.in").c_str(), 0600), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        write("out.wbin", "OLD");
        // The cases share one folder, so the configuration and dump of the case before must go;
        // otherwise a case without them could pick up old files.
        fs::remove(scratch_.path() / "module.cfg");
        fs::remove(scratch_.path() / "dump.reloc");
        if (!c.cfg.empty()) write("module.cfg", c.cfg);
        if (!c.reloc.empty()) write("dump.reloc", c.reloc);
        const RunResult r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        // The old content must survive every refusal, even one found after the output was opened,
        // since the new file replaces it only at the end.
        EXPECT_EQ(read("out.wbin"), "OLD");
        // Some cases name an input as the output, so the inputs are compared as well.
        EXPECT_EQ(read("in.wbin"), image_);
        if (!c.cfg.empty()) {
            EXPECT_EQ(read("module.cfg"), c.cfg);
        }
        // A refused run must also clear away the temporary file it may have started beside the
        // output.
        for (const auto& entry : fs::directory_iterator(scratch_.path()))
            EXPECT_FALSE(entry.path().extension() == ".tmp") << entry.path();
    }
}

}  // namespace
}  // namespace modtools::testing
