// dov as a program with its device: started with -verbose, it binds kolvusb.so by the setting I2C
// and talks through it to i2c_socket_sim --device tevo, a process of its own, logging the
// processor's version, its instances and its flash modules; without a device it answers the box,
// goes offline and lists the sample instances.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "dov/tests/dov_device_support.h"
#include "kolv/interface_library.h"
#include "platform/win/paths.h"
#include "platform/win/process.h"
#include "platform/win/settings_store.h"
#include "testing/support/hermetic_env.h"
#include "testing/support/process_runner.h"

namespace {

// A file that cannot be opened reads as an empty string, so a missing log shows up as failed
// searches rather than as an error here.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The search resumes one character after each match's start, so overlapping matches count too:
// "aa" is found twice in "aaa".
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Gives each test its own environment, a one-line command script and the library setting, all in
// place before dov starts. Only a test that wants a device starts the simulator, and the teardown
// ends it.
class DovWithDevice : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("QT_QPA_PLATFORM", "offscreen");
        // A socket inherited from the caller's environment would otherwise reach dov. The online
        // test sets its own later, and the offline test relies on there being none.
        env.unset("KOLVUSB_SOCKET");
        script = env.path("script.txt");
        // The temporary stream closes at the end of the statement, so the script is complete on
        // disk before any program reads it.
        std::ofstream(script) << "57665\n";
        env.set("DOV_COMMAND_SCRIPT", script);
        win::RegKey key;
        ASSERT_EQ(win::RegKey::create(win::Hive::CurrentUser, kolv::I2C_SETTINGS_KEY_PATH, key), 0);
        ASSERT_EQ(key.setString(kolv::I2C_SETTINGS_KEY_LIBRARY, kolvtest::binPath("kolvusb.so")), 0);
    }
    // Runs after a failed assertion as well, so a simulator that is still up does not outlive its
    // test. The wait follows the terminate so that the process is gone before the environment is
    // destroyed.
    void TearDown() override {
        if (simulator.isRunning()) {
            simulator.terminate();
            simulator.wait(win::kInfinite);
        }
    }
    std::string debugLog() const { return readFile(win::appDataDir() + "/Tarvelin/dov/tevo/dovdbg.txt"); }

    kolvtest::HermeticEnvironment env;
    std::string script;
    win::Process simulator;
};

TEST_F(DovWithDevice, StartsOnlineAndLogsTheProcessor) {
    const std::string flash = env.path("flash.wbin");
    {
        const auto record = dovtest::moduleRecord(0x0104, 0, 0x00010002, 3, "Equalizer");
        std::ofstream(flash, std::ios::binary)
            .write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
    }
    const std::string socket = env.path("run/tevo.sock");
    // The instances are passed with 0x0106 before 0x0105, the order the log is checked for below.
    ASSERT_EQ(
        win::Process::start({kolvtest::binPath("i2c_socket_sim"), "--socket", socket, "--device", "tevo", "--instance",
                             "0x0106.1:2:0", "--instance", "0x0105.1:0:2", "--flash", flash, "--exit-with-parent", "1"},
                            simulator),
        0);
    bool up = false;
    // The assignment in the condition ends the loop on the first successful connection, without a
    // further sleep. 1000 tries with 10 ms pauses give the simulator at least 10 seconds to start
    // listening.
    for (int k = 0; k < 1000 && !(up = kolvtest::connectable(socket)); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(up);
    env.set("KOLVUSB_SOCKET", socket);
    env.set("DOV_BOX_ANSWERS", "Cancel");

    // A project folder with module documents: a missing one would be warned of.
    const auto run = kolvtest::runProgram({kolvtest::binPath("dov"), "-verbose", "-projectDir", DOV_MODULES_DIR});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("dov box:"), std::string::npos) << run.err;
    const std::string log = debugLog();
    // The searches start at the closing bracket, which leaves the varying text before it in each
    // log line out of the comparison.
    EXPECT_NE(log.find("]Info: I2C DLL <" + kolvtest::binPath("kolvusb.so") + "> loaded\n"), std::string::npos) << log;
    EXPECT_NE(log.find("]#TEVO Version\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] Device: VESKA440SI M2\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] SW Version: 1.2.0.5\n"), std::string::npos) << log;
    const size_t instances = log.find("]# TEVO Instances\n");
    ASSERT_NE(instances, std::string::npos) << log;
    const size_t first = log.find("] m_moduleID                    : 0x0106\n", instances);
    const size_t second = log.find("] m_moduleID                    : 0x0105\n", instances);
    // Both positions are tested against npos first: npos is the largest size_t, so a missing
    // second entry would otherwise pass as coming later.
    EXPECT_TRUE(first != std::string::npos && second != std::string::npos && first < second) << log;
    const size_t modules = log.find("]# TEVO Flash Modules\n");
    ASSERT_NE(modules, std::string::npos) << log;
    // Searching from the flash heading keeps entries of the instance list above it from satisfying
    // these checks.
    EXPECT_NE(log.find("] m_address                     : 0x00000000\n", modules), std::string::npos) << log;
    EXPECT_NE(log.find("] m_moduleID                    : 0x0104\n", modules), std::string::npos) << log;
}

TEST_F(DovWithDevice, WithoutADeviceGoesOfflineWithTheSample) {
    env.set("DOV_BOX_ANSWERS", "Cancel");
    const auto run = kolvtest::runProgram({kolvtest::binPath("dov"), "-verbose"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("dov box: Warning: No TEVO connected!\nRetry or press 'Cancel' to continue in offline mode"),
              std::string::npos)
        << run.err;
    const std::string log = debugLog();
    // This also holds for an empty log; the assertion on the instances heading below rules that
    // case out.
    EXPECT_EQ(log.find("#TEVO Version"), std::string::npos);
    const size_t instances = log.find("]# TEVO Instances\n");
    ASSERT_NE(instances, std::string::npos) << log;
    const std::string listed = log.substr(instances);
    // The space after the name keeps longer names with the same beginning out of the count.
    EXPECT_EQ(count(listed, "] m_moduleID "), 23u) << listed;
    auto module = [&listed](const char* id) {
        return listed.find(std::string("m_moduleID                    : ") + id);
    };
    EXPECT_LT(module("0x0106"), module("0x0105"));
    // The line end makes the match cover the whole value, so an ID followed by further characters
    // is passed over.
    EXPECT_LT(module("0x0002\n"), module("0x0001\n"));
}

}  // namespace
