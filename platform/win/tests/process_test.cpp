// Starting programs from an argument vector, waiting with time-outs, ending them, and the desktop opener.
#include "platform/win/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/win/clock.h"
#include "testing/support/hermetic_env.h"

namespace {

// A file that can't be opened reads as empty text, the same as an empty file.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a child to its end and expects exit code 0. The assertions return from this helper only, so
// after a failure the calling test carries on with its next line.
void run(const std::vector<std::string>& argv, const win::SpawnOptions& options = {}) {
    win::Process child;
    ASSERT_EQ(win::Process::start(argv, child, options), 0);
    ASSERT_EQ(child.wait(win::kInfinite), win::WaitResult::Exited);
    EXPECT_EQ(child.exitCode(), 0);
}

TEST(ProcessTest, ArgumentsReachTheChildExactlyAsGiven) {
    kolvtest::HermeticEnvironment env;
    // The arguments hold what a shell would split, expand or run, plus an empty one, which is
    // easily lost when a command line is built as text.
    const std::string out = env.path("args");
    const std::vector<std::string> args = {"with blanks", "\"double\" quotes", "'single'", "$HOME", "",
                                           "; rm -rf x",  "back\\slash",       "*"};
    std::vector<std::string> argv = {WIN_TEST_CHILD, "args", out};
    argv.insert(argv.end(), args.begin(), args.end());
    run(argv);
    std::string expected;
    // Each argument is expected with a zero byte after it. That way the empty argument still shows
    // as a byte of its own, and blanks inside an argument can't pass for a boundary.
    for (const std::string& arg : args) {
        expected.append(arg).push_back('\0');
    }
    EXPECT_EQ(slurp(out), expected);
}

TEST(ProcessTest, WorkingFolderAndEnvironmentAreApplied) {
    kolvtest::HermeticEnvironment env;
    // The braces fill the options in order: the working folder first, then the environment entries
    // as NAME=value.
    run({WIN_TEST_CHILD, "pwd", env.path("pwd")}, {env.path("home"), {}});
    EXPECT_EQ(slurp(env.path("pwd")), env.path("home"));
    run({WIN_TEST_CHILD, "env", "KOLV_PROBE", env.path("env")}, {"", {"KOLV_PROBE=a b"}});
    EXPECT_EQ(slurp(env.path("env")), "a b");
    win::Process child;
    // The program itself exists, so the ENOENT comes from the working folder. start() reports this
    // to the caller instead of leaving it to a child that exits at once.
    EXPECT_EQ(win::Process::start({WIN_TEST_CHILD, "exit", "0"}, child, {env.path("missing"), {}}), ENOENT);
}

TEST(ProcessTest, OtherDescriptorsAreClosedWhenAsked) {
    kolvtest::HermeticEnvironment env;
    // A descriptor the caller left inheritable.
    const int fd = ::open(env.path("held").c_str(), O_WRONLY | O_CREAT, 0600);
    // Descriptors 0 to 2 are the standard streams, so the probe must lie above them to count as an
    // "other" file.
    ASSERT_GT(fd, 2);
    run({WIN_TEST_CHILD, "fds", env.path("inherited")});
    // The same probe runs twice with the descriptor open throughout; only this option differs. The
    // descriptor may therefore be closed only after the second run.
    win::SpawnOptions closing;
    closing.closeOtherFiles = true;
    run({WIN_TEST_CHILD, "fds", env.path("closed")}, closing);
    ::close(fd);
    EXPECT_NE(slurp(env.path("inherited")).find(std::to_string(fd) + "\n"), std::string::npos);
    EXPECT_EQ(slurp(env.path("closed")), "");
}

TEST(ProcessTest, ExitCodesTimeOutsAndTermination) {
    win::Process child;
    ASSERT_EQ(win::Process::start({WIN_TEST_CHILD, "exit", "7"}, child), 0);
    EXPECT_EQ(child.wait(win::kInfinite), win::WaitResult::Exited);
    EXPECT_EQ(child.exitCode(), 7);
    EXPECT_FALSE(child.isRunning());

    // The object is used again for a new child once the first one has been waited for. The child
    // sleeps longer than either of the waits below, so both must time out.
    ASSERT_EQ(win::Process::start({WIN_TEST_CHILD, "sleep", "60000"}, child), 0);
    EXPECT_TRUE(child.isRunning());
    // A time-out leaves the child running and the object usable, so the same child can be waited
    // for again.
    EXPECT_EQ(child.wait(20), win::WaitResult::TimedOut);
    {
        // On the virtual clock a long time-out passes at once.
        win::VirtualClock clock;
        win::ScopedClock scoped(clock);
        EXPECT_EQ(child.wait(50000), win::WaitResult::TimedOut);
        EXPECT_GE(clock.nowMs(), 50000u);
    }
    EXPECT_EQ(child.terminate(), 0);
    EXPECT_EQ(child.wait(10000), win::WaitResult::Exited);
    // A child ended by a signal reports 128 plus the signal number, as shells do: SIGKILL is 9,
    // which gives 137.
    EXPECT_EQ(child.exitCode(), 128 + 9);
    EXPECT_EQ(child.terminate(), 0);  // already ended
}

TEST(ProcessTest, MissingProgramsAreReported) {
    win::Process child;
    EXPECT_EQ(win::Process::start({"/no/such/program"}, child), ENOENT);
    EXPECT_EQ(win::Process::start({"no-such-program-on-the-path"}, child), ENOENT);
    // An empty argument vector names no program and is refused with EINVAL. After failed starts
    // the object is not valid, and waiting on it reports Failed at once instead of timing out.
    EXPECT_EQ(win::Process::start({}, child), EINVAL);
    EXPECT_FALSE(child.valid());
    EXPECT_EQ(child.wait(0), win::WaitResult::Failed);
}

TEST(ProcessTest, DesktopOpenerGetsTheTargetAsOneArgument) {
    kolvtest::HermeticEnvironment env;
    // touch stands in for the opener: the file appears only if the whole name arrived as one argument.
    env.set("KOLV_OPENER", "/usr/bin/touch");
    // The blanks, the semicolon and the "$(x)" would break this name apart or change it if it went
    // through a shell.
    const std::string target = env.path("opened file; $(x).txt");
    ASSERT_EQ(win::openWithDesktop(target), 0);
    // The opener is a separate process that may still be at work when the call returns, so the
    // file is polled for.
    EXPECT_TRUE(win::pollUntil([&] { return std::filesystem::exists(target); }, 10000));
    EXPECT_EQ(win::openWithDesktop(""), EINVAL);
}

}  // namespace
