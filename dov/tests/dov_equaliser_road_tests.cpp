// dov in process on the main road: the sample project loaded into the simulated processor through
// the real Kolvane (headless, with tevo.dal) and kolvusb.so, then the boxes' labels pressed as a
// user presses them: the equaliser's opens its designer, which reads the bands the file set and
// writes the band a drag moves; another module's shows its document read from the processor.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dov/model/graph.h"
#include "dov/model/module_catalogue.h"
#include "dov/tests/dov_test_support.h"
#include "dov/ui/dov_app.h"
#include "dov/ui/dov_view.h"
#include "dov/ui/eq_designer_wnd.h"
#include "dov/ui/resources.h"
#include "dov/ui/small_dialogs.h"
#include "kolv/interface_library.h"
#include "platform/dde/client.h"
#include "platform/mfc/message_box.h"
#include "platform/mfc/scroll_view.h"
#include "platform/mfc/win_app.h"
#include "platform/mfc/wnd.h"
#include "platform/win/process.h"
#include "testing/support/process_runner.h"
#include "wini/wini.h"

using namespace dov;

namespace fs = std::filesystem;

namespace {

template <class F>
bool eventuallyOnRoad(F done, int seconds = 120) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// One parameter word of a module instance as the processor holds it, read through kolvusb.so.
std::optional<uint16_t> processorWord(uint16_t moduleId, uint8_t instance, uint16_t address) {
    void* library = dlopen(kolvtest::binPath("kolvusb.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return std::nullopt;
    auto read = reinterpret_cast<kolv::I2cReadFn>(dlsym(library, kolv::I2C_EXPORT_READ));
    auto write = reinterpret_cast<kolv::I2cWriteFn>(dlsym(library, kolv::I2C_EXPORT_WRITE));
    std::optional<uint16_t> value;
    uint8_t port = 0x12;
    uint8_t select[4] = {0xFE, static_cast<uint8_t>(moduleId >> 8), static_cast<uint8_t>(moduleId), instance};
    uint8_t sub[3] = {0x13, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    uint8_t data[2] = {};
    if (read && write && (write(0x40, 1, &port, 4, select) & 0xFFFF) == kolv::I2C_RESULT_OK &&
        (read(0x40, 3, sub, 2, data) & 0xFFFF) == kolv::I2C_RESULT_OK)
        value = static_cast<uint16_t>(data[0] << 8 | data[1]);
    dlclose(library);
    return value;
}

bool setProcessorWord(uint16_t moduleId, uint8_t instance, uint16_t address, uint16_t value) {
    void* library = dlopen(kolvtest::binPath("kolvusb.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    auto write = reinterpret_cast<kolv::I2cWriteFn>(dlsym(library, kolv::I2C_EXPORT_WRITE));
    uint8_t port = 0x12;
    uint8_t select[4] = {0xFE, static_cast<uint8_t>(moduleId >> 8), static_cast<uint8_t>(moduleId), instance};
    uint8_t word[4] = {static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
                       static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    const bool ok = write && (write(0x40, 1, &port, 4, select) & 0xFFFF) == kolv::I2C_RESULT_OK &&
                    (write(0x40, 1, &port, 4, word) & 0xFFFF) == kolv::I2C_RESULT_OK;
    dlclose(library);
    return ok;
}

// One Tcl text to the running Kolvane; its reply.
std::string askKolvane(const std::string& text) {
    const std::vector<std::string> servers = dde::findServers("Kolvane3");
    if (servers.size() != 1) return "no single service";
    int error = 0;
    auto conversation = dde::Conversation::open(servers[0], "Kolvane3", "Tcl", 5000, error);
    if (!conversation) return "cannot connect";
    const dde::RequestResult result = conversation->request(text, 30000);
    conversation->terminate(1000);
    return result.status == dde::RequestResult::Status::Data ? result.value : "no data";
}

// An item of an open document as Kolvane holds it, its value given back in an error text
// ("Error: 259."); parent: the group item it lies in.
std::string documentItem(const std::string& document, const std::string& item, const std::string& parent = "") {
    return askKolvane("tellObj watchItem \"" + item + "\" " +
                      (parent.empty() ? std::string() : "of watchItem \"" + parent + "\" ") + "of document \"" +
                      document + "\" \n error [expr {$value}] \n endTellObj \n");
}

class EqualiserRoad : public dovtest::DovTest {
protected:
    void SetUp() override {
        DovTest::SetUp();
        // The compiler's symbols are the process's: another test's module folders go first.
        wini::winiReset();
        const std::string kolvusb = kolvtest::binPath("kolvusb.so");
        std::ofstream(env.path("windows/i2cdll.ini")) << "[I2CBusDriver32]\r\nI2C=" << kolvusb << "\r\n";
        std::ofstream(env.path("windows/kolv.ini"))
            << "[I2CBusDriver32]\r\nI2C=" << kolvusb << "\r\nI2CDEFAULTINTERFACE=Interface DLL\r\n";
        env.set("KOLV_KIT_BACKEND", "headless");
        const std::string bin = fs::path(kolvtest::binPath("Kolvane")).parent_path().string();
        if (const std::optional<std::string> folder = kolvaneFolder()) {
            env.set("KOLVDIRDOV", *folder);
        } else {
            // Kolvane's folder for dov: a link to the program, which a test may take away so that
            // no Kolvane can start again.
            fs::create_directories(env.path("kolvane"));
            fs::create_symlink(bin + "/Kolvane", env.path("kolvane/Kolvane"));
            env.set("KOLVDIRDOV", env.path("kolvane"));
        }
        project = env.path("project");
        fs::copy(DOV_PROJECT_DIR, project, fs::copy_options::recursive);

        const std::string socket = env.path("tevo.sock");
        std::vector<std::string> processor{kolvtest::binPath("i2c_socket_sim"), "--device", "tevo", "--socket", socket};
        processor.insert(processor.end(),
                         {"--modules", "0x103:0:2,0x104:2:0,0x106:2:2,0x212:2:2", "--flash-modules",
                          "0x103=LineIn,0x106=Tone,0x212=PEQ,0x104=LineOut", "--exit-with-parent", "1"});
        for (const std::string& running : runningInstances()) {
            processor.push_back("--instance");
            processor.push_back(running);
        }
        ASSERT_EQ(win::Process::start(processor, simulator), 0);
        ASSERT_TRUE(eventuallyOnRoad([&] { return kolvtest::connectable(socket); }));
        env.set("KOLVUSB_SOCKET", socket);
        // Kolvane with the link document before dov: the view's link finds it serving.
        ASSERT_EQ(win::Process::start({kolvtest::binPath("Kolvane"), bin + "/kolv_tevo_dov.kolv"}, kolvane), 0);
        ASSERT_TRUE(eventuallyOnRoad([] { return askKolvane("tellObj document $FileTevoDOV") == "Ok."; }));

        gCmdInfo.device = "tevo";
        gCmdInfo.projectName = "road";
        gCmdInfo.projectDirectory = project + "/modules";
        frame = std::make_unique<CMainFrame>();
        frame->create("dov", mainToolbar(), mainAccelerators(), statusPaneWidths());
        frame->setView(std::make_unique<CdovView>(*frame));
        frame->show();
        view = frame->dovView();
        ASSERT_TRUE(eventuallyOnRoad([&] { return view->InitialSetup(); }));
        ASSERT_TRUE(view->deviceLinkOnline());
        if (runningInstances().empty()) view->LoadSettings(project + "/road.wini");
        top = view->instanceList();
        top->LayoutAndRoute(gAppInfo.zoom);
    }
    void TearDown() override {
        frame.reset();
        mfc::pumpEvents();
        if (kolvane.isRunning()) {
            kill(kolvane.pid(), SIGTERM);
            if (kolvane.wait(60000) != win::WaitResult::Exited) kolvane.terminate();
        }
        if (simulator.isRunning()) {
            simulator.terminate();
            simulator.wait(win::kInfinite);
        }
        DovTest::TearDown();
        wini::winiReset();
    }
    // Where dov starts a Kolvane of its own; none: the built one.
    virtual std::optional<std::string> kolvaneFolder() { return std::nullopt; }
    // The instances the processor runs when dov starts ("MODULE.INSTANCE:IN:OUT"); none: dov
    // loads the road's file into an empty processor instead.
    virtual std::vector<std::string> runningInstances() { return {}; }
    // A press and release on the box's label, as the user's mouse gives it.
    void pressLabel(const CInstance& inst) {
        const int x = inst.m_label.screen.left + 10, y = inst.m_label.screen.top + 5;
        view->sendMouse(mfc::ViewMouse::LeftDown, 0, x, y);
        view->sendMouse(mfc::ViewMouse::LeftUp, 0, x, y);
    }

    std::string project;
    win::Process simulator, kolvane;
    std::unique_ptr<CMainFrame> frame;
    CdovView* view = nullptr;
    CInstanceList* top = nullptr;
};

TEST_F(EqualiserRoad, TheLabelOpensTheDesignerOnTheBandsAndADragWritesThem) {
    CInstance* peq = top->Find(0x212, 1, true);
    ASSERT_NE(peq, nullptr);
    pressLabel(*peq);
    ASSERT_EQ(view->editState().eqWindows.count(1), 1u);
    CEqDesignerWnd* window = view->editState().eqWindows.at(1);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->caption(), "PEQ Designer Instance 1");
    CEqDesigner& designer = window->Designer();

    // The four bands of the file, read back from the processor (frequency, gain, quality, type).
    struct Expected {
        float frequency, gain, quality;
        int32_t type;
    } expected[] = {{100, 6, 1.0f, 1}, {1000, -6, 2.0f, 0}, {3000, 2, 1.625f, 0}, {10000, -3, 0.6875f, 0}};
    for (int b = 0; b < 4; ++b) {
        const CEqBand& band = designer.Band(0, b);
        EXPECT_EQ(band.frequency, expected[b].frequency) << b;
        EXPECT_EQ(band.gain, expected[b].gain) << b;
        EXPECT_EQ(band.quality, expected[b].quality) << b;
        if (b < 2) {
            EXPECT_EQ(band.typeIndex, expected[b].type) << b;
        }
    }

    // Band 3 dragged up and to the right: its gain and frequency reach the processor (quality in
    // the low byte, gain in the high byte of parameter 0x4C, frequency in 0x4E).
    const CEqBand& moved = designer.Band(0, 2);
    const int x = moved.handleLeft + 7, y = moved.handleTop + 7;
    window->sendMouse(mfc::MouseEvent::Move, x, y);
    window->sendMouse(mfc::MouseEvent::LeftDown, x, y);
    window->sendMouse(mfc::MouseEvent::Move, x + 60, y - 40);
    window->sendMouse(mfc::MouseEvent::LeftUp, x + 60, y - 40);
    EXPECT_GT(moved.frequency, 3000.0f);
    EXPECT_GT(moved.gain, 2.0f);
    const auto word = processorWord(0x212, 1, 0x4C);
    const auto frequency = processorWord(0x212, 1, 0x4E);
    ASSERT_TRUE(word && frequency);
    EXPECT_EQ(*word, static_cast<uint16_t>(static_cast<uint8_t>(moved.gainCode) << 8 | moved.qualityCode));
    EXPECT_EQ(*frequency, moved.frequencyCode);
    EXPECT_EQ(moved.frequencyCode, static_cast<uint16_t>(std::floor(moved.frequency + 0.5f)));
}

// A document shown from its label shows what the processor holds, not what its items last saw.
TEST_F(EqualiserRoad, AShownDocumentReadsWhatTheProcessorHolds) {
    CInstance* tone = top->Find(0x106, 1, true);
    ASSERT_NE(tone, nullptr);
    EXPECT_EQ(documentItem(tone->m_kolvFileName, "uid_config_bypass", "General"), "Error: 1.");
    // The bypass cleared behind dov and Kolvane.
    ASSERT_TRUE(setProcessorWord(0x106, 1, 0x00, 0));
    pressLabel(*tone);
    EXPECT_TRUE(tone->m_documentOpen);
    EXPECT_EQ(documentItem(tone->m_kolvFileName, "uid_config_bypass", "General"), "Error: 0.");
}

// The bypass toggled on the canvas reaches the tone control's document, so that a save writes it;
// loading that save over the graph and saving again gives the same.
TEST_F(EqualiserRoad, ABypassToggledOnTheCanvasIsWhatASaveWrites) {
    CInstance* tone = top->Find(0x106, 1, true);
    ASSERT_NE(tone, nullptr);
    ASSERT_TRUE(tone->m_bypass);
    tone->ToggleBypass();
    EXPECT_EQ(processorWord(0x106, 1, 0x00), uint16_t{0});
    const std::string line = "<WR Tone.1.uid_config_bypass                     0x0000>";
    const std::string first = env.path("first.wini"), second = env.path("second.wini");
    ASSERT_TRUE(view->SaveSettingsTo(first, 0x3, false));
    EXPECT_NE(readFile(first).find(line), std::string::npos) << readFile(first);
    view->LoadSettings(first);
    ASSERT_TRUE(view->SaveSettingsTo(second, 0x3, false));
    EXPECT_NE(readFile(second).find(line), std::string::npos) << readFile(second);
}

// An instance made by hand after the load, online, has its document open in Kolvane at once: the
// source of its input reaches the document's items, not only the processor.
TEST_F(EqualiserRoad, AnInstanceMadeByHandGetsItsSourceItemsWritten) {
    CInstance* tone = top->Find(0x106, 1, true);
    CInstance* lineIn = top->Find(0x103, 1, true);
    ASSERT_TRUE(tone && lineIn);
    CModuleInfo* toneEntry = view->moduleCatalogue()->FindEntry(0x106, 0, tone->m_createParameter);
    ASSERT_NE(toneEntry, nullptr);
    struct Case {
        const char* how;
        std::function<void()> make;
    } cases[] = {
        {"Edit > Paste",
         [&] {
             top->ClearSelection();
             tone->m_selected = true;
             view->onCommand(ID_EDIT_COPY);
             view->onCommand(ID_EDIT_PASTE);
         }},
        {"Instance > Add Postprocessing > Tone", [&] { view->onCommand(toneEntry->m_messagIdStart); }},
        {"Instance > Create Instance...",
         [&] {
             mfc::Seams::addDialogFill(CCreateDialog::IDC_MODULE_ID, "0x106");
             mfc::Seams::addDialogFill(CCreateDialog::IDC_INSTANCE_ID, "4");
             view->onCommand(ID_CREATE_INSTANCE);
         }},
    };
    int instance = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        c.make();
        CInstance* made = top->Find(0x106, ++instance, true);
        ASSERT_NE(made, nullptr);
        made->m_inputs[0]->ConnectTo(lineIn->m_outputs[1].get());
        // LineIn.1's second output: module 0x103, instance 1, channel 2.
        EXPECT_EQ(processorWord(0x106, static_cast<uint8_t>(instance), 0x18), uint16_t{0x103});
        EXPECT_EQ(processorWord(0x106, static_cast<uint8_t>(instance), 0x1A), uint16_t{0x0201});
        for (const auto& [item, value] :
             {std::pair<const char*, int>{"sselect_1_id", 0x103}, {"sselect_1_instance", 1}, {"sselect_1_channel", 2}})
            EXPECT_EQ(documentItem(made->m_kolvFileName, item, "SourceSelect"), "Error: " + std::to_string(value) + ".")
                << item;
    }
}

// A graph some earlier session left running in the processor: dov builds it from the device
// and loads no file.
class DeviceGraphRoad : public EqualiserRoad {
protected:
    std::vector<std::string> runningInstances() override { return {"0x0103.1:0:2", "0x0106.1:2:2", "0x0104.1:2:0"}; }
};

// An instance read from the processor, at the start or by Read from Device, has its source
// select items written in its document when its input is connected, as one made by hand.
TEST_F(DeviceGraphRoad, InstancesReadFromTheProcessorGetTheirSourceItemsWritten) {
    struct Case {
        const char* how;
        std::function<void()> read;
        int input;
    } cases[] = {
        {"read at the start", [] {}, 1},
        {"Device > Read from Device", [&] { view->onCommand(ID_READ_FROM_DEVICE); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        c.read();
        CInstance* tone = top->Find(0x106, 1, true);
        CInstance* lineIn = top->Find(0x103, 1, true);
        ASSERT_TRUE(tone && lineIn);
        tone->m_inputs[static_cast<size_t>(c.input - 1)]->ConnectTo(lineIn->m_outputs[1].get());
        // LineIn.1's second output: module 0x103, instance 1, channel 2.
        const auto low = static_cast<uint16_t>(0x14 + 4 * c.input);
        EXPECT_EQ(processorWord(0x106, 1, low), uint16_t{0x103});
        EXPECT_EQ(processorWord(0x106, 1, low + 2), uint16_t{0x0201});
        // Every input connected so far: those of the read's graph come with the document.
        for (int input = 1; input <= c.input; ++input)
            for (const auto& [field, value] :
                 {std::pair<const char*, int>{"id", 0x103}, {"instance", 1}, {"channel", 2}})
                EXPECT_EQ(documentItem(tone->m_kolvFileName, "sselect_" + std::to_string(input) + "_" + field,
                                       "SourceSelect"),
                          "Error: " + std::to_string(value) + ".")
                    << input << " " << field;
    }
}

// Saved, removed and made again: the new instance's document holds what the new instance
// holds, not what the removed one's document held.
TEST_F(DeviceGraphRoad, AnInstanceMadeAgainAfterASaveShowsItsOwnItems) {
    ASSERT_TRUE(setProcessorWord(0x106, 1, 0x40, 0x1234));
    ASSERT_TRUE(view->SaveSettingsTo(env.path("saved.wini"), 0x3, false));
    EXPECT_EQ(documentItem("tone_I1.kolv", "bass"), "Error: 4660.");
    top->RemoveInstance(0x106, 1);
    mfc::Seams::addDialogFill(CCreateDialog::IDC_MODULE_ID, "0x106");
    mfc::Seams::addDialogFill(CCreateDialog::IDC_INSTANCE_ID, "1");
    view->onCommand(ID_CREATE_INSTANCE);
    ASSERT_NE(top->Find(0x106, 1, true), nullptr);
    ASSERT_EQ(processorWord(0x106, 1, 0x40), uint16_t{0});
    EXPECT_EQ(documentItem("tone_I1.kolv", "bass"), "Error: 0.");
}

// Kolvane ended by its user while dov runs, its documents not saved (its end as File > Exit and
// "Don't Save" have it): dov notices at once, says so once, and works on with a Kolvane it starts.
class KolvaneGoneRoad : public EqualiserRoad {
protected:
    // The Kolvane dov starts: the built one with the link document of the build. (dov in process
    // names the link document beside the test program, where the build puts none.)
    std::optional<std::string> kolvaneFolder() override {
        const std::string bin = fs::path(kolvtest::binPath("Kolvane")).parent_path().string();
        fs::create_directories(env.path("kolvane"));
        std::ofstream(env.path("kolvane/Kolvane"))
            << "#!/bin/sh\nexec '" << bin << "/Kolvane' '" << bin << "/kolv_tevo_dov.kolv'\n";
        fs::permissions(env.path("kolvane/Kolvane"), fs::perms::owner_all);
        return env.path("kolvane");
    }
    void SetUp() override {
        EqualiserRoad::SetUp();
        // The boxes as the user sees them, one by one.
        mfc::Seams::configureWith("dov", std::nullopt, std::nullopt);
        mfc::setBoxPresenter([this](const std::string& text, const std::string& caption, unsigned) {
            boxes.push_back(caption + ": " + text);
            return mfc::IDOK;
        });
    }
    void TearDown() override {
        mfc::setBoxPresenter(nullptr);
        EqualiserRoad::TearDown();
    }
    // The Kolvane dov found ends: SIGTERM runs its own end, as its Exit command does.
    void endKolvane() {
        ASSERT_EQ(kill(kolvane.pid(), SIGTERM), 0);
        ASSERT_EQ(kolvane.wait(60000), win::WaitResult::Exited);
    }
    // The first box after Kolvane went, with what dov posted meanwhile run.
    bool boxShown() {
        return eventuallyOnRoad([&] {
            mfc::pumpEvents();
            return !boxes.empty();
        });
    }
    std::string bypassItem(const CInstance& inst) {
        return "tellObj watchItem \"uid_config_bypass\" of watchItem \"General\" of document \"" + inst.m_kolvFileName +
               "\" \n error [expr {$value}] \n endTellObj \n";
    }
    static bool contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    std::vector<std::string> boxes;
};

TEST_F(KolvaneGoneRoad, ItIsStartedAgainWithTheInstancesDocumentsAndSaidOnce) {
    CInstance* tone = top->Find(0x106, 1, true);
    ASSERT_NE(tone, nullptr);
    pressLabel(*tone);
    const pid_t first = kolvane.pid();
    endKolvane();
    ASSERT_TRUE(boxShown());
    EXPECT_EQ(boxes[0],
              "Warning: Kolvane has ended. dov has started it again with its link document and the documents of 4 "
              "instances, their items read from the processor.");
    const std::vector<std::string> servers = dde::findServers("Kolvane3");
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_NE(servers[0].substr(servers[0].rfind('.') + 1), std::to_string(first));
    for (const char* document : {"line_in_I1.kolv", "tone_I1.kolv", "peq_I1.kolv", "line_out_I1.kolv"})
        EXPECT_EQ(askKolvane(std::string("error [existsObj document ") + document + "]"), "Error: TRUE.") << document;

    // The bypass reaches the processor, through the new Kolvane's document of the tone control.
    tone->ToggleBypass();
    EXPECT_EQ(processorWord(0x106, 1, 0x00), uint16_t{0});
    EXPECT_EQ(askKolvane(bypassItem(*tone)), "Error: 0.");
    // A save writes what the processor holds: the file's bands, as the documents read them back.
    const std::string saved = env.path("saved.wini");
    ASSERT_TRUE(view->SaveSettingsTo(saved, 0x3, false));
    const std::string file = readFile(saved);
    for (const char* line : {"<WR Tone.1.uid_config_bypass                     0x0000>",
                             "<WR PEQ.1.band_2_gain                           -0x0018>",
                             "<WR PEQ.1.band_4_frequency                       0x2710>"})
        EXPECT_TRUE(contains(file, line)) << line << "\n" << file;
    mfc::pumpEvents();
    EXPECT_EQ(boxes.size(), 1u) << "said once\n" << boxes.back();
}

// Where no Kolvane can be started, the one that ends is not replaced: said once, and what needs
// Kolvane is refused by the name of what the user did; the bypass goes through dov's own link.
class KolvaneGoneForGoodRoad : public KolvaneGoneRoad {
protected:
    std::optional<std::string> kolvaneFolder() override {
        fs::create_directories(env.path("nokolvane"));
        return env.path("nokolvane");
    }
};

TEST_F(KolvaneGoneForGoodRoad, WhatNeedsItIsRefusedByTheNameOfWhatTheUserDid) {
    CInstance* tone = top->Find(0x106, 1, true);
    CInstance* peq = top->Find(0x212, 1, true);
    ASSERT_TRUE(tone && peq);
    endKolvane();
    ASSERT_TRUE(boxShown());
    EXPECT_EQ(boxes[0], "KOLV ERROR: Kolvane has ended, and dov could not start it again: cannot start " +
                            env.path("nokolvane") +
                            "/Kolvane: No such file or directory.\nUntil dov is started again, what needs Kolvane is "
                            "refused: the instances' "
                            "documents, the equaliser designer, the Log Window and the instances' settings.");

    tone->ToggleBypass();
    EXPECT_EQ(processorWord(0x106, 1, 0x00), uint16_t{0});

    struct Case {
        const char* what;
        std::function<void()> act;
        const char* box;
    } cases[] = {
        {"PEQ's label", [&] { pressLabel(*peq); }, "Peq.1: the equaliser designer needs Kolvane, which is not running"},
        {"Tone's label", [&] { pressLabel(*tone); },
         "Tone.1: showing its document needs Kolvane, which is not running"},
        {"View > Log Window", [&] { view->onCommand(ID_LOG_WINDOW); },
         "Log Window needs Kolvane, which is not running"},
        {"File > Load Settings", [&] { view->LoadSettings(project + "/road.wini"); },
         "/road.wini>: the instances and connections are loaded, their settings are not"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        c.act();
        mfc::pumpEvents();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(contains(boxes[0], c.box)) << boxes[0];
    }
    EXPECT_EQ(view->editState().eqWindows.count(1), 0u) << "no designer without Kolvane";
}

// Save Selected Settings As with the dialog's defaults after a load: the selected instances whole,
// their settings as the load left them, nothing of the others.
TEST_F(EqualiserRoad, SaveSelectedAfterALoadWritesTheSelectedInstancesWhole) {
    for (uint16_t module : {0x106, 0x212}) {
        CInstance* inst = top->Find(module, 1, true);
        ASSERT_NE(inst, nullptr);
        inst->m_selected = true;
    }
    const std::string path = env.path("selected.wini");
    mfc::Seams::setFileAnswer(path);
    ASSERT_TRUE(view->onCommand(ID_SAVE_SELECTED_AS));
    const std::string file = readFile(path);
    for (const char* part : {"<WR  Tone.1.CreateInstance", "<WR  PEQ.1.CreateInstance", "<Connect PEQ.1.1",
                             "<WR Tone.1.uid_config_bypass                     0x0001>",
                             "<WR PEQ.1.band_2_gain                           -0x0018>",
                             "<WR PEQ.1.band_4_frequency                       0x2710>"})
        EXPECT_NE(file.find(part), std::string::npos) << part << "\n" << file;
    for (const char* part : {"(modified only)", "LineIn.1.CreateInstance", "LineOut.1.", "RemoveAllInstances"})
        EXPECT_EQ(file.find(part), std::string::npos) << part << "\n" << file;
}

// A save that cannot have every instance's settings writes nothing and says so in one box naming
// the file; the old file and the window title stay. First Kolvane refuses two instances' exports
// (their documents closed there, which a modified-only save does not open again), then Kolvane
// has been ended by its user and none can start again.
TEST_F(EqualiserRoad, ASaveMissingSettingsWritesNothingAndSaysSoOnce) {
    const std::string path = env.path("kept.wini");
    std::ofstream(path) << "// kept\n";
    const std::string title = frame->title();
    // The boxes as the user sees them, one by one.
    std::vector<std::string> boxes;
    mfc::Seams::configureWith("dov", std::nullopt, std::nullopt);
    mfc::setBoxPresenter([&](const std::string& text, const std::string& caption, unsigned) {
        boxes.push_back(caption + ": " + text);
        return mfc::IDOK;
    });
    struct Case {
        const char* what;
        std::function<void()> before;
        int32_t options;
    };
    const Case cases[] = {
        {"documents closed in Kolvane",
         [&] {
             for (uint16_t module : {0x106, 0x212}) {
                 CInstance* inst = top->Find(module, 1, true);
                 ASSERT_NE(inst, nullptr);
                 inst->m_created = true;  // modified since the load
                 ASSERT_EQ(
                     askKolvane("tellObj document \"" + inst->m_kolvFileName + "\" \n closeDocument \n endTellObj \n"),
                     "Ok.");
             }
         },
         0x2 | 0x4},  // settings, modified only
        {"Kolvane ended",
         [&] {
             fs::remove(env.path("kolvane/Kolvane"));
             kill(kolvane.pid(), SIGTERM);
             ASSERT_EQ(kolvane.wait(60000), win::WaitResult::Exited);
             // dov says once that Kolvane has gone and could not start again; the save's own box
             // comes after that.
             ASSERT_TRUE(eventuallyOnRoad([&] {
                 mfc::pumpEvents();
                 return boxes.size() == 1 && boxes[0].rfind("KOLV ERROR: Kolvane has ended", 0) == 0;
             })) << (boxes.empty() ? std::string("no box") : boxes[0]);
         },
         0x3},  // connections and settings
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        c.before();
        boxes.clear();
        EXPECT_FALSE(view->SaveSettingsTo(path, c.options, false));
        mfc::pumpEvents();
        ASSERT_EQ(boxes.size(), 1u) << (boxes.empty() ? std::string() : boxes.back());
        EXPECT_EQ(boxes[0].rfind("Error: Settings not saved to <" + path + ">", 0), 0u) << boxes[0];
        EXPECT_EQ(boxes[0].find(".save-"), std::string::npos) << boxes[0];
        EXPECT_EQ(readFile(path), "// kept\n");
        for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
            EXPECT_EQ(entry.path().filename().string().rfind(".kept.wini.save", 0), std::string::npos) << entry.path();
        EXPECT_EQ(frame->title(), title);
    }
    mfc::setBoxPresenter(nullptr);
}

}  // namespace
