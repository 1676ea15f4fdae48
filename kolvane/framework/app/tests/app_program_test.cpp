// The built Kolvane program: started as a child process on the headless kit and on Qt offscreen,
// with bad arguments, it runs its start-up and quits cleanly when asked right after it; SIGTERM and
// SIGINT end it as its quit does, without questions; without a display it says how to run and
// exits with 1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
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
std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
int countOf(const std::string& text, const std::string& word) {
    int n = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++n;
    return n;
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

// Names on the command line that lead to no document file: a pipe no one writes to (its open
// would wait for a writer), a folder and an endless device. Each is reported, the start goes on
// with an untitled document, and the program quits as asked.
TEST(ProgramArguments, NamesOfNoDocumentFileAreReportedAndTheStartGoesOn) {
    const std::string program = programPath();
    if (program.empty() || !win::isRegularFile(program)) GTEST_SKIP() << "Kolvane is not built";
    kolvtest::HermeticEnvironment env;
    const std::string pipe = env.path("pipe.kolv");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(env.path("folder.kolv").c_str(), 0700), 0);
    const std::string err = env.path("err.txt");
    win::SpawnOptions options;
    options.workingDir = env.root();
    options.extraEnv = {"KOLV_KIT_BACKEND=headless", "KOLV_QUIT_AFTER_STARTUP=1"};
    win::Process child;
    ASSERT_EQ(win::Process::start({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"" + err + "\"", program, pipe,
                                   env.path("folder.kolv"), "/dev/zero"},
                                  child, options),
              0);
    const win::WaitResult ended = child.wait(60000);
    if (ended != win::WaitResult::Exited) child.terminate();
    ASSERT_EQ(ended, win::WaitResult::Exited) << "the start waits on the pipe";
    EXPECT_EQ(child.exitCode(), 0);
    const std::string said = fileText(err);
    EXPECT_EQ(countOf(said, "The file to open is not a regular file"), 2) << said;
    EXPECT_EQ(countOf(said, "Is a directory"), 1) << said;
}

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

namespace {

// The program started headless with a document and a file of timed user actions, once its DDE
// service answers.
class StartedProgram {
public:
    StartedProgram(kolvtest::HermeticEnvironment& env, const std::vector<std::string>& arguments,
                   const std::string& actions = {}, const std::vector<std::string>& extraEnv = {}) {
        static int started = 0;
        const std::string input = env.path("actions" + std::to_string(++started) + ".txt");
        std::ofstream(input) << actions;
        win::SpawnOptions options;
        options.workingDir = env.root();
        options.extraEnv = {"KOLV_KIT_BACKEND=headless", "KOLV_KIT_INPUT=" + input};
        options.extraEnv.insert(options.extraEnv.end(), extraEnv.begin(), extraEnv.end());
        std::vector<std::string> argv = {programPath()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        started_ = win::Process::start(argv, child, options) == 0;
    }
    ~StartedProgram() {
        if (child.valid() && child.isRunning()) {
            child.terminate();
            child.wait(10000);
        }
    }
    // A readiness wait (at most 60 seconds), not a measurement.
    bool waitUntil(const std::function<bool()>& ready) {
        for (int i = 0; started_ && i < 600 && child.isRunning(); ++i) {
            if (ready()) return true;
            ::usleep(100 * 1000);
        }
        return ready();
    }
    // The program's service socket; empty when it never came.
    std::string waitForService() {
        std::string socket;
        const std::string own = "." + std::to_string(child.pid());
        waitUntil([&] {
            for (const std::string& server : dde::findServers("Kolvane3"))
                if (server.ends_with(own)) socket = server;
            return !socket.empty();
        });
        return socket;
    }
    // One whole text through the service: its reply, or why there was none.
    static std::string send(const std::string& socket, const std::string& text) {
        int error = 0;
        auto conversation = dde::Conversation::open(socket, "Kolvane3", "Tcl", 30000, error);
        if (!conversation) return "(no conversation: " + std::string(std::strerror(error)) + ")";
        const dde::RequestResult reply = conversation->request(text, 30000);
        conversation->terminate(2000);
        if (reply.status != dde::RequestResult::Status::Data)
            return "(no reply: status " + std::to_string(static_cast<int>(reply.status)) + ")";
        return reply.value;
    }

    win::Process child;

private:
    bool started_ = false;
};

std::string nestedDocument() {
    return "<?xml version=\"1.0\" ?>\n<Kolvane>\n<name>nest.kolv</name>\n"
           "<watchItem><name>a</name><watchItem><name>b</name><watchItem><name>c</name></watchItem></watchItem>"
           "</watchItem>\n</Kolvane>\n";
}

}  // namespace

// Whatever windows are open, a signal ends the program in order: the windows' objects go with
// their owners once, the socket goes, and the exit status is 0 (the sanitizer build gives another
// code for a use after free or a leak). The actions run before the service's first answer.
TEST(ProgramSignals, EndTheProgramWhateverWindowsAreOpen) {
    const std::string program = programPath();
    if (program.empty() || !win::isRegularFile(program)) GTEST_SKIP() << "Kolvane is not built";
    const struct {
        const char* what;
        const char* actions;
        bool nested;  // the document's items nest three deep: saving it would lose the third level
        int signal;
    } cases[] = {
        {"the document's script editor", "0 command 1014\n", false, SIGTERM},
        {"the document's script editor", "0 command 1014\n", false, SIGINT},
        {"the log, find and error windows and the script editor",
         "0 command 1037\n0 command 1025\n0 command 1030\n0 command 1014\n", false, SIGTERM},
        // A changed document whose save would lose its third level: the signal drops the change
        // and leaves the file as it is.
        {"a changed document that nests three levels", "0 command 1045\n", true, SIGTERM},
        {"the same with its script editor", "0 command 1014\n0 command 1045\n", true, SIGINT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + strsignal(c.signal));
        kolvtest::HermeticEnvironment env;
        std::vector<std::string> arguments;
        const std::string document = env.path("nest.kolv");
        if (c.nested) {
            std::ofstream(document) << nestedDocument();
            arguments.push_back(document);
        }
        StartedProgram kolvane(env, arguments, c.actions);
        const std::string socket = kolvane.waitForService();
        ASSERT_FALSE(socket.empty());
        if (c.nested) {
            EXPECT_EQ(StartedProgram::send(socket, "error [existsObj document nest.kolv]"), "Error: TRUE.");
        } else {
            EXPECT_EQ(StartedProgram::send(socket, "set a 1"), "Ok.");
        }
        ASSERT_EQ(::kill(kolvane.child.pid(), c.signal), 0);
        ASSERT_EQ(kolvane.child.wait(60000), win::WaitResult::Exited);
        EXPECT_EQ(kolvane.child.exitCode(), 0);
        EXPECT_FALSE(win::pathExists(socket));
        if (c.nested) {
            EXPECT_EQ(fileText(document), nestedDocument()) << "not saved";
        }
    }
}

// A script that never returns keeps the loop from noticing a signal: the signal unwinds it (catch
// does not hold it), and the program then ends as the quit does.
TEST(ProgramSignals, EndAScriptThatNeverReturns) {
    const std::string program = programPath();
    if (program.empty() || !win::isRegularFile(program)) GTEST_SKIP() << "Kolvane is not built";
    // "@" stands for the file the script creates when it starts.
    const struct {
        const char* what;
        const char* openScript;  // the document's, at start-up
        const char* ddeText;     // sent once the service answers
        int signal;
    } cases[] = {
        {"an open script", "while 1 {}", nullptr, SIGTERM},
        {"a DDE text", nullptr, "while 1 {}", SIGTERM},
        {"a DDE text that catches", nullptr, "while 1 { catch { while 1 {} } }", SIGINT},
        // Every write of the item's init value runs its write script, which adds an item.
        {"init-set writes whose scripts add items", "while 1 { applyInits Default }", nullptr, SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + strsignal(c.signal));
        kolvtest::HermeticEnvironment env;
        const std::string started = env.path("started");
        const std::string closed = env.path("closed");
        const std::string mark = "set f [open {" + started + "} w]; close $f; ";
        const std::string document = env.path("doc.kolv");
        std::ofstream(document)
            << "<?xml version=\"1.0\" ?>\n<Kolvane>\n<name>doc.kolv</name>\n"
               "<script triggerOnOpen=\"true\" triggerOnClose=\"true\">\n"
               "<line>if {$event eq \"close\"} { set f [open {"
            << closed << "} w]; close $f; return }</line>\n"
            << (c.openScript ? "<line>" + mark + c.openScript + "</line>\n" : std::string()) << "</script>\n"
            << "<watchItem watchType=\"Watch Integer\" writeable=\"true\"><name>a</name>"
               "<initValue set=\"Default\">1</initValue>"
               "<script triggerOnWrite=\"true\"><line>addWatchItem more</line></script></watchItem>\n"
               "</Kolvane>\n";
        StartedProgram kolvane(env, {document});
        std::thread client;
        std::string reply = "none";
        if (c.ddeText) {
            const std::string socket = kolvane.waitForService();
            ASSERT_FALSE(socket.empty());
            client = std::thread([&, socket, text = mark + c.ddeText] { reply = StartedProgram::send(socket, text); });
        }
        ASSERT_TRUE(kolvane.waitUntil([&] { return win::pathExists(started); }));
        ASSERT_EQ(::kill(kolvane.child.pid(), c.signal), 0);
        const win::WaitResult ended = kolvane.child.wait(60000);
        if (client.joinable()) client.join();
        ASSERT_EQ(ended, win::WaitResult::Exited);
        EXPECT_EQ(kolvane.child.exitCode(), 0);
        EXPECT_TRUE(dde::findServers("Kolvane3").empty()) << "the socket is gone";
        // An unwound document script counts as failed, and a failed script stays silent for a
        // while: the close event then finds it so.
        if (c.ddeText) {
            EXPECT_TRUE(reply.starts_with("Error")) << reply;
            EXPECT_TRUE(win::pathExists(closed)) << "the end closed the document as a quit does";
        }
    }
}

// The end gives the close scripts a bounded time: one that never returns (catch does not hold it
// either) is unwound after it and the program ends as the quit does. What the script saved before
// stays whole, and the document itself is not saved. The cases run side by side.
TEST(ProgramSignals, TheEndUnwindsACloseScriptThatNeverReturns) {
    const std::string program = programPath();
    if (program.empty() || !win::isRegularFile(program)) GTEST_SKIP() << "Kolvane is not built";
    kolvtest::HermeticEnvironment env;
    struct Run {
        std::string loop, folder, document, original;
        std::unique_ptr<StartedProgram> kolvane;
        std::string socket;
    };
    std::vector<Run> runs;
    for (const char* loop : {"while 1 {}", "while 1 { catch { while 1 {} } }"}) {
        Run run;
        run.loop = loop;
        run.folder = env.path("case" + std::to_string(runs.size()));
        std::filesystem::create_directories(run.folder);
        run.document = run.folder + "/doc.kolv";
        run.original =
            "<?xml version=\"1.0\" ?>\n<Kolvane>\n<name>doc.kolv</name>\n"
            "<script triggerOnClose=\"true\"><line>saveDocument as {" +
            run.folder + "/saved.kolv}; set f [open {" + run.folder + "/closing} w]; close $f; " + loop +
            "</line></script>\n</Kolvane>\n";
        std::ofstream(run.document) << run.original;
        run.kolvane = std::make_unique<StartedProgram>(env, std::vector<std::string>{run.document});
        runs.push_back(std::move(run));
    }
    for (Run& run : runs) {
        run.socket = run.kolvane->waitForService();
        ASSERT_FALSE(run.socket.empty()) << run.loop;
    }
    for (Run& run : runs) ASSERT_EQ(::kill(run.kolvane->child.pid(), SIGTERM), 0);
    for (Run& run : runs) {
        SCOPED_TRACE(run.loop);
        // A watchdog far beyond the end's time, not a measurement.
        ASSERT_EQ(run.kolvane->child.wait(120000), win::WaitResult::Exited) << "the close script held the end";
        EXPECT_EQ(run.kolvane->child.exitCode(), 0);
        EXPECT_FALSE(win::pathExists(run.socket));
        EXPECT_TRUE(win::pathExists(run.folder + "/closing")) << "the close script ran";
        EXPECT_EQ(fileText(run.document), run.original) << "not saved";
        const std::string copy = fileText(run.folder + "/saved.kolv");
        EXPECT_TRUE(copy.ends_with("</Kolvane>\n")) << copy;
        EXPECT_NE(copy.find(run.loop), std::string::npos) << copy;
    }
}

// A long command stops between two transfers when the program ends: reads of twenty items over a
// serial adapter whose line stays silent (each read waits for a reply in vain), made by "Read them"
// when the signal comes, and by a close script during the end, whose time then runs out. The
// simulated adapters print every frame they receive. The cases run side by side.
TEST(ProgramSignals, LongReadsStopBetweenTransfers) {
    const std::string program = programPath();
    if (program.empty() || !win::isRegularFile(program)) GTEST_SKIP() << "Kolvane is not built";
    const std::string bin = std::getenv("KOLV_BIN_DIR");
    const std::string simulator = win::joinPath(bin, "serial_sim");
    if (!win::isRegularFile(simulator) || !win::isRegularFile(win::joinPath(bin, "bitreg.dal")))
        GTEST_SKIP() << "serial_sim or bitreg.dal is not built";
    constexpr int kItems = 20;
    kolvtest::HermeticEnvironment env;
    struct Run {
        const char* what;
        const char* actions;
        const char* closeScript;
        std::unique_ptr<kolvtest::PipedChild> sim;
        std::unique_ptr<StartedProgram> kolvane;
    };
    std::vector<Run> runs;
    runs.push_back({"Read them", "0 command 1044\n", nullptr, nullptr, nullptr});
    runs.push_back({"a close script that reads them", "", "readAllWatchItems", nullptr, nullptr});
    for (std::size_t n = 0; n < runs.size(); ++n) {
        Run& run = runs[n];
        run.sim = std::make_unique<kolvtest::PipedChild>(std::vector<std::string>{simulator, "--silent"});
        const std::string terminal = run.sim->line();
        ASSERT_TRUE(terminal.starts_with("/dev/")) << terminal;
        // Each program its own settings folder, naming its own terminal as COM1.
        const std::string settings = env.path("settings" + std::to_string(n));
        std::filesystem::create_directories(settings);
        std::ofstream(settings + "/kolv.ini") << "[I2CBusDriver32]\nCOM1=" << terminal << "\nI2CCOMPORT=1\n";
        const std::string document = env.path("doc" + std::to_string(n) + ".kolv");
        {
            std::ofstream out(document);
            out << "<?xml version=\"1.0\" ?>\n<Kolvane>\n<name>doc.kolv</name>\n";
            if (run.closeScript)
                out << "<script triggerOnClose=\"true\"><line>" << run.closeScript << "</line></script>\n";
            for (int i = 0; i < kItems; ++i)
                out << "<watchItem readMode=\"onRequest\" fromField=\"0x50" << 10 + i
                    << "\" watchType=\"BREG_8Bit_Register\" I2CInterface=\"I2C COM\"><name>r" << i
                    << "</name></watchItem>\n";
            out << "</Kolvane>\n";
        }
        run.kolvane = std::make_unique<StartedProgram>(env, std::vector<std::string>{document}, run.actions,
                                                       std::vector<std::string>{"KOLV_WINDOWS_DIR=" + settings});
    }
    for (Run& run : runs) {
        SCOPED_TRACE(run.what);
        if (run.closeScript) {
            ASSERT_FALSE(run.kolvane->waitForService().empty());
        } else {
            // The reads are under way: the first frame arrived (a readiness wait, not a measurement).
            ASSERT_FALSE(run.sim->line(120000).empty());
        }
    }
    for (Run& run : runs) ASSERT_EQ(::kill(run.kolvane->child.pid(), SIGTERM), 0);
    for (Run& run : runs) {
        SCOPED_TRACE(run.what);
        ASSERT_EQ(run.kolvane->child.wait(120000), win::WaitResult::Exited);
        EXPECT_EQ(run.kolvane->child.exitCode(), 0);
        EXPECT_EQ(run.sim->stop(), 0);
        int after = 0;
        while (!run.sim->line(0).empty()) ++after;
        if (run.closeScript) {
            EXPECT_LT(after, kItems) << "the end's reads stopped when its time was up";
        } else {
            // At most the transfer that was starting when the signal came.
            EXPECT_LE(after, 1);
        }
    }
}

// The end itself may hang (a close script blocked in a system call, which no time limit unwinds):
// a second signal ends the process at once, and the socket goes with it.
TEST(ProgramSignals, ASecondSignalEndsTheProcessAtOnce) {
    const std::string program = programPath();
    if (program.empty() || !win::isRegularFile(program)) GTEST_SKIP() << "Kolvane is not built";
    kolvtest::HermeticEnvironment env;
    const std::string closing = env.path("closing");
    // Opening a pipe that nobody writes to waits for a writer for good.
    const std::string pipe = env.path("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string document = env.path("doc.kolv");
    std::ofstream(document) << "<?xml version=\"1.0\" ?>\n<Kolvane>\n<name>doc.kolv</name>\n"
                               "<script triggerOnClose=\"true\"><line>set f [open {"
                            << closing << "} w]; close $f; open {" << pipe << "} r</line></script>\n</Kolvane>\n";
    StartedProgram kolvane(env, {document});
    const std::string socket = kolvane.waitForService();
    ASSERT_FALSE(socket.empty());
    ASSERT_EQ(::kill(kolvane.child.pid(), SIGTERM), 0);
    ASSERT_TRUE(kolvane.waitUntil([&] { return win::pathExists(closing); }));
    ASSERT_EQ(::kill(kolvane.child.pid(), SIGTERM), 0);
    ASSERT_EQ(kolvane.child.wait(60000), win::WaitResult::Exited);
    EXPECT_EQ(kolvane.child.exitCode(), 128 + SIGTERM);
    EXPECT_FALSE(win::pathExists(socket));
}
