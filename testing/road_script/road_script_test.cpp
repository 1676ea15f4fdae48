// scripts/run-road.sh run as docs/dov.md tells a user to, headless and driven by a command
// script: the road's first run meets no box, and dov starts the Kolvane beside it in bin/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "testing/support/hermetic_env.h"
#include "testing/support/process_runner.h"

namespace {

// Runs run-road.sh as a child process in a hermetic environment and judges it from outside, by its
// exit code and its standard error. Each test first sets variables and writes a command script to
// disk, then starts the shell script with the build tree that holds dov. The first test also
// follows the session path printed on standard error to a log inside that session; the second
// converts two files and looks for a line reporting each result. Both need KOLV_SOURCE_DIR to be
// set, because the result of getenv goes straight into a std::string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(RoadScript, TheFirstRunShowsNoBoxAndStartsTheKolvaneBesideDov) {
    kolvtest::HermeticEnvironment env;
    env.set("TMPDIR", env.root());
    // A user's own setting must not steer the road to another Kolvane.
    env.set("KOLVDIRDOV", env.path("elsewhere"));
    env.unset("DOV_BOX_ANSWERS");
    const std::string script = env.path("script.txt");
    // The temporary stream dies at the end of this statement, which flushes and closes the file
    // before the program starts.
    std::ofstream(script) << "wait 0\n57665\n";
    env.set("DOV_COMMAND_SCRIPT", script);
    const std::string bin = kolvtest::binPath("dov");
    // Cuts at the last "/bin/", so /b/bin/dov gives /b; the log check below builds the expected
    // Kolvane path from the same directory.
    const std::string build = bin.substr(0, bin.rfind("/bin/"));
    const auto run =
        kolvtest::runProgram({"/bin/sh", std::string(std::getenv("KOLV_SOURCE_DIR")) + "/scripts/run-road.sh",
                              "--build", build, "--headless", "--keep", "--", "-verbose"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.err, "dov script: 57665")) << run.err;
    EXPECT_FALSE(contains(run.err, "dov box:")) << run.err;
    EXPECT_FALSE(contains(run.err, "dov dialog:")) << run.err;

    const std::string kept = "run-road.sh: session kept in ";
    const auto at = run.err.find(kept);
    ASSERT_NE(at, std::string::npos) << run.err;
    // The path is the rest of that line: the length is the newline's position less the start of
    // the match and the length of the prefix.
    const std::string session = run.err.substr(at + kept.size(), run.err.find('\n', at) - at - kept.size());
    const std::string log = readFile(session + "/data/Tarvelin/dov/tevo/road/dovdbg.txt");
    EXPECT_TRUE(contains(log, "Kolvane started: <" + build + "/bin/Kolvane>")) << log;
    EXPECT_FALSE(contains(log, "KOLVDIRDOV")) << log;
    EXPECT_FALSE(contains(log, "Cannot open file <kolv_tevo_dov.kolv>")) << log;
    EXPECT_TRUE(contains(log, " Device: VESKA440SI")) << log;
}

// The road's own Tools menu: its two download converters link with the sample's secrets, with no
// step of the user's.
TEST(RoadScript, TheToolsMenusDownloadConvertersRunOnTheRoad) {
    kolvtest::HermeticEnvironment env;
    env.set("TMPDIR", env.root());
    env.unset("WOKT32_SECRETS");
    const std::string project = std::string(std::getenv("KOLV_SOURCE_DIR")) + "/testing/dov_project";
    const std::string wav = env.path("chime.wav");
    {
        // A mono 8-bit PCM file of 400 frames at 8 kHz.
        std::ofstream out(wav, std::ios::binary);
        // Sizes are little-endian: 0xB4, 1 is 436, the 36 header bytes after that field plus 400
        // of data, and 0x90, 1 is 400. Both must change with the loop count below.
        const unsigned char header[44] = {'R', 'I', 'F', 'F', 0xB4, 1, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                                          ' ', 16,  0,   0,   0,    1, 0,   1,   0,   0x40, 0x1F, 0,   0,   0x40, 0x1F,
                                          0,   0,   1,   0,   8,    0, 'd', 'a', 't', 'a',  0x90, 1,   0,   0};
        out.write(reinterpret_cast<const char*>(header), sizeof header);
        // Unsigned 8-bit samples rest at 128, so this is a ramp from 128 to 204 that repeats every
        // 20 frames.
        for (int n = 0; n < 400; ++n) out.put(static_cast<char>(128 + (n % 20) * 4));
    }
    const std::string script = env.path("script.txt");
    // Line order matters: ids 1025 to 1045 are set once before 1046 and again, with other values,
    // before 1049.
    std::ofstream(script) << "dialog 1025=" << project << "/road.wini\ndialog 1029=" << env.path("road.wbin")
                          << "\ndialog 1033=0x8000\ndialog 1037=Equalizer\ndialog 1041=1.2\ndialog 1045=0x1234\n1046\n"
                          << "dialog 1025=" << wav << "\ndialog 1029=" << env.path("chime.wbin")
                          << "\ndialog 1033=8\ndialog 1037=0x8001\ndialog 1041=VoicePrompt\ndialog 1045=2.5\n"
                          << "dialog 1049=0x0001\ndialog 1053=\ndialog 1057=\n1049\n57665\n";
    env.set("DOV_COMMAND_SCRIPT", script);
    const std::string bin = kolvtest::binPath("dov");
    const auto run =
        kolvtest::runProgram({"/bin/sh", std::string(std::getenv("KOLV_SOURCE_DIR")) + "/scripts/run-road.sh",
                              "--build", bin.substr(0, bin.rfind("/bin/")), "--headless"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(contains(run.err, "secrets")) << run.err;
    EXPECT_TRUE(contains(run.err, "Done: module 0x8000 written to " + env.path("road.wbin"))) << run.err;
    EXPECT_TRUE(contains(run.err, "Done: module 0x8001 written to " + env.path("chime.wbin"))) << run.err;
}

}  // namespace
