// A newcomer's first run: scripts/run.sh says that there is no display before it builds anything,
// and the tree it builds (tests off) holds the programs, libraries, plug-ins and simulators, and
// nothing of the tests, not even what a test build left in the same folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/support/hermetic_env.h"
#include "testing/support/process_runner.h"

namespace {

namespace fs = std::filesystem;

// Empty stands for an unset variable, since a std::string cannot be built from a null pointer.
// Both tests assert that it is not empty first; otherwise the script path would become
// "/scripts/run.sh" at the file system root.
std::string sourceDir() {
    const char* dir = std::getenv("KOLV_SOURCE_DIR");
    return dir ? dir : "";
}

// The environment without any display or backend choice, plus the given entries.
std::vector<std::string> withoutDisplay(std::vector<std::string> extra) {
    // The blank entries come first and the case's own after them, so {"DISPLAY=:59317"} yields
    // both "DISPLAY=" and "DISPLAY=:59317". The expected messages hold only if the later entry
    // wins.
    std::vector<std::string> env = {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "KOLV_KIT_BACKEND="};
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

TEST(FirstRun, RunScriptSaysThereIsNoDisplayBeforeBuilding) {
    ASSERT_FALSE(sourceDir().empty());
    kolvtest::HermeticEnvironment hermetic;
    // Only the path is made here, not the folder: the last check of each case takes its existence
    // as proof that the script went on to configure. The four cases share it, so one that creates
    // it fails the later ones too.
    const std::string build = hermetic.path("build");
    const struct {
        std::vector<std::string> env;
        std::string why;
    } cases[] = {
        {{}, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {{"DISPLAY=:59317"}, "the X display \":59317\" named by DISPLAY does not answer"},
        {{"QT_QPA_PLATFORM=xcb"}, "QT_QPA_PLATFORM asks for X, but DISPLAY is not set"},
        {{"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=wayland-59317"},
         "QT_QPA_PLATFORM asks for Wayland, but no Wayland display answers"},
    };
    for (const auto& c : cases) {
        kolvtest::RunOptions options;
        options.searchPath = true;
        options.env = withoutDisplay(c.env);
        options.env.push_back("KOLV_RUN_BUILD=" + build);
        const kolvtest::RunResult r = kolvtest::runProgram({"bash", sourceDir() + "/scripts/run.sh"}, options);
        EXPECT_EQ(r.exitCode, 1) << c.why;
        // rfind with position 0 matches only at the start, so the reason must be the first thing
        // on stderr, ahead of the two suggested settings looked for below.
        EXPECT_EQ(r.err.rfind("Kolvane cannot show its windows: " + c.why + ".\n", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("KOLV_KIT_BACKEND=headless"), std::string::npos);
        EXPECT_NE(r.err.find("QT_QPA_PLATFORM=offscreen"), std::string::npos);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_FALSE(fs::exists(build)) << "nothing is configured or built: " << c.why;
    }
}

// What the tree without tests builds, as its build files list it.
std::set<std::string> outputsOf(const std::string& build) {
    // Ninja's targets tool lists what the build files declare and compiles nothing, so the names
    // returned need not exist on disk. A failed run is recorded with EXPECT, because ASSERT cannot
    // be used in a function that returns a value.
    kolvtest::RunOptions options;
    options.searchPath = true;
    const kolvtest::RunResult r = kolvtest::runProgram({"ninja", "-C", build, "-t", "targets", "all"}, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::set<std::string> out;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // Each line reads "target: rule", so "bin/dov: phony" would give "bin/dov"; a line without
        // a colon is kept whole.
        const std::string target = line.substr(0, line.find(':'));
        // Names under tests/ and bench/ are collected although none is wanted: the caller's check
        // that each output starts with "bin/" can then fail on them. Object files and other
        // targets elsewhere are ignored.
        if (target.rfind("bin/", 0) == 0 || target.rfind("tests/", 0) == 0 || target.rfind("bench/", 0) == 0)
            out.insert(target);
    }
    return out;
}

TEST(FirstRun, TheTreeWithoutTestsHoldsWhatRunningNeedsAndNoTestPiece) {
    ASSERT_FALSE(sourceDir().empty());
    kolvtest::HermeticEnvironment hermetic;
    const std::string build = hermetic.path("build");
    // What a test build left in the folder before.
    fs::create_directories(build + "/bin/PlotPlugins");
    fs::create_directories(build + "/bin/testdata");
    // Planted before CMake runs, because the configure step alone has to remove them; no build
    // follows in this test.
    for (const char* stale : {"bin/PlotPlugins/test_plot_plugin.so", "bin/PlotPlugins/not_a_plugin.txt",
                              "bin/fake_kolvane", "bin/tool_probe", "bin/testdata/underscore_plot_plugin.so"})
        std::ofstream(build + "/" + stale) << "left by a test build";

    kolvtest::RunOptions options;
    options.searchPath = true;
    const kolvtest::RunResult r =
        kolvtest::runProgram({"cmake", "-S", sourceDir(), "-B", build, "-G", "Ninja",
                              "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DKOLV_TESTS=OFF", "-DKOLV_BENCH=OFF"},
                             options);
    // Without generated build files the checks below would mean nothing, so a failed configure
    // ends the test here.
    ASSERT_EQ(r.exitCode, 0) << r.err;

    const std::set<std::string> outputs = outputsOf(build);
    for (const char* wanted :
         {"bin/Kolvane", "bin/dov", "bin/tevo.dal", "bin/bitreg.dal", "bin/kolvusb.so", "bin/wokt32lnk",
          "bin/wokt32_add_mod_header", "bin/wbinEdit", "bin/PlotPlugins/spectrumview.so",
          "bin/PlotPlugins/scatterview.so", "bin/PlotPlugins/logview.so", "bin/PlotPlugins/multitraceview.so",
          "bin/i2c_socket_sim", "bin/serial_sim"})
        EXPECT_TRUE(outputs.count(wanted)) << wanted;
    // The names are matched as substrings anywhere in the path, so "fake" also catches
    // "bin/fake_kolvane", while "i2c_sim.so" leaves the wanted "bin/i2c_socket_sim" alone.
    for (const std::string& output : outputs) {
        EXPECT_EQ(output.rfind("bin/", 0), 0u) << output << " is no part of running";
        for (const char* test : {"test_plot_plugin", "not_a_plugin", "fake", "tool_probe", "i2c_sim.so", "testdata"})
            EXPECT_EQ(output.find(test), std::string::npos) << output;
    }
    // Here the disk is checked, not the target list. The testdata folder itself must be gone,
    // which covers the plug-in planted inside it.
    for (const char* stale : {"bin/PlotPlugins/test_plot_plugin.so", "bin/PlotPlugins/not_a_plugin.txt",
                              "bin/fake_kolvane", "bin/tool_probe", "bin/testdata"})
        EXPECT_FALSE(fs::exists(build + "/" + stale)) << stale;
}

}  // namespace
