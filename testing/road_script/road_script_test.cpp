// scripts/run-road.sh run as docs/dov.md tells a user to, headless and driven by a command
// script: the road's first run meets no box, and dov starts the Kolvane beside it in bin/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "testing/support/hermetic_env.h"
#include "testing/support/process_runner.h"

namespace {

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
    std::ofstream(script) << "wait 0\n57665\n";
    env.set("DOV_COMMAND_SCRIPT", script);
    const std::string bin = kolvtest::binPath("dov");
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
    const std::string session = run.err.substr(at + kept.size(), run.err.find('\n', at) - at - kept.size());
    const std::string log = readFile(session + "/data/Tarvelin/dov/tevo/road/dovdbg.txt");
    EXPECT_TRUE(contains(log, "Kolvane started: <" + build + "/bin/Kolvane>")) << log;
    EXPECT_FALSE(contains(log, "KOLVDIRDOV")) << log;
    EXPECT_FALSE(contains(log, "Cannot open file <kolv_tevo_dov.kolv>")) << log;
    EXPECT_TRUE(contains(log, " Device: VESKA440SI")) << log;
}

}  // namespace
