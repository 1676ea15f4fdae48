// wbinEdit run as a child process on small wbin files: the listing, removal, replacement and
// appending byte for byte, and the inputs it must refuse without writing anything.
#include "tools/image/tests/scratch_dir.h"
#include "tools/tests/record_fixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace modtools::testing {
namespace {

namespace fs = std::filesystem;
using kolvtest::RunResult;

// The tests write small module files into a scratch folder, run the tool there, and compare three
// things: the exit code, the exact text printed and the exact bytes of the output. Expected
// outputs are built by joining the same record strings that made the inputs, so one stray or lost
// byte fails a test. SetUp supplies the common input, and the tests with several cases loop over a
// local Case table. The usage text is spelled out here rather than shared with the tool, so a
// change to the tool's wording has to be repeated in this constant.
const std::string kUsage =
    "wbinEdit - 2.0.0.1996\n(c) Tarvelin. All rights reserved.\n"
    "wbinEdit [-r ModuleID] [-x FileName] [-a] [-i] [-h] [-verbose] [-version] [-o outputFile] wbinFile\n"
    "-r ModuleID         remove module with <ModuleID> from wbin file\n"
    "-x ModuleWbin       exchange original Module with ModuleWbin (module ID and Name is taken from <ModuleWbin>\n"
    "-xnn ModuleWbin     same as -x, but module name is ignored, only check module ID\n"
    "-a                  append, -x ModuleWbin file will be appended, even if Module not in original file\n"
    "-i                  dump info of wbinFile\n"
    "-h                  print this help file\n"
    "-version            output tool version\n"
    "-verbose            verbose, output additional messages\n"
    "-o outputFile       wbin output file\n"
    "wbinFile            wbin input file\n";

// Google Test builds a new fixture for each TEST_F and calls SetUp first, so what one test writes
// to all.wbin or out.wbin does not reach the next. Loops inside one test do share the folder from
// case to case.
class WbinEdit : public ::testing::Test {
protected:
    void SetUp() override {
        // The sizes matter to the expected messages: a_ takes 0x38 bytes and b_ takes 0x34, so in
        // all.wbin beta starts at 0x38 and gamma at 0x6c. Changing a name or the fifth value here
        // moves those offsets and breaks the position texts in the tests below.
        a_ = moduleRecord({0x1234, "alpha", 0x00010000, 0, 3, 0x0A000000});
        b_ = moduleRecord({0x0042, "beta", 0x00010000, 0, 2, 0x0B000000});
        c_ = moduleRecord({0x0777, "gamma", 0x00010000, 0, 1, 0x0C000000});
        write("all.wbin", a_ + b_ + c_);
    }

    void write(const std::string& name, const std::string& bytes) { scratch_.write(name, bytes); }
    std::string read(const std::string& name) const { return scratch_.read(name); }
    bool exists(const std::string& name) const { return fs::exists(scratch_ / name); }

    // The scratch folder goes along as the run's folder, which is why the cases can use bare names
    // such as all.wbin and the messages repeat them without a path.
    RunResult run(const std::vector<std::string>& args) { return runTool("wbinEdit", args, scratch_.path().string()); }

    kolv::image::testing::ScratchDir scratch_{"wbinedit"};
    std::string a_, b_, c_;
};

TEST_F(WbinEdit, ListsVersionsFlagsAndNames) {
    write("list.wbin", moduleRecord({0x1234, "alpha", 0x00010002, 0xC0000003}) + imageBlock(2) +
                           moduleRecord({0x3FFF, "rom", 0x01020304, 0xFFFFFFFF}) +
                           moduleRecord({0x0042, "", 0x0000FFFF, 0x40000007}) +
                           moduleRecord({0x0043, "m", 0x00020001, 0x9FFFFFFF}));
    const RunResult r = run({"-i", "list.wbin"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out,
              "list.wbin\n"
              "  Module ID=0x1234 Version=1.2.3LM alpha\n"
              "  Module ID=0x3fff Version=1.2.3.04   rom\n"
              "  Module ID=0x0042 Version=0.65535.7L  \n"
              "  Module ID=0x0043 Version=2.1.536870911 M m\n"
              "\n");

    // A file with image blocks and no module is still valid, so the listing is just the name and
    // the closing blank line. The option stands after the file name here to show that their order
    // is free.
    write("blocks.wbin", imageBlock(0) + imageBlock(3));
    const RunResult blocks = run({"blocks.wbin", "-i"});
    EXPECT_EQ(blocks.exitCode, 0);
    EXPECT_EQ(blocks.out, "blocks.wbin\n\n");
}

TEST_F(WbinEdit, RemovesTheFirstModuleWithTheId) {
    // Two modules share ID 0x0042 here, so the test can tell removing the first match from
    // removing each match.
    write("twice.wbin", a_ + b_ + moduleRecord({0x0042, "beta2"}));
    struct Case {
        std::string input;
        std::string id;
        std::string expected;
        std::string verbose;
    };
    // IDs are given in decimal: 4660 is 0x1234, 1911 is 0x0777 and 66 is 0x0042. Together they
    // take out the first, last and middle record, so the copied range before or after the gap is
    // empty in two of them. An absent ID such as 5 is no error: the output is then a full copy. An
    // empty verbose text means the printed text is not compared for that case.
    const std::vector<Case> cases = {
        {"all.wbin", "4660", b_ + c_, "Module ID 0x1234 found at file position 0x0\nRemove Module ID 0x1234\n"},
        {"all.wbin", "1911", a_ + b_, ""},
        {"all.wbin", "66", a_ + c_, ""},
        {"all.wbin", "5", a_ + b_ + c_, "Module ID 0x0005 not found\n"},
        {"twice.wbin", "00066", a_ + moduleRecord({0x0042, "beta2"}), ""},
    };
    // out.wbin stays in place between cases, so each successful run also has to replace the
    // content of the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const RunResult r = run({"-verbose", "-r", c.id, "-o", "out.wbin", c.input});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(read("out.wbin"), c.expected);
        if (!c.verbose.empty()) {
            EXPECT_EQ(r.out, c.verbose);
        }
    }
    // Without -verbose nothing is printed.
    EXPECT_EQ(run({"-r", "66", "-o", "out.wbin", "all.wbin"}).out, "");
}

TEST_F(WbinEdit, ReplacesOrAppendsTheModule) {
    // Build 0x80000009 carries a flag in bit 31, and the verbose message must still say 2.1.9,
    // without the flag.
    const std::string alpha2 = moduleRecord({0x1234, "alpha", 0x00020001, 0x80000009, 4, 0x0D000000});
    const std::string other = moduleRecord({0x1234, "other", 0x00030000});
    const std::string delta = moduleRecord({0x0999, "delta", 0x00010005, 0x40000006});
    // A replacement may hold more than one record. The first module decides what is matched, but
    // the image block and the module 0x0555 behind it must land in the output too.
    const std::string beta2 =
        moduleRecord({0x0042, "beta", 0x00020000}) + imageBlock(1) + moduleRecord({0x0555, "extra"});
    struct Case {
        std::vector<std::string> options;
        std::string replacement;
        std::string expected;
        std::string verbose;
    };
    // The module named other shares ID 0x1234 with alpha but not the name, so -x leaves the input
    // unchanged while -xnn replaces alpha. The delta record matches nothing: with -a it goes to
    // the end, without -a the output is a plain copy and nothing is printed, even with -verbose.
    const std::vector<Case> cases = {
        {{"-x"},
         alpha2,
         alpha2 + b_ + c_,
         "Module ID 0x1234 <alpha> found at file position 0x0\nReplacing Version <1.0.0> by <2.1.9>\n"},
        {{"-x"}, other, a_ + b_ + c_, ""},
        {{"-xnn"},
         other,
         other + b_ + c_,
         "Module ID 0x1234 <alpha> found at file position 0x0\nReplacing Version <1.0.0> by <3.0.0>\n"},
        {{"-a", "-x"},
         delta,
         a_ + b_ + c_ + delta,
         "Adding Module Id 0x0999 <delta>, Version <1.5.6> at end of file\n"},
        {{"-x"}, delta, a_ + b_ + c_, ""},
        {{"-x"},
         beta2,
         a_ + beta2 + c_,
         "Module ID 0x0042 <beta> found at file position 0x38\nReplacing Version <1.0.0> by <2.0.0>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.back() + " " + std::to_string(c.replacement.size()));
        write("new.wbin", c.replacement);
        // The options of a case are put directly before new.wbin, so each list must end with -x or
        // -xnn, which takes that name as its value. That is why -a comes first in its case.
        std::vector<std::string> args = {"-verbose", "-o", "out.wbin"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"new.wbin", "all.wbin"});
        const RunResult r = run(args);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(read("out.wbin"), c.expected);
        EXPECT_EQ(r.out, c.verbose);
    }
}

// The record reader keeps 127 characters of a name; names that differ later still differ.
TEST_F(WbinEdit, ComparesWholeLongNames) {
    // With a stem of 127 characters, both names look the same once cut to what the reader keeps. A
    // comparison of the cut names would pick the first record and yield second2 followed by
    // second, instead of first followed by second2.
    const std::string stem(127, 'n');
    const std::string first = moduleRecord({0x0010, stem + "first"});
    const std::string second = moduleRecord({0x0010, stem + "second"});
    const std::string second2 = moduleRecord({0x0010, stem + "second", 0x00020000});
    write("long.wbin", first + second);
    write("new.wbin", second2);
    const RunResult r = run({"-x", "new.wbin", "-o", "out.wbin", "long.wbin"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(read("out.wbin"), first + second2);
}

TEST_F(WbinEdit, OptionsWithoutAnAction) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const std::string banner = kUsage.substr(0, kUsage.find("wbinEdit [-r"));
    // None of these asks for a listing, removal or replacement, so each must exit with 0, and a
    // lone input name prints nothing at all.
    const std::vector<Case> cases = {
        {{}, kUsage},
        {{"-h", "all.wbin"}, kUsage},
        {{"-version", "-o", "out.wbin", "-a", "all.wbin"}, banner},
        {{"all.wbin"}, ""},
    };
    for (const Case& c : cases) {
        const RunResult r = run(c.args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, c.out);
    }
    // One case named an output with -o and gave -a, yet neither may create the file without an
    // action.
    EXPECT_FALSE(exists("out.wbin"));
}

// Inputs wbinEdit refuses: a message, a non-zero exit, and no output written or changed.
// An output name that is a link, a pipe or a device stays one; a replaced file keeps its mode.
TEST_F(WbinEdit, OutputsThroughLinksPipesAndDevices) {
    fs::create_directories(scratch_ / "real");
    write("real/out.wbin", "OLD");
    // Mode 0604 is one a newly created file is unlikely to get by default, so finding it
    // afterwards shows that the mode was carried over.
    fs::permissions(scratch_ / "real/out.wbin", fs::perms(0604));
    fs::create_symlink("real/out.wbin", scratch_ / "link.wbin");
    ASSERT_EQ(run({"-r", "66", "-o", "link.wbin", "all.wbin"}).exitCode, 0);
    EXPECT_TRUE(fs::is_symlink(scratch_ / "link.wbin"));
    EXPECT_EQ(read("real/out.wbin"), a_ + c_);
    EXPECT_EQ(fs::status(scratch_ / "real/out.wbin").permissions(), fs::perms(0604));

    // The reader has to be there before the tool starts, because opening a FIFO for writing waits
    // for a reader, or fails without one.
    kolv::image::testing::FifoReader fifo(scratch_ / "pipe.wbin");
    ASSERT_EQ(run({"-r", "66", "-o", "pipe.wbin", "all.wbin"}).exitCode, 0);
    EXPECT_EQ(fifo.finish(), a_ + c_);
    EXPECT_EQ(fs::symlink_status(scratch_ / "pipe.wbin").type(), fs::file_type::fifo);

    // The device must still be a character device afterwards; an output renamed over it would
    // leave a regular file there.
    ASSERT_EQ(run({"-r", "66", "-o", "/dev/null", "all.wbin"}).exitCode, 0);
    EXPECT_EQ(fs::symlink_status("/dev/null").type(), fs::file_type::character);

    fs::create_directories(scratch_ / "folder.wbin");
    const RunResult folder = run({"-r", "66", "-o", "folder.wbin", "all.wbin"});
    EXPECT_EQ(folder.exitCode, 1);
    EXPECT_EQ(folder.out, "Cannot open folder.wbin\nfolder.wbin: Is a directory\n");
    EXPECT_TRUE(fs::is_directory(scratch_ / "folder.wbin"));
    // The five entries are all.wbin, real, link.wbin, pipe.wbin and folder.wbin. A sixth would be
    // a temporary file left behind by one of the runs.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch_.path()), {}), 5);
}

TEST_F(WbinEdit, RefusedInputs) {
    // The string keeps its 0x38 bytes and only the length stored in the record shrinks, so the
    // record contradicts itself rather than the file being short.
    std::string shortTrailer = a_;
    shortTrailer[11] = 4;  // length 4, trailer of 8 words
    std::string garbage = a_ + std::string(12, '\0');
    // Each record here is whole, but the first is an image block, which rules the file out as a
    // replacement.
    write("blk.wbin", imageBlock(1) + a_);
    // Missing one byte of b_, the file has 0x38 + 0x33 = 0x6b bytes, the size quoted in the
    // expected message.
    write("cut.wbin", a_ + b_.substr(0, b_.size() - 1));
    write("short.wbin", shortTrailer);
    write("garbage.wbin", garbage);
    write("partial.wbin", a_ + b_.substr(0, 5));
    write("new.wbin", moduleRecord({0x1234, "alpha", 0x00020000}));
    // The first module is whole, so the first check of the replacement passes and the walk over
    // the rest must find the fault. The block starts at 0x34, and its 20 bytes end the file at
    // 0x48, although the record claims 0x28 bytes.
    write("newcut.wbin", moduleRecord({0x1234, "alpha"}) + imageBlock(4).substr(0, 20));

    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    // Builds the first line of a walk error; the reason that follows it differs from case to case
    // and is added in the table.
    const auto errorAt = [](std::size_t position) {
        char text[64];
        std::snprintf(text, sizeof text, "ERROR in WBIN FILE at position 0x%zx\n", position);
        return std::string(text);
    };
    const std::size_t afterA = a_.size();  // 0x38
    // Command-line errors expect kExitMinusOne and failed actions expect 1. In the cut.wbin case
    // the module to remove is itself whole, yet damage behind it still refuses the run. In the
    // partial.wbin case the modules before the damage are listed first, then the error.
    const std::vector<Case> cases = {
        {{"-x", "blk.wbin", "-o", "out.wbin", "all.wbin"}, 1, "Replacement File <blk.wbin> not a valid wbin Module!\n"},
        {{"-x", "short.wbin", "-o", "out.wbin", "all.wbin"},
         1,
         "Replacement File <short.wbin> not a valid wbin Module!\n"},
        {{"-x", "newcut.wbin", "-o", "out.wbin", "all.wbin"},
         1,
         errorAt(0x34) + "newcut.wbin: the record of 0x28 bytes runs past the end of the file (0x48 bytes)\n"},
        {{"-r", "66", "all.wbin"}, 1, "Output file not specified!\n"},
        {{"-xnn", "new.wbin", "all.wbin"}, 1, "Output file not specified!\n"},
        {{"-r", "66", "-o", "all.wbin", "all.wbin"}, 1, "Output file all.wbin is also an input file\n"},
        {{"-x", "new.wbin", "-o", "./new.wbin", "all.wbin"}, 1, "Output file ./new.wbin is also an input file\n"},
        {{"-r", "4660", "-o", "out.wbin", "cut.wbin"},
         1,
         errorAt(afterA) + "cut.wbin: the record of 0x34 bytes runs past the end of the file (0x6b bytes)\n"},
        {{"-a", "-x", "new.wbin", "-o", "out.wbin", "short.wbin"},
         1,
         errorAt(0) + "short.wbin: module record length 0x4 is shorter than its trailer of 8 words\n"},
        {{"-r", "5", "-o", "out.wbin", "garbage.wbin"}, 1, errorAt(afterA) + "garbage.wbin: no record starts here\n"},
        {{"-i", "partial.wbin"},
         1,
         "partial.wbin\n  Module ID=0x1234 Version=1.0.0   alpha\n" + errorAt(afterA) +
             "partial.wbin: the file ends inside a record header\n\n"},
        {{"-r"}, kExitMinusOne, "Error in Command Line: -r must be followed by <ModuleId>\n"},
        {{"-r", "0x42", "-o", "out.wbin", "all.wbin"},
         kExitMinusOne,
         "Error in Command Line: -r takes <ModuleId> as a decimal number from 0 to 65535, not 0x42\n"},
        {{"-r", "65536", "-o", "out.wbin", "all.wbin"},
         kExitMinusOne,
         "Error in Command Line: -r takes <ModuleId> as a decimal number from 0 to 65535, not 65536\n"},
        // Inputs that are no regular file are refused with the reason, and nothing is written.
        {{"-r", "66", "-o", "out.wbin", "folder.in"}, 1, "Cannot open folder.in\nfolder.in: Is a directory\n"},
        {{"-r", "66", "-o", "out.wbin", "/dev/zero"}, 1, "Cannot open /dev/zero\n/dev/zero: not a regular file\n"},
        {{"-x", "pipe.in", "-o", "out.wbin", "all.wbin"}, 1, "Cannot open pipe.in\npipe.in: not a regular file\n"},
        {{"all.wbin", "-x"}, kExitMinusOne, "Error in Command Line: -x must be followed by <ModuleWbin>\n"},
        {{"all.wbin", "-xnn"}, kExitMinusOne, "Error in Command Line: -xnn must be followed by <ModuleWbin>\n"},
        {{"-i", "all.wbin", "-o"}, kExitMinusOne, "Error in Command Line: -o must be followed by <Outputfile>\n"},
        {{"-i"}, 1, "No Input File\n"},
        {{"-i", "missing.wbin"}, 1, "missing.wbin\nCannot open missing.wbin\n"},
        {{"-r", "66", "-o", "out.wbin", "missing.wbin"}, 1, "Cannot open missing.wbin\n"},
        {{"-x", "missing.wbin", "-o", "out.wbin", "all.wbin"}, 1, "Cannot open missing.wbin\n"},
        {{"-r", "66", "-o", "nodir/out.wbin", "all.wbin"},
         1,
         "Cannot open nodir/out.wbin\nnodir/out.wbin: No such file or directory\n"},
    };
    const std::string all = read("all.wbin");
    fs::create_directories(scratch_.path() / "folder.in");
    // Nothing ever writes to this pipe, so a tool that opened it in the ordinary blocking way
    // would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((scratch_.path() / "pipe.in").c_str(), 0600), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The known old content is put back before each run, so a refused run that created,
        // emptied or changed the output shows up in the comparison below.
        write("out.wbin", "OLD");
        const RunResult r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out, c.message);
        EXPECT_EQ(read("out.wbin"), "OLD");
        EXPECT_EQ(read("all.wbin"), all);
        EXPECT_EQ(read("new.wbin"), moduleRecord({0x1234, "alpha", 0x00020000}));
        // A refused run must also leave no temporary file with the .tmp extension in the folder.
        for (const auto& entry : fs::directory_iterator(scratch_.path()))
            EXPECT_FALSE(entry.path().extension() == ".tmp") << entry.path();
    }
}

}  // namespace
}  // namespace modtools::testing
