// kolvusb.so as its callers load it, against the adapter simulator running as a process of its
// own: batches, a simulator that dies and comes back, the transfer lock between processes, and
// where the library finds its device.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <set>
#include <sstream>
#include <thread>

#include "kolvusb/adapter_config.h"
#include "kolvusb/library.h"
#include "kolvusb/tests/loaded_kolvusb.h"
#include "platform/win/clock.h"
#include "platform/win/named_mutex.h"
#include "platform/win/paths.h"
#include "platform/win/process.h"
#include "platform/win/settings_store.h"
#include "testing/support/hermetic_env.h"
#include "testing/support/process_runner.h"

namespace kolvusb {
namespace {

using test::LoadedKolvusb;

// KOLV_BIN_DIR wins whenever it is set; otherwise the bin folder beside this test program's own
// folder is used. The simulator and the library are both taken from here.
std::string binDir() {
    const char* dir = std::getenv("KOLV_BIN_DIR");
    return dir ? dir : win::programDir() + "/../bin";
}

// Polls until done() holds, for at most 10 seconds; a readiness wait, not a measurement.
template <typename Done>
bool eventually(Done done) {
    // 1000 rounds of 10 ms make up the 10 seconds; time spent inside done() comes on top.
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One more look after the last pause, so a condition that came true during it still counts.
    return done();
}

class KolvusbLibrary : public ::testing::Test {
protected:
    void TearDown() override {
        // TearDown runs before the members are destroyed, so the children are ended and waited for
        // while env, and with it their folder, still exists. The clients go first, the simulator
        // they talk to last.
        for (win::Process& p : processes) {
            if (p.isRunning()) {
                p.terminate();
                p.wait(win::kInfinite);
            }
        }
        if (simulator.isRunning()) {
            simulator.terminate();
            simulator.wait(win::kInfinite);
        }
    }

    // Starts the simulator (a register device at 0x50) and waits until it listens.
    void startSimulator(std::vector<std::string> extra = {}) {
        std::vector<std::string> argv = {binDir() + "/i2c_socket_sim", "--socket", socketPath, "--log", logPath,
                                         "--exit-with-parent",         "1"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(win::Process::start(argv, simulator), 0);
        // A started process is not yet a listening one. Without this wait a library loaded next
        // could find nobody at the socket.
        ASSERT_TRUE(eventually([&] { return kolvtest::connectable(socketPath); }));
    }
    void killSimulator() {
        simulator.terminate();
        // Returns only once the process is gone, so the next transfer meets a dead connection and
        // startSimulator() can reuse the member.
        simulator.wait(win::kInfinite);
    }

    // The tests that use it call it before load() or client(), so the name is in place when a
    // library first looks for its device.
    void useSimulatorSocket() { env.set(kSocketEnvironment, socketPath); }

    void load() { ASSERT_EQ(usb.load(binDir() + "/kolvusb.so", env.root()), 0); }

    // Starts kolvusb_client with the arguments after the library and its folder.
    win::Process& client(std::vector<std::string> args) {
        // args must not be empty, as args[0] picks the form. "hold" uses no library and is passed
        // on as it is; the other modes expect the library and its folder in front of the mode
        // word.
        std::vector<std::string> argv = {win::programDir() + "/kolvusb_client"};
        if (args[0] != "hold") {
            argv.push_back(binDir() + "/kolvusb.so");
            argv.push_back(env.root());
        }
        argv.insert(argv.end(), args.begin(), args.end());
        processes.emplace_back();
        // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return
        // void.
        EXPECT_EQ(win::Process::start(argv, processes.back()), 0);
        return processes.back();
    }

    // The simulator's transcript, one line per transfer.
    std::vector<std::string> transcript() {
        // Read afresh on each call. A log file that does not exist gives an empty transcript, just
        // like one without transfers.
        std::ifstream in(logPath);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Must stay the first member: socketPath and logPath are built from it, and it is destroyed
    // after the processes and the library.
    kolvtest::HermeticEnvironment env;
    std::string socketPath = env.path("run/adapter.sock");
    std::string logPath = env.path("transfers.log");
    win::Process simulator;
    std::list<win::Process> processes;  // stable addresses for the references handed out
    LoadedKolvusb usb;
};

TEST_F(KolvusbLibrary, ExportsOnlyTheTwoTransferEntries) {
    load();
    EXPECT_NE(usb.library().exactSymbol("I2cRead"), nullptr);
    EXPECT_NE(usb.library().exactSymbol("I2cWrite"), nullptr);
    for (const char* absent : {"I2cInit", "I2cConfig", "I2cGetLastError", "I2cSetMsgProc", "I2CHandleDeviceChange",
                               "I2CRegisterDeviceInterface"}) {
        EXPECT_EQ(usb.library().symbol(absent), nullptr) << absent;
    }
}

TEST_F(KolvusbLibrary, BatchOfReadsAndWritesThroughTheSimulator) {
    startSimulator();
    useSimulatorSocket();
    load();
    // The four bytes go to registers 0x10 to 0x13, so the reads below find 12 34 at 0x10 and 56 78
    // at 0x12.
    EXPECT_EQ(usb.write(0x50, {0x10}, {0x12, 0x34, 0x56, 0x78}), 0);

    // A 32-bit value whose halves come from two reads of one batch.
    std::uint8_t high[2] = {0xEE, 0xEE}, low[2] = {0xEE, 0xEE};
    EXPECT_EQ(usb.batch(2), 0);
    EXPECT_EQ(usb.read(0x50, {0x10}, high, 2), 0);
    EXPECT_EQ(high[0], 0);  // not before the batch is sent
    // The one line is the write made before the batch; the first read is still queued.
    EXPECT_EQ(transcript().size(), 1u);
    EXPECT_EQ(usb.read(0x50, {0x12}, low, 2), 0);
    const std::uint32_t value =
        std::uint32_t{high[0]} << 24 | std::uint32_t{high[1]} << 16 | std::uint32_t{low[0]} << 8 | low[1];
    EXPECT_EQ(value, 0x12345678u);

    // A device that does not answer fails the batch; the rest of it still runs.
    std::uint8_t after[1] = {};
    EXPECT_EQ(usb.batch(3), 0);
    EXPECT_EQ(usb.write(0x50, {0x20}, {0xAB}), 0);
    // Nothing answers at 0x51, yet the call returns 0 because it only queues. The failure is
    // reported by the call that completes the batch, which still fills its own read buffer with
    // 0xAB.
    EXPECT_EQ(usb.write(0x51, {0x20}, {0xCD}), 0);
    EXPECT_EQ(usb.read(0x50, {0x20}, after, 1), kBatchFailed);
    EXPECT_EQ(after[0], 0xAB);

    // Each line gives direction, address, bytes written, bytes read (or a dash) and the outcome. A
    // read's sub-address is its written part, and a batch appears in call order.
    const std::vector<std::string> expected = {
        "W 50 1012345678 - ack", "R 50 10 1234 ack", "R 50 12 5678 ack",
        "W 50 20ab - ack",       "W 51 20cd - nack", "R 50 20 ab ack",
    };
    EXPECT_EQ(transcript(), expected);
}

TEST_F(KolvusbLibrary, SimulatorKilledAndRestartedIsReconnected) {
    startSimulator();
    useSimulatorSocket();
    load();
    EXPECT_EQ(usb.write(0x50, {0x00}, {0x01}), 0);

    killSimulator();
    startSimulator();
    // The connection of the dead simulator fails as not connected: reopened, sent again.
    EXPECT_EQ(usb.write(0x50, {0x00}, {0x02}), 0);
    std::uint8_t back[1] = {};
    // Reading the byte back shows that the repeated write reached the new simulator and did not
    // merely return 0.
    EXPECT_EQ(usb.read(0x50, {0x00}, back, 1), 0);
    EXPECT_EQ(back[0], 0x02);

    // Nobody listening: the transfer fails; once the simulator is back, the next one goes through.
    killSimulator();
    EXPECT_EQ(usb.write(0x50, {0x00}, {0x03}), kBatchFailed);
    startSimulator();
    // The library is not loaded again: the failed transfer before leaves it able to connect anew.
    EXPECT_EQ(usb.write(0x50, {0x00}, {0x04}), 0);
    EXPECT_EQ(transcript().back(), "W 50 0004 - ack");
}

TEST_F(KolvusbLibrary, AnotherProcessWaitsWhileTheTransferLockIsHeld) {
    startSimulator();
    useSimulatorSocket();
    win::NamedMutex lock;
    ASSERT_EQ(lock.open(kTransferLockName), 0);
    ASSERT_EQ(lock.lock(win::kInfinite), 0);
    win::Process& other = client({"write", "0x5A"});
    // The client cannot finish while this process holds the lock, and the empty transcript shows
    // that it sent nothing before waiting.
    EXPECT_EQ(other.wait(300), win::WaitResult::TimedOut);
    EXPECT_TRUE(transcript().empty());
    ASSERT_EQ(lock.unlock(), 0);
    ASSERT_EQ(other.wait(win::kInfinite), win::WaitResult::Exited);
    EXPECT_EQ(other.exitCode(), 0);
    EXPECT_EQ(transcript(), std::vector<std::string>{"W 50 005a - ack"});
}

TEST_F(KolvusbLibrary, TransferLockOfAProcessThatDiedIsFree) {
    startSimulator();
    useSimulatorSocket();
    const std::string ready = env.path("held");
    win::Process& holder = client({"hold", kTransferLockName, ready});
    // The client creates this file only after it has taken the lock, so the process is sure to
    // hold it when it is ended.
    ASSERT_TRUE(eventually([&] { return win::pathExists(ready); }));
    holder.terminate();
    holder.wait(win::kInfinite);

    win::NamedMutex lock;
    ASSERT_EQ(lock.open(kTransferLockName), 0);
    // A limit of 10 seconds turns a lock that stays taken into a failure instead of a hang.
    ASSERT_EQ(lock.lock(10000), 0) << "the dead holder's lock was not released";
    // Given back first, since the library's transfer below takes the same lock.
    lock.unlock();
    load();
    EXPECT_EQ(usb.write(0x50, {0x00}, {0x01}), 0);
}

TEST_F(KolvusbLibrary, BatchesOfTwoProcessesDoNotInterleave) {
    // The delay slows the transfers, which makes it likelier that the two clients want the adapter
    // at the same time.
    startSimulator({"--delay-us", "250"});
    useSimulatorSocket();
    constexpr int kBatches = 50;
    win::Process& a = client({"batches", "0xA", std::to_string(kBatches)});
    win::Process& b = client({"batches", "0xB", std::to_string(kBatches)});
    ASSERT_EQ(a.wait(win::kInfinite), win::WaitResult::Exited);
    ASSERT_EQ(b.wait(win::kInfinite), win::WaitResult::Exited);
    EXPECT_EQ(a.exitCode(), 0);
    EXPECT_EQ(b.exitCode(), 0);

    // Lines "W 50 TTBBII - ack": every four in a row are one batch of one process, in order.
    const std::vector<std::string> lines = transcript();
    ASSERT_EQ(lines.size(), 2u * kBatches * 4);
    std::set<std::string> batches;
    for (std::size_t at = 0; at < lines.size(); at += 4) {
        // In "W 50 0a0300 - ack" the four characters from index 5 are "0a03": tag 0x0A, batch 3.
        // The last byte, 00 to 03, is the place within the batch.
        const std::string batch = lines[at].substr(5, 4);
        batches.insert(batch);
        for (int i = 0; i < 4; ++i) {
            char expected[32];
            std::snprintf(expected, sizeof expected, "W 50 %s%02x - ack", batch.c_str(), i);
            EXPECT_EQ(lines[at + i], expected) << "at line " << at + i;
        }
    }
    // 100 different tag and batch pairs in 400 lines: no batch was lost or sent twice. With 50
    // batches the number fits its byte without wrapping.
    EXPECT_EQ(batches.size(), 2u * kBatches);
}

// Descriptors of this process that lead to a device or a socket.
std::set<std::string> deviceDescriptors() {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // The error code keeps a descriptor that closed between listing and reading from throwing;
        // such an entry is skipped.
        std::error_code ec;
        std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        if (!ec && (target.starts_with("/dev/") || target.starts_with("socket:"))) {
            // The number is part of the entry, so a second descriptor to the same target still
            // changes the set.
            found.insert(entry.path().filename().string() + " " + target);
        }
    }
    return found;
}

TEST_F(KolvusbLibrary, NothingIsOpenedWithoutAConfiguredDevice) {
    startSimulator();  // listening, but named nowhere
    const std::set<std::string> before = deviceDescriptors();
    load();
    std::uint8_t buffer[2] = {};
    EXPECT_EQ(usb.write(0x50, {0x00}, {0x01}), kBatchFailed);
    EXPECT_EQ(usb.read(0x50, {0x00}, buffer, 2), kBatchFailed);
    EXPECT_EQ(deviceDescriptors(), before);
    EXPECT_TRUE(transcript().empty());
}

TEST_F(KolvusbLibrary, DeviceNamedByTheSettingsOrTheProfileFile) {
    startSimulator();
    struct Case {
        const char* what;
        bool registry;
    };
    for (Case c : {Case{"settings store", true}, Case{"profile file", false}}) {
        SCOPED_TRACE(c.what);
        if (c.registry) {
            win::RegKey key;
            ASSERT_EQ(win::RegKey::create(win::Hive::CurrentUser, kolv::I2C_SETTINGS_KEY_PATH, key), 0);
            ASSERT_EQ(key.setString(kSettingSocket, socketPath), 0);
        } else {
            std::ofstream(win::windowsDir() + "/i2cdll.ini") << "[I2CBusDriver32]\r\n"
                                                             << kSettingSocket << "=" << socketPath << "\r\n";
        }
        // A new load in each round makes the library look up its device again instead of keeping
        // the first round's connection.
        LoadedKolvusb fresh;
        ASSERT_EQ(fresh.load(binDir() + "/kolvusb.so", env.root()), 0);
        EXPECT_EQ(fresh.write(0x50, {0x00}, {0x07}), 0);
        // Drops the stored setting, so the second round can only find the socket through the
        // profile file. Removing a path that is not there is no error.
        std::filesystem::remove_all(env.path("hkcu"));
    }
    EXPECT_EQ(transcript().size(), 2u);
}

}  // namespace
}  // namespace kolvusb
