// The built Kolvane program: started as a child process on the headless kit and on Qt offscreen,
// with bad arguments, it runs its start-up and quits cleanly when asked right after it; SIGTERM and
// SIGINT end it as its quit does, without questions; without a display it says how to run and
// exits with 1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dde/client.h"
#include "platform/win/paths.h"
#include "platform/win/process.h"
#include "testing/support/hermetic_env.h"
#include "testing/support/process_runner.h"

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

namespace {
std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
}  // namespace

struct SignalCase {
    int signal;
    const char* backend;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << strsignal(c.signal) << " on " << c.backend; }

class SignalEndTest : public ::testing::TestWithParam<SignalCase> {};

// A document whose open script leaves it modified (a save question at a normal close) and whose
// close script notes that it ran. The signal ends the program as its quit does: the close script
// runs, nothing is asked (nor saved on an answer), the DDE socket goes, the exit status is 0.
TEST_P(SignalEndTest, EndsAsTheQuitDoesWithoutQuestions) {
    const std::string program = programPath();
    if (program.empty() || !win::isRegularFile(program)) GTEST_SKIP() << "Kolvane is not built";
    kolvtest::HermeticEnvironment env;
    const std::string document = env.path("doc.kolv");
    const std::string closed = env.path("closed.txt");
    const std::string original =
        "<?xml version=\"1.0\" ?>\n<Kolvane>\n"
        "<script triggerOnOpen=\"true\" triggerOnClose=\"true\">\n"
        "<line>if {$event eq \"open\"} { addWatchItem added }</line>\n"
        "<line>if {$event eq \"close\"} { set f [open {" +
        closed +
        "} a]; puts $f closed; close $f }</line>\n</script>\n"
        "<name>doc.kolv</name>\n</Kolvane>\n";
    std::ofstream(document) << original;
    win::SpawnOptions options;
    options.workingDir = env.root();
    options.extraEnv = {std::string("KOLV_KIT_BACKEND=") + GetParam().backend, "QT_QPA_PLATFORM=offscreen"};
    win::Process child;
    ASSERT_EQ(win::Process::start({program, document}, child, options), 0);
    // A readiness wait for the service (at most 60 seconds), not a measurement.
    std::vector<std::string> servers;
    for (int i = 0; i < 600 && child.isRunning(); ++i) {
        servers = dde::findServers("Kolvane3");
        if (!servers.empty()) break;
        ::usleep(100 * 1000);
    }
    ASSERT_EQ(servers.size(), 1u);
    const std::string socket = servers.front();
    ASSERT_TRUE(socket.ends_with("/Kolvane3." + std::to_string(child.pid()))) << socket;
    ASSERT_EQ(::kill(child.pid(), GetParam().signal), 0);
    ASSERT_EQ(child.wait(60000), win::WaitResult::Exited);
    EXPECT_EQ(child.exitCode(), 0);  // a leak or a crash under the sanitizers gives another code
    EXPECT_FALSE(win::pathExists(socket));
    EXPECT_EQ(fileText(closed), "closed\n");
    EXPECT_EQ(fileText(document), original);  // not saved
}

// A document's open script closes its own document, opens another and goes on: it finishes on its
// own document, which goes only afterwards (the sanitizer build sees any use after it went).
TEST(ProgramWithTcl, AScriptThatClosesItsOwnDocumentFinishesBeforeTheDocumentGoes) {
    const std::string program = programPath();
    if (program.empty() || !win::isRegularFile(program)) GTEST_SKIP() << "Kolvane is not built";
    kolvtest::HermeticEnvironment env;
    const std::string notes = env.path("notes.txt");
    auto document = [&](const std::string& name, const std::string& open, const std::string& close) {
        auto note = [&](const std::string& text) {
            return "<line>set f [open {" + notes + "} a]; puts $f {" + text + "}; close $f</line>\n";
        };
        std::ofstream(env.path(name)) << "<?xml version=\"1.0\" ?>\n<Kolvane>\n"
                                         "<script triggerOnOpen=\"true\" triggerOnClose=\"true\">\n"
                                         "<line>if {$event eq \"open\"} {</line>\n"
                                      << open << "<line>} else {</line>\n"
                                      << note(close) << "<line>}</line>\n</script>\n<name>" << name
                                      << "</name>\n</Kolvane>\n";
    };
    document("a.kolv",
             "<line>closeDocument</line>\n<line>openDocument b.kolv</line>\n"
             "<line>set f [open {" +
                 notes + "} a]; puts $f {a: went on}; close $f</line>\n",
             "a: closed");
    document("b.kolv", "<line>set f [open {" + notes + "} a]; puts $f {b: opened}; close $f</line>\n", "b: closed");
    kolvtest::RunOptions options;
    options.workDir = env.root();
    options.env = {"KOLV_KIT_BACKEND=headless", "KOLV_QUIT_AFTER_STARTUP=1"};
    const kolvtest::RunResult result = kolvtest::runProgram({program, env.path("a.kolv")}, options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // a's close script ran inside its own run, which then went on; b closes as the program quits.
    const std::string seen = fileText(notes);
    const std::string first = "a: closed\nb: opened\na: went on\nb: closed\n";
    EXPECT_EQ(seen.substr(0, first.size()), first);
}

// bitreg.dal's bit-slice list items hold their list in the numbers of extra1Field and extra2Field;
// the texts of those fields stay the program's: kept, saved, and freed once (the sanitizer build's
// leak check sees a text a library dropped).
TEST(ProgramWithLibraries, BitSliceListItemsKeepTheirFieldTexts) {
    const std::string program = programPath();
    if (program.empty() || !win::isRegularFile(program)) GTEST_SKIP() << "Kolvane is not built";
    if (!win::isRegularFile(win::joinPath(std::getenv("KOLV_BIN_DIR"), "bitreg.dal")))
        GTEST_SKIP() << "bitreg.dal is not built";
    kolvtest::HermeticEnvironment env;
    std::ofstream(env.path("slices.kolv"))
        << "<?xml version=\"1.0\" ?>\n<Kolvane>\n"
           "<script triggerOnOpen=\"true\"><line>saveDocument as copy.kolv</line></script>\n"
           "<name>slices.kolv</name>\n"
           "<watchItem watchType=\"BREG_GetBitSlice\" extra1Field=\"inputs\" extra2Field=\"three\"><name>get</name>"
           "</watchItem>\n"
           "<watchItem watchType=\"BREG_SetBitSlice\" extra1Field=\"outputs\" extra2Field=\"two\"><name>set</name>"
           "</watchItem>\n"
           "<watchItem watchType=\"BREG_APISetBitSlice\" extra1Field=\"api\"><name>api</name></watchItem>\n"
           "</Kolvane>\n";
    kolvtest::RunOptions options;
    options.workDir = env.root();
    options.env = {"KOLV_KIT_BACKEND=headless", "KOLV_QUIT_AFTER_STARTUP=1"};
    const kolvtest::RunResult result = kolvtest::runProgram({program, env.path("slices.kolv")}, options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string copy = fileText(env.path("copy.kolv"));
    for (const char* field : {"extra1Field=\"inputs\"", "extra2Field=\"three\"", "extra1Field=\"outputs\"",
                              "extra2Field=\"two\"", "extra1Field=\"api\""})
        EXPECT_NE(copy.find(field), std::string::npos) << field << "\n" << copy;
}

// Tcl keeps a block of its allocator in its own data once any channel was written; the program
// must leave it there (the sanitizer build's leak check fails the exit status otherwise).
TEST(ProgramWithTcl, ADocumentScriptThatWritesWithPutsLeavesNothingBehind) {
    const std::string program = programPath();
    if (program.empty() || !win::isRegularFile(program)) GTEST_SKIP() << "Kolvane is not built";
    kolvtest::HermeticEnvironment env;
    const std::string document = env.path("doc.kolv");
    std::ofstream(document) << "<?xml version=\"1.0\" ?>\n<Kolvane>\n<script triggerOnOpen=\"true\">\n"
                               "<line>puts opened</line>\n</script>\n<name>doc.kolv</name>\n</Kolvane>\n";
    kolvtest::RunOptions options;
    options.workDir = env.root();
    options.env = {"KOLV_KIT_BACKEND=headless", "KOLV_QUIT_AFTER_STARTUP=1"};
    const kolvtest::RunResult result = kolvtest::runProgram({program, document}, options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "opened\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalEndTest,
                         ::testing::Values(SignalCase{SIGTERM, "headless"}, SignalCase{SIGINT, "qt"}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                             return std::string(info.param.signal == SIGTERM ? "Term" : "Int") + "_" +
                                    info.param.backend;
                         });

namespace {
// Runs the program with the caller's environment less the named variables, plus the extra ones;
// its exit code (-1 when it did not exit) and what it wrote to standard error.
int runScrubbed(const std::string& program, const std::vector<std::string>& drop, const std::vector<std::string>& extra,
                const std::string& errFile, std::string& err) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool dropped = false;
        for (const auto& d : drop) dropped = dropped || name == d;
        if (!dropped) env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = program;
    char* argv[] = {arg0.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    std::ifstream in(errFile);
    std::ostringstream text;
    text << in.rdbuf();
    err = text.str();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

// A newcomer's start on a machine without a display: one message that says how to run, a plain
// exit code, no abort inside Qt.
TEST(ProgramWithoutDisplay, SaysHowToRunAndExitsWithOne) {
    const std::string program = programPath();
    ASSERT_TRUE(!program.empty() && win::isRegularFile(program)) << "Kolvane is not built";
    kolvtest::HermeticEnvironment env;
    const std::vector<std::string> scrub{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "KOLV_KIT_BACKEND"};
    const std::string ways =
        "Run it in a desktop session (or with DISPLAY naming a running X server), or without a display: "
        "KOLV_KIT_BACKEND=headless (no windows at all) or QT_QPA_PLATFORM=offscreen (windows drawn off-screen).\n";
    std::string err;
    EXPECT_EQ(runScrubbed(program, scrub, {}, env.path("err.txt"), err), 1);
    EXPECT_EQ(err, "Kolvane: cannot open windows: no display (neither DISPLAY nor WAYLAND_DISPLAY is set). " + ways);
    // A display that is named but does not answer (no X server listens on that number).
    EXPECT_EQ(runScrubbed(program, scrub, {"DISPLAY=:59317"}, env.path("err.txt"), err), 1);
    EXPECT_EQ(err,
              "Kolvane: cannot open windows: no display (the X display \":59317\" named by DISPLAY does not "
              "answer). " +
                  ways);
}
