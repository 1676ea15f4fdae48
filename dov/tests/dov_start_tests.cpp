// dov as a program: started off-screen with a project file and the test seams, a second copy
// refused while the first runs, the first ended by SIGTERM or by its Exit command, leaving its
// settings, its recent files and "dovdbg.txt" behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "dov/base/utilities.h"
#include "dov/tests/dov_test_support.h"
#include "dov/ui/dov_app.h"
#include "dov/ui/dov_view.h"
#include "dov/ui/gui_utilities.h"
#include "dov/ui/resources.h"
#include "kolv/interface_library.h"
#include "platform/dde/client.h"
#include "platform/win/paths.h"
#include "platform/win/process.h"
#include "platform/win/settings_store.h"
#include "testing/support/hermetic_env.h"
#include "testing/support/process_runner.h"

using namespace dov;

// The child gets this process's environment as it stands when posix_spawn runs, so a test has to
// set its variables before it constructs a RunningDov.
extern char** environ;

namespace {

// An empty optional compares unequal to text, so a value that was not written shows up as a failed
// EXPECT_EQ and not as an exception.
std::optional<std::string> stored(const std::string& key, const std::string& name) {
    return win::readStringValue(win::Hive::CurrentUser, key, name, 4096);
}

// A file that cannot be opened reads as an empty string. The polling in setUpDone() relies on this
// while dov has not yet created its log.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A dov started in the background whose standard error the test reads line by line.
class RunningDov {
public:
    // args[0] must be the full path of the program, because posix_spawn does not search PATH. The
    // constructor returns as soon as the process exists; a test learns how far dov has come
    // through waitFor() or the debug log.
    explicit RunningDov(const std::vector<std::string>& args) {
        int fds[2];
        // With O_CLOEXEC both pipe ends close in the child when the program is loaded. The copy
        // made on descriptor 2 does not inherit the flag, so standard error is what stays open
        // there.
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        std::vector<char*> argv;
        // The pointers refer to the strings in args, which outlive the posix_spawn call; the
        // const_cast only satisfies the argv type.
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // posix_spawn returns its error number and does not set errno, so the result is kept and
        // checked after the clean-up below.
        const int error = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must give up its write end. If it stayed open, fgets would not see the end of
        // the stream after dov has gone, and wait() would block for ever.
        close(fds[1]);
        err_ = fdopen(fds[0], "r");
        if (error != 0) throw std::runtime_error("cannot start dov");
    }
    ~RunningDov() {
        // pid_ is positive only while a child has not been collected. After a failed assertion
        // this ends the dov still running and collects it, so it cannot disturb the next test.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (err_) fclose(err_);
    }
    // Reads standard error until a line holds the text; false at its end.
    bool waitFor(const std::string& text) {
        // A line longer than 4095 characters arrives in several pieces, and each piece is searched
        // on its own.
        char line[4096];
        // This blocks without a time limit. Reading goes on where the last call stopped and a
        // matching line is used up, so texts have to be awaited in the order dov prints them, and
        // awaiting the same text twice needs two lines.
        while (fgets(line, sizeof line, err_)) {
            seen_ += line;
            if (std::string(line).find(text) != std::string::npos) return true;
        }
        return false;
    }
    // The exit code (-1 for a signal), reading the rest of standard error first.
    int wait() {
        // The text is one dov is not expected to print, so this reads up to the end of the stream.
        // Draining comes before waitpid because a child blocked on a full pipe could not end.
        waitFor("\x01never");
        int status = 0;
        waitpid(pid_, &status, 0);
        // The process is collected and its id may be given to another one, so the destructor must
        // neither kill nor wait for it.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Call this only before wait(): that sets pid_ to -1, which kill() takes as every process the
    // caller may signal.
    void signal(int number) { kill(pid_, number); }
    const std::string& seen() const { return seen_; }

private:
    pid_t pid_ = -1;
    FILE* err_ = nullptr;
    // Everything read so far, kept so that a failed check can print dov's whole output.
    std::string seen_;
};

// Prepares the environment, a project file and the paths the tests share, but starts nothing: each
// test adjusts the variables or the script first and then runs dov, mostly with args(). GoogleTest
// builds a new fixture for each test, so the paths and strings are not carried over.
class DovProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt's offscreen platform needs no display.
        env.set("QT_QPA_PLATFORM", "offscreen");
        env.set("DOV_BOX_ANSWERS", "OK");
        // No Kolvane unless a test puts one there.
        std::filesystem::create_directories(env.path("nokolvane"));
        env.set("KOLVDIRDOV", env.path("nokolvane"));
        projectFile = env.path("demo.prj");
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before dov can read it. The name in the project differs from the -projectName
        // in args(); the tests look for the settings under "demo".
        std::ofstream(projectFile) << "<project name=\"ignored\" dovVersion=\"2.0\">\n"
                                   << "  <ToolName=\"Gain Tool\"/> <ToolCmd=\"gain %{Gain}\"/>\n";
        script = env.path("script.txt");
        loadable = env.path("settings.wini");
        std::ofstream(loadable) << "// settings\n";
    }
    std::vector<std::string> args() const {
        return {kolvtest::binPath("dov"), "-verbose", "-device", "tevo2", "-projectName", "demo", projectFile};
    }
    // Replaces the whole script and closes it at once. DOV_COMMAND_SCRIPT holds only the path, so
    // a test can rewrite the script between two runs without setting the variable again.
    void writeScript(const std::string& text) { std::ofstream(script) << text; }

    kolvtest::HermeticEnvironment env;
    std::string projectFile, script, loadable;
    const std::string deviceKey = "SOFTWARE\\TARVELIN\\DOV\\tevo2";
    // Built from deviceKey, so it has to stay declared after it: members are initialised in the
    // order of their declaration.
    const std::string projectKey = deviceKey + "\\demo";
    // Relative to win::appDataDir(); dov's temporary folder for this device and project, where
    // "dovdbg.txt" is found.
    const std::string temp = "/Tarvelin/dov/tevo2/demo";
};

TEST_F(DovProgram, SecondCopyRefusedAndSigtermEndsTheFirstCleanly) {
    // The load command stands before "wait 0", so once the wait is reported on standard error the
    // first copy is past its start-up and has reached the end of its script. It then stays running
    // until the signal.
    writeScript("# first copy\n57601 " + loadable + "\nwait 0\n");
    env.set("DOV_COMMAND_SCRIPT", script);
    RunningDov first(args());
    ASSERT_TRUE(first.waitFor("dov script: wait 0")) << first.seen();

    // The second copy must not be given the first one's script.
    env.unset("DOV_COMMAND_SCRIPT");
    const auto second = kolvtest::runProgram(args());
    EXPECT_NE(second.exitCode, 0);
    EXPECT_NE(second.err.find("dov box: Warning: Another instance of DOV tool is already running.\nQuit application."),
              std::string::npos)
        << second.err;

    first.signal(SIGTERM);
    // Code 0, and not the -1 of a process killed by a signal, shows that dov handled SIGTERM and
    // ended by itself. The settings are read only after this, when the process has finished
    // writing them.
    EXPECT_EQ(first.wait(), 0) << first.seen();

    EXPECT_EQ(stored(projectKey, "dovVersion"), "2.0.0.2109");
    EXPECT_EQ(stored(projectKey, "path_tempFiles"), win::appDataDir() + temp);
    EXPECT_EQ(stored(deviceKey, "color_Background_Online"), "0x636466");
    EXPECT_EQ(stored(deviceKey, "dovVersion"), "2.0.0.2109");
    // The file the script loaded with 57601 heads the list of recent files.
    EXPECT_EQ(stored("Software\\Tarvelin\\DOV\\tevo2\\demo\\dov\\Recent File List", "File1"), loadable);
    const std::string log = readFile(win::appDataDir() + temp + "/dovdbg.txt");
    EXPECT_NE(log.find("]Info: Load File: settings (0)"), std::string::npos) << log;
}

// SIGTERM ends dov as its Exit does (its settings written back) once its start-up boxes are
// answered, and from a device asked for again and again because every answer is Retry. Off-screen
// without an answer list nobody could answer a box: each takes its default button and says so.
TEST_F(DovProgram, SigtermEndsItAfterUnseenStartUpBoxesAndFromEndlessRetries) {
    // The interface library without a processor behind it: no device answers.
    {
        win::RegKey key;
        ASSERT_EQ(win::RegKey::create(win::Hive::CurrentUser, kolv::I2C_SETTINGS_KEY_PATH, key), 0);
        ASSERT_EQ(key.setString(kolv::I2C_SETTINGS_KEY_LIBRARY, kolvtest::binPath("kolvusb.so")), 0);
    }
    env.unset("KOLVUSB_SOCKET");
    struct Case {
        const char* answers;  // none: nobody answers
        std::vector<std::string> boxes;
        int times;  // of the last box
    };
    const Case cases[] = {
        {nullptr,
         {"Please remove if this is not intended: answered OK",
          "Retry or press 'Cancel' to continue in offline mode: answered Cancel"},
         1},
        {"Retry", {"dov box: Warning: No TEVO connected!"}, 3},
    };
    for (const Case& c : cases) {
        // Names the case by its last box in each failure message of this round.
        SCOPED_TRACE(c.boxes.back());
        if (c.answers) env.set("DOV_BOX_ANSWERS", c.answers);
        else
            env.unset("DOV_BOX_ANSWERS");
        {
            // Both cases use the same project key. Removing the value first makes the check at the
            // end of the round prove that this run wrote it, and not the one before. If the key
            // does not exist yet, open fails and there is nothing to remove.
            win::RegKey key;
            if (win::RegKey::open(win::Hive::CurrentUser, projectKey, key) == 0) key.deleteValue("dovVersion");
        }
        RunningDov dov(args());
        // A box that waits for a user would hold the test for ever: the signal ends it after a while.
        std::atomic<bool> seen = false;
        // 1200 sleeps of 100 ms give dov about 120 seconds. After that the signal ends it, its
        // standard error closes, the blocked waitFor() returns false and the test fails without
        // hanging.
        std::thread watchdog([&] {
            for (int k = 0; k < 1200 && !seen; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!seen) dov.signal(SIGTERM);
        });
        bool all = true;
        // After the first miss the && skips the remaining calls, as the stream has already ended.
        for (const std::string& box : c.boxes) all = all && dov.waitFor(box);
        // Starts at 1 because the loop above has seen the last box once. With times 3 it waits for
        // two more, which proves that Retry brings the box back; with times 1 it does nothing.
        for (int k = 1; k < c.times; ++k) all = all && dov.waitFor(c.boxes.back());
        seen = true;
        // The thread uses seen and dov by reference and may send a signal, so it has to end before
        // dov.wait() resets the process id. It notices the flag within about 100 ms.
        watchdog.join();
        EXPECT_TRUE(all) << dov.seen();
        dov.signal(SIGTERM);
        EXPECT_EQ(dov.wait(), 0) << dov.seen();
        EXPECT_EQ(stored(projectKey, "dovVersion"), "2.0.0.2109");
    }
}

// dov and Kolvane as processes, with the test stand-in for Kolvane's DDE service as "Kolvane".
class DovWithKolvane : public DovProgram {
protected:
    std::string debugLog() { return readFile(win::appDataDir() + temp + "/dovdbg.txt"); }
    // Waits until dov's initial set-up has seen the link up or failed.
    bool setUpDone() {
        // Set-up gets 120 seconds, measured on the steady clock so that a change of the system
        // time cannot shorten or stretch it. The log is read anew every 20 ms.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (debugLog().find("INITIAL Setup started") == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // The process ids of the running services, from their sockets.
    static std::vector<pid_t> servicePids() {
        // The process id is what follows the last dot of the socket path: a path ending in ".4711"
        // gives 4711. Comparing the whole list with one id therefore also proves that no second
        // service is running.
        std::vector<pid_t> pids;
        for (const std::string& path : dde::findServers("Kolvane3"))
            pids.push_back(static_cast<pid_t>(std::stol(path.substr(path.rfind('.') + 1))));
        return pids;
    }
    // Signal 0 delivers nothing and only checks that the process exists. One that has ended but
    // has not been collected by its parent still counts as alive.
    static bool alive(pid_t pid) { return kill(pid, 0) == 0; }
    std::string kolvaneLog() { return readFile(env.path("kolvane.log")); }

    // The base goes first: it points KOLVDIRDOV at an empty folder, and a test that wants dov to
    // start a Kolvane overrides that afterwards.
    void SetUp() override {
        DovProgram::SetUp();
        env.set("FAKE_KOLVANE_LOG", env.path("kolvane.log"));
    }
};

TEST_F(DovWithKolvane, StartsKolvaneAndEndsItAtExit) {
    std::filesystem::create_directories(env.path("kolvdir"));
    std::filesystem::create_symlink(kolvtest::binPath("fake_kolvane"), env.path("kolvdir/Kolvane"));
    env.set("KOLVDIRDOV", env.path("kolvdir"));
    RunningDov dov(args());
    ASSERT_TRUE(setUpDone()) << debugLog();
    const std::string log = debugLog();
    EXPECT_NE(log.find("Kolvane path from ENV variable 'KOLVDIRDOV'"), std::string::npos) << log;
    EXPECT_NE(log.find("CheckIfI2C Server"), std::string::npos) << log;
    EXPECT_NE(log.find("findServer time"), std::string::npos) << log;
    // This text belongs to the case where a running Kolvane is reused, so its absence shows that
    // dov started one.
    EXPECT_EQ(log.find("already open"), std::string::npos) << log;
    // The id has to be taken while dov runs: it comes from the service socket, which is gone once
    // dov has ended Kolvane.
    const std::vector<pid_t> pids = servicePids();
    ASSERT_EQ(pids.size(), 1u);
    EXPECT_TRUE(alive(pids[0]));

    dov.signal(SIGTERM);
    EXPECT_EQ(dov.wait(), 0) << dov.seen();
    EXPECT_FALSE(alive(pids[0]));
    EXPECT_NE(kolvaneLog().find("hideLogWindow"), std::string::npos) << kolvaneLog();
    // Ended by SIGTERM, it had its own end: its service socket is gone.
    EXPECT_EQ(servicePids(), std::vector<pid_t>{});
    EXPECT_NE(debugLog().find("ended with exit code 0"), std::string::npos) << debugLog();
}

TEST_F(DovWithKolvane, ReusesARunningKolvaneAndLeavesItRunning) {
    win::Process kolvane;
    ASSERT_EQ(
        win::Process::start({kolvtest::binPath("fake_kolvane"), kolvtest::binPath("kolv_tevo_dov.kolv")}, kolvane), 0);
    // Waits up to 60 seconds (6000 times 10 ms) for the service socket. Were dov started earlier,
    // it could miss this Kolvane and start its own.
    for (int i = 0; i < 6000 && servicePids().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(servicePids(), std::vector<pid_t>{kolvane.pid()});

    RunningDov dov(args());
    ASSERT_TRUE(setUpDone()) << debugLog();
    EXPECT_NE(debugLog().find("KOLV_DEV_DOV_FILE already open"), std::string::npos) << debugLog();
    // Still the same single id after the set-up, so dov started no second Kolvane.
    EXPECT_EQ(servicePids(), std::vector<pid_t>{kolvane.pid()});
    dov.signal(SIGTERM);
    EXPECT_EQ(dov.wait(), 0) << dov.seen();
    EXPECT_TRUE(kolvane.isRunning());
    EXPECT_NE(kolvaneLog().find("hideLogWindow"), std::string::npos) << kolvaneLog();
    // dov leaves this Kolvane running, so the test that started it has to end it.
    kill(kolvane.pid(), SIGTERM);
    EXPECT_EQ(kolvane.wait(60000), win::WaitResult::Exited);
}

TEST_F(DovWithKolvane, StartsTheRealKolvaneWhichPassesTheProbe) {
    // The built Kolvane, headless, opens dov's link document and answers the probe through its
    // own DDE service and Tcl.
    env.set("KOLVDIRDOV", std::filesystem::path(kolvtest::binPath("Kolvane")).parent_path().string());
    // Has to be set before dov starts, so that the Kolvane it starts can inherit it.
    env.set("KOLV_KIT_BACKEND", "headless");
    RunningDov dov(args());
    ASSERT_TRUE(setUpDone()) << debugLog();
    const std::string log = debugLog();
    EXPECT_NE(log.find("Kolvane started:"), std::string::npos) << log;
    EXPECT_NE(log.find("CheckIfI2C Server"), std::string::npos) << log;
    EXPECT_NE(log.find("findServer time"), std::string::npos) << log;
    // The counterpart of WithoutKolvaneItSaysSoAndStaysResponsive, where the same message is
    // expected because the link document could not be opened.
    EXPECT_EQ(log.find("Cannot open file"), std::string::npos) << log;
    const std::vector<pid_t> pids = servicePids();
    ASSERT_EQ(pids.size(), 1u);
    dov.signal(SIGTERM);
    EXPECT_EQ(dov.wait(), 0) << dov.seen();
    EXPECT_FALSE(alive(pids[0])) << "a Kolvane dov started ends with dov";
}

TEST_F(DovWithKolvane, ReusesTheRealKolvaneShowingTheLinkDocument) {
    env.set("KOLV_KIT_BACKEND", "headless");
    win::Process kolvane;
    ASSERT_EQ(win::Process::start({kolvtest::binPath("Kolvane"), kolvtest::binPath("kolv_tevo_dov.kolv")}, kolvane), 0);
    for (int i = 0; i < 6000 && servicePids().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(servicePids(), std::vector<pid_t>{kolvane.pid()});

    RunningDov dov(args());
    ASSERT_TRUE(setUpDone()) << debugLog();
    EXPECT_NE(debugLog().find("KOLV_DEV_DOV_FILE already open"), std::string::npos) << debugLog();
    // dov logs this line when it starts Kolvane itself, as the test above expects, so here it must
    // be missing.
    EXPECT_EQ(debugLog().find("Kolvane started:"), std::string::npos) << debugLog();
    dov.signal(SIGTERM);
    EXPECT_EQ(dov.wait(), 0) << dov.seen();
    EXPECT_TRUE(kolvane.isRunning()) << "a Kolvane dov found keeps running";
    kill(kolvane.pid(), SIGTERM);
    EXPECT_EQ(kolvane.wait(60000), win::WaitResult::Exited);
}

TEST_F(DovWithKolvane, WithoutKolvaneItSaysSoAndStaysResponsive) {
    RunningDov dov(args());
    // KOLVDIRDOV still names the empty folder from the base SetUp. The awaited log line appears
    // after a failed link too, so this does not run into the time limit.
    ASSERT_TRUE(setUpDone()) << debugLog();
    EXPECT_NE(debugLog().find("Error: Cannot create Kolv process. Check if Kolvane.exe is installed."),
              std::string::npos)
        << debugLog();
    EXPECT_NE(debugLog().find("Error: Cannot open file <kolv_tevo_dov.kolv>"), std::string::npos) << debugLog();
    dov.signal(SIGTERM);
    // An exit code of 0 after SIGTERM shows that the failed link did not leave dov stuck.
    EXPECT_EQ(dov.wait(), 0) << dov.seen();
    EXPECT_NE(dov.seen().find("Error: Cannot create Kolv process. Check if Kolvane.exe is installed."),
              std::string::npos)
        << dov.seen();
}

TEST_F(DovProgram, ARuntimeFolderOthersMayEnterStopsTheStartWithItsName) {
    // Its lock cannot be trusted there, so no copy runs: two would share the temporary folder.
    const std::string folder = env.path("run/kolvane");
    std::filesystem::create_directories(folder);
    // Sets the mode to exactly 0755, whatever the umask made of the new folder: 7 for the owner,
    // and read plus enter, 4 + 1 = 5, for the group and for others. The message expected below
    // asks for 0700.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                             std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                             std::filesystem::perms::others_exec);
    // If dov did start, this command would end it, so a failure shows as a wrong exit code and not
    // as a hanging test.
    writeScript("57665\n");
    env.set("DOV_COMMAND_SCRIPT", script);
    const auto run = kolvtest::runProgram(args());
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("dov box: Warning: Cannot check for another instance of DOV tool: " + folder +
                           ": Permission denied (the folder must be yours, mode 0700).\nQuit application."),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("dov script:"), std::string::npos) << "no frame, no script";
}

TEST_F(DovProgram, ACrashedCopyBlocksNoStart) {
    writeScript("wait 0\n");
    env.set("DOV_COMMAND_SCRIPT", script);
    {
        RunningDov crashed(args());
        ASSERT_TRUE(crashed.waitFor("dov script: wait 0")) << crashed.seen();
        // SIGKILL cannot be caught, so dov gets no chance to release anything or write its
        // settings back. The -1 below confirms that it did not exit by itself.
        crashed.signal(SIGKILL);
        EXPECT_EQ(crashed.wait(), -1);
    }
    // The variable still names this file, so the next copy runs the new text and ends at once.
    writeScript("57665\n");
    const auto next = kolvtest::runProgram(args());
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_EQ(next.err.find("Another instance"), std::string::npos);
}

TEST_F(DovProgram, ScriptDrivesConfigurationAndExit) {
    const std::string kolv = env.path("kolv");
    // The folder has to exist before the dialog is given it; the next test shows a missing folder
    // being refused.
    win::makeDirectories(kolv);
    // The "dialog" lines prepare entries for the configuration dialog that 32806 opens, so they
    // must precede it. 57601 with a path loads that file, here a missing one, while 57601 alone
    // brings up the file dialog, which has no prepared answer. 57665 comes last because it ends
    // dov.
    writeScript(
        "dialog 1000=1\n"
        "dialog 1011=255\n"
        "dialog 1010=" +
        kolv +
        "\n"
        "32806\n"
        "57601 " +
        env.path("missing.wini") +
        "\n"
        "57664\n"
        "57601\n"
        "57665\n");
    env.set("DOV_COMMAND_SCRIPT", script);
    const auto run = kolvtest::runProgram(args());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The dialog was filled and OK-ed; a path change is warned of.
    EXPECT_NE(run.err.find("dov box: KOLV Path: KOLV File path has been changed."), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("dov box: Error: Could not open " + env.path("missing.wini")), std::string::npos);
    // The About box and the unprepared file dialog are closed and named with their answers.
    EXPECT_NE(run.err.find("dov dialog: About DOV: not prepared, answered OK\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("dov dialog: Open: no file given, answered Cancel\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("dov script: 57665\n"), std::string::npos);
    EXPECT_EQ(stored(deviceKey, "autorouter_straight"), "1");
    // The 255 entered for field 1011 is stored as six hexadecimal digits: 255 is ff, filled up to
    // 0x0000ff.
    EXPECT_EQ(stored(deviceKey, "color_Background_Online"), "0x0000ff");
    EXPECT_EQ(stored(projectKey, "path_kolv"), kolv);
    const std::string log = readFile(win::appDataDir() + temp + "/dovdbg.txt");
    EXPECT_NE(log.find("]Error: Could not open " + env.path("missing.wini")), std::string::npos) << log;
}

// A folder the dialog refused is not written back when the dialog ends with Cancel.
TEST_F(DovProgram, ARefusedConfigurationLeavesTheStoredFolders) {
    // The folder "missing" is not created, so the entry for 1020 is refused as a temporary
    // directory and the dialog ends with Cancel.
    writeScript("dialog 1020=" + env.path("missing") + "\n32806\n57665\n");
    env.set("DOV_COMMAND_SCRIPT", script);
    const auto run = kolvtest::runProgram(args());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("Temp Directory <" + env.path("missing") + "> does not exist."), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("DOV Configuration: the script's entries were refused, answered Cancel"), std::string::npos)
        << run.err;
    // Still the default folder, the same value that the SIGTERM test finds without any dialog.
    EXPECT_EQ(stored(projectKey, "path_tempFiles"), win::appDataDir() + temp);
}

TEST_F(DovProgram, BadNamesFallBackToDefaults) {
    writeScript("57665\n");
    env.set("DOV_COMMAND_SCRIPT", script);
    // Both names contain a slash, and accepted names become parts of the settings key and of the
    // folder path. No project file is given either.
    const auto run = kolvtest::runProgram({kolvtest::binPath("dov"), "-device", "../up", "-projectName", "a/b"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("Device name <../up> refused"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Project name <a/b> refused"), std::string::npos) << run.err;
    // With the project name refused as well, the settings and the folder lie directly under the
    // default device "tevo", with no project level below it.
    EXPECT_EQ(stored("SOFTWARE\\TARVELIN\\DOV\\tevo", "dovVersion"), "2.0.0.2109");
    EXPECT_TRUE(win::isDirectory(win::appDataDir() + "/Tarvelin/dov/tevo"));
}

}  // namespace

namespace {

using dovtest::DovTest;

// The frame and the first view in process: the view's first update makes the settings, fills the
// panes and the Tools menu; destroying it writes the settings back.
TEST_F(DovTest, FirstViewSetsUpAndWritesSettingsWhenItGoes) {
    // These have to be filled in before the view is created and first updated, because the title,
    // the settings key and the Tools menu checked below come from them.
    gCmdInfo.device = "tevo2";
    gCmdInfo.projectName = "demo";
    gCmdInfo.toolNames = "Gain";
    gCmdInfo.toolCommands = "gain";
    CMainFrame frame;
    frame.create("dov", mainToolbar(), mainAccelerators(), statusPaneWidths());
    frame.setView(std::make_unique<CdovView>(frame));
    frame.show();
    EXPECT_EQ(frame.title(), "tevo2 demo - dov");
    EXPECT_EQ(frame.paneText(1), "Ready");
    EXPECT_EQ(frame.paneText(4), "Zoom: 100%");
    ASSERT_NE(gUi.settings, nullptr);
    EXPECT_EQ(gUi.view, frame.dovView());
    EXPECT_EQ(gAppInfo.canvasWidth, 5000);
    EXPECT_EQ(frame.dovView()->brushOnline, mfc::RGB(0x63, 0x64, 0x66));
    int position = 0;
    mfc::Menu* bar = FindMenuByText(&frame.menu(), "Tools", position);
    // The function returns the menu that contains the "Tools" entry and puts the entry's index in
    // position. The result is therefore the menu bar itself, and the Tools menu is the popup at
    // that index.
    ASSERT_EQ(bar, &frame.menu());
    const mfc::Menu& tools = *bar->item(static_cast<size_t>(position)).popup;
    // The sum is 11, so item(10) below is the last entry, the tool named in gCmdInfo.
    EXPECT_EQ(tools.count(), 3u + 6u + 1u + 1u);
    EXPECT_EQ(tools.item(10).text, "Gain");

    // Destroying the view by hand, while the frame still exists, lets the test check that the
    // shared pointers are cleared and the settings are written.
    frame.destroyView();
    EXPECT_EQ(gUi.settings, nullptr);
    EXPECT_EQ(gUi.view, nullptr);
    EXPECT_EQ(win::readStringValue(win::Hive::CurrentUser, "SOFTWARE\\TARVELIN\\DOV\\tevo2\\demo", "dovVersion", 64),
              "2.0.0.2109");
}

}  // namespace
