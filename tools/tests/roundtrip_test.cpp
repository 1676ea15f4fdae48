// The image tools in one chain: wokt32lnk links scripts and object images, the module header
// tool wraps each image into a module record, wbinEdit lists, replaces, removes and appends the
// records, and every record that comes out still carries its image and a matching CRC.
#include "tools/image/tests/scratch_dir.h"
#include "tools/tests/record_fixtures.h"

#include <gtest/gtest.h>

namespace modtools::testing {
namespace {

using kolvtest::RunResult;

class ModuleToolChain : public ::testing::Test {
protected:
    void write(const std::string& name, const std::string& bytes) { scratch_.write(name, bytes); }
    std::string read(const std::string& name) const { return scratch_.read(name); }

    // Runs a tool and expects it to succeed; returns its console output.
    std::string run(const std::string& tool, const std::vector<std::string>& args) {
        const std::string dir = scratch_.path().string();
        // Only the linker reads settings: its own secrets file and configuration folder.
        const RunResult r =
            runTool(tool, args, dir, {"WOKT32_SECRETS=" + dir + "/secrets", "XDG_CONFIG_HOME=" + dir, "HOME=" + dir});
        EXPECT_EQ(r.exitCode, 0) << tool << ": " << r.out << r.err;
        return r.out;
    }

    kolv::image::testing::ScratchDir scratch_{"modtools-roundtrip"};
};

// The image inside a module record: after the header and the memory configuration.
std::string payloadOf(const Record& r, std::size_t imageBytes) {
    const std::size_t configWords = r.header.configFormat == 1 ? 2 + 2 * r.header.segmentCount : r.header.segmentCount;
    return r.bytes.substr(12 + 4 * configWords, imageBytes);
}

TEST_F(ModuleToolChain, LinkWrapEditAndCheck) {
    write("secrets", "passPhrase = 414243\n");  // the wdnl file is always written; plain words need no seed
    write("a.i2c", "<0x80 0x12 0x01 0xab> // gain\n<0x80 0x12 0x02 0x03>\n");  // whole words
    write("b.sveri64", "@10\n0123456789abcdef\nfedcba9876543210\n");
    write("b2.sveri64", "@10\n0123456789abcdef\n1111111122222222\n3333333344444444\n");
    write("c.sveri64", "@40\n0000000100000002\n");
    run("wokt32lnk", {"mod_a", "a.i2c", "-ne", "b.sveri64"});
    run("wokt32lnk", {"mod_a2", "a.i2c", "-ne", "b2.sveri64"});
    run("wokt32lnk", {"mod_b", "-ne", "-d1", "c.sveri64"});
    run("wokt32lnk", {"mod_c", "-ne", "-d2", "c.sveri64", "a.i2c"});
    const std::string imageA2 = read("mod_a2.wbin");
    const std::string imageB = read("mod_b.wbin");
    const std::string imageC = read("mod_c.wbin");
    for (const std::string& image : {imageA2, imageB, imageC}) {
        ASSERT_EQ(image.size() % 4, 0u);
        ASSERT_FALSE(splitRecords(image).empty());
    }

    write("alpha.cfg",
          "ConfigVersion: 2.0\r\nModuleName: alpha\r\nModuleId: 0x1234\r\nProcID: 0\r\n"
          "ModuleType: 1\r\nText1: 0 0x04000000\r\n");
    run("wokt32_add_mod_header", {"-module_version", "1.0", "alpha.cfg", "mod_a.wbin", "a.rec"});
    run("wokt32_add_mod_header",
        {"-module_version", "2.0", "-module_build", "0x40000011", "alpha.cfg", "mod_a2.wbin", "a2.rec"});
    run("wokt32_add_mod_header", {"-mid", "0x0042", "-d1", "-module_name", "beta", "mod_b.wbin", "b.rec"});
    run("wokt32_add_mod_header", {"-mid", "0x0777", "-d2", "-module_name", "gamma", "-module_version", "0x00030000",
                                  "-setlength", "64", "mod_c.wbin", "c.rec"});
    write("all.wbin", read("a.rec") + read("b.rec"));

    EXPECT_EQ(run("wbinEdit", {"-i", "all.wbin"}),
              "all.wbin\n"
              "  Module ID=0x1234 Version=1.0.0   alpha\n"
              "  Module ID=0x0042 Version=0.0.0   beta\n"
              "\n");
    run("wbinEdit", {"-x", "a2.rec", "-o", "step1.wbin", "all.wbin"});
    EXPECT_EQ(read("step1.wbin"), read("a2.rec") + read("b.rec"));
    run("wbinEdit", {"-r", "66", "-o", "step2.wbin", "step1.wbin"});
    EXPECT_EQ(read("step2.wbin"), read("a2.rec"));
    run("wbinEdit", {"-a", "-xnn", "c.rec", "-o", "step3.wbin", "step2.wbin"});
    EXPECT_EQ(run("wbinEdit", {"step3.wbin", "-i"}),
              "step3.wbin\n"
              "  Module ID=0x1234 Version=2.0.17L  alpha\n"
              "  Module ID=0x0777 Version=3.0.0   gamma\n"
              "\n");

    const std::vector<Record> records = splitRecords(read("step3.wbin"));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].bytes.size() + records[1].bytes.size(), read("step3.wbin").size());
    const std::string images[] = {imageA2, imageC};
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        SCOPED_TRACE(r.name);
        ASSERT_EQ(r.kind, img::RecordKind::Module);
        ASSERT_TRUE(r.checksum);
        EXPECT_EQ(*r.checksum, r.computedCrc());
        EXPECT_EQ(r.trailerOffset, r.bytes.size() - 4 * std::size_t{r.header.trailerWords});
        EXPECT_EQ(payloadOf(r, images[i].size()), images[i]);
    }
    EXPECT_EQ(records[0].header.configFormat, 1);
    EXPECT_EQ(records[0].header.moduleType, 1);
    EXPECT_EQ(records[1].header.procId, 2);
    EXPECT_EQ(records[1].lengthTag, 64u);
}

}  // namespace
}  // namespace modtools::testing
