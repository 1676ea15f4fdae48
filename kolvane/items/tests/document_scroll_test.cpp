// The scroll bars of a graphic document, as the program has them: the real document reader, the
// built-in register type and the program's wiring of the layers, on the headless kit and once on
// Qt (offscreen) with the bar moved through the window system. The bars reach as far as the items
// do; a move of a bar moves the items' drawing, clicks and value edit alike; a control of an item
// partly scrolled out hides; the position is saved with the places and comes back with them; the
// list view's bar still scrolls its rows.
#include <gtest/gtest.h>
#include <QApplication>
#include <QMainWindow>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QWindow>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kolvane/framework/app/framework_state.h"
#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/document/document.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/document/kolv_document_window.h"
#include "kolvane/framework/objtree/xml_importer.h"
#include "kolvane/framework/services/subsystem_hooks.h"
#include "kolvane/framework/xml/xml_registry.h"
#include "kolvane/items/displays/scrollbar_display.h"
#include "kolvane/items/view/item_resources.h"
#include "kolvane/items/watch_obj.h"
#include "kolvane/subsystems.h"
#include "platform/kit/app.h"
#include "platform/kit/headless.h"
#include "platform/kit/qt/qt_backend.h"
#include "platform/kit/simulate.h"
#include "platform/kit/testing.h"
#include "testing/support/hermetic_env.h"
#include "testing/support/qt_scroll_bar.h"
#include "testing/support/test_files.h"

namespace {

class QtApplicationEnd : public ::testing::Environment {
public:
    void TearDown() override { kit::endQtApplication(); }
};
const auto* const gQtEnd = ::testing::AddGlobalTestEnvironment(new QtApplicationEnd);

using kit::ScrollAction;
using kolvtest::readFile;

std::string rectText(const kolv::LongRect& r) {
    if (r.empty) return "empty";
    return std::to_string(r.top) + "," + std::to_string(r.left) + "," + std::to_string(r.bottom) + "," +
           std::to_string(r.right);
}

// A writeable register item of the built-in type at its free place, shown with the display.
std::string item(const std::string& name, int top, int left, int bottom, int right,
                 const std::string& display = "dump") {
    return "<watchItem readMode=\"onRequest\" writeable=\"true\" watchType=\"8-Bit I2C Register\" displayType=\"" +
           display + "\" numberFormat=\"Hexadecimal\" min=\"0\" max=\"255\"><name>" + name + "</name><freeRect top=\"" +
           std::to_string(top) + "\" left=\"" + std::to_string(left) + "\" bottom=\"" + std::to_string(bottom) +
           "\" right=\"" + std::to_string(right) + "\"/></watchItem>\n";
}

// A document in a window of 500 x 400 pixels: its graphic area lies below the tool bar (from 30
// down) and inside the bars that are shown.
std::string documentText(const std::string& attributes, const std::string& items) {
    return "<?xml version=\"1.0\" ?>\n<Kolvane " + attributes +
           ">\n<winRect top=\"100\" left=\"100\" bottom=\"500\" right=\"600\"/>\n" + items + "</Kolvane>\n";
}
std::string graphicDocument(const std::string& items, const std::string& scroll = "") {
    return documentText("viewAsList=\"false\" editMode=\"false\" " + scroll, items);
}

// The program's layers as Kolvane wires them, on the kit the test chose, and the documents it
// opens through the real reader.
class Program {
public:
    // libraries: an empty folder, so that only the built-in types are there.
    Program(kit::BackendPtr backend, const std::string& libraries) : kit_(std::move(backend)), dialogs_(kit_) {
        kolv::installSubsystems();
        kolv::registerImporter(std::make_unique<kolv::XmlImporter>());
        app_ = new kolv::KOLVApp;
        kolv::busHooks().loadDataLibraries(libraries, true, {});
        kolv::busHooks().createInterfaces(nullptr);
        kolv::itemHooks().createDisplayLibrary();
    }
    ~Program() {
        delete app_;  // the documents first, then the importers
        kit_.processPendingEvents();
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    kolv::KOLVDocument* open(const std::string& path) {
        if (kolv::openDocumentFile(kit::FileSpec::fromPath(path), nullptr, nullptr, 0, nullptr) != 0) return nullptr;
        kit_.processPendingEvents();
        return dynamic_cast<kolv::KOLVDocument*>(app_->getNthChild(0, kolv::kTagDocument));
    }
    kit::App& kit() { return kit_; }

private:
    kit::App kit_;
    kit::testing::DialogCheck dialogs_;
    kolv::ScopedFrameworkState framework_;
    kolv::ScopedXmlRegistry names_{kolv::ScopedXmlRegistry::Names::program};
    kolv::ScopedImporterRegistry importers_{true};
    kolv::ScopedItemsState items_;
    kolv::KOLVApp* app_ = nullptr;
};

kolv::WatchObj* itemOf(kolv::BaseObj* parent, int index) {
    return dynamic_cast<kolv::WatchObj*>(parent ? parent->getNthChild(index - 1, kolv::kTagWatch) : nullptr);
}

kit::Control& vbarOf(kolv::KOLVDocument* doc) { return *doc->kitWindow()->control(kolv::kToolVerticalBar); }
kit::Control& hbarOf(kolv::KOLVDocument* doc) { return *doc->kitWindow()->control(kolv::kToolHorizontalBar); }

// The native control of an item shown as a scroll bar.
kit::Control* barControlOf(kolv::WatchObj* item) {
    auto* state = item ? static_cast<kolv::ScrollbarState*>(item->record.display.displayState) : nullptr;
    return state ? state->bar : nullptr;
}

class GraphicScroll : public ::testing::Test {
protected:
    GraphicScroll() { std::filesystem::create_directories(libraries); }

    void write(const std::string& text) { kolvtest::writeFile(path, text); }

    // A click on the value of a register item, as a person makes it.
    static void clickValue(kit::Window& window, const kolv::LongRect& frame) {
        const kit::Point p{static_cast<std::int16_t>(frame.top + 5), static_cast<std::int16_t>(frame.right - 60)};
        kit::simulate::mouse(window, kit::EventType::mouseDown, p);
        kit::simulate::mouse(window, kit::EventType::mouseUp, p);
    }

    kolvtest::HermeticEnvironment hermetic;
    std::string path = hermetic.path("graphic.kolv");
    std::string libraries = hermetic.path("dal");
};

// Each bar is there only while the items reach beyond the area in its direction, and its range
// reaches from the first item to the last, in steps of 16 pixels: items below and right of the
// window, items above the area (the view was scrolled down when they were saved), a saved position
// beyond what the items need, one without a bar (kept for the file), and one out of all measure.
TEST_F(GraphicScroll, TheBarsReachAsFarAsTheItemsDo) {
    struct Case {
        const char* what;
        std::string items;
        std::string scroll;
        bool vShown;
        int vPos, vMax;
        bool hShown;
        int hPos, hMax;
    };
    const std::string top = item("top", 40, 10, 59, 300);
    const std::vector<Case> cases = {
        {"all inside", top, "", false, 0, 0, false, 0, 0},
        // 619 - 400: 14 steps; the area's bottom is the window's while no horizontal bar is shown.
        {"one below", top + item("low", 600, 10, 619, 300), "", true, 0, 14, false, 0, 0},
        {"one right", top + item("wide", 100, 600, 119, 900), "", false, 0, 0, true, 0, 25},
        // With both bars the area ends 16 pixels earlier each way: 619 - 384, 900 - 484.
        {"both", top + item("low", 600, 10, 619, 300) + item("wide", 100, 600, 119, 900), "", true, 0, 15, true, 0, 26},
        // 80 pixels above the area's top (30): the position reaches back over them.
        {"one above", top + item("high", -50, 10, -31, 300), "", true, 5, 5, false, 0, 0},
        {"saved position kept", top + item("low", 600, 10, 619, 300), "verticalScroll=\"3\"", true, 3, 17, false, 0, 0},
        {"saved position of a view that fits", top, "verticalScroll=\"3\" horizontalScroll=\"2\"", false, 3, 0, false,
         2, 0},
        // No position takes the items further than their places can go.
        {"saved position out of all measure", top + item("low", 600, 10, 619, 300), "verticalScroll=\"2147483647\"",
         true, 1 << 24, 1 << 24, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(graphicDocument(c.items, c.scroll));
        Program program(kit::makeHeadlessBackend(), libraries);
        kolv::KOLVDocument* doc = program.open(path);
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(vbarOf(doc).isVisible(), c.vShown);
        EXPECT_EQ(hbarOf(doc).isVisible(), c.hShown);
        EXPECT_EQ(doc->verticalScroll, c.vPos);
        EXPECT_EQ(doc->horizontalScroll, c.hPos);
        if (c.vShown) {
            EXPECT_EQ(vbarOf(doc).scrollPos(), c.vPos);
            EXPECT_EQ(vbarOf(doc).scrollMax(), c.vMax);
            EXPECT_TRUE(vbarOf(doc).isEnabled());
        }
        if (c.hShown) {
            EXPECT_EQ(hbarOf(doc).scrollPos(), c.hPos);
            EXPECT_EQ(hbarOf(doc).scrollMax(), c.hMax);
        }
        // The first item stays where the file put it, and comes back there from the bar's start;
        // a view that fits there once scrolled back loses its bar.
        EXPECT_EQ(rectText(itemOf(doc, 1)->frame), "40,10,59,300");
        if (c.vShown) {
            kit::simulate::scroll(vbarOf(doc), ScrollAction::thumb, 0);
            EXPECT_EQ(itemOf(doc, 1)->destRect.top, 40 + 16 * c.vPos);
            if (vbarOf(doc).isVisible()) {
                kit::simulate::scroll(vbarOf(doc), ScrollAction::thumb, c.vPos);
                EXPECT_EQ(rectText(itemOf(doc, 1)->frame), "40,10,59,300");
            } else {
                EXPECT_EQ(c.vMax, c.vPos) << "nothing below the area";
                EXPECT_EQ(doc->verticalScroll, 0);
            }
        }
    }
}

// Line, page and thumb moves of either bar move every item by 16 pixels a step; the items are then
// drawn and clicked at their new places: a click on a value opens its edit there, and the old
// place is empty.
TEST_F(GraphicScroll, EveryMoveOfABarMovesTheItemsTheirDrawingAndTheirClicks) {
    write(graphicDocument(item("top", 40, 10, 59, 300) + item("low", 600, 10, 619, 300) +
                          item("wide", 100, 600, 119, 900)));
    Program program(kit::makeHeadlessBackend(), libraries);
    kolv::KOLVDocument* doc = program.open(path);
    ASSERT_NE(doc, nullptr);
    kit::Window& window = *doc->kitWindow();
    kolv::WatchObj* top = itemOf(doc, 1);
    kolv::WatchObj* low = itemOf(doc, 2);
    ASSERT_TRUE(top && low);

    struct Move {
        bool horizontal;
        ScrollAction action;
        int position;
        int expected;  // the bar's position afterwards
    };
    // A page is the area's extent in steps less one: 354 / 16 - 1 down, 484 / 16 - 1 across.
    const std::vector<Move> moves = {
        {false, ScrollAction::lineDown, 0, 1},   {false, ScrollAction::pageDown, 0, 15},
        {false, ScrollAction::lineDown, 0, 15},  {false, ScrollAction::lineUp, 0, 14},
        {false, ScrollAction::thumbTrack, 4, 4}, {false, ScrollAction::thumb, 6, 6},
        {false, ScrollAction::pageUp, 0, 0},     {true, ScrollAction::lineDown, 0, 1},
        {true, ScrollAction::pageDown, 0, 26},   {true, ScrollAction::thumb, 3, 3},
        {true, ScrollAction::lineUp, 0, 2},
    };
    int v = 0;
    int h = 0;
    for (const Move& m : moves) {
        SCOPED_TRACE(std::string(m.horizontal ? "horizontal " : "vertical ") + std::to_string(int(m.action)));
        kit::Control& bar = m.horizontal ? hbarOf(doc) : vbarOf(doc);
        kit::simulate::scroll(bar, m.action, m.position);
        (m.horizontal ? h : v) = m.expected;
        EXPECT_EQ(bar.scrollPos(), m.expected);
        EXPECT_EQ(m.horizontal ? doc->horizontalScroll : doc->verticalScroll, m.expected);
        kolv::LongRect place;
        kolv::lrectSet(&place, 10 - 16 * h, 600 - 16 * v, 300 - 16 * h, 619 - 16 * v);
        EXPECT_EQ(rectText(low->destRect), rectText(place));
        EXPECT_EQ(rectText(low->freeRect), rectText(place)) << "the free place is the one shown";
    }

    // Scrolled to the bottom, the low item is drawn and edited at its new place, inside the area.
    kit::simulate::scroll(hbarOf(doc), ScrollAction::thumb, 0);
    kit::simulate::scroll(vbarOf(doc), ScrollAction::thumb, 15);
    EXPECT_EQ(rectText(low->frame), "360,10,379,300");
    EXPECT_TRUE(top->frame.empty) << "scrolled out of the area";
    program.kit().setRecordDrawing(true);
    window.clearRecorded();
    doc->redraw();
    window.update();
    std::optional<kit::Point> drawn;
    for (const kit::DrawOp& op : window.recorded())
        if (op.kind == kit::DrawKind::text && op.text == "low" && !op.points.empty()) drawn = op.points[0];
    ASSERT_TRUE(drawn.has_value());
    EXPECT_GT(drawn->v, 360);
    EXPECT_LT(drawn->v, 379);

    clickValue(window, low->frame);
    ASSERT_TRUE(doc->isEditingText());
    EXPECT_GE(doc->getTextEdit()->rect().top, 360);
    EXPECT_LE(doc->getTextEdit()->rect().bottom, 379);
    // Moving a bar ends the edit: its place would be left behind.
    kit::simulate::scroll(vbarOf(doc), ScrollAction::lineUp, 0);
    EXPECT_FALSE(doc->isEditingText());
    // Where the top item was before it was scrolled out, nothing answers.
    kolv::LongRect former;
    kolv::lrectSet(&former, 10, 40, 300, 59);
    clickValue(window, former);
    EXPECT_FALSE(doc->isEditingText());
}

// A control of an item that is partly scrolled out (under the tool bar or a bar) hides, and comes
// back when the item is in the area again; the item's own drawing stays inside the area.
TEST_F(GraphicScroll, AnItemPartlyScrolledOutHidesItsControlAndIsDrawnOnlyInTheArea) {
    write(graphicDocument(item("volume", 40, 10, 59, 300, "scrollbar") + item("low", 600, 10, 619, 300) +
                          item("wide", 100, 600, 119, 900)));
    Program program(kit::makeHeadlessBackend(), libraries);
    kolv::KOLVDocument* doc = program.open(path);
    ASSERT_NE(doc, nullptr);
    kolv::WatchObj* volume = itemOf(doc, 1);
    kit::Control* control = barControlOf(volume);
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(control->isVisible());
    kit::Window& window = *doc->kitWindow();
    program.kit().setRecordDrawing(true);

    const kit::Rect shown = control->rect();
    for (const bool horizontal : {false, true}) {
        SCOPED_TRACE(horizontal ? "horizontal" : "vertical");
        kit::Control& bar = horizontal ? hbarOf(doc) : vbarOf(doc);
        // The steps that take the control over the tool bar's edge, or over the window's left one.
        const int steps = horizontal ? shown.left / 16 + 1 : 1;
        window.clearRecorded();
        kit::simulate::scroll(bar, ScrollAction::thumb, steps);
        window.update();
        EXPECT_FALSE(volume->frame.empty) << "partly in the area";
        EXPECT_FALSE(control->isVisible());
        for (const kit::DrawOp& op : window.recorded()) {
            if (op.kind == kit::DrawKind::text && op.text == "volume") {
                EXPECT_GE(op.clip.top, 30) << "not over the tool bar";
            }
        }
        kit::simulate::scroll(bar, ScrollAction::thumb, 0);
        EXPECT_TRUE(control->isVisible());
        EXPECT_EQ(control->rect(), shown);
    }
    // Wholly out, too.
    kit::simulate::scroll(vbarOf(doc), ScrollAction::pageDown, 0);
    EXPECT_TRUE(volume->frame.empty);
    EXPECT_FALSE(control->isVisible());
}

// In the edit mode the arrow keys move the selection, and the view follows it out of the area; the
// bar comes with the first item beyond the area and goes when none is.
TEST_F(GraphicScroll, TheViewFollowsASelectionMovedByKeysAndTheBarFollowsTheItems) {
    write(graphicDocument(item("top", 40, 10, 59, 300) + item("moved", 340, 10, 359, 300)));
    Program program(kit::makeHeadlessBackend(), libraries);
    kolv::KOLVDocument* doc = program.open(path);
    ASSERT_NE(doc, nullptr);
    kit::Window& window = *doc->kitWindow();
    kolv::WatchObj* moved = itemOf(doc, 2);
    EXPECT_FALSE(vbarOf(doc).isVisible());

    doc->onCommand(kolv::kCmdEditMode, false, false);
    moved->select(false, false);
    for (int i = 0; i < 4; ++i) kit::simulate::key(window, kit::key::down);
    // 64 pixels down: beyond the window's bottom, so the view scrolls until the item shows.
    EXPECT_TRUE(vbarOf(doc).isVisible());
    EXPECT_GT(doc->verticalScroll, 0);
    EXPECT_EQ(vbarOf(doc).scrollPos(), doc->verticalScroll);
    EXPECT_EQ(moved->destRect.top, 404 - 16 * doc->verticalScroll);
    kolv::LongRect area;
    doc->getClientRect(&area);
    EXPECT_LE(moved->frame.bottom, area.bottom);
    EXPECT_FALSE(moved->frame.empty);
    // The item can be scrolled to again from the top.
    kit::simulate::scroll(vbarOf(doc), ScrollAction::thumb, 0);
    EXPECT_EQ(moved->destRect.top, 404);
    EXPECT_EQ(vbarOf(doc).scrollMax(), 2) << "423 - 400 in steps";

    // Removed, it takes the bar with it.
    doc->removeSelectedItems();
    EXPECT_FALSE(vbarOf(doc).isVisible());
}

// Saved after scrolling, the file holds the places as they are shown and the positions; opened
// again, the view is the same, and scrolling back shows the items where they were at first.
TEST_F(GraphicScroll, ASavedViewOpensAsItWasLeft) {
    write(graphicDocument(item("top", 40, 10, 59, 300) + item("low", 600, 10, 619, 300) +
                          item("wide", 100, 600, 119, 900)));
    {
        Program program(kit::makeHeadlessBackend(), libraries);
        kolv::KOLVDocument* doc = program.open(path);
        ASSERT_NE(doc, nullptr);
        kit::simulate::scroll(vbarOf(doc), ScrollAction::thumb, 3);
        kit::simulate::scroll(hbarOf(doc), ScrollAction::thumb, 8);
        ASSERT_EQ(doc->writeFile(nullptr), 0);
    }
    const std::string text = readFile(path);
    EXPECT_NE(text.find("verticalScroll=\"3\""), std::string::npos);
    EXPECT_NE(text.find("horizontalScroll=\"8\""), std::string::npos);
    EXPECT_NE(text.find("<freeRect top=\"-8\" left=\"-118\" bottom=\"11\" right=\"172\"/>"), std::string::npos);
    EXPECT_NE(text.find("<freeRect top=\"52\" left=\"472\" bottom=\"71\" right=\"772\"/>"), std::string::npos);

    Program program(kit::makeHeadlessBackend(), libraries);
    kolv::KOLVDocument* doc = program.open(path);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(vbarOf(doc).scrollPos(), 3);
    EXPECT_EQ(hbarOf(doc).scrollPos(), 8);
    EXPECT_EQ(vbarOf(doc).scrollMax(), 15);
    EXPECT_EQ(hbarOf(doc).scrollMax(), 26);
    EXPECT_EQ(rectText(itemOf(doc, 1)->destRect), "-8,-118,11,172");
    EXPECT_EQ(rectText(itemOf(doc, 2)->destRect), "552,-118,571,172");
    EXPECT_EQ(rectText(itemOf(doc, 3)->frame), "52,472,71,772") << "partly in the area";
    kit::simulate::scroll(vbarOf(doc), ScrollAction::thumb, 0);
    kit::simulate::scroll(hbarOf(doc), ScrollAction::thumb, 0);
    EXPECT_EQ(rectText(itemOf(doc, 1)->frame), "40,10,59,300");
    EXPECT_EQ(rectText(itemOf(doc, 3)->destRect), "100,600,119,900");
}

// The list view's bar scrolls its rows by lines; the graphic positions stay as they are.
TEST_F(GraphicScroll, TheListViewsBarStillScrollsItsRows) {
    std::string items;
    for (int i = 0; i < 40; ++i) items += item("row" + std::to_string(i), 40, 10, 59, 300);
    write(documentText("viewAsList=\"true\" editMode=\"false\" verticalScroll=\"2\"", items));
    Program program(kit::makeHeadlessBackend(), libraries);
    kolv::KOLVDocument* doc = program.open(path);
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(vbarOf(doc).isVisible());
    EXPECT_FALSE(hbarOf(doc).isVisible());
    EXPECT_TRUE(vbarOf(doc).isEnabled());
    const std::int32_t firstTop = itemOf(doc, 1)->frame.top;
    kit::simulate::scroll(vbarOf(doc), ScrollAction::lineDown, 0);
    EXPECT_EQ(doc->topline, 1);
    EXPECT_EQ(vbarOf(doc).scrollPos(), 1);
    EXPECT_TRUE(itemOf(doc, 1)->frame.empty);
    EXPECT_EQ(itemOf(doc, 2)->frame.top, firstTop);
    EXPECT_EQ(doc->verticalScroll, 2);
    EXPECT_EQ(rectText(itemOf(doc, 2)->freeRect), "40,10,59,300");
}

// On Qt: a click on the bar's arrow, one in its page area and a drag of its thumb, through the
// window system as a person makes them, scroll the items.
TEST_F(GraphicScroll, OnQtTheWindowSystemsBarScrollsTheItems) {
    write(graphicDocument(item("top", 40, 10, 59, 300) + item("low", 1200, 10, 1219, 300)));
    Program program(kit::makeQtBackend(), libraries);
    kolv::KOLVDocument* doc = program.open(path);
    ASSERT_NE(doc, nullptr);
    kit::Window& window = *doc->kitWindow();
    auto* top = reinterpret_cast<QWidget*>(window.nativeId());
    top->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(top->windowHandle()));
    kolv::WatchObj* low = itemOf(doc, 2);
    kit::Control& bar = vbarOf(doc);
    ASSERT_TRUE(bar.isVisible());
    ASSERT_TRUE(kit::qtControlVisible(bar));
    const kit::Rect shown = kit::qtControlGeometry(bar);
    EXPECT_EQ(shown, bar.rect());

    // The window system's bar under the kit's, and its parts as the style lays them out.
    auto* frame = qobject_cast<QMainWindow*>(top);
    QWidget* client = frame != nullptr ? frame->centralWidget() : top;
    auto* qbar = qobject_cast<QScrollBar*>(
        client->childAt(QPoint((shown.left + shown.right) / 2, (shown.top + shown.bottom) / 2)));
    ASSERT_NE(qbar, nullptr);
    EXPECT_EQ(qbar->maximum(), 52) << "1219 - 400 in steps";
    const auto part = [&](QStyle::SubControl which) {
        return qbar->mapTo(top, kolvtest::scrollBarPart(*qbar, which).center());
    };
    QWindow* handle = top->windowHandle();
    // Settles the loop until the item shows at the bar's position.
    const auto settled = [&](int position) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (doc->verticalScroll != position && std::chrono::steady_clock::now() < until) program.kit().runFor(5);
        return doc->verticalScroll == position && low->destRect.top == 1200 - 16 * position;
    };

    QTest::mouseClick(handle, Qt::LeftButton, {}, part(QStyle::SC_ScrollBarAddLine));
    EXPECT_TRUE(settled(1));
    EXPECT_EQ(qbar->value(), 1);
    QTest::mouseClick(handle, Qt::LeftButton, {}, part(QStyle::SC_ScrollBarAddPage));
    // A page: the area's 370 pixels in steps, less one.
    EXPECT_TRUE(settled(1 + 22));
    EXPECT_EQ(qbar->value(), doc->verticalScroll);
    // The thumb dragged up to the top.
    const QPoint thumb = part(QStyle::SC_ScrollBarSlider);
    QTest::mousePress(handle, Qt::LeftButton, {}, thumb);
    for (int dy = 20; dy <= 400; dy += 20) QTest::mouseMove(handle, thumb - QPoint(0, dy));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, thumb - QPoint(0, 400));
    EXPECT_TRUE(settled(0));
    EXPECT_EQ(rectText(itemOf(doc, 1)->frame), "40,10,59,300");
}

}  // namespace
