// The document window as a person sees and uses it, on Qt (offscreen, input through the window
// system): documents read by the real reader, items bound to the real bitreg.dal and tevo.dal, the
// program's wiring of the layers. The access pop-up on an item's active box; a new item added in
// the list view takes its own row; native controls of items that are not shown stay hidden and
// none covers the tool bar; a long list makes widgets only for the rows in view; item windows reopened from the file
// lay out their rows and keep their places; the find window scrolls a graphic document to the item it found.
#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kolvane/framework/app/find_window.h"
#include "kolvane/framework/app/framework_state.h"
#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/document/document.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/document/kolv_document_window.h"
#include "kolvane/framework/importers/korel.h"
#include "kolvane/framework/objtree/xml_importer.h"
#include "kolvane/framework/services/subsystem_hooks.h"
#include "kolvane/framework/xml/xml_registry.h"
#include "kolvane/items/displays/scrollbar_display.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/view/item_resources.h"
#include "kolvane/items/watch_obj.h"
#include "kolvane/items/watch_properties_ids.h"
#include "kolvane/subsystems.h"
#include "platform/kit/app.h"
#include "platform/kit/qt/qt_backend.h"
#include "platform/kit/simulate.h"
#include "platform/kit/testing.h"
#include "testing/support/hermetic_env.h"
#include "testing/support/test_files.h"

namespace {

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

using kolvtest::env;

// An item element: type, display and name, with extra attributes and content.
std::string item(const std::string& name, const std::string& type, const std::string& display = "dump",
                 const std::string& attributes = "", const std::string& content = "") {
    return "<watchItem readMode=\"onRequest\" writeable=\"true\" fromField=\"0x5010\" watchType=\"" + type +
           "\" displayType=\"" + display + "\" numberFormat=\"Hexadecimal\" min=\"0\" max=\"255\" " + attributes +
           "><name>" + name + "</name>" + content + "</watchItem>\n";
}
std::string documentText(bool list, const std::string& items) {
    return std::string("<?xml version=\"1.0\" ?>\n<Kolvane viewAsList=\"") + (list ? "true" : "false") +
           "\" editMode=\"false\">\n<winRect top=\"100\" left=\"100\" bottom=\"500\" right=\"600\"/>\n" + items +
           "</Kolvane>\n";
}

// The program's layers as Kolvane wires them, on Qt, with bitreg.dal and tevo.dal beside it, and
// the documents it opens through the real reader.
class Program {
public:
    explicit Program(const std::string& libraries) : kit_(kit::makeQtBackend()), dialogs_(kit_) {
        kolv::installSubsystems();
        kolv::registerImporter(std::make_unique<kolv::XmlImporter>());
        kolv::registerImporter(std::make_unique<kolv::KorelImporter>());
        app_ = new kolv::KOLVApp;
        kolv::busHooks().loadDataLibraries(libraries, true, {});
        kolv::busHooks().createInterfaces(nullptr);
        kolv::itemHooks().createDisplayLibrary();
    }
    ~Program() {
        // The documents first, then the importers; a quit (File > Exit) has deleted it already.
        if (kolv::gApplication == app_) delete app_;
        kit_.processPendingEvents();
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    kolv::KOLVDocument* open(const std::string& path) {
        const std::int32_t before = app_->getChildList() ? app_->getChildList()->count() : 0;
        if (kolv::openDocumentFile(kit::FileSpec::fromPath(path), nullptr, nullptr, 0, nullptr) != 0) return nullptr;
        kit_.processPendingEvents();
        auto* doc = dynamic_cast<kolv::KOLVDocument*>(app_->getNthChild(before, kolv::kTagDocument));
        if (doc != nullptr && doc->kitWindow() != nullptr) {
            auto* top = reinterpret_cast<QWidget*>(doc->kitWindow()->nativeId());
            top->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(top->windowHandle()));
        }
        return doc;
    }
    kit::App& kit() { return kit_; }
    kolv::KOLVApp& app() { return *app_; }
    // The next count dialogs come up unscripted: the test answers them on the screen.
    void allowShownDialogs(int count) { dialogs_.allowShown(count); }

    // Runs the loop until pred holds, for up to five seconds of real time.
    bool settle(const std::function<bool()>& pred) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        kit_.processPendingEvents();
        while (!pred() && std::chrono::steady_clock::now() < until) kit_.runFor(5);
        return pred();
    }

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

// The first item of that name at any depth below the parent; null when none.
kolv::WatchObj* findItem(kolv::BaseObj* parent, const std::string& name) {
    for (int i = 1; parent->getChildList() && i <= parent->getChildList()->count(); ++i) {
        kolv::WatchObj* w = itemOf(parent, i);
        if (w == nullptr) continue;
        if (name == w->firstName()) return w;
        if (kolv::WatchObj* inside = findItem(w, name)) return inside;
    }
    return nullptr;
}

QWidget* topOf(kit::Window& window) { return reinterpret_cast<QWidget*>(window.nativeId()); }

// A click as the window system delivers it, at a point of the kit window's client area.
void click(kit::Window& window, kit::Point p, Qt::MouseButton button = Qt::LeftButton) {
    QWidget* top = topOf(window);
    auto* frame = qobject_cast<QMainWindow*>(top);
    QWidget* client = frame != nullptr ? frame->centralWidget() : top;
    QTest::mouseClick(top->windowHandle(), button, {}, client->mapTo(top, QPoint(p.h, p.v)));
}

// The point in the middle of an item's active box (the row's right end).
kit::Point activeBox(const kolv::WatchObj& item) {
    return kit::Point{static_cast<std::int16_t>(item.frame.top + 7), static_cast<std::int16_t>(item.frame.right - 11)};
}

std::string rectText(const kolv::LongRect& r) {
    if (r.empty) return "empty";
    return std::to_string(r.top) + "," + std::to_string(r.left) + "," + std::to_string(r.bottom) + "," +
           std::to_string(r.right);
}

kit::Control* barOf(kolv::WatchObj* item) {
    if (item == nullptr || item->displayKind != kolv::kKindScrollbar) return nullptr;
    auto* state = static_cast<kolv::ScrollbarState*>(item->record.display.displayState);
    return state ? state->bar : nullptr;
}

// The window system's widget of a control is shown and lies wholly below the tool bar.
::testing::AssertionResult belowToolBar(const kit::Control& control, const kolv::KOLVDocument& doc) {
    if (!kit::qtControlVisible(control)) return ::testing::AssertionFailure() << "not shown";
    const kit::Rect r = kit::qtControlGeometry(control);
    if (r.top <= doc.toolBarHeight)
        return ::testing::AssertionFailure() << "top " << r.top << " over the tool bar (" << doc.toolBarHeight << ")";
    return ::testing::AssertionSuccess();
}

class DocumentView : public ::testing::Test {
protected:
    DocumentView() {
        std::filesystem::create_directories(libraries);
        for (const char* library : {"bitreg.dal", "tevo.dal"})
            std::filesystem::copy_file(env("KOLV_BIN_DIR") + "/" + library, libraries + "/" + library);
    }
    void write(const std::string& text) { kolvtest::writeFile(path, text); }
    // A copy of the register description of a bridge chip with its panel; its path.
    std::string brgChip() {
        std::filesystem::copy_file(env("KOLV_SOURCE_DIR") + "/fuzz/korel/corpus/brg_chip.txt",
                                   hermetic.path("brg_chip.txt"));
        return hermetic.path("brg_chip.txt");
    }

    kolvtest::HermeticEnvironment hermetic;
    std::string path = hermetic.path("view.kolv");
    std::string libraries = hermetic.path("dal");
};

// A right click on the active box of an item of either library opens the access menu, with the
// item's read mode and writeable state checked; a read mode chosen there is taken.
TEST_F(DocumentView, TheActiveBoxOpensTheAccessMenuForItemsOfBothLibraries) {
    write(documentText(
        true, item("reg", "BREG_8Bit_Register") + item("dsp", "TEVO_32bit_Register", "dump", "toField=\"0x38\"")));
    Program program(libraries);
    kolv::KOLVDocument* doc = program.open(path);
    ASSERT_NE(doc, nullptr);
    for (int index : {1, 2}) {
        kolv::WatchObj* watch = itemOf(doc, index);
        ASSERT_NE(watch, nullptr);
        SCOPED_TRACE(watch->firstName());
        ASSERT_TRUE(watch->isBound()) << watch->record.item.text;
        kit::MenuTree seen;
        program.kit().dialogScript().push(kit::DialogAnswer::chooseMenu(kolv::itemview::kCmdReadModeFirst + 3,
                                                                        [&](const kit::MenuTree& m) { seen = m; }));
        click(*doc->kitWindow(), activeBox(*watch), Qt::RightButton);
        ASSERT_TRUE(program.settle([&] { return !seen.empty(); })) << "no access menu";
        const kit::MenuEntry* onRequest = kit::findMenuEntry(seen, kolv::itemview::kCmdReadModeFirst + 1);
        const kit::MenuEntry* writable = kit::findMenuEntry(seen, kolv::itemview::kCmdWriteable);
        ASSERT_TRUE(onRequest && writable);
        EXPECT_TRUE(onRequest->flags & kit::menuflag::checked);
        EXPECT_TRUE(writable->flags & kit::menuflag::checked);
        EXPECT_TRUE(writable->flags & kit::menuflag::enabled);
        EXPECT_EQ(watch->readMode, 3) << "the chosen read mode";
    }
}

// Add, then RETURN in the properties dialog (OK with the defaults).
kolv::WatchObj* addThroughTheToolBar(Program& program, kolv::KOLVDocument& doc) {
    bool shown = false;
    program.kit().dialogScript().push(kit::DialogAnswer::actOnModal([&](kit::Window& dialog) {
        shown = true;
        QWidget* top = topOf(dialog);
        top->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(top->windowHandle()));
        QTest::keyClick(top->windowHandle(), Qt::Key_Return);
    }));
    kit::Control* add = doc.kitWindow()->control(kolv::kToolAdd);
    const kit::Rect button = kit::qtControlGeometry(*add);
    const std::int32_t before = doc.getChildList()->count();
    click(*doc.kitWindow(), kit::Point{static_cast<std::int16_t>((button.top + button.bottom) / 2),
                                       static_cast<std::int16_t>((button.left + button.right) / 2)});
    program.settle([&] { return shown; });
    EXPECT_TRUE(shown) << "no properties dialog";
    if (doc.getChildList()->count() == before) return nullptr;
    return itemOf(&doc, doc.getChildList()->count());
}

// In the list view a new item takes the row below the last one at once, and its control (shown as
// a scroll bar) lies in that row; inside a selected item it takes the row below that item's last sub-item and
// the rows below move down. Nothing is drawn at the graphic view's placement point.
TEST_F(DocumentView, AnItemAddedInTheListViewTakesItsOwnRow) {
    write(documentText(true, item("first", "BREG_8Bit_Register", "dump", "showsChilds=\"TRUE\"",
                                  item("sub1", "BREG_8Bit_Register") + item("sub2", "BREG_8Bit_Register")) +
                                 item("volume", "BREG_8Bit_Register", "scrollbar") +
                                 item("last", "BREG_8Bit_Register")));
    Program program(libraries);
    kolv::KOLVDocument* doc = program.open(path);
    ASSERT_NE(doc, nullptr);
    kolv::WatchObj* first = itemOf(doc, 1);
    kolv::WatchObj* volume = itemOf(doc, 2);
    kolv::WatchObj* last = itemOf(doc, 3);
    ASSERT_TRUE(first && volume && last);
    const std::int32_t row = last->frame.bottom - last->frame.top;
    ASSERT_GT(row, 0);
    const std::string lastBefore = rectText(last->frame);

    kolv::WatchObj* added = addThroughTheToolBar(program, *doc);
    ASSERT_NE(added, nullptr);
    // Shown as a scroll bar through its item menu (a right click on its name).
    program.kit().dialogScript().push(kit::DialogAnswer::chooseMenu(kolv::itemview::kCmdDisplayFirst + 3));
    click(
        *doc->kitWindow(),
        kit::Point{static_cast<std::int16_t>(added->frame.top + 7), static_cast<std::int16_t>(added->frame.left + 30)},
        Qt::RightButton);
    program.settle([&] { return added->displayKind == kolv::kKindScrollbar; });
    EXPECT_EQ(rectText(last->frame), lastBefore);
    EXPECT_EQ(added->frame.top, last->frame.bottom);
    EXPECT_EQ(added->frame.left, last->frame.left);
    EXPECT_EQ(added->frame.right, last->frame.right);
    EXPECT_EQ(added->frame.bottom - added->frame.top, row);
    ASSERT_NE(barOf(added), nullptr) << "shown as a scroll bar";
    ASSERT_TRUE(belowToolBar(*barOf(added), *doc));
    const kit::Rect bar = kit::qtControlGeometry(*barOf(added));
    EXPECT_GE(bar.top, added->frame.top);
    EXPECT_LE(bar.bottom, added->frame.bottom);
    EXPECT_TRUE(belowToolBar(*barOf(volume), *doc));

    // Into the selected item, below its last sub-item; the rows below move down by one.
    first->select(false, false);
    kolv::WatchObj* sub2 = itemOf(first, 2);
    const std::int32_t volumeTop = volume->frame.top;
    added = addThroughTheToolBar(program, *doc);
    ASSERT_EQ(added, nullptr) << "not a top-level item";
    ASSERT_EQ(first->getChildList()->count(), 3);
    kolv::WatchObj* inner = itemOf(first, 3);
    EXPECT_EQ(inner->frame.top, sub2->frame.bottom);
    EXPECT_EQ(inner->frame.left, sub2->frame.left);
    EXPECT_EQ(volume->frame.top, volumeTop + row);
    EXPECT_TRUE(belowToolBar(*barOf(volume), *doc));
}

// The controls of items that are not shown (sub-items of a collapsed item, as a register
// description opens) stay hidden; none covers the tool bar.
TEST_F(DocumentView, ControlsOfItemsNotShownStayHidden) {
    Program program(libraries);
    kolv::KOLVDocument* doc = program.open(brgChip());
    ASSERT_NE(doc, nullptr);
    kolv::WatchObj* gain = findItem(doc, "Gain");
    ASSERT_NE(gain, nullptr);
    ASSERT_NE(barOf(gain), nullptr);
    EXPECT_TRUE(gain->frame.empty) << "inside the collapsed panel";
    EXPECT_FALSE(kit::qtControlVisible(*barOf(gain)));
    EXPECT_FALSE(barOf(gain)->isVisible());
}

// A long list makes window-system widgets only for the controls of the rows in view; a row
// scrolled into view shows its control where the item placed it, with the item's range.
TEST_F(DocumentView, OnlyTheRowsInViewHaveWidgetsAndARowScrolledInGetsItsOwn) {
    std::string items;
    for (int i = 0; i < 60; ++i) items += item("bar" + std::to_string(i), "BREG_8Bit_Register", "scrollbar");
    write(documentText(true, items));
    Program program(libraries);
    kolv::KOLVDocument* doc = program.open(path);
    ASSERT_NE(doc, nullptr);
    auto* top = topOf(*doc->kitWindow());
    const auto widgets = [top] { return top->findChildren<QScrollBar*>().size(); };
    EXPECT_GT(widgets(), 3);
    EXPECT_LT(widgets(), 30) << "a widget for every item";
    kolv::WatchObj* last = itemOf(doc, 60);
    ASSERT_NE(barOf(last), nullptr);
    EXPECT_FALSE(kit::qtControlHasWidget(*barOf(last)));
    kit::Control& scroller = *doc->kitWindow()->control(kolv::kToolVerticalBar);
    for (int i = 0; i < 20 && last->frame.empty; ++i) kit::simulate::scroll(scroller, kit::ScrollAction::pageDown, 0);
    ASSERT_FALSE(last->frame.empty) << "scrolled into view";
    EXPECT_TRUE(kit::qtControlHasWidget(*barOf(last)));
    EXPECT_TRUE(belowToolBar(*barOf(last), *doc));
    const kit::Rect shown = kit::qtControlGeometry(*barOf(last));
    EXPECT_EQ(shown, barOf(last)->rect());
    auto* frame = qobject_cast<QMainWindow*>(top);
    auto* widget =
        qobject_cast<QScrollBar*>((frame != nullptr ? frame->centralWidget() : top)
                                      ->childAt((shown.left + shown.right) / 2, (shown.top + shown.bottom) / 2));
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->maximum(), barOf(last)->scrollMax());
    EXPECT_EQ(widget->value(), barOf(last)->scrollPos());
    EXPECT_FALSE(kit::qtControlVisible(*barOf(itemOf(doc, 1)))) << "scrolled out";
}

// The find window's result, double-clicked, scrolls a graphic document so that the item found
// stands at the top of its area as far as the bar reaches (one far below the window, one right of
// it), and selects it.
TEST_F(DocumentView, FindScrollsAGraphicDocumentToTheItemFound) {
    const auto at = [](int top, int left) {
        return "<freeRect top=\"" + std::to_string(top) + "\" left=\"" + std::to_string(left) + "\" bottom=\"" +
               std::to_string(top + 19) + "\" right=\"" + std::to_string(left + 290) + "\"/>";
    };
    write(documentText(false, item("top", "BREG_8Bit_Register", "dump", "", at(40, 10)) +
                                  item("deep", "BREG_8Bit_Register", "dump", "", at(1200, 10)) +
                                  item("wide", "BREG_8Bit_Register", "dump", "", at(100, 1500))));
    Program program(libraries);
    kolv::KOLVDocument* doc = program.open(path);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(program.app().showFindWindow(), 0);
    kolv::KOLVFind* find = program.app().findWindowObject();
    ASSERT_NE(find, nullptr);
    kit::Window& window = *find->kitWindow();
    topOf(window)->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(topOf(window)->windowHandle()));
    for (const char* name : {"deep", "wide"}) {
        SCOPED_TRACE(name);
        kolv::WatchObj* found = nullptr;
        for (int i = 1; i <= 3; ++i)
            if (std::string(itemOf(doc, i)->firstName()) == name) found = itemOf(doc, i);
        ASSERT_NE(found, nullptr);
        window.control(kolv::kFindTextEdit)->setText(name);
        window.control(kolv::kFindScopeList)->setSelected(kolv::kFindInOpenDocuments);
        kit::simulate::click(*window.control(kolv::kFindStartButton));
        ASSERT_TRUE(program.settle([&] { return find->runState == kolv::kFindIdle; }));
        kit::Control& results = *window.control(kolv::kFindResultList);
        ASSERT_EQ(results.entries().size(), 1u);
        ASSERT_TRUE(found->frame.empty) << "out of sight before";

        // A double click on the line, through the window system.
        auto* list = qobject_cast<QListWidget*>(topOf(window)->findChild<QListWidget*>());
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count(), 1);
        const QRect line = list->visualItemRect(list->item(0));
        // As a person's: a press and release, then the second press that Qt sees as the double click.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, line.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, line.center());
        ASSERT_TRUE(program.settle([&] { return !found->frame.empty && (found->flags & kolv::kObjSelected) != 0; }));
        kolv::LongRect area;
        doc->getClientRect(&area);
        kit::Control& vbar = *doc->kitWindow()->control(kolv::kToolVerticalBar);
        EXPECT_GE(found->frame.top, area.top);
        EXPECT_LE(found->frame.bottom, area.bottom);
        // At the top, unless the bar ends first (nothing lies below the item).
        EXPECT_TRUE(found->frame.top < area.top + kolv::kGraphicScrollStep || vbar.scrollPos() == vbar.scrollMax())
            << found->frame.top;
        EXPECT_GE(found->frame.left, area.left);
        EXPECT_LE(found->frame.right, area.right);
        EXPECT_EQ(vbar.scrollPos(), doc->verticalScroll);
    }
}

// Item windows reopened from the file: each lays its rows out from the top of its own area,
// wherever the item stands in the document, and they do not lie on top of each other (a saved
// rectangle is taken, the others step as document windows do). Rows pasted above an open item
// window leave its rows in place.
TEST_F(DocumentView, ItemWindowsReopenedFromTheFileLayOutTheirRows) {
    std::string items;
    for (int i = 0; i < 20; ++i) items += item("plain" + std::to_string(i), "BREG_8Bit_Register");
    const std::string subs = item("a", "BREG_8Bit_Register") + item("b", "BREG_8Bit_Register");
    items += item("Far", "BREG_8Bit_Register", "dump", "inOwnWindow=\"TRUE\"", subs);
    items += item("Next", "BREG_8Bit_Register", "dump", "inOwnWindow=\"TRUE\"", subs);
    items += item("Saved", "BREG_8Bit_Register", "dump", "inOwnWindow=\"TRUE\"",
                  "<winRect top=\"300\" left=\"500\" bottom=\"600\" right=\"900\"/>" + subs);
    write(documentText(true, items));
    Program program(libraries);
    kolv::KOLVDocument* doc = program.open(path);
    ASSERT_NE(doc, nullptr);
    std::vector<kit::Rect> places;
    for (int index : {21, 22, 23}) {
        kolv::WatchObj* owner = itemOf(doc, index);
        ASSERT_NE(owner, nullptr);
        SCOPED_TRACE(owner->firstName());
        ASSERT_NE(owner->kitWindow(), nullptr);
        const kit::Rect client = owner->kitWindow()->clientRect();
        kolv::WatchObj* a = itemOf(owner, 1);
        kolv::WatchObj* b = itemOf(owner, 2);
        ASSERT_TRUE(a && b);
        EXPECT_FALSE(a->frame.empty) << rectText(a->frame);
        EXPECT_LE(a->frame.top, 2) << "the first row at the top of the window";
        EXPECT_EQ(b->frame.top, a->frame.bottom);
        EXPECT_LE(b->frame.bottom, client.bottom);
        places.push_back(owner->kitWindow()->rect());
    }
    EXPECT_NE(places[0], places[1]) << "stepped, not on top of each other";
    EXPECT_EQ(places[2].top, 300);
    EXPECT_EQ(places[2].left, 500);

    // A row pasted above the items with windows leaves the windows' rows where they are.
    kolv::WatchObj* far = itemOf(doc, 21);
    const std::string rows = rectText(itemOf(far, 1)->frame) + " " + rectText(itemOf(far, 2)->frame);
    itemOf(doc, 1)->select(false, false);
    doc->onCommand(kolv::kCmdCopy, false, false);
    doc->onCommand(kolv::kCmdPaste, false, false);
    program.kit().processPendingEvents();
    kolv::WatchObj* pasted = itemOf(itemOf(doc, 1), 1);
    ASSERT_NE(pasted, nullptr) << "pasted into the selected item";
    ASSERT_FALSE(pasted->frame.empty) << "a row more above";
    EXPECT_EQ(rectText(itemOf(far, 1)->frame) + " " + rectText(itemOf(far, 2)->frame), rows);
}

// In a graphic document the sub-items of an item window stay laid out in that window while the
// item itself is scrolled out of the document's area.
TEST_F(DocumentView, AnItemWindowKeepsItsItemsWhileItsItemIsScrolledOut) {
    const auto at = [](int top) {
        return "<freeRect top=\"" + std::to_string(top) + "\" left=\"10\" bottom=\"" + std::to_string(top + 19) +
               "\" right=\"300\"/>";
    };
    const std::string subs =
        item("a", "BREG_8Bit_Register", "dump", "", at(10)) + item("b", "BREG_8Bit_Register", "dump", "", at(40));
    write(documentText(false, item("Far", "BREG_8Bit_Register", "dump", "inOwnWindow=\"TRUE\"", at(40) + subs) +
                                  item("deep", "BREG_8Bit_Register", "dump", "", at(1200))));
    Program program(libraries);
    kolv::KOLVDocument* doc = program.open(path);
    ASSERT_NE(doc, nullptr);
    kolv::WatchObj* far = itemOf(doc, 1);
    ASSERT_NE(far->kitWindow(), nullptr);
    kolv::WatchObj* a = itemOf(far, 1);
    ASSERT_FALSE(a->frame.empty);
    const std::string shown = rectText(a->frame);
    doc->scrollGraphicView(false, kolv::kScrollToPosition, 20);
    ASSERT_TRUE(far->frame.empty) << "scrolled out of the document's area";
    EXPECT_EQ(rectText(a->frame), shown);
}

// The file's element tree, read by the document reader's XML importer.
kolv::XmlTree readTree(const std::string& path) {
    kolv::XmlObj* root = nullptr;
    kolv::XmlImporter importer;
    importer.importBuffer(kolvtest::readFile(path).c_str(), &root, nullptr);
    return kolv::XmlTree(root);
}

// The top-left corner of a winRect element as "left,top"; "none" without one.
std::string cornerOf(const kolv::XmlObj* element) {
    const kolv::XmlObj* rect = element ? element->findElement("winRect") : nullptr;
    if (rect == nullptr || !rect->getAttributeValue("left") || !rect->getAttributeValue("top")) return "none";
    return std::string(rect->getAttributeValue("left")) + "," + rect->getAttributeValue("top");
}

// Moves a top-level window as the window manager does when the user drags its title bar: the
// program is not asked, it hears of it from the window system.
void dragTo(kit::Window& window, int left, int top) {
    topOf(window)->move(left, top);
    QCoreApplication::processEvents();
}

// A document window and an item window the window manager moved: saving writes where they are
// now, and the Item Position dialog and the close question open over them there.
TEST_F(DocumentView, WindowsTheWindowManagerMovedAreSavedAndAskedOverWhereTheyAre) {
    write(documentText(true, item("Far", "BREG_8Bit_Register", "dump", "inOwnWindow=\"TRUE\"",
                                  "<winRect top=\"150\" left=\"120\" bottom=\"300\" right=\"520\"/>" +
                                      item("a", "BREG_8Bit_Register"))));
    Program program(libraries);
    kolv::KOLVDocument* doc = program.open(path);
    ASSERT_NE(doc, nullptr);
    kolv::WatchObj* far = itemOf(doc, 1);
    ASSERT_TRUE(far && far->kitWindow());
    dragTo(*doc->kitWindow(), 230, 140);
    dragTo(*far->kitWindow(), 310, 260);
    for (kit::Window* window : {doc->kitWindow(), far->kitWindow()}) {
        const QPoint real = topOf(*window)->pos();
        EXPECT_EQ(real, QPoint(window->rect().left, window->rect().top)) << window->title();
    }

    ASSERT_EQ(doc->writeFile(nullptr), 0);
    const kolv::XmlTree saved = readTree(path);
    ASSERT_TRUE(saved);
    EXPECT_EQ(cornerOf(saved.get()), "230,140") << "the document's window";
    EXPECT_EQ(cornerOf(saved->findElement("watchItem")), "310,260") << "the item's window";

    // Item Position of the item inside the item window: over that window where it is now.
    kit::Rect position;
    program.kit().dialogScript().push(kit::DialogAnswer::actOnModal([&](kit::Window& w) {
        position = w.rect();
        w.endModal(0);
    }));
    itemOf(far, 1)->openPositionDialog();
    const kit::Rect defined = kolv::itemview::itemPositionDialogDef().rect;
    EXPECT_EQ(position.left, 310 + defined.left);
    EXPECT_EQ(position.top, 260 + defined.top);

    // The close question over the document where it is now.
    std::vector<kit::QtDialogSeen> seen;
    kit::setQtDialogObserver([&](const kit::QtDialogSeen& s) { seen.push_back(s); });
    ASSERT_EQ(doc->addWatchItem("added"), 0);
    program.allowShownDialogs(1);
    EXPECT_EQ(doc->queryClose(0), 1) << "nobody sees the box: Don't Save";
    kit::setQtDialogObserver(nullptr);
    ASSERT_EQ(seen.size(), 1u);
    const kit::Rect& box = seen[0].frame;
    const QRect frame = topOf(*doc->kitWindow())->frameGeometry();
    EXPECT_TRUE(frame.contains(QPoint((box.left + box.right) / 2, (box.top + box.bottom) / 2)))
        << box.left << "," << box.top << " over " << frame.x() << "," << frame.y();
}

// The save question at quit, shown: RETURN saves the document (its default button is Save). Nobody
// to see it: it answers Don't Save, writes nothing and says so on standard error.
TEST_F(DocumentView, ReturnOnTheShownSaveQuestionSavesAndAnUnseenOneDoesNot) {
    struct Row {
        const char* what;
        bool user;        // a user at the screen presses RETURN
        bool saved;       // the document's file has the new item
        bool saidUnseen;  // standard error says it answered Don't Save
    };
    const Row rows[] = {{"RETURN on the shown box", true, true, false}, {"nobody sees the box", false, false, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        write(documentText(true, item("first", "BREG_8Bit_Register")));
        const std::string before = kolvtest::readFile(path);
        Program program(libraries);
        kolv::KOLVDocument* doc = program.open(path);
        ASSERT_NE(doc, nullptr);
        ASSERT_EQ(doc->addWatchItem("added"), 0);
        std::string question;
        if (row.user)
            kit::setQtBoxUser([&](std::uintptr_t id) {
                auto* box = reinterpret_cast<QWidget*>(id);
                question = box->findChild<QLabel*>("qt_msgbox_label") != nullptr
                               ? box->findChild<QLabel*>("qt_msgbox_label")->text().toStdString()
                               : "";
                box->activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(box->windowHandle()));
                QTest::keyClick(box->windowHandle(), Qt::Key_Return);
            });
        program.allowShownDialogs(1);
        ::testing::internal::CaptureStderr();
        kit::simulate::command(*doc->kitWindow(), kolv::kCmdExit);  // File > Exit
        const std::string said = ::testing::internal::GetCapturedStderr();
        kit::setQtBoxUser(nullptr);
        if (row.user) {
            EXPECT_EQ(question, "Save the file 'view.kolv' before quitting?");
        }
        const std::string after = kolvtest::readFile(path);
        EXPECT_EQ(after.find("<name>added</name>") != std::string::npos, row.saved) << after;
        if (!row.saved) {
            EXPECT_EQ(after, before);
        }
        EXPECT_EQ(said.find("Save the file 'view.kolv' before quitting?: answered Don't Save") != std::string::npos,
                  row.saidUnseen)
            << said;
    }
}

// The panel of a register description opens large enough to show every element it holds.
TEST_F(DocumentView, ARegisterDescriptionsPanelOpensShowingItsElements) {
    Program program(libraries);
    kolv::KOLVDocument* doc = program.open(brgChip());
    ASSERT_NE(doc, nullptr);
    kolv::WatchObj* panel = findItem(doc, "Panel");
    ASSERT_NE(panel, nullptr);
    // What its "Show" button's script does ("set showChildsInWindow true").
    panel->runPopupCommand(kolv::itemview::kCmdSubItemWindow, false, false);
    ASSERT_TRUE(program.settle([&] { return panel->kitWindow() != nullptr; }));
    kolv::LongRect area;
    panel->getClientRect(&area);
    ASSERT_EQ(panel->getChildList()->count(), 4);
    for (int i = 1; i <= 4; ++i) {
        kolv::WatchObj* element = itemOf(panel, i);
        ASSERT_NE(element, nullptr);
        SCOPED_TRACE(element->firstName());
        ASSERT_FALSE(element->frame.empty);
        EXPECT_LE(element->frame.bottom, area.bottom) << "below the window's area " << rectText(area);
        EXPECT_LE(element->frame.right, area.right) << "right of the window's area " << rectText(area);
    }
}

}  // namespace
