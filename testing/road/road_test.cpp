// The main road with real processes only: i2c_socket_sim fronting a simulated TEVO processor on a
// Unix socket, dov off-screen with the sample project (its command script loads the sample
// graph), the Kolvane that dov starts (headless, with tevo.dal), kolvusb.so in both. The test reads
// the processor back through kolvusb.so itself, and Kolvane's I2C log through its DDE service.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kolv/interface_library.h"
#include "platform/dde/client.h"
#include "platform/win/paths.h"
#include "testing/support/hermetic_env.h"
#include "testing/support/process_runner.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A child process whose standard error the test reads with a deadline; killed when the object
// goes, so that a failing test leaves nothing running.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::string& workDir = {}) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const int error = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        err_ = fds[0];
        fcntl(err_, F_SETFL, O_NONBLOCK);
        if (error != 0) throw std::runtime_error("cannot start " + argv[0]);
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(err_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == 0) return true;
        if (r == pid_) {
            status_ = status;
            pid_ = -1;
        }
        return false;
    }
    // Reads standard error until it holds the text; false at the deadline or when it ends.
    bool waitFor(const std::string& text, int seconds) {
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        while (!contains(seen_, text)) {
            const int left =
                static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
            if (left <= 0) return false;
            pollfd p{err_, POLLIN, 0};
            if (poll(&p, 1, std::min(left, 200)) < 0) return false;
            if (!drain()) return contains(seen_, text);
        }
        return true;
    }
    // Sends the signal and waits for the end: the exit code, -1 after a signal or the deadline.
    int stop(int signal, int seconds) {
        if (pid_ > 0) kill(pid_, signal);
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        while (running() && Clock::now() < end) {
            drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        drain();
        if (pid_ > 0) return -1;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    const std::string& seen() {
        drain();
        return seen_;
    }

private:
    // False at the end of the pipe.
    bool drain() {
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(err_, buffer, sizeof buffer);
            if (n > 0) {
                seen_.append(buffer, static_cast<size_t>(n));
                continue;
            }
            return !(n == 0);
        }
    }

    pid_t pid_ = -1;
    int err_ = -1;
    int status_ = 0;
    std::string seen_;
};

// The processor as the test reads it: kolvusb.so loaded here, on the same socket.
class Processor {
public:
    Processor() {
        library_ = dlopen(kolvtest::binPath("kolvusb.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library_) throw std::runtime_error(dlerror());
        read_ = reinterpret_cast<kolv::I2cReadFn>(dlsym(library_, kolv::I2C_EXPORT_READ));
        write_ = reinterpret_cast<kolv::I2cWriteFn>(dlsym(library_, kolv::I2C_EXPORT_WRITE));
        if (!read_ || !write_) throw std::runtime_error("kolvusb.so without I2cRead or I2cWrite");
    }
    ~Processor() { dlclose(library_); }

    bool select(uint16_t moduleId, uint8_t instance) {
        uint8_t port = 0x12;
        uint8_t word[4] = {0xFE, static_cast<uint8_t>(moduleId >> 8), static_cast<uint8_t>(moduleId), instance};
        return (write_(0x40, 1, &port, 4, word) & 0xFFFF) == kolv::I2C_RESULT_OK;
    }
    std::optional<uint16_t> reg(uint16_t address) {
        uint8_t sub[3] = {0x13, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
        uint8_t data[2] = {};
        if ((read_(0x40, 3, sub, 2, data) & 0xFFFF) != kolv::I2C_RESULT_OK) return std::nullopt;
        return static_cast<uint16_t>(data[0] << 8 | data[1]);
    }
    // Writes one parameter of the selected instance.
    bool set(uint16_t address, uint16_t value) {
        uint8_t port = 0x12;
        uint8_t word[4] = {static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
                           static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        return (write_(0x40, 1, &port, 4, word) & 0xFFFF) == kolv::I2C_RESULT_OK;
    }
    // Whether the instance runs: a parameter written to it reads back (a write to an instance that
    // does not exist reaches no module).
    bool exists(uint16_t moduleId, uint8_t instance) {
        return select(moduleId, instance) && set(0x30, 0x5A5A) && reg(0x30) == uint16_t{0x5A5A} && set(0x30, 0);
    }
    // Registers of one instance, selected first; none when a transfer failed.
    std::optional<std::vector<uint16_t>> regs(uint16_t moduleId, uint8_t instance,
                                              const std::vector<uint16_t>& addresses) {
        if (!select(moduleId, instance)) return std::nullopt;
        std::vector<uint16_t> values;
        for (uint16_t a : addresses) {
            const auto v = reg(a);
            if (!v) return std::nullopt;
            values.push_back(*v);
        }
        return values;
    }

private:
    void* library_ = nullptr;
    kolv::I2cReadFn read_ = nullptr;
    kolv::I2cWriteFn write_ = nullptr;
};

// The process ids of the running Kolvane DDE services, from their sockets.
std::vector<pid_t> kolvanePids() {
    std::vector<pid_t> pids;
    for (const std::string& path : dde::findServers("Kolvane3"))
        pids.push_back(static_cast<pid_t>(std::stol(path.substr(path.rfind('.') + 1))));
    return pids;
}

bool alive(pid_t pid) { return kill(pid, 0) == 0; }

// Ends, when it goes, every Kolvane that dov started during a test, as a failed assertion may
// leave dov's Kolvane behind: those seen while running and those still serving.
class KolvaneReaper {
public:
    void note() {
        for (pid_t pid : kolvanePids()) pids_.push_back(pid);
    }
    ~KolvaneReaper() {
        note();
        for (pid_t pid : pids_)
            if (alive(pid)) kill(pid, SIGKILL);
        const auto end = Clock::now() + std::chrono::seconds(10);
        for (pid_t pid : pids_)
            while (alive(pid) && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

private:
    std::vector<pid_t> pids_;
};

bool waitUntil(const std::function<bool()>& done, int seconds) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// One Tcl text to the Kolvane service of that process; its reply.
std::string askKolvane(pid_t pid, const std::string& text) {
    for (const std::string& path : dde::findServers("Kolvane3")) {
        if (path.substr(path.rfind('.') + 1) != std::to_string(pid)) continue;
        int error = 0;
        auto conversation = dde::Conversation::open(path, "Kolvane3", "Tcl", 5000, error);
        if (!conversation) return "cannot connect";
        // In pieces of 200 characters, each but the last marked with "~", as dov sends them.
        dde::RequestResult result;
        for (size_t at = 0; at < text.size(); at += 200) {
            const bool last = at + 200 >= text.size();
            result = conversation->request(text.substr(at, 200) + (last ? "" : "~"), 30000);
            if (result.status != dde::RequestResult::Status::Data) break;
        }
        conversation->terminate(1000);
        return result.status == dde::RequestResult::Status::Data ? result.value : "no data";
    }
    return "no service";
}

// Module ids and instances of the sample project.
constexpr uint16_t kLineIn = 0x0103, kTone = 0x0106, kPeq = 0x0212, kLineOut = 0x0104;
// The simulator's catalogue: the sample's modules with the channel counts of their documents.
constexpr const char* kModules = "0x103:0:2,0x104:2:0,0x106:2:2,0x212:2:2";

class Road : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("QT_QPA_PLATFORM", "offscreen");
        env.set("KOLV_KIT_BACKEND", "headless");
        env.set("DOV_BOX_ANSWERS", "OK");
        const std::string kolvusb = kolvtest::binPath("kolvusb.so");
        // One interface library for both programs: dov reads "i2cdll.ini", Kolvane "kolv.ini",
        // whose items that say "Default" then use it too.
        std::ofstream(env.path("windows/i2cdll.ini")) << "[I2CBusDriver32]\r\nI2C=" << kolvusb << "\r\n";
        std::ofstream(env.path("windows/kolv.ini"))
            << "[I2CBusDriver32]\r\nI2C=" << kolvusb << "\r\nI2CDEFAULTINTERFACE=Interface DLL\r\n"
            << "[LOGWINDOW]\r\nCOMMENTS=ON\r\n";
        socket = env.path("tevo.sock");
        env.set("KOLVUSB_SOCKET", socket);
        env.set("KOLVDIRDOV", fs::path(kolvtest::binPath("Kolvane")).parent_path().string());

        // The project where a user would copy it: under a name that Tcl would substitute.
        project = env.path("road [exit 7] $env(HOME)");
        fs::copy(std::getenv("KOLV_PROJECT_DIR"), project, fs::copy_options::recursive);
        script = env.path("script.txt");
        env.set("DOV_COMMAND_SCRIPT", script);
    }

    void startSimulator(const std::vector<std::string>& more = {}) {
        std::vector<std::string> argv{kolvtest::binPath("i2c_socket_sim"),
                                      "--device",
                                      "tevo",
                                      "--socket",
                                      socket,
                                      "--modules",
                                      kModules,
                                      "--flash-modules",
                                      "0x103=LineIn,0x106=Tone,0x212=PEQ,0x104=LineOut",
                                      "--log",
                                      env.path("transfers.log"),
                                      "--exit-with-parent",
                                      "1"};
        argv.insert(argv.end(), more.begin(), more.end());
        simulator = std::make_unique<Child>(argv);
        ASSERT_TRUE(waitUntil([&] { return fs::exists(socket); }, 30)) << simulator->seen();
    }

    std::unique_ptr<Child> startDov() {
        return std::make_unique<Child>(
            std::vector<std::string>{kolvtest::binPath("dov"), "-verbose", "-device", "tevo", "-projectName", "road",
                                     "-projectDir", project + "/modules", project + "/road.prj"},
            project);
    }

    std::string debugLog() { return readFile(win::appDataDir() + "/Tarvelin/dov/tevo/road/dovdbg.txt"); }

    // The sample graph in the processor: four instances with their create parameters, the
    // inputs' source selects naming module, instance and channel, the tone control bypassed, the
    // equaliser's bands as the file set them.
    void expectSampleGraph(Processor& processor) {
        struct Expected {
            uint16_t module;
            std::vector<uint16_t> addresses;
            std::vector<uint16_t> values;
        };
        const Expected expected[] = {
            // creation parameter (low, high half); the bypass word
            {kLineIn, {0x10, 0x12, 0x00}, {0xBB80, 0x0000, 0x0000}},
            // ... then input 1: module id; instance, channel; input 2 the same
            {kTone,
             {0x10, 0x12, 0x00, 0x18, 0x1A, 0x1C, 0x1E},
             {0x0002, 0x0000, 0x0002, kLineIn, 0x0101, kLineIn, 0x0201}},
            // ... then total gain, the characteristics of bands 1 and 2, band 2 (quality and
            // gain, frequency) and band 4
            {kPeq,
             {0x10, 0x12, 0x00, 0x18, 0x1A, 0x1C, 0x1E, 0x40, 0x42, 0x48, 0x4A, 0x50, 0x52},
             {0x0004, 0x0000, 0x0000, kTone, 0x0101, kTone, 0x0201, 0x0000, 0x0001, 0xE840, 1000, 0xF416, 10000}},
            {kLineOut,
             {0x10, 0x12, 0x00, 0x18, 0x1A, 0x1C, 0x1E},
             {0xBB80, 0x0000, 0x0000, kPeq, 0x0101, kPeq, 0x0201}},
        };
        for (const Expected& e : expected) {
            const auto values = processor.regs(e.module, 1, e.addresses);
            ASSERT_TRUE(values) << std::hex << e.module;
            EXPECT_EQ(*values, e.values) << "module 0x" << std::hex << e.module;
        }
        // An instance nobody created reads nothing.
        const auto other = processor.regs(kLineIn, 2, {0x10, 0x12});
        ASSERT_TRUE(other);
        EXPECT_EQ(*other, (std::vector<uint16_t>{0, 0}));
    }

    void writeScript(const std::string& text) { std::ofstream(script) << text; }

    // What the sample graph's instances hold: bypass word, creation parameter and source selects.
    std::vector<std::vector<uint16_t>> graphRegisters(Processor& processor) {
        std::vector<std::vector<uint16_t>> all;
        for (uint16_t module : {kLineIn, kTone, kPeq, kLineOut}) {
            const auto values = processor.regs(module, 1, {0x00, 0x10, 0x12, 0x18, 0x1A, 0x1C, 0x1E});
            all.push_back(values ? *values : std::vector<uint16_t>{});
        }
        return all;
    }

    // What went on, for a failure: the end of dov's debug log and the simulator's transfers.
    void TearDown() override {
        if (!HasFailure()) return;
        const std::string log = debugLog();
        const std::string transfers = readFile(env.path("transfers.log"));
        std::cerr << "---- dovdbg.txt (end) ----\n"
                  << log.substr(log.size() > 20000 ? log.size() - 20000 : 0) << "---- transfers (end) ----\n"
                  << transfers.substr(transfers.size() > 4000 ? transfers.size() - 4000 : 0) << "\n";
    }

    kolvtest::HermeticEnvironment env;
    std::string socket, project, script;
    std::unique_ptr<Child> simulator;
};

TEST_F(Road, SampleGraphReachesTheProcessorAndDovEndsTheKolvaneItStarted) {
    startSimulator();
    // The sample graph loaded by its path from the folder dov runs in (Kolvane runs elsewhere),
    // then the Log Window.
    writeScript("57601 road.wini\n32799\nwait 0\n");
    auto dov = startDov();
    ASSERT_TRUE(dov->waitFor("dov script: wait 0", 300)) << dov->seen() << debugLog();

    const std::string log = debugLog();
    EXPECT_TRUE(contains(log, " Device: VESKA440SI")) << log;
    EXPECT_TRUE(contains(log, "Kolvane started:")) << log;
    EXPECT_FALSE(contains(log, "Cannot open file <kolv_tevo_dov.kolv>")) << log;
    EXPECT_FALSE(contains(dov->seen(), "File Load Messages")) << dov->seen();
    EXPECT_FALSE(contains(dov->seen(), "could not load")) << dov->seen();
    const std::vector<pid_t> kolvane = kolvanePids();
    ASSERT_EQ(kolvane.size(), 1u);

    // Kolvane's I2C log, asked for after the load, holds what the load sent: kept from dov's link
    // on, as wini source lines.
    const std::string saved = env.path("i2c.log");
    EXPECT_EQ(askKolvane(kolvane[0], "saveLogWindow \"" + saved + "\""), "Ok.");
    const std::string i2cLog = readFile(saved);
    for (const char* line :
         {"LineIn.1.CreateInstance", "Tone.1.CreateInstance", "PEQ.1.CreateInstance", "LineOut.1.CreateInstance",
          "<Connect LineOut.1.1", "<Connect Tone.1.1", "Tone.1.uid_config_bypass", "PEQ.1.band_4_frequency"})
        EXPECT_TRUE(contains(i2cLog, line)) << line << "\n" << i2cLog;

    // The link document's export, as dov's save has it done for an instance: its document opened
    // hidden, then the settings of "all_internal" but the source selects (the connections carry
    // those) appended to the file.
    const std::string document = win::appDataDir() + "/Tarvelin/dov/tevo/road/tone_I1.kolv";
    const std::string exported = env.path("saved.wini");
    std::ofstream(exported) << "// saved\n";
    EXPECT_EQ(askKolvane(kolvane[0], "OpenKolvDocumentHidden \"tone_I1.kolv\" \"" + document + "\""), "Ok.");
    // Its items read from the processor, as dov has Kolvane read a document after a load.
    EXPECT_EQ(askKolvane(kolvane[0],
                         "tellObj watchItem \"script_dummy\" of document \"tone_I1.kolv\" \n"
                         "readAllWatchItems \nendTellObj\n"),
              "Ok.");
    const std::string save = "saveSettingsDov \"kolv_tevo_dov.kolv\" \"" + exported +
                             "\" \"all_internal -SourceSelect\" \"scope_selected {" + document +
                             "} no_header file_append\"";
    EXPECT_EQ(askKolvane(kolvane[0], save), "Ok.");
    const std::string settings = readFile(exported);
    EXPECT_EQ(settings.rfind("// saved\n", 0), 0u) << settings;
    EXPECT_TRUE(contains(settings, "<WR Tone.1.uid_config_bypass")) << settings;
    EXPECT_TRUE(contains(settings, "0x0001> //Configuration Audio Bypass")) << settings;
    EXPECT_TRUE(contains(settings, "<WR Tone.1.bass")) << settings;
    EXPECT_FALSE(contains(settings, "sselect")) << settings;
    // An export that cannot write its file is an error, not a save.
    const std::string nowhere = env.path("no such folder/saved.wini");
    const std::string failed =
        askKolvane(kolvane[0], "saveSettingsDov \"kolv_tevo_dov.kolv\" \"" + nowhere +
                                   "\" \"all_internal\" \"scope_selected {" + document + "} no_header file_append\"");
    EXPECT_EQ(failed.rfind("Error: Can't execute writeValue.", 0), 0u) << failed;

    EXPECT_EQ(dov->stop(SIGTERM, 120), 0) << dov->seen();
    EXPECT_TRUE(waitUntil([&] { return !alive(kolvane[0]); }, 30)) << "the Kolvane dov started ends with dov";
    ASSERT_TRUE(simulator->running());

    // After both programs: the processor as they left it.
    Processor processor;
    expectSampleGraph(processor);
}

}  // namespace

namespace {

TEST_F(Road, AKolvaneDovFoundKeepsRunningAfterDovsExit) {
    startSimulator();
    Child kolvane({kolvtest::binPath("Kolvane"), kolvtest::binPath("kolv_tevo_dov.kolv")});
    ASSERT_TRUE(waitUntil([&] { return kolvanePids() == std::vector<pid_t>{kolvane.pid()}; }, 120)) << kolvane.seen();
    writeScript("57601 " + project + "/road.wini\nwait 0\n");
    auto dov = startDov();
    ASSERT_TRUE(dov->waitFor("dov script: wait 0", 300)) << dov->seen();
    EXPECT_TRUE(contains(debugLog(), "KOLV_DEV_DOV_FILE already open")) << debugLog();
    EXPECT_FALSE(contains(debugLog(), "Kolvane started:")) << debugLog();
    EXPECT_EQ(dov->stop(SIGTERM, 120), 0) << dov->seen();
    EXPECT_TRUE(kolvane.running()) << "a Kolvane that was running before dov stays";
    EXPECT_EQ(kolvanePids(), std::vector<pid_t>{kolvane.pid()});

    // The graph went through the Kolvane dov found.
    Processor processor;
    expectSampleGraph(processor);
    kolvane.stop(SIGTERM, 60);
    EXPECT_FALSE(kolvane.running());
}

TEST_F(Road, TheGraphDovSavedReloadsToTheSameRegistersAfterRemoveAllInstances) {
    startSimulator();
    KolvaneReaper reaper;
    // The sample graph loaded, then "Save Settings As": the export options (connections and
    // settings) OK-ed, then the file.
    const std::string saved = env.path("saved.wini");
    writeScript("57601 " + project + "/road.wini\ndialog 1000=1\ndialog 1001=1\n57604 " + saved + "\nwait 0\n");
    auto dov = startDov();
    ASSERT_TRUE(dov->waitFor("dov script: wait 0", 300)) << dov->seen() << debugLog();
    reaper.note();
    const std::string firstRun = dov->seen();
    EXPECT_FALSE(contains(firstRun, "dov dialog:")) << "every dialog was answered\n" << firstRun;
    const std::vector<pid_t> started = kolvanePids();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(dov->stop(SIGTERM, 120), 0) << dov->seen();
    // The next session starts its own Kolvane rather than finding this one on its way out.
    ASSERT_TRUE(waitUntil([&] { return !alive(started[0]); }, 30)) << "the Kolvane dov started ends with dov";

    Processor processor;
    expectSampleGraph(processor);
    const auto loaded = graphRegisters(processor);

    // The file: the documents, the instances, dov's positions, the connections, and the settings
    // Kolvane appended as the processor holds them.
    const std::string file = readFile(saved);
    for (const char* part :
         {"#kolvfile \"line_in.kolv\"", "#kolvfile \"tone.kolv\"", "#kolvfile \"line_out.kolv\"",
          "<WR  RemoveAllInstances", "<WR  LineIn.1.CreateInstance", "<WR  Tone.1.CreateInstance",
          "<WR  LineOut.1.CreateInstance", "#dov LineIn.1", "#dov Tone.1", "#dov LineOut.1", "<Connect Tone.1.1",
          "<Connect LineOut.1.1", "<WR Tone.1.uid_config_bypass", "0x0001> //Configuration Audio Bypass"})
        EXPECT_TRUE(contains(file, part)) << part << "\n" << file << firstRun;

    // The processor changed behind dov: the tone control's first input and its bypass cleared,
    // the line output's second input too.
    ASSERT_TRUE(processor.select(kTone, 1));
    for (uint16_t address : {0x00, 0x18, 0x1A}) ASSERT_TRUE(processor.set(address, 0));
    ASSERT_TRUE(processor.select(kLineOut, 1));
    for (uint16_t address : {0x1C, 0x1E}) ASSERT_TRUE(processor.set(address, 0));
    ASSERT_NE(graphRegisters(processor), loaded);

    // A new session: every instance removed, then the saved file loaded.
    writeScript("32797\n57601 " + saved + "\nwait 0\n");
    dov = startDov();
    ASSERT_TRUE(dov->waitFor("dov script: wait 0", 300)) << dov->seen() << debugLog();
    reaper.note();
    EXPECT_FALSE(contains(dov->seen(), "File Load Messages")) << dov->seen();
    // The first session's Kolvane may have left its service socket behind: the running ones.
    std::vector<pid_t> second;
    for (pid_t pid : kolvanePids())
        if (alive(pid)) second.push_back(pid);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0], started[0]);
    EXPECT_EQ(dov->stop(SIGTERM, 120), 0) << dov->seen();
    EXPECT_TRUE(waitUntil([&] { return !alive(second[0]); }, 30)) << "the Kolvane dov started ends with dov";

    EXPECT_EQ(graphRegisters(processor), loaded);
}

// The lines of a settings file that begin with the text, each up to its ">".
std::vector<std::string> statements(const std::string& file, const std::string& start) {
    std::vector<std::string> found;
    std::istringstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(start, 0) == 0) found.push_back(line.substr(0, line.find('>') + 1));
    std::sort(found.begin(), found.end());
    return found;
}

// A settings line as Kolvane's export writes it for a 16-bit module item.
std::string settingLine(const std::string& name, int value) {
    char line[128];
    std::snprintf(line, sizeof line, "<WR %-43s %s0x%4.4x>", name.c_str(), value < 0 ? "-" : " ",
                  static_cast<unsigned>(value < 0 ? -value : value));
    return line;
}

TEST_F(Road, ReadFromDeviceGivesBackTheGraphThatWasLoaded) {
    startSimulator();
    // The sample graph loaded, then read back from the processor, then "Save Settings As" with
    // connections and settings, then once more and a "Save Settings" over that file.
    const std::string saved = env.path("saved.wini");
    const std::string again = env.path("again.wini");
    writeScript("57601 " + project + "/road.wini\n32798\ndialog 1000=1\ndialog 1001=1\n57604 " + saved +
                "\ndialog 1000=1\ndialog 1001=1\n57604 " + again + "\n57603\nwait 0\n");
    auto dov = startDov();
    ASSERT_TRUE(dov->waitFor("dov script: wait 0", 300)) << dov->seen() << debugLog();
    EXPECT_EQ(dov->stop(SIGTERM, 120), 0) << dov->seen();

    // Every port and wire came back from the instance chain; the settings are what the processor
    // holds, each byte of a shared register in its own item.
    const std::string loaded = readFile(project + "/road.wini");
    ASSERT_EQ(statements(loaded, "<Connect").size(), 3u);
    std::vector<std::string> lines = {settingLine("Tone.1.uid_config_bypass", 1),
                                      settingLine("PEQ.1.characteristic_band1", 1)};
    const int bands[4][3] = {{0x20, 0x18, 100}, {0x40, -0x18, 1000}, {0x34, 8, 3000}, {0x16, -0xC, 10000}};
    for (int n = 0; n < 4; ++n) {
        const std::string band = "PEQ.1.band_" + std::to_string(n + 1);
        lines.push_back(settingLine(band + "_quality", bands[n][0]));
        lines.push_back(settingLine(band + "_gain", bands[n][1]));
        lines.push_back(settingLine(band + "_frequency", bands[n][2]));
    }
    for (const std::string& path : {saved, again}) {
        const std::string file = readFile(path);
        EXPECT_EQ(statements(file, "<Connect"), statements(loaded, "<Connect")) << path << "\n" << file;
        for (const std::string& line : lines) EXPECT_TRUE(contains(file, line)) << line << "\n" << path << "\n" << file;
    }
}

// Kolvane's documents read from the processor, as their Read button does, then saved as dov's save
// has them saved: each byte of a register that two items share shows and saves as the processor
// holds it, whichever of the two was read last.
TEST_F(Road, ReadDocumentsSaveEachByteOfASharedRegisterFromItsOwnItem) {
    startSimulator();
    KolvaneReaper reaper;
    writeScript("57601 " + project + "/road.wini\nwait 0\n");
    auto dov = startDov();
    ASSERT_TRUE(dov->waitFor("dov script: wait 0", 300)) << dov->seen() << debugLog();
    reaper.note();
    const std::vector<pid_t> kolvane = kolvanePids();
    ASSERT_EQ(kolvane.size(), 1u);
    {
        // The tone control's second input: instance 1 (low byte), channel 2 (high byte).
        Processor processor;
        ASSERT_TRUE(processor.select(kTone, 1));
        ASSERT_TRUE(processor.set(0x1E, 0x0201));
        // The second band's gain (high byte) set to 0 behind the items, which the load left at -6 dB.
        ASSERT_TRUE(processor.select(kPeq, 1));
        ASSERT_TRUE(processor.set(0x48, 0x0040));
    }
    const std::string exported = env.path("read.wini");
    std::ofstream(exported) << "// read\n";
    for (const char* name : {"tone_I1.kolv", "peq_I1.kolv"}) {
        const std::string document = win::appDataDir() + "/Tarvelin/dov/tevo/road/" + name;
        ASSERT_EQ(askKolvane(kolvane[0], std::string("OpenKolvDocumentHidden \"") + name + "\" \"" + document + "\""),
                  "Ok.");
        ASSERT_EQ(
            askKolvane(kolvane[0], std::string("tellObj document \"") + name + "\"\nreadAllWatchItems\nendTellObj\n"),
            "Ok.");
        ASSERT_EQ(askKolvane(kolvane[0], "saveSettingsDov \"kolv_tevo_dov.kolv\" \"" + exported +
                                             "\" \"all_internal\" \"scope_selected {" + document +
                                             "} no_header file_append\""),
                  "Ok.");
    }
    EXPECT_EQ(dov->stop(SIGTERM, 120), 0) << dov->seen();

    std::vector<std::string> lines = {
        settingLine("Tone.1.sselect_2_instance", 1), settingLine("Tone.1.sselect_2_channel", 2),
        settingLine("PEQ.1.characteristic_band1", 1), settingLine("PEQ.1.characteristic_band2", 0)};
    const int bands[4][2] = {{0x20, 0x18}, {0x40, 0}, {0x34, 8}, {0x16, -0xC}};
    for (int n = 0; n < 4; ++n) {
        const std::string band = "PEQ.1.band_" + std::to_string(n + 1);
        lines.push_back(settingLine(band + "_quality", bands[n][0]));
        lines.push_back(settingLine(band + "_gain", bands[n][1]));
    }
    const std::string file = readFile(exported);
    for (const std::string& line : lines) EXPECT_TRUE(contains(file, line)) << line << "\n" << file;
}

// The statements of a settings file's settings section: the lines after its banner that write.
std::vector<std::string> settingsLines(const std::string& file) {
    const size_t banner = file.find("* Settings");
    return banner == std::string::npos ? std::vector<std::string>{} : statements(file.substr(banner), "<WR");
}

TEST_F(Road, SaveLoadSaveKeepsTheSettingsHoweverOftenAFileIsLoadedOverTheGraph) {
    startSimulator();
    // Saved after the sample; saved after loading that save over it; saved after the sample
    // loaded twice more over the graph; saved again without a load between; and saved after the
    // project's preset (File > Presets, its first entry) loaded over the graph.
    const std::string u1 = env.path("u1.wini"), u2 = env.path("u2.wini"), u3 = env.path("u3.wini"),
                      u4 = env.path("u4.wini"), u5 = env.path("u5.wini");
    const std::string sample = project + "/road.wini";
    const std::string save = "dialog 1000=1\ndialog 1001=1\n57604 ";
    writeScript("57601 " + sample + "\n" + save + u1 + "\n57601 " + u1 + "\n" + save + u2 + "\n57601 " + sample +
                "\n57601 " + sample + "\n" + save + u3 + "\n" + save + u4 + "\n32842\n" + save + u5 + "\nwait 0\n");
    auto dov = startDov();
    ASSERT_TRUE(dov->waitFor("dov script: wait 0", 600)) << dov->seen() << debugLog();
    // An export into a file of a document that is not open is an error, and the file stays.
    const std::vector<pid_t> kolvane = kolvanePids();
    ASSERT_EQ(kolvane.size(), 1u);
    const std::string untouched = env.path("untouched.wini");
    std::ofstream(untouched) << "// saved\n";
    const std::string closed = win::appDataDir() + "/Tarvelin/dov/tevo/road/line_in_I2.kolv";
    const std::string reply =
        askKolvane(kolvane[0], "saveSettingsDov \"kolv_tevo_dov.kolv\" \"" + untouched +
                                   "\" \"all_internal\" \"scope_selected {" + closed + "} no_header file_append\"");
    EXPECT_EQ(reply, "Error: document " + closed + " is not open.");
    EXPECT_EQ(readFile(untouched), "// saved\n");
    EXPECT_EQ(dov->stop(SIGTERM, 120), 0) << dov->seen();

    const std::vector<std::string> first = settingsLines(readFile(u1));
    for (const char* line : {"<WR Tone.1.uid_config_bypass                     0x0001>",
                             "<WR PEQ.1.band_2_gain                           -0x0018>",
                             "<WR PEQ.1.band_4_frequency                       0x2710>"})
        EXPECT_NE(std::find(first.begin(), first.end(), line), first.end()) << line << "\n" << readFile(u1);
    for (const std::string& later : {u2, u3, u4})
        EXPECT_EQ(settingsLines(readFile(later)), first) << later << "\n" << readFile(later);
    // The preset: the tone control in use, the equaliser flat.
    const std::vector<std::string> preset = settingsLines(readFile(u5));
    for (const char* line : {"<WR Tone.1.uid_config_bypass                     0x0000>",
                             "<WR PEQ.1.band_2_gain                            0x0000>",
                             "<WR PEQ.1.band_2_frequency                       0x01f4>"})
        EXPECT_NE(std::find(preset.begin(), preset.end(), line), preset.end()) << line << "\n" << readFile(u5);
    EXPECT_EQ(preset.size(), first.size()) << readFile(u5);
}

TEST_F(Road, SavingAGraphReadFromTheProcessorWritesTheSettingsItHolds) {
    // A graph some earlier session left running, with the tone control bypassed and its bass set.
    startSimulator({"--instance", "0x0103.1:0:2", "--instance", "0x0106.1:2:2", "--instance", "0x0104.1:2:0"});
    {
        Processor processor;
        ASSERT_TRUE(processor.select(kTone, 1));
        ASSERT_TRUE(processor.set(0x00, 2));
        ASSERT_TRUE(processor.set(0x40, 0x1234));
    }
    const std::string saved = env.path("saved.wini");
    writeScript("dialog 1000=1\ndialog 1001=1\n57604 " + saved + "\nwait 0\n");
    auto dov = startDov();
    ASSERT_TRUE(dov->waitFor("dov script: wait 0", 300)) << dov->seen() << debugLog();
    EXPECT_EQ(dov->stop(SIGTERM, 120), 0) << dov->seen();
    const std::string file = readFile(saved);
    EXPECT_TRUE(contains(file, "<WR  Tone.1.CreateInstance")) << file;
    for (const char* line : {"<WR Tone.1.uid_config_bypass                     0x0001>",
                             "<WR Tone.1.bass                                  0x1234>"})
        EXPECT_TRUE(contains(file, line)) << line << "\n" << file;
}

TEST_F(Road, TheAddMenusCreateTheModulesOfTheFlash) {
    startSimulator();
    // The Log Window; "Add Input Interface" > "LineIn" > "48 kHz" and "Add Output Interface" >
    // "LineOut" > "48 kHz": the second of each module's three sample rates, four command ids apart.
    writeScript("32799\n1428\n1444\nwait 0\n");
    auto dov = startDov();
    ASSERT_TRUE(dov->waitFor("dov script: wait 0", 300)) << dov->seen() << debugLog();
    const std::string log = debugLog();
    for (const char* entry :
         {"m_moduleName                            : LineIn", "m_moduleName                            : LineOut",
          "m_messagIdStart                         : 00000590", "m_messagIdStart                         : 000005a0",
          "name:  Sample rate=48 kHz value: 0000bb80"})
        EXPECT_TRUE(contains(log, entry)) << entry << "\n" << log;
    const std::vector<pid_t> kolvane = kolvanePids();
    ASSERT_EQ(kolvane.size(), 1u);
    const std::string saved = env.path("i2c.log");
    EXPECT_EQ(askKolvane(kolvane[0], "saveLogWindow \"" + saved + "\""), "Ok.");
    const std::string i2cLog = readFile(saved);
    for (const char* line : {"LineIn.1.CreateInstance", "LineOut.1.CreateInstance"})
        EXPECT_TRUE(contains(i2cLog, line)) << line << "\n" << i2cLog;
    EXPECT_EQ(dov->stop(SIGTERM, 120), 0) << dov->seen();

    Processor processor;
    EXPECT_TRUE(processor.exists(kLineIn, 1));
    EXPECT_TRUE(processor.exists(kLineOut, 1));
    EXPECT_FALSE(processor.exists(kTone, 1));
    // Created with the sample rate the sample graph uses.
    for (uint16_t module : {kLineIn, kLineOut})
        EXPECT_EQ(processor.regs(module, 1, {0x10, 0x12}), (std::vector<uint16_t>{0xBB80, 0})) << std::hex << module;
}

TEST_F(Road, AProcessorRunningItsRomFirmwareOffersTheDownloadDocument) {
    // Build 0xE0: the ROM firmware's mark at the memory word dov reads first.
    startSimulator({"--firmware-build", "224"});
    // Load the firmware: OK; the download has finished: OK; still the ROM firmware: go offline.
    env.set("DOV_BOX_ANSWERS", "OK,OK,Cancel");
    writeScript("wait 0\n");
    auto dov = startDov();
    ASSERT_TRUE(dov->waitFor("dov script: wait 0", 300)) << dov->seen();
    const std::string err = dov->seen();
    const std::string question = "TEVO running with ROM firmware!";
    ASSERT_TRUE(contains(err, question)) << err;
    EXPECT_TRUE(contains(err.substr(err.find(question) + 1), question)) << "asked again after the download\n" << err;
    EXPECT_TRUE(contains(err, "When download has finished, reset TEVO and press OK")) << err;

    // The download document of the project's tools folder is open in the Kolvane dov started.
    const std::vector<pid_t> kolvane = kolvanePids();
    ASSERT_EQ(kolvane.size(), 1u);
    EXPECT_EQ(askKolvane(kolvane[0], "error [existsObj document TEVO_flash_download_USB.kolv]"), "Error: TRUE.");
    // From the folder dov started in, quoted for Tcl.
    std::string quoted;
    for (char c : project + "/tools/TEVO_flash_download_USB.kolv") {
        if (c == '[' || c == '$') quoted += '\\';
        quoted += c;
    }
    EXPECT_TRUE(contains(debugLog(), "OpenKolvDocument \"TEVO_flash_download_USB.kolv\" \"" + quoted + "\""))
        << debugLog();
    EXPECT_EQ(dov->stop(SIGTERM, 120), 0) << dov->seen();
    EXPECT_TRUE(waitUntil([&] { return !alive(kolvane[0]); }, 30));
}

// No processor: dov runs offline. Tools > "TEVO Flash Download..." has the Kolvane dov started
// open the download document installed beside dov.
TEST_F(Road, TheToolsMenuOpensTheDownloadDocumentInstalledBesideDov) {
    writeScript("1045\nwait 0\n");
    auto dov = startDov();
    ASSERT_TRUE(dov->waitFor("dov script: wait 0", 300)) << dov->seen();
    const std::string document =
        fs::path(kolvtest::binPath("dov")).parent_path().string() + "/tools/TEVO_flash_download_USB.kolv";
    EXPECT_TRUE(contains(debugLog(), "Info: Opening Kolv: " + document + "\n")) << debugLog();
    const std::vector<pid_t> kolvane = kolvanePids();
    ASSERT_EQ(kolvane.size(), 1u);
    EXPECT_EQ(askKolvane(kolvane[0], "error [existsObj document TEVO_flash_download_USB.kolv]"), "Error: TRUE.");
    EXPECT_EQ(dov->stop(SIGTERM, 120), 0) << dov->seen();
    EXPECT_TRUE(waitUntil([&] { return !alive(kolvane[0]); }, 30));
}

TEST_F(Road, WithoutKolvaneDovSaysSoOnceAndItsDeviceLinkStillCreates) {
    startSimulator();
    fs::create_directories(env.path("nokolvane"));
    env.set("KOLVDIRDOV", env.path("nokolvane"));
    // The sample graph loaded, then saved with its settings, which only Kolvane holds.
    const std::string saved = env.path("saved.wini");
    writeScript("57601 " + project + "/road.wini\ndialog 1000=1\ndialog 1001=1\n57604 " + saved + "\nwait 0\n");
    auto dov = startDov();
    ASSERT_TRUE(dov->waitFor("dov script: wait 0", 300)) << dov->seen();
    const std::string& err = dov->seen();
    const std::string cannot = "Cannot create Kolv process. Check if Kolvane.exe is installed.";
    ASSERT_NE(err.find(cannot), std::string::npos) << err;
    EXPECT_EQ(err.find(cannot, err.find(cannot) + 1), std::string::npos) << "said once\n" << err;
    // Nothing waited for the Kolvane that is not there, and no file lost its settings.
    EXPECT_FALSE(contains(err, "Lost DDE connection")) << err;
    EXPECT_TRUE(contains(err, "dov box: Error: Settings not saved to <" + saved + ">")) << err;
    EXPECT_FALSE(fs::exists(saved));
    EXPECT_EQ(dov->stop(SIGTERM, 120), 0) << dov->seen();
    EXPECT_TRUE(kolvanePids().empty());

    // dov's own device link made the instances; the rest of a load goes through Kolvane.
    Processor processor;
    for (const auto& [module, parameter] :
         {std::pair<uint16_t, uint16_t>{kLineIn, 0xBB80}, {kTone, 2}, {kLineOut, 0xBB80}}) {
        const auto values = processor.regs(module, 1, {0x10, 0x12});
        ASSERT_TRUE(values);
        EXPECT_EQ(*values, (std::vector<uint16_t>{parameter, 0})) << std::hex << module;
    }
}

TEST_F(Road, TheSimulatorStoppingMidSessionIsReportedAndNothingHangs) {
    startSimulator();
    // A first load while the processor answers; the simulator goes during the pause; then the
    // same load again.
    writeScript("57601 " + project + "/road.wini\nwait 3000\n57601 " + project + "/road.wini\nwait 0\n");
    auto dov = startDov();
    ASSERT_TRUE(dov->waitFor("dov script: 57601 ", 300)) << dov->seen();
    EXPECT_EQ(simulator->stop(SIGTERM, 30), 0) << simulator->seen();
    ASSERT_TRUE(dov->waitFor("dov script: wait 0", 300)) << dov->seen();
    const std::string& err = dov->seen();
    // dov's own creates and Kolvane's import both failed, and both say so.
    EXPECT_TRUE(contains(err, "Instance was not created")) << err;
    EXPECT_TRUE(contains(err, "Kolvane could not load the settings <" + project +
                                  "/road.wini>: Can't execute "
                                  "writeValue. TEVO.dal: I2C transfer failed"))
        << err;
    const std::vector<pid_t> kolvane = kolvanePids();
    ASSERT_EQ(kolvane.size(), 1u);
    EXPECT_EQ(dov->stop(SIGTERM, 120), 0) << dov->seen();
    EXPECT_TRUE(waitUntil([&] { return !alive(kolvane[0]); }, 30));
}

}  // namespace
