// The built Kolvane program: started as a child process on the headless kit and on Qt offscreen,
// with bad arguments, it runs its start-up and quits cleanly when asked right after it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/win/paths.h"
#include "platform/win/process.h"
#include "testing/support/hermetic_env.h"

namespace {
std::string programPath() {
    const char* bin = std::getenv("KOLV_BIN_DIR");
    return bin ? std::string(bin) + "/Kolvane" : std::string();
}
}  // namespace

class ProgramTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ProgramTest, StartsWithBadArgumentsAndQuitsCleanly) {
    const std::string program = programPath();
    if (program.empty() || !win::isRegularFile(program)) GTEST_SKIP() << "Kolvane is not built";
    kolvtest::HermeticEnvironment env;
    win::SpawnOptions options;
    options.workingDir = env.root();
    options.extraEnv = {std::string("KOLV_KIT_BACKEND=") + GetParam(), "QT_QPA_PLATFORM=offscreen",
                        "KOLV_QUIT_AFTER_STARTUP=1"};
    win::Process child;
    ASSERT_EQ(win::Process::start({program, "/nonexistent/amp.kolv", "-hideWindow", "-L"}, child, options), 0);
    ASSERT_EQ(child.wait(60000), win::WaitResult::Exited);
    EXPECT_EQ(child.exitCode(), 0);  // a leak or a crash under the sanitizers gives another code
}

INSTANTIATE_TEST_SUITE_P(Backends, ProgramTest, ::testing::Values("headless", "qt"));
