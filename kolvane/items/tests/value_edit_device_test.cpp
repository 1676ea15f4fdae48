// A value typed into an item reaches the device, as Kolvane takes it: the program's own wiring of
// the layers, a document opened from its file, the built-in "8-Bit I2C Register" type or
// bitreg.dal's (the README's sample document), kolvusb.so talking to the adapter simulator (a
// process of its own that logs every transfer), and the headless kit or Qt (offscreen, with input
// through the window system, as a person's). A click on the value opens a line edit over it, typing
// and RETURN write, ESC writes nothing; a drag of the sample's scroll bar writes and shows each
// value; with the properties dialog open the document's Remove does nothing; after Copy, Ctrl+V
// pastes at once.
#include <gtest/gtest.h>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kolvane/framework/app/framework_state.h"
#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/document/document.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/document/kolv_document_window.h"
#include "kolvane/framework/objtree/xml_importer.h"
#include "kolvane/framework/services/settings.h"
#include "kolvane/framework/services/subsystem_hooks.h"
#include "kolvane/framework/xml/xml_registry.h"
#include "kolvane/items/displays/scrollbar_display.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/model/display_value.h"
#include "kolvane/items/watch_obj.h"
#include "kolvane/items/watch_properties_dialog.h"
#include "kolvane/subsystems.h"
#include "platform/kit/app.h"
#include "platform/kit/headless.h"
#include "platform/kit/qt/qt_backend.h"
#include "platform/kit/simulate.h"
#include "platform/kit/testing.h"
#include "platform/kit/types.h"
#include "platform/win/process.h"
#include "testing/support/hermetic_env.h"
#include "testing/support/process_runner.h"
#include "testing/support/qt_scroll_bar.h"
#include "testing/support/register_simulator.h"
#include "testing/support/test_files.h"

namespace {

using kolvtest::env;

// Without a display and without a choice, Qt draws off-screen.
const bool gOffscreen = [] {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return true;
}();

class QtApplicationEnd : public ::testing::Environment {
public:
    void TearDown() override { kit::endQtApplication(); }
};
const auto* const gQtEnd = ::testing::AddGlobalTestEnvironment(new QtApplicationEnd);

constexpr const char* kDocument = R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<Kolvane viewAsList="true" editMode="false" hideWindow="false">
	<watchItem readMode="onRequest" writeable="true" fromField="0xa0" numberFormat="Hexadecimal" watchType="8-Bit I2C Register" displayType="dump" I2CInterface="Interface DLL">
		<name>status</name>
	</watchItem>
</Kolvane>
)";

class ValueOnTheDevice : public ::testing::TestWithParam<std::string> {
protected:
    ValueOnTheDevice() {
        std::filesystem::create_directories(hermetic.path("dal"));
        std::ofstream(document) << kDocument;
        hermetic.set("KOLVUSB_SOCKET", socket);
    }
    ~ValueOnTheDevice() override {
        if (simulator.isRunning()) {
            simulator.terminate();
            simulator.wait(win::kInfinite);
        }
    }

    void startSimulator() { ASSERT_TRUE(kolvtest::startRegisterSimulator(simulator, socket, transfers)); }

    bool qt() const { return GetParam() == "qt"; }

    // The program as it runs, wired in the test's own process (the test holds the state guards):
    // kolvusb.so as the interface library, the XML importer, the application with the data
    // libraries of the test's folder, the interfaces and the display library; then the document
    // at the path. Answers the document, or null when it did not open.
    kolv::KOLVDocument* openInTheProgram(const std::string& path) {
        kolv::installSubsystems();
        kolv::writeSetting("I2CBusDriver32", "I2C", (env("KOLV_BIN_DIR") + "/kolvusb.so").c_str());
        kolv::registerImporter(std::make_unique<kolv::XmlImporter>());
        app = new kolv::KOLVApp;
        kolv::busHooks().loadDataLibraries(hermetic.path("dal"), true, {});
        kolv::busHooks().createInterfaces(nullptr);
        kolv::itemHooks().createDisplayLibrary();
        if (kolv::openDocumentFile(kit::FileSpec::fromPath(path), nullptr, nullptr, 0, nullptr) != 0) return nullptr;
        return dynamic_cast<kolv::KOLVDocument*>(app->getNthChild(0, kolv::kTagDocument));
    }

    kolv::KOLVApp* app = nullptr;  // the documents' application, deleted by the test

    // Runs the loop until pred holds (Qt: for up to five seconds of real time).
    bool settle(kit::App& app, const std::function<bool()>& pred) {
        app.processPendingEvents();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!pred()) {
            if (std::chrono::steady_clock::now() >= until) return false;
            app.runFor(5);
        }
        return true;
    }

    // Qt: the window system's window and a point of the client area in its coordinates.
    static QWidget* topOf(kit::Window& w) { return reinterpret_cast<QWidget*>(w.nativeId()); }
    static QPoint onWindow(kit::Window& w, kit::Point p) {
        QWidget* top = topOf(w);
        auto* frame = qobject_cast<QMainWindow*>(top);
        QWidget* client = frame != nullptr ? frame->centralWidget() : top;
        return client->mapTo(top, QPoint(p.h, p.v));
    }

    // A person's click and keys: through the window system under Qt, as simulated input headless.
    void click(kit::Window& w, kit::Point p) {
        if (qt()) {
            QTest::mouseClick(topOf(w)->windowHandle(), Qt::LeftButton, {}, onWindow(w, p));
            return;
        }
        kit::simulate::mouse(w, kit::EventType::mouseDown, p);
        kit::simulate::mouse(w, kit::EventType::mouseUp, p);
    }
    void typeInto(kit::Window& w, kit::Control& edit, const std::string& text) {
        if (!qt()) {
            kit::simulate::type(edit, text);
            return;
        }
        for (const char c : text) QTest::keyClick(topOf(w)->windowHandle(), c);
    }
    void press(kit::Window& w, int key, Qt::Key qtKey) {
        if (qt()) QTest::keyClick(topOf(w)->windowHandle(), qtKey);
        else
            kit::simulate::key(w, key);
    }

    kolvtest::HermeticEnvironment hermetic;
    std::string document = hermetic.path("status.kolv");
    std::string socket = hermetic.path("adapter.sock");
    std::string transfers = hermetic.path("transfers.log");
    win::Process simulator;
};

INSTANTIATE_TEST_SUITE_P(Backends, ValueOnTheDevice, ::testing::Values("headless", "qt"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST_P(ValueOnTheDevice, AClickTypingAndReturnWriteTheValueAndTheDialogKeepsTheDocumentStill) {
    startSimulator();
    kit::App kitApp(qt() ? kit::makeQtBackend() : kit::makeHeadlessBackend());
    kit::testing::DialogCheck dialogs(kitApp);
    kolv::ScopedFrameworkState framework;
    kolv::ScopedXmlRegistry names{kolv::ScopedXmlRegistry::Names::program};
    kolv::ScopedImporterRegistry importers{true};
    kolv::ScopedItemsState items;
    kolv::props::forgetDialogMemory();
    kitApp.setClipboard({});
    kolv::KOLVDocument* doc = openInTheProgram(document);
    ASSERT_NE(doc, nullptr);
    auto* status = dynamic_cast<kolv::WatchObj*>(doc->getNthChild(0, kolv::kTagWatch));
    ASSERT_NE(status, nullptr);
    ASSERT_TRUE(status->isBound());
    kit::Window& window = *doc->kitWindow();
    if (qt()) {
        topOf(window)->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(topOf(window)->windowHandle()));
    }
    // Drawn, the row knows where its value begins.
    ASSERT_TRUE(settle(kitApp, [&] { return status->record.display.valueOffset > 0; }));

    // The value's text sits right of the row's middle, left of the active box.
    const kit::Point value{static_cast<std::int16_t>(status->frame.top + status->lineHeight / 2),
                           static_cast<std::int16_t>(status->frame.right - 20 - 40)};
    click(window, value);
    ASSERT_TRUE(doc->isEditingText());
    kit::Control* edit = doc->getTextEdit();
    EXPECT_EQ(edit->text(), "0x00");
    EXPECT_TRUE(edit->rect().contains(value));
    if (qt()) {
        EXPECT_TRUE(kit::qtControlVisible(*edit)) << "a line edit over the window";
        EXPECT_EQ(kit::qtControlGeometry(*edit), edit->rect());
        auto* line = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(line, nullptr) << "the line edit has the keyboard";
        EXPECT_EQ(line->selectedText(), "0x00");
    }
    typeInto(window, *edit, "0x5a");
    EXPECT_EQ(edit->text(), "0x5a");
    press(window, kit::key::enter, Qt::Key_Return);
    EXPECT_FALSE(doc->isEditingText());
    ASSERT_TRUE(settle(kitApp, [&] { return !kolvtest::fileLines(transfers).empty(); }));
    EXPECT_EQ(kolvtest::fileLines(transfers), std::vector<std::string>{"W 50 5a - ack"});

    // ESC: nothing written.
    click(window, value);
    ASSERT_TRUE(doc->isEditingText());
    typeInto(window, *doc->getTextEdit(), "0x33");
    press(window, kit::key::escape, Qt::Key_Escape);
    EXPECT_FALSE(doc->isEditingText());
    kitApp.processPendingEvents();
    EXPECT_EQ(kolvtest::fileLines(transfers).size(), 1u);

    // With its properties dialog open, the document's Remove button does nothing.
    status->select(false, false);
    kit::Control* remove = doc->kitWindow()->control(kolv::kToolRemove);
    ASSERT_NE(remove, nullptr);
    const kit::Point onRemove{static_cast<std::int16_t>((remove->rect().top + remove->rect().bottom) / 2),
                              static_cast<std::int16_t>((remove->rect().left + remove->rect().right) / 2)};
    kitApp.dialogScript().push(kit::DialogAnswer::actOnModal([&](kit::Window& dlg) {
        click(window, onRemove);
        kit::simulate::click(*remove);
        EXPECT_EQ(status->parent(), doc);
        kit::simulate::click(*dlg.control(kolv::props::kCancel));
    }));
    status->openProperties();
    kitApp.processPendingEvents();
    ASSERT_EQ(doc->countChildren(kolv::kTagWatch), 1) << "the item is still there";

    // After Copy, Paste is there at once: Ctrl+V (Qt: the menu's shortcut) pastes the copy.
    auto pasteEnabled = [&] {
        const kit::MenuEntry* e = kit::findMenuEntry(window.menuBar(), kolv::kCmdPaste);
        return e != nullptr && e->isEnabled();
    };
    ASSERT_FALSE(pasteEnabled());
    if (qt()) {
        topOf(window)->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(topOf(window)->windowHandle()));
        QTest::keyClick(topOf(window)->windowHandle(), Qt::Key_C, Qt::ControlModifier);
        EXPECT_TRUE(pasteEnabled());
        QTest::keyClick(topOf(window)->windowHandle(), Qt::Key_V, Qt::ControlModifier);
    } else {
        kit::simulate::command(window, kolv::kCmdCopy);
        EXPECT_TRUE(pasteEnabled());
        kit::simulate::command(window, kolv::kCmdPaste);
    }
    kitApp.processPendingEvents();
    // The copy goes into the selected item, as a new item does.
    EXPECT_EQ(status->countChildren(kolv::kTagWatch), 1);

    delete app;  // the documents first, then the libraries
    kitApp.processPendingEvents();
}

// The README's sample document against the simulator: the "Volume" scroll bar shows a register of
// 252 near its end, and dragging its thumb writes each new value and shows it beside the bar.
TEST_P(ValueOnTheDevice, TheSampleVolumeBarShowsTheRegisterAndADragWritesIt) {
    namespace fs = std::filesystem;
    startSimulator();
    fs::copy_file(env("KOLV_BIN_DIR") + "/bitreg.dal", hermetic.path("dal") + "/bitreg.dal");
    const std::string sample = hermetic.path("registers.kolv");
    fs::copy_file(env("KOLV_SOURCE_DIR") + "/samples/simulator/registers.kolv", sample);
    kit::App kitApp(qt() ? kit::makeQtBackend() : kit::makeHeadlessBackend());
    kit::testing::DialogCheck dialogs(kitApp);
    kitApp.setRecordDrawing(true);
    kolv::ScopedFrameworkState framework;
    kolv::ScopedXmlRegistry names{kolv::ScopedXmlRegistry::Names::program};
    kolv::ScopedImporterRegistry importers{true};
    kolv::ScopedItemsState items;
    kolv::KOLVDocument* doc = openInTheProgram(sample);
    ASSERT_NE(doc, nullptr);
    auto* volume = dynamic_cast<kolv::WatchObj*>(doc->getNthChild(0, kolv::kTagWatch));
    auto* readBack = dynamic_cast<kolv::WatchObj*>(doc->getNthChild(1, kolv::kTagWatch));
    ASSERT_TRUE(volume != nullptr && readBack != nullptr);
    ASSERT_TRUE(volume->isBound());
    ASSERT_EQ(volume->displayKind, kolv::kKindScrollbar);
    kit::Window& window = *doc->kitWindow();
    if (qt()) {
        topOf(window)->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(topOf(window)->windowHandle()));
    }
    ASSERT_TRUE(settle(kitApp, [&] { return volume->record.display.valueOffset > 0; }));

    // The register becomes 252 through the other item; Read brings it to the bar.
    readBack->applyValueText("0xfc", true);
    ASSERT_TRUE(settle(kitApp, [&] { return !kolvtest::fileLines(transfers).empty(); }));
    EXPECT_EQ(kolvtest::fileLines(transfers).back(), "W 50 10fc - ack");
    kit::simulate::click(*window.control(kolv::kToolRead));
    ASSERT_TRUE(settle(kitApp, [&] { return kolv::DisplayValue::getInt64(&volume->record, 0) == 252; }));
    auto* state = static_cast<kolv::ScrollbarState*>(volume->record.display.displayState);
    ASSERT_NE(state, nullptr);
    kit::Control* bar = state->bar;
    EXPECT_EQ(bar->scrollMax(), state->steps);
    EXPECT_EQ(bar->scrollPos(), 252 * state->steps / 255);

    // Where the user sees the thumb (Qt: as the style draws it) and where a drag takes it.
    const kit::Rect barRect = bar->rect();
    QScrollBar* qbar = nullptr;
    QRect thumb;
    if (qt()) {
        const kit::Rect shown = kit::qtControlGeometry(*bar);
        EXPECT_EQ(shown, barRect);
        qbar = qobject_cast<QScrollBar*>(topOf(window)->childAt(
            onWindow(window, kit::Point{static_cast<std::int16_t>((shown.top + shown.bottom) / 2),
                                        static_cast<std::int16_t>(shown.left + 1)})));
        ASSERT_NE(qbar, nullptr);
        thumb = kolvtest::scrollBarPart(*qbar, QStyle::SC_ScrollBarSlider);
        const QRect groove = kolvtest::scrollBarPart(*qbar, QStyle::SC_ScrollBarGroove);
        EXPECT_GT(thumb.center().x(), groove.center().x()) << "252 of 0..255 shows in the bar's right half";
        EXPECT_GE(thumb.right(), groove.right() - 2);
    }
    window.clearRecorded();
    const std::size_t writesBefore = kolvtest::fileLines(transfers).size();
    if (qt()) {
        QWindow* handle = topOf(window)->windowHandle();
        const QPoint from = qbar->mapTo(topOf(window), thumb.center());
        QTest::mousePress(handle, Qt::LeftButton, {}, from);
        for (int dx = 10; dx <= 30; dx += 10) QTest::mouseMove(handle, from - QPoint(dx, 0));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, from - QPoint(30, 0));
    } else {
        kit::simulate::scroll(*bar, kit::ScrollAction::thumbTrack, 60);
        kit::simulate::scroll(*bar, kit::ScrollAction::thumbTrack, 30);
        kit::simulate::scroll(*bar, kit::ScrollAction::thumb, 30);
    }
    ASSERT_TRUE(settle(kitApp, [&] { return kolvtest::fileLines(transfers).size() > writesBefore + 1; }));
    const std::int64_t value = kolv::DisplayValue::getInt64(&volume->record, 0);
    EXPECT_LT(value, 252);
    char last[32];
    std::snprintf(last, sizeof last, "W 50 10%02x - ack", static_cast<unsigned>(value));
    EXPECT_EQ(kolvtest::fileLines(transfers).back(), last) << "the live drag writes each value, the release the last";
    // The value's text is drawn anew in the row, left of the bar.
    const std::string text = std::to_string(value);
    bool shownBeside = false;
    for (const kit::DrawOp& op : window.recorded()) {
        if (op.kind != kit::DrawKind::text || op.points.empty()) continue;
        std::string drawn = op.text;
        drawn.erase(0, drawn.find_first_not_of(' '));
        const kit::Point at = op.points[0];
        shownBeside = shownBeside || (drawn == text && at.h > volume->frame.left && at.h < barRect.left &&
                                      at.v > volume->frame.top && at.v < volume->frame.top + volume->lineHeight);
    }
    EXPECT_TRUE(shownBeside) << "the value " << text << " beside the bar";

    delete app;
    kitApp.processPendingEvents();
}

}  // namespace
