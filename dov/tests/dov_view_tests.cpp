// dov's view in process, off screen: the initial set-up, online and offline mode, loading and
// saving settings files (round trip, export options, unwritable targets, Kolvane appending to the
// new file before it replaces the old one), reading the device, the device logs and module help.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dov/device/tevo_i2c.h"
#include "dov/kolvane/kolvane_link.h"
#include "dov/model/graph.h"
#include "dov/model/module_catalogue.h"
#include "dov/tests/dov_device_support.h"
#include "dov/tests/dov_test_support.h"
#include "dov/ui/dov_app.h"
#include "dov/ui/dov_view.h"
#include "dov/ui/resources.h"
#include "dov/ui/settings.h"
#include "dov/ui/small_dialogs.h"
#include "kolv/interface_library.h"
#include "platform/dde/client.h"
#include "platform/mfc/message_box.h"
#include "platform/mfc/win_app.h"
#include "platform/win/paths.h"
#include "platform/win/process.h"
#include "platform/win/settings_store.h"
#include "testing/fake_kolvane_dde/fake_kolvane_service.h"
#include "testing/support/process_runner.h"
#include "wini/wini.h"

using namespace dov;

namespace fs = std::filesystem;

namespace {

const std::string kLoadModules = DOV_MODULES_DIR "/../dov_load_modules";

const std::string kGraph =
    "<WR  RemoveAllInstances >\n"
    "<WR  ADC.1.CreateInstance 0x00000000>\n"
    "<WR  Gain.1.CreateInstance 0x00000000>\n"
    "<WR  DAC.1.CreateInstance 0x00000000>\n"
    "<Connect Gain.1.1 ADC.1.1 2>\n"
    "<Connect DAC.1.1 Gain.1.1 2>\n";

template <class F>
bool eventually(F done, int seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Kolvane as the graph sees it, appending to the file it is given what the link document would.
class AppendingKolvane final : public GraphKolvaneSide {
public:
    void LogMessage(const std::string&, const std::string&, bool) override {}
    void OpenDocument(const std::string&, bool) override {}
    void ReadDocument(const std::string&) override {}
    void CloseDocument(const std::string&) override {}
    bool SaveSettings(const std::string* file, const std::string&, const std::string* scope,
                      std::string* failure) override {
        if (!file) return true;
        // Kolvane refusing one instance's export (its document gone, a failed write).
        if (failing && scope && scope->find(*failing) != std::string::npos) {
            if (failure) *failure = "document " + *failing + " is not open";
            return false;
        }
        files.push_back(*file);
        std::ifstream in(target, std::ios::binary);
        targetWhileAppending.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::ofstream(*file, std::ios::app) << "// settings of " << (scope ? *scope : "") << "\n";
        return true;
    }
    int WaitIdle() override { return 0; }
    void AddSymbolFileItem(const std::string&) override {}

    std::string target;
    std::optional<std::string> failing;  // a document whose export fails
    std::vector<std::string> files;
    std::vector<std::string> targetWhileAppending;
};

class ViewTest : public dovtest::DovTest {
protected:
    void SetUp() override {
        DovTest::SetUp();
        fs::create_directories(env.path("nokolvane"));
        env.set("KOLVDIRDOV", env.path("nokolvane"));
        env.unset("KOLVUSB_SOCKET");
        gCmdInfo.device = "tevo2";
        gCmdInfo.projectName = "demo";
        gCmdInfo.projectDirectory = kLoadModules;
        gCmdInfo.verbose = true;
        CTevoI2c::sleep = [](int) {};
    }
    void TearDown() override {
        frame.reset();
        fake.stop();
        if (simulator.isRunning()) {
            simulator.terminate();
            simulator.wait(win::kInfinite);
        }
        gGraph = GraphLinks{};
        DovTest::TearDown();
    }
    // The interface library kolvusb.so; without a simulated processor behind it dov goes offline.
    void useKolvusb() {
        win::RegKey key;
        ASSERT_EQ(win::RegKey::create(win::Hive::CurrentUser, kolv::I2C_SETTINGS_KEY_PATH, key), 0);
        ASSERT_EQ(key.setString(kolv::I2C_SETTINGS_KEY_LIBRARY, kolvtest::binPath("kolvusb.so")), 0);
    }
    // The simulated processor as a process of its own, with ADC, DAC and Gain in its flash (so that
    // dov may create them) and running the instances given ("0x0106.1:2:2").
    void useSimulator(const std::vector<std::string>& instances = {}) {
        useKolvusb();
        const std::string flash = env.path("flash.wbin");
        {
            std::ofstream out(flash, std::ios::binary);
            for (uint16_t id : {0x0103, 0x0104, 0x0106}) {
                const auto record = dovtest::moduleRecord(id, 0, 0x00010000, 1, "module");
                out.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
            }
        }
        const std::string socket = env.path("run/tevo.sock");
        std::vector<std::string> argv{kolvtest::binPath("i2c_socket_sim"),
                                      "--socket",
                                      socket,
                                      "--device",
                                      "tevo",
                                      "--flash",
                                      flash,
                                      "--modules",
                                      "0x0103,0x0104,0x0106",
                                      "--exit-with-parent",
                                      "1"};
        for (const std::string& instance : instances) {
            argv.push_back("--instance");
            argv.push_back(instance);
        }
        ASSERT_EQ(win::Process::start(argv, simulator), 0);
        ASSERT_TRUE(eventually([&] { return kolvtest::connectable(socket); }));
        env.set("KOLVUSB_SOCKET", socket);
    }
    // The frame and the view, with the initial set-up run to its end.
    void start() {
        frame = std::make_unique<CMainFrame>();
        frame->create("dov", mainToolbar(), mainAccelerators(), statusPaneWidths());
        frame->setView(std::make_unique<CdovView>(*frame));
        frame->show();
        view = frame->dovView();
        ASSERT_TRUE(eventually([&] { return view->InitialSetup(); }));
        top = view->instanceList();
        ASSERT_NE(top, nullptr);
    }
    std::string temp() const { return gUi.settings->record().path_tempFiles; }
    // The debug log so far (the next line starts a new file). Read before the reset: a line the
    // link's worker logs after it would open the new file over the old one.
    std::string log() {
        std::string text = readFile(temp() + "/dovdbg.txt");
        DebugLogReset();
        return text;
    }
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = env.path(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Every instance with its place, parents before children.
    std::vector<std::string> graph() {
        std::vector<std::string> out;
        top->ForEach([&](CInstance& inst) {
            out.push_back(inst.Symbol() + "@" + std::to_string(inst.m_position.x) + "," +
                          std::to_string(inst.m_position.y) + (inst.m_present ? "" : " hidden"));
        });
        return out;
    }
    // Two wires drawn crosswise: Gain.1's right output to DAC.1's first input, its left to the second.
    bool crossWires() {
        CInstance* gain = top->Find(0x106, 1, true);
        CInstance* dac = top->Find(0x104, 1, true);
        if (!gain || !dac) return false;
        dac->m_inputs[0]->ConnectTo(gain->m_outputs[1].get());
        dac->m_inputs[1]->ConnectTo(gain->m_outputs[0].get());
        return true;
    }
    // The two source selects of DAC.1 (0x18, 0x1A, 0x1C, 0x1E) as the simulated processor holds
    // them, read through kolvusb.so; empty when a transfer fails.
    std::vector<uint16_t> dacSourceSelects() {
        void* library = dlopen(kolvtest::binPath("kolvusb.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) return {};
        auto read = reinterpret_cast<kolv::I2cReadFn>(dlsym(library, kolv::I2C_EXPORT_READ));
        auto write = reinterpret_cast<kolv::I2cWriteFn>(dlsym(library, kolv::I2C_EXPORT_WRITE));
        std::vector<uint16_t> words;
        uint8_t port = 0x12;
        uint8_t select[4] = {0xFE, 0x01, 0x04, 0x01};
        if (read && write && (write(0x40, 1, &port, 4, select) & 0xFFFF) == kolv::I2C_RESULT_OK) {
            for (uint8_t address : {0x18, 0x1A, 0x1C, 0x1E}) {
                uint8_t sub[3] = {0x13, 0x00, address};
                uint8_t data[2] = {};
                if ((read(0x40, 3, sub, 2, data) & 0xFFFF) != kolv::I2C_RESULT_OK) {
                    words.clear();
                    break;
                }
                words.push_back(static_cast<uint16_t>(data[0] << 8 | data[1]));
            }
        }
        dlclose(library);
        return words;
    }
    bool checked(uint32_t id) { return frame->menu().findCommand(id)->checked; }
    bool enabled(uint32_t id) { return frame->menu().findCommand(id)->enabled; }

    AppendingKolvane kolvane;  // outlives the view, which may reach it at its end
    std::unique_ptr<CMainFrame> frame;
    CdovView* view = nullptr;
    CInstanceList* top = nullptr;
    fakekolv::FakeKolvaneService fake;
    win::Process simulator;
};

// ---- set-up, online and offline -----------------------------------------------------------------

TEST_F(ViewTest, OfflineStartReadsTheSampleAndShowsOfflineMode) {
    useKolvusb();
    ::testing::internal::CaptureStderr();
    start();
    const std::string boxes = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(boxes.find("No TEVO connected!"), std::string::npos) << boxes;
    EXPECT_TRUE(view->offlineMode());
    EXPECT_EQ(frame->title(), "tevo2 demo - dov [Offline]");
    EXPECT_EQ(frame->paneText(1), "Ready");
    EXPECT_EQ(frame->paneText(2), "OFFLINE");
    EXPECT_TRUE(checked(ID_OFFLINE_MODE));
    EXPECT_FALSE(checked(ID_ONLINE_MODE));
    for (uint32_t id : {ID_READ_FROM_DEVICE, ID_FLASH_LOG, ID_INSTANCE_LOG}) EXPECT_FALSE(enabled(id)) << id;
    // The sample's instances of the catalogue's modules make the graph.
    ASSERT_NE(view->moduleCatalogue(), nullptr);
    EXPECT_NE(top->Find(0x106, 1, true), nullptr);
    const std::string text = log();
    EXPECT_NE(text.find("INITIAL Setup started with"), std::string::npos) << text;
    EXPECT_NE(text.find("# TEVO Instances"), std::string::npos);
}

// Online again while online: no note. Offline, then online: the note, once; and Kolvane follows.
TEST_F(ViewTest, OnlineAndOfflineSwitchPanesMenusAndKolvane) {
    ASSERT_EQ(fake.start(), 0);
    start();  // no interface library: the device link stays online with empty texts
    EXPECT_FALSE(view->offlineMode());
    EXPECT_EQ(frame->title(), "tevo2 demo - dov");
    EXPECT_TRUE(checked(ID_ONLINE_MODE));

    ::testing::internal::CaptureStderr();
    view->onCommand(ID_ONLINE_MODE);
    std::string boxes = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(boxes.find("Note:"), std::string::npos) << boxes;

    view->onCommand(ID_OFFLINE_MODE);
    EXPECT_TRUE(view->offlineMode());
    EXPECT_FALSE(view->deviceLink()->online());
    EXPECT_EQ(view->deviceLink()->deviceText(), "OFFLINE");
    EXPECT_EQ(frame->paneText(2), "OFFLINE");
    EXPECT_EQ(frame->title(), "tevo2 demo - dov [Offline]");
    EXPECT_TRUE(checked(ID_OFFLINE_MODE));
    EXPECT_FALSE(enabled(ID_READ_FROM_DEVICE));

    ::testing::internal::CaptureStderr();
    view->onCommand(ID_ONLINE_MODE);
    boxes = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(boxes.find("dov box: Note:: To requery the instantiated modules and the flash content from device, "
                         "close and reopen the application."),
              std::string::npos)
        << boxes;
    EXPECT_EQ(frame->title(), "tevo2 demo - dov");
    EXPECT_TRUE(checked(ID_ONLINE_MODE));
    EXPECT_FALSE(checked(ID_OFFLINE_MODE));
    for (uint32_t id : {ID_READ_FROM_DEVICE, ID_FLASH_LOG, ID_INSTANCE_LOG}) EXPECT_TRUE(enabled(id)) << id;

    view->onCommand(ID_REMOVE_ALL_INSTANCES);
    EXPECT_TRUE(top->empty());
    frame.reset();  // hides Kolvane's log window; a Kolvane dov found keeps running
    std::vector<std::string> texts;
    for (const std::string& t : fake.commands())
        if (t.rfind("set offlineI2C", 0) == 0 || t.rfind("logMessage \"// remove all instances\"", 0) == 0 ||
            t == "hideLogWindow")
            texts.push_back(t);
    const std::vector<std::string> expected = {
        "set offlineI2C false",
        "set offlineI2C false",
        "set offlineI2C true",
        "set offlineI2C false",
        "logMessage \"// remove all instances\" \"<WR  RemoveAllInstances                                >\" \"y\"",
        "hideLogWindow"};
    EXPECT_EQ(texts, expected);
}

// A stored temporary folder that cannot be made: said once, by name, and not again for every
// instance whose document cannot be written there.
TEST_F(ViewTest, ATemporaryFolderThatCannotBeMadeIsReportedOnce) {
    std::ofstream(env.path("afile")) << "x";
    const std::string blocked = env.path("afile/temp");
    win::RegKey key;
    ASSERT_EQ(win::RegKey::create(win::Hive::CurrentUser, "SOFTWARE\\TARVELIN\\DOV\\tevo2\\demo", key), 0);
    ASSERT_EQ(key.setString("path_tempFiles", blocked), 0);
    gCmdInfo.verbose = false;
    useSimulator({"0x0103.1:0:2", "0x0106.1:2:2", "0x0104.1:2:0"});
    ::testing::internal::CaptureStderr();
    start();
    const std::string boxes = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(top->Find(0x106, 1, true), nullptr);
    const std::string said = "Error: Cannot create temporary directory <" + blocked + ">";
    EXPECT_NE(boxes.find(said), std::string::npos) << boxes;
    EXPECT_EQ(boxes.find(said), boxes.rfind(said)) << boxes;
    EXPECT_EQ(boxes.find("_I1.kolv>"), std::string::npos) << boxes;  // no instance document
}

// Kolvane as a load reaches it through the graph, taking a picture of the "Busy..." window at its
// first call, while the load holds the event loop.
class PicturingKolvane final : public GraphKolvaneSide {
public:
    void LogMessage(const std::string&, const std::string&, bool) override { picture(); }
    void OpenDocument(const std::string&, bool) override { picture(); }
    void ReadDocument(const std::string&) override {}
    void CloseDocument(const std::string&) override {}
    bool SaveSettings(const std::string*, const std::string&, const std::string*, std::string*) override {
        picture();
        return true;
    }
    int WaitIdle() override { return 0; }
    void AddSymbolFileItem(const std::string&) override {}

    // What the window system shows of the window: nothing until it has been painted.
    void picture() {
        if (!shown.isNull()) return;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == "Busy...") shown = w->screen()->grabWindow(w->winId()).toImage();
    }
    QImage shown;
};

// The "Busy..." window shows its step while a load runs, although the load keeps the event loop
// from running until it ends.
TEST_F(ViewTest, TheBusyWindowShowsItsStepWhileALoadRuns) {
    useSimulator();
    start();
    PicturingKolvane pictures;
    gGraph.kolvane = &pictures;
    view->LoadSettings(write("graph.wini", kGraph));
    gGraph.kolvane = &kolvane;  // the view's end may reach it
    const QImage& shown = pictures.shown;
    ASSERT_FALSE(shown.isNull());
    ASSERT_GE(shown.width(), 250);
    ASSERT_GE(shown.height(), 60);
    // The label's text ("Load settings") in dark pixels on the window's light face.
    int dark = 0;
    for (int y = 10; y < 30; ++y)
        for (int x = 12; x < 120; ++x) dark += qGray(shown.pixel(x, y)) < 100;
    EXPECT_GT(dark, 20);
    EXPECT_GT(qGray(shown.pixel(shown.width() - 5, shown.height() - 5)), 150);
}

// A box opened while a load runs belongs above the "Busy..." window and has the keyboard: Return
// answers it and the load goes on.
TEST_F(ViewTest, ABoxDuringALoadIsAboveTheBusyWindowAndTakesReturn) {
    useKolvusb();
    start();
    const std::string old = write("old.dov", std::string("\x04JUNK\x12\x00\x00\x00", 9));
    mfc::Seams::configureWith("dov", std::nullopt, std::nullopt);  // the real box, shown off-screen too
    mfc::showUnseenBoxes(true);
    int polls = 0;
    bool answered = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        // The box asks for the keyboard once it shows; a box that never gets it fails below.
        if (QGuiApplication::focusWindow() != box->windowHandle() && ++polls < 100) return;
        poll.stop();
        EXPECT_EQ(box->text(), "The DOV file is invalid");
        QWidget* busy = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == "Busy...") busy = w;
        ASSERT_NE(busy, nullptr);
        EXPECT_EQ(box->windowHandle()->transientParent(), busy->windowHandle());
        EXPECT_EQ(QGuiApplication::focusWindow(), box->windowHandle());
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QObject* target = QGuiApplication::focusObject() ? QGuiApplication::focusObject() : busy;
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::sendEvent(target, &release);
        answered = !box->isVisible();
        if (!answered) box->reject();  // Return went elsewhere: end the box all the same
    });
    poll.start();
    view->LoadSettings(old);
    mfc::showUnseenBoxes(false);
    EXPECT_TRUE(answered);
    EXPECT_EQ(frame->paneText(1), "Ready");
}

// A write of the graph's (a bypass) that does not reach the processor, through Kolvane or dov's
// own link: said once, in the status bar and the log, and dov shows offline mode; later changes
// stay in the graph.
TEST_F(ViewTest, AWriteThatDoesNotReachTheProcessorShowsOfflineMode) {
    useSimulator();
    ASSERT_EQ(fake.start(), 0);
    start();
    view->LoadSettings(write("graph.wini", kGraph));
    CInstance* gain = top->Find(0x106, 1, true);
    ASSERT_NE(gain, nullptr);
    auto expectOffline = [&](const std::string& said) {
        EXPECT_EQ(frame->paneText(0).rfind(said, 0), 0u) << frame->paneText(0);
        EXPECT_TRUE(view->offlineMode());
        EXPECT_EQ(frame->paneText(2), "OFFLINE");
        EXPECT_EQ(frame->title(), "graph - dov tevo2 demo [Offline]");
        EXPECT_TRUE(checked(ID_OFFLINE_MODE));
        const std::string text = log();
        EXPECT_NE(text.find(said), std::string::npos) << text;
        EXPECT_EQ(text.find(said), text.rfind(said)) << text;
    };

    auto stopProcessor = [&] {
        simulator.terminate();
        simulator.wait(win::kInfinite);
    };
    auto kolvaneRefusesTheWrite = [&] {
        fake.addRule({"existsObj document \"gain_I1.kolv\"", fakekolv::Answer::text("Error: it exists")});
        fake.addRule({"set dovWritten [writeValue]",
                      fakekolv::Answer::text("Error: Can't execute writeValue. TEVO.dal: I2C transfer failed")});
    };

    // Kolvane holds the document and could not write it, but the processor answers dov: online.
    kolvaneRefusesTheWrite();
    ::testing::internal::CaptureStderr();
    gain->ToggleBypass();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(view->offlineMode());
    EXPECT_EQ(frame->paneText(0), "");

    // ... and when the processor has gone.
    stopProcessor();
    kolvaneRefusesTheWrite();
    ::testing::internal::CaptureStderr();
    gain->ToggleBypass();
    gain->ToggleBypass();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    expectOffline(
        "Bypass of Gain.1: the device does not answer (Can't execute writeValue. TEVO.dal: I2C transfer "
        "failed)");
    EXPECT_TRUE(gain->m_bypass);

    // dov writes itself to a processor that has gone.
    useSimulator();
    view->onCommand(ID_ONLINE_MODE);
    ASSERT_FALSE(view->offlineMode());
    stopProcessor();
    ::testing::internal::CaptureStderr();
    gain->ToggleBypass();
    gain->ToggleBypass();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    expectOffline("Bypass of Gain.1: the device does not answer (transfer result");
}

TEST_F(ViewTest, ReadFromDeviceWhileOfflineChangesNothing) {
    useKolvusb();
    start();
    ASSERT_TRUE(view->offlineMode());
    const auto before = graph();
    ASSERT_FALSE(before.empty());
    ::testing::internal::CaptureStderr();
    view->onCommand(ID_READ_FROM_DEVICE);
    const std::string boxes = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(boxes.find("No TEVO connected"), std::string::npos) << "no connection is tried: " << boxes;
    EXPECT_EQ(graph(), before);
    EXPECT_EQ(frame->paneText(2), "OFFLINE");
    EXPECT_TRUE(view->offlineMode());
}

// Online with the simulated processor: the device's instances make the graph; an instance gone from
// the graph alone comes back when the device is read again.
TEST_F(ViewTest, ReadFromDeviceRebuildsTheGraphFromTheDevice) {
    useSimulator({"0x0106.1:2:2", "0x0104.1:2:0"});
    start();
    ASSERT_FALSE(view->offlineMode()) << frame->paneText(2);
    EXPECT_NE(frame->paneText(2).find("Device: VESK"), std::string::npos) << frame->paneText(2);
    ASSERT_NE(top->Find(0x106, 1, true), nullptr);
    ASSERT_NE(top->Find(0x104, 1, true), nullptr);
    const auto before = graph();
    gGraph.loading = true;  // the graph only, not the device
    top->RemoveInstances(true, true);
    gGraph.loading = false;
    ASSERT_TRUE(top->empty());
    view->onCommand(ID_READ_FROM_DEVICE);
    EXPECT_EQ(graph(), before);
    EXPECT_EQ(frame->paneText(1), "Ready");
}

// A wire drawn in the graph sets the destination's source select as a file's <Connect> line does:
// the module id at 0x18, instance and channel (high byte) at 0x1A, read here through kolvusb.so.
TEST_F(ViewTest, AConnectionInTheGraphSetsTheSourceSelectAsAConnectLineDoes) {
    useSimulator({"0x0106.1:2:2", "0x0104.1:2:0"});
    start();
    ASSERT_FALSE(view->offlineMode()) << frame->paneText(2);
    ASSERT_TRUE(crossWires());
    EXPECT_EQ(dacSourceSelects(), (std::vector<uint16_t>{0x0106, 0x0201, 0x0106, 0x0101}));

    // dov reads the same connections back from the device.
    view->onCommand(ID_READ_FROM_DEVICE);
    CInstance* dac = top->Find(0x104, 1, true);
    ASSERT_NE(dac, nullptr);
    EXPECT_EQ(dac->m_inputs[0]->m_sourceSpec, MakeSourceSpec(0x106, 1, 2));
    EXPECT_EQ(dac->m_inputs[1]->m_sourceSpec, MakeSourceSpec(0x106, 1, 1));
}

// The module documents of this project have no "SourceSelect" items (and the instance's document is
// not open): the real Kolvane refuses the writes of the wire's items, and the register is still set
// through dov's own device link.
TEST_F(ViewTest, AWireReachesTheProcessorWhenKolvaneHasNoSourceSelectItems) {
    useSimulator({"0x0106.1:2:2", "0x0104.1:2:0"});
    // The built Kolvane with the link document, running before dov, which finds it.
    env.set("KOLV_KIT_BACKEND", "headless");
    win::Process kolvaneProcess;
    ASSERT_EQ(
        win::Process::start({kolvtest::binPath("Kolvane"), kolvtest::binPath("kolv_tevo_dov.kolv")}, kolvaneProcess),
        0);
    struct Stop {
        win::Process& process;
        ~Stop() {
            process.terminate();
            process.wait(60000);
        }
    } stop{kolvaneProcess};
    ASSERT_TRUE(eventually([] { return !dde::findServers("Kolvane3").empty(); }, 60));
    start();
    ASSERT_FALSE(view->offlineMode()) << frame->paneText(2);
    ASSERT_TRUE(gGraph.kolvane);
    ASSERT_TRUE(crossWires());
    EXPECT_EQ(dacSourceSelects(), (std::vector<uint16_t>{0x0106, 0x0201, 0x0106, 0x0101}));
    const std::string text = log();
    EXPECT_NE(text.find("KOLV_DEV_DOV_FILE already open"), std::string::npos) << text;
    EXPECT_NE(text.find("tellObj watchItem \"sselect_1_id\" of watchItem \"SourceSelect\""), std::string::npos) << text;
}

// ---- loading ----------------------------------------------------------------------------------------

TEST_F(ViewTest, LoadRemovingAllWithoutPositionsPlacesTheGraph) {
    useSimulator();
    start();
    view->LoadSettings(write("graph.wini", kGraph));
    EXPECT_EQ(graph(), (std::vector<std::string>{"ADC.1@96,72", "Gain.1@228,72", "DAC.1@360,72"}));
    EXPECT_EQ(frame->title(), "graph - dov tevo2 demo");
    EXPECT_EQ(view->knownFile(), "");
    // A file named as the project does not name it twice; without a project nothing trails.
    view->LoadSettings(write("demo.wini", kGraph));
    EXPECT_EQ(frame->title(), "demo - dov tevo2");
    gCmdInfo.projectName.clear();
    EXPECT_EQ(CdovView::FileTitle("graph"), "graph - dov tevo2");
    EXPECT_EQ(CdovView::StartTitle(), "tevo2 - dov");
    gCmdInfo.projectName = "demo";

    // With positions the file's places stay.
    view->LoadSettings(write("placed.wini", kGraph + "#dov ADC.1 dovPosition 600,300\n"));
    EXPECT_EQ(top->Find(0x103, 1, true)->m_position, (GraphPoint{600, 300}));
}

TEST_F(ViewTest, ExtensionsInOtherCaseAndLoadsInsideAChangeAreRefused) {
    useSimulator();
    start();
    view->LoadSettings(write("graph.wini", kGraph));
    const auto before = graph();
    for (const char* name : {"other.I2C", "other.WINI", "other.Wini", "other.txt"}) {
        ::testing::internal::CaptureStderr();
        view->LoadSettings(write(name, "<WR  RemoveAllInstances >\n"));
        const std::string boxes = ::testing::internal::GetCapturedStderr();
        const std::string extension = fs::path(name).extension().string();
        EXPECT_NE(boxes.find(" Illegal file extension <" + extension + ">"), std::string::npos) << boxes;
        EXPECT_EQ(graph(), before) << name;
    }
    // A delete in progress (the graph being changed): the load waits for nothing and changes nothing.
    gGraph.loading = true;
    view->LoadSettings(write("empty.wini", "<WR  RemoveAllInstances >\n"));
    gGraph.loading = false;
    EXPECT_EQ(graph(), before);
    const std::string text = log();
    EXPECT_NE(text.find("Cannot load <" + env.path("empty.wini") + "> while the graph is being changed"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Load File: empty"), std::string::npos);
}

// ---- saving -----------------------------------------------------------------------------------------

TEST_F(ViewTest, SaveWithoutExportOptionsWritesOnlyTheDocuments) {
    useSimulator();
    start();
    view->LoadSettings(write("graph.wini", kGraph));
    const std::string path = env.path("bare.wini");
    ASSERT_TRUE(view->SaveSettingsTo(path, 0, false));
    EXPECT_EQ(readFile(path), "#kolvfile \"adc.kolv\" \n#kolvfile \"dac.kolv\" \n#kolvfile \"gain.kolv\" \n\n");
    EXPECT_EQ(view->knownFile(), path);
    EXPECT_EQ(view->saveOptions(), 0);
}

// Saved, loaded and saved again: the same bytes; the file carries the creates, the places and the
// connections.
TEST_F(ViewTest, SaveAndLoadRoundTripIsByteForByte) {
    useSimulator();
    start();
    view->LoadSettings(write("graph.wini", kGraph + "#dov Gain.1 dovPosition 300,144\n"));
    gGraph.kolvane = &kolvane;
    const std::string first = env.path("first.wini"), second = env.path("second.wini");
    ASSERT_TRUE(view->SaveSettingsTo(first, 0x3, false));
    const std::string saved = readFile(first);
    for (const char* line :
         {"#kolvfile \"adc.kolv\" \n", "<WR  RemoveAllInstances ", " > // Remove all Instances\n",
          "<WR  ADC.1.CreateInstance", "#dov Gain.1  dovPosition 300,144", "<Connect Gain.1.1", "* Settings \n"})
        EXPECT_NE(saved.find(line), std::string::npos) << line << "\n" << saved;
    EXPECT_EQ(frame->title(), "first - dov tevo2 demo");

    view->LoadSettings(first);
    const auto loaded = graph();
    ASSERT_TRUE(view->SaveSettingsTo(second, 0x3, false));
    EXPECT_EQ(readFile(second), saved);
    view->LoadSettings(second);
    EXPECT_EQ(graph(), loaded);
}

// Kolvane appends to the new file while the old one is still whole; "Append to File" starts the new
// file from the old one's bytes; no temporary file stays behind.
TEST_F(ViewTest, KolvaneAppendsToTheNewFileBeforeItTakesTheOldOnesPlace) {
    useSimulator();
    start();
    view->LoadSettings(write("graph.wini", kGraph));
    gGraph.kolvane = &kolvane;
    fs::create_directories(env.path("saved"));
    const std::string path = write("saved/settings.wini", "// the old file\n");
    ::chmod(path.c_str(), 0640);
    kolvane.target = path;

    ASSERT_TRUE(view->SaveSettingsTo(path, 0x2 | 0x8, false));  // settings, append
    const std::string saved = readFile(path);
    EXPECT_EQ(saved.rfind("// the old file\n#kolvfile \"adc.kolv\" \n", 0), 0u) << saved;
    EXPECT_NE(saved.find("* Settings \n"), std::string::npos) << saved;
    ASSERT_EQ(kolvane.files.size(), 3u);
    for (size_t k = 0; k < kolvane.files.size(); ++k) {
        EXPECT_NE(kolvane.files[k], path);
        EXPECT_EQ(fs::path(kolvane.files[k]).parent_path(), fs::path(path).parent_path());
        EXPECT_EQ(kolvane.targetWhileAppending[k], "// the old file\n");
    }
    EXPECT_NE(saved.find("// settings of scope_selected {"), std::string::npos) << saved;
    EXPECT_LT(saved.find("* Settings"), saved.find("// settings of"));
    struct stat mode {};
    ASSERT_EQ(::stat(path.c_str(), &mode), 0);
    EXPECT_EQ(mode.st_mode & 0777, 0640u);
    EXPECT_EQ(std::distance(fs::directory_iterator(env.path("saved")), fs::directory_iterator()), 1);

    // Without append the old bytes are gone.
    ASSERT_TRUE(view->SaveSettingsTo(path, 0x2, false));
    EXPECT_EQ(readFile(path).rfind("#kolvfile", 0), 0u);
}

// A save that cannot have every instance's settings (no Kolvane at all, or one instance's export
// refused): one box naming the file, the old file and the title as they were, and the modified
// flags kept for the next save.
TEST_F(ViewTest, ASaveMissingAnInstancesSettingsWritesNothing) {
    useSimulator();
    start();
    view->LoadSettings(write("graph.wini", kGraph));
    const std::string title = frame->title();
    const std::string path = write("settings.wini", "// the old file\n");
    kolvane.target = path;
    CInstance* gain = top->Find(0x106, 1, true);
    ASSERT_NE(gain, nullptr);
    gain->m_created = true;
    struct Case {
        const char* what;
        GraphKolvaneSide* kolvane;
        std::optional<std::string> failing;
        const char* reason;
    };
    const Case cases[] = {
        {"no Kolvane", gGraph.kolvane, std::nullopt,
         "the settings of ADC.1 were not exported: there is no link to Kolvane"},
        {"no Kolvane side", nullptr, std::nullopt, "there is no link to Kolvane"},
        {"one export refused", &kolvane, "gain_I1.kolv",
         "the settings of Gain.1 were not exported: document gain_I1.kolv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gGraph.kolvane = c.kolvane;
        kolvane.failing = c.failing;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(view->SaveSettingsTo(path, 0x3 | 0x20, false));  // connections, settings, clear
        const std::string boxes = ::testing::internal::GetCapturedStderr();
        const std::string said = "dov box: Error: Settings not saved to <" + path + ">: ";
        const size_t box = boxes.find("dov box:");
        EXPECT_EQ(box, boxes.find(said)) << boxes;
        EXPECT_EQ(boxes.find("dov box:", box + 1), std::string::npos) << "one box\n" << boxes;
        EXPECT_NE(boxes.find(c.reason), std::string::npos) << boxes;
        EXPECT_EQ(boxes.find(".save-"), std::string::npos) << boxes;
        EXPECT_EQ(readFile(path), "// the old file\n");
        for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
            EXPECT_EQ(entry.path().filename().string().find(".settings.wini.save"), std::string::npos) << entry.path();
        EXPECT_EQ(frame->title(), title);
        EXPECT_TRUE(gain->m_created);
    }
    // Every instance exported: saved, the title names the file and the flags are cleared.
    gGraph.kolvane = &kolvane;
    kolvane.failing.reset();
    EXPECT_TRUE(view->SaveSettingsTo(path, 0x3 | 0x20, false));
    EXPECT_NE(readFile(path).find("// settings of scope_selected {"), std::string::npos);
    EXPECT_EQ(frame->title(), "settings - dov tevo2 demo");
    EXPECT_FALSE(gain->m_created);
}

TEST_F(ViewTest, SaveToAPathThatCannotBeWrittenKeepsTheOldFile) {
    useSimulator();
    start();
    view->LoadSettings(write("graph.wini", kGraph));
    fs::create_directories(env.path("locked"));
    const std::string lockedFile = write("locked/old.wini", "// keep me\n");
    const std::string readOnly = write("readonly.wini", "// keep me too\n");
    ::chmod(readOnly.c_str(), 0444);
    struct Case {
        std::string path;
        bool exists;
        bool asRootToo;  // whether even the superuser cannot write there
    };
    const Case cases[] = {
        {env.path("missing/folder/x.wini"), false, true},
        {readOnly + "/x.wini", false, true},  // a file as folder
        {"/proc/version", true, true},        // a folder nobody may create files in
        {lockedFile, true, false},
        {readOnly, true, true},  // no write bit: read-only for everyone
    };
    ::chmod(env.path("locked").c_str(), 0555);
    for (const Case& c : cases) {
        if (!c.asRootToo && ::geteuid() == 0) continue;
        const std::string old = c.exists ? readFile(c.path) : std::string();
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(view->SaveSettingsTo(c.path, 0x3, false)) << c.path;
        const std::string boxes = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(boxes.find("cannot open file <" + c.path + ">"), std::string::npos) << boxes;
        EXPECT_EQ(fs::exists(c.path), c.exists) << c.path;
        if (c.exists) {
            EXPECT_EQ(readFile(c.path), old) << c.path;
        }
    }
    ::chmod(env.path("locked").c_str(), 0755);
    EXPECT_EQ(std::distance(fs::directory_iterator(env.path("locked")), fs::directory_iterator()), 1);
    EXPECT_EQ(view->knownFile(), "");
    EXPECT_EQ(frame->paneText(1), "Ready");
}

// Save As through the dialog: options, then the file; Save then writes the same file again.
TEST_F(ViewTest, SaveAsThenSaveUsesTheKnownFileAndOptions) {
    useSimulator();
    start();
    view->LoadSettings(write("graph.wini", kGraph));
    const std::string path = env.path("dialog.wini");
    mfc::Seams::addDialogFill(1000, "0");  // no connections
    mfc::Seams::addDialogFill(1001, "0");  // no settings
    mfc::Seams::setFileAnswer(path);
    view->onCommand(ID_FILE_SAVE);  // no known file: Save As
    EXPECT_EQ(readFile(path), "#kolvfile \"adc.kolv\" \n#kolvfile \"dac.kolv\" \n#kolvfile \"gain.kolv\" \n\n");
    fs::remove(path);
    view->onCommand(ID_FILE_SAVE);  // no dialog now
    EXPECT_EQ(readFile(path), "#kolvfile \"adc.kolv\" \n#kolvfile \"dac.kolv\" \n#kolvfile \"gain.kolv\" \n\n");

    // Save As with no dialog entries: the options as they stand are OK-ed, and standard error says so.
    const std::string unprepared = env.path("unprepared.wini");
    mfc::Seams::setFileAnswer(unprepared);
    ::testing::internal::CaptureStderr();
    view->onCommand(ID_FILE_SAVE_AS);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("dov dialog: Save Settings: not prepared, answered OK\n"), std::string::npos) << said;
    EXPECT_EQ(readFile(unprepared), readFile(path));
}

// Copy and paste make a new instance of each copied one, created since the last save; clearing
// the modify flags keeps it out of a modified-only save; Remove All empties the graph.
TEST_F(ViewTest, CopyPasteClearModifyAndRemoveAll) {
    useSimulator();
    start();
    // Gain.1 made with a create parameter that is none of the module's presets.
    std::string graph = kGraph;
    graph.replace(graph.find("Gain.1.CreateInstance 0x00000000"), 32, "Gain.1.CreateInstance 0x00000002");
    view->LoadSettings(write("graph.wini", graph));
    CInstance* gain = top->Find(0x106, 1, true);
    ASSERT_NE(gain, nullptr);
    ASSERT_EQ(gain->m_createParameter, 2u);
    top->ClearSelection();
    gain->m_selected = true;
    view->onCommand(ID_EDIT_COPY);
    view->onCommand(ID_EDIT_PASTE);
    CInstance* copy = top->Find(0x106, 2, true);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->m_created);
    EXPECT_TRUE(copy->m_selected);
    EXPECT_EQ(copy->m_createParameter, 2u);

    // Save Selected As: the selected copy only, "Export Modified Only" forced on but not remembered.
    const std::string selected = env.path("selected.wini");
    mfc::Seams::addDialogFill(1001, "0");  // no settings
    mfc::Seams::setFileAnswer(selected);
    view->onCommand(ID_SAVE_SELECTED_AS);
    const std::string part = readFile(selected);
    EXPECT_EQ(part.rfind("#kolvfile \"gain.kolv\" \n\n", 0), 0u) << part;
    EXPECT_NE(part.find("<WR  Gain.2.CreateInstance"), std::string::npos) << part;
    EXPECT_NE(part.find("0x00000002>"), std::string::npos) << part;
    EXPECT_EQ(part.find("Gain.1"), std::string::npos) << part;
    EXPECT_EQ(part.find("RemoveAllInstances"), std::string::npos) << part;
    EXPECT_EQ(view->saveOptions() & 0x4, 0);

    const std::string modified = env.path("modified.wini");
    ASSERT_TRUE(view->SaveSettingsTo(modified, 0x1 | 0x4, false));  // connections, modified only
    EXPECT_NE(readFile(modified).find("<WR  Gain.2.CreateInstance"), std::string::npos) << readFile(modified);
    view->onCommand(ID_CLEAR_MODIFY_ALL);
    EXPECT_FALSE(copy->m_created);
    ASSERT_TRUE(view->SaveSettingsTo(modified, 0x1 | 0x4, false));
    EXPECT_EQ(readFile(modified).find("CreateInstance"), std::string::npos) << readFile(modified);

    view->onCommand(ID_AUTO_PLACE);
    EXPECT_EQ(frame->paneText(1), "Ready");
    view->onCommand(ID_REMOVE_ALL_INSTANCES);
    EXPECT_TRUE(top->empty());
}

// A box made at the scroll origin lies on the canvas, ports and all, and so does a wire into it.
TEST_F(ViewTest, NewBoxesAtTheScrollOriginLieOnTheCanvas) {
    useSimulator();
    start();
    ASSERT_EQ(view->scrollX(), 0);
    const CModuleInfo* dacEntry = view->moduleCatalogue()->FindEntry(0x104, 0, 0);
    const CModuleInfo* adcEntry = view->moduleCatalogue()->FindEntry(0x103, 0, 0);
    ASSERT_TRUE(dacEntry && adcEntry);
    view->onCommand(static_cast<uint32_t>(dacEntry->m_messagIdStart));
    view->onCommand(static_cast<uint32_t>(adcEntry->m_messagIdStart));
    CInstance* dac = top->Find(0x104, 1, true);
    CInstance* adc = top->Find(0x103, 1, true);
    ASSERT_TRUE(dac && adc);
    EXPECT_EQ(dac->m_position, (GraphPoint{12, 24}));
    adc->PlaceAt({600, 600});  // right of the input: its wire goes round the left
    dac->m_inputs[0]->ConnectTo(adc->m_outputs[0].get());
    top->LayoutAndRoute(1.0);
    for (const auto& input : dac->m_inputs) EXPECT_GE(input->m_port.screen.left, 0);
    const auto& wire = dac->m_inputs[0]->m_wire.points;
    ASSERT_GE(wire.size(), 4u);
    for (const GraphPoint& p : wire) EXPECT_TRUE(p.x >= 0 && p.y >= 0) << p.x << "," << p.y;
}

// Offline the module's instance built into the sample is made present instead, at the same place.
TEST_F(ViewTest, AHiddenBuiltInBoxMadePresentLiesOnTheCanvasToo) {
    useKolvusb();
    start();
    ASSERT_TRUE(view->offlineMode());
    CInstance* dac = top->Find(0x104, 1, true);
    ASSERT_TRUE(dac && !dac->m_present);
    view->onCommand(static_cast<uint32_t>(view->moduleCatalogue()->FindEntry(0x104, 0, 0)->m_messagIdStart));
    ASSERT_TRUE(dac->m_present);
    EXPECT_EQ(dac->m_position, (GraphPoint{12, 24}));
}

// ---- device logs and help ---------------------------------------------------------------------------

TEST_F(ViewTest, DeviceLogsAreShownFromTheTemporaryFolder) {
    useKolvusb();
    start();
    const std::string instanceLog = temp() + "/instance.log";
    std::ofstream(instanceLog) << "a log of an earlier run\n";
    ::testing::internal::CaptureStderr();
    view->onCommand(ID_FLASH_LOG);
    view->onCommand(ID_INSTANCE_LOG);  // offline: no log is written, and dov says why
    const std::string dialogs = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(readFile(temp() + "/flash.log"), "TEVO Flash Content\n");
    EXPECT_NE(dialogs.find("dov dialog: Device Flash Log: not prepared, answered OK\n"), std::string::npos) << dialogs;
    EXPECT_EQ(dialogs.find("Device Instance Log"), std::string::npos) << dialogs;
    EXPECT_NE(dialogs.find("Warning: generate Instance Log: dov is offline, there is no device to read the "
                           "instances from"),
              std::string::npos)
        << dialogs;
    EXPECT_TRUE(fs::exists(instanceLog));  // the old one stays, not passed off as this run's
    EXPECT_EQ(frame->paneText(1), "Ready");

    struct Case {
        size_t size;
        size_t shown;
    };
    for (const Case& c : {Case{0, 0}, Case{5, 5}, Case{100000, 100000}, Case{150000, 100000}}) {
        const std::string path = write("log.txt", std::string(c.size, 'x'));
        const auto text = CdovView::ReadLogText(path);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(text->size(), c.shown) << c.size;
    }
    EXPECT_FALSE(CdovView::ReadLogText(env.path("none.log")).has_value());
}

// The log's window at its first size, larger and smaller: the text box inside with the buttons
// below it at the bottom right, the box taking what the window gains.
TEST_F(ViewTest, LogWindowKeepsItsTextAndButtonsInside) {
    useKolvusb();
    start();
    int shown = 0;
    mfc::Wnd::setDriver([&](mfc::Wnd& w) {
        ++shown;
        EXPECT_EQ(w.caption(), "Device Flash Log");
        EXPECT_EQ(w.text(CEditBoxDialog::IDC_TEXT), "TEVO Flash Content\n");
        int lastTextWidth = 0;
        for (const auto& size : {std::array<int, 2>{0, 0}, {1200, 900}, {420, 300}}) {
            if (size[0]) {
                w.resizeClient(size[0], size[1]);
                mfc::pumpEvents();
            }
            const mfc::Rect client = w.clientRect();
            SCOPED_TRACE(std::to_string(client.width()) + "x" + std::to_string(client.height()));
            if (size[0]) {
                EXPECT_EQ(client.width(), size[0]);
            }
            for (uint32_t id : {uint32_t{CEditBoxDialog::IDC_TEXT}, uint32_t{mfc::IDOK}, uint32_t{mfc::IDCANCEL}})
                EXPECT_TRUE(w.controlInClient(id)) << id;
            const mfc::Rect text = w.controlRect(CEditBoxDialog::IDC_TEXT);
            const mfc::Rect ok = w.controlRect(mfc::IDOK), cancel = w.controlRect(mfc::IDCANCEL);
            EXPECT_EQ(client.right - text.right, 10);
            EXPECT_EQ(client.bottom - text.bottom, 50);
            EXPECT_EQ(client.right - cancel.right, 10);
            EXPECT_EQ(client.bottom - cancel.bottom, 10);
            EXPECT_EQ(cancel.left - ok.right, 10);
            EXPECT_EQ(ok.top, cancel.top);
            EXPECT_NE(text.width(), lastTextWidth);
            lastTextWidth = text.width();
        }
        w.endDialog(mfc::IDOK);
    });
    view->onCommand(ID_FLASH_LOG);
    mfc::Wnd::setDriver(nullptr);
    EXPECT_EQ(shown, 1);
}

// The help file goes to the desktop's opener as an argument of its own, the topic after it; a
// missing file is reported.
TEST_F(ViewTest, HelpOpensWithTheDesktopOpener) {
    useKolvusb();
    // A project folder with a help file.
    const std::string project = env.path("project");
    fs::copy(kLoadModules, project);
    write("project/modules.chm", "help");
    gCmdInfo.projectDirectory = project;
    start();
    const std::string record = env.path("opened.txt");
    const std::string opener = write(
        "opener.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + record + ".part\nmv " + record + ".part " + record + "\n");
    ::chmod(opener.c_str(), 0755);
    env.set("KOLV_OPENER", opener);
    const std::string help = write("modules help.chm", "help");
    struct Case {
        std::string topic;
        std::string arguments;
    };
    for (const Case& c : {Case{"", help + "\n"}, Case{"mixer.htm; rm -rf x", help + "\n::mixer.htm; rm -rf x\n"}}) {
        fs::remove(record);
        view->OpenHelp(help, c.topic);
        ASSERT_TRUE(eventually([&] { return fs::exists(record); }));
        EXPECT_EQ(readFile(record), c.arguments);
    }
    // The Help menu's item of a module folder's help file opens it without topic.
    ASSERT_FALSE(view->moduleCatalogue()->helpFiles().empty());
    fs::remove(record);
    EXPECT_TRUE(view->onCommand(kFirstHelpCommand));
    ASSERT_TRUE(eventually([&] { return fs::exists(record); }));
    EXPECT_EQ(readFile(record), view->moduleCatalogue()->helpFiles()[0] + "\n");

    ::testing::internal::CaptureStderr();
    view->OpenHelp(env.path("missing.chm"), "");
    view->OpenHelp("", "");
    const std::string boxes = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(boxes.find("Error: Cannot open Help file"), std::string::npos) << boxes;
}

}  // namespace
