// The properties dialog on the Qt backend (offscreen): it is made with its notebook and pages,
// shows, takes a typed name and a click on OK through real widgets, and closes; and every control
// of every page shows whole, at the size its text needs in the default font.
#include <gtest/gtest.h>

#include <filesystem>

#include "kolvane/bus/bus_startup.h"
#include "kolvane/bus/bus_state.h"
#include "kolvane/framework/app/framework_state.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/tests/dialog_world.h"
#include "kolvane/items/watch_obj.h"
#include "kolvane/items/watch_properties_dialog.h"
#include "platform/kit/app.h"
#include "platform/kit/qt/qt_application.h"
#include "platform/kit/qt/qt_backend.h"
#include "platform/kit/simulate.h"

namespace {

// Drives an item's properties dialog through real Qt widgets, once from opening to OK and once to
// measure the controls on its pages. Both tests queue a modal action with the dialog script before
// they call openProperties, since that call returns only when the dialog has ended. The action
// works the dialog through kit::simulate and has to end it itself, with a click on OK or Cancel.
// Both build their own DialogWorld, while the Qt application is ended once, by the global
// environment after the last test.
class QtApplicationEnd : public ::testing::Environment {
public:
    void TearDown() override { kit::endQtApplication(); }
};
// The constant exists for its initialiser: the environment has to be registered before the tests
// run, and GoogleTest then owns and deletes it.
const auto* const gQtEnd = ::testing::AddGlobalTestEnvironment(new QtApplicationEnd);

TEST(PropertiesDialogQt, OpensWithItsPagesAndClosesOnOk) {
    kolvtest::DialogWorld world(kit::makeQtBackend());
    kit::App& app = world.app;
    {
        // The inner block ends the document and its item while world still stands, and before the
        // display manager is cleared.
        kolv::KOLVDocument document;
        ASSERT_EQ(document.addInitSet("Boot"), 0);
        auto* item = new kolv::WatchObj;
        item->setName("level");
        ASSERT_EQ(document.insertChild(item, kolv::kInsertLast, nullptr), 0);

        bool shown = false;
        int pages = 0;
        int windowId = 0;
        // The action runs inside openProperties below, so the locals it captures by reference are
        // still alive. A failed ASSERT in it leaves the lambda only, not the test.
        app.dialogScript().push(kit::DialogAnswer::actOnModal([&](kit::Window& w) {
            windowId = w.id();
            shown = w.isVisible() && w.peer() != nullptr;
            kit::Control* notebook = w.control(kolv::props::kNotebook);
            ASSERT_NE(notebook, nullptr);
            pages = notebook->pageCount();
            // Page indexes start at 0, so this is the last of the three pages.
            EXPECT_EQ(notebook->pageTitle(2), "Init Value");
            kit::Control* name = w.control(kolv::props::kName);
            ASSERT_NE(name, nullptr);
            EXPECT_TRUE(name->isShown());
            // The item was called "level" and must end up as exactly "renamed", so the typed text
            // has to replace the field's content, not extend it.
            kit::simulate::type(*name, "renamed");
            kit::simulate::click(*w.control(kolv::props::kOk));
        }));
        // openProperties gives 1 for a dialog ended with OK; the next test gets 0 from Cancel.
        EXPECT_EQ(item->openProperties(nullptr, &document), 1);
        EXPECT_TRUE(shown);
        EXPECT_EQ(pages, 3);
        // Looked up by the id saved in the action, because the window reference from there must
        // not be used once the dialog has closed.
        EXPECT_EQ(app.findWindow(windowId), nullptr) << "the dialog is gone";
        EXPECT_STREQ(item->firstName(), "renamed");
    }
    kolv::itemsState().displayManager = nullptr;
}

// Words for the failure messages only; types without their own case, such as an edit, come out as
// "control".
const char* typeName(kit::ControlType t) {
    switch (t) {
        case kit::ControlType::staticText: return "text";
        case kit::ControlType::checkBox: return "check box";
        case kit::ControlType::radioButton: return "radio button";
        case kit::ControlType::pushButton: return "button";
        default: return "control";
    }
}

// Every control the page shows lies inside the page, and a text, check box, radio button or button
// is wide and high enough for its text; an edit or list is high enough for a line.
void expectPageShowsItsControlsWhole(kit::Control& notebook, int page, const std::string& what) {
    // The page is brought to the front and the pending events are run before measuring, so that
    // visibility and geometry are read after Qt has handled the change.
    kit::simulate::select(notebook, page);
    notebook.window().app().processPendingEvents();
    int shown = 0;
    for (const kit::Control* c : notebook.pageControls(page)) {
        // Controls hidden in the present state are neither measured nor counted, so a caller has
        // to set up each state it wants covered.
        if (!c->isShown()) continue;
        ++shown;
        const std::string name =
            what + ": " + typeName(c->type()) + " " + std::to_string(c->id()) + " \"" + c->title() + "\"";
        EXPECT_TRUE(kit::qtControlVisible(*c)) << name;
        const kit::Rect g = kit::qtControlGeometry(*c);
        const kit::Rect area = kit::qtControlArea(*c);
        EXPECT_GE(g.left, 0) << name;
        EXPECT_GE(g.top, 0) << name;
        EXPECT_LE(g.right, area.right) << name << " ends right of its page";
        EXPECT_LE(g.bottom, area.bottom) << name << " ends below its page";
        // The size the widget asks for is compared with the size it got: a check box that wants 90
        // across and has 84 fails on width.
        const kit::Rect wants = kit::qtControlWants(*c);
        switch (c->type()) {
            case kit::ControlType::staticText:
            case kit::ControlType::checkBox:
            case kit::ControlType::radioButton:
            case kit::ControlType::pushButton:
                EXPECT_LE(wants.width(), g.width()) << name << " cuts its text";
                EXPECT_LE(wants.height(), g.height()) << name << " cuts its text";
                break;
            case kit::ControlType::edit:
            case kit::ControlType::listButton:
            // Height alone is checked here, so a field narrower than its present content still
            // passes.
            case kit::ControlType::listEdit: EXPECT_LE(wants.height(), g.height()) << name; break;
            default: break;
        }
    }
    // Without this lower bound a page that shows nothing would pass, as the loop would have
    // checked nothing.
    EXPECT_GT(shown, 5) << what;
}

TEST(PropertiesDialogQt, EveryControlOfEveryPageShowsWhole) {
    kolvtest::DialogWorld world(kit::makeQtBackend());
    kit::App& app = world.app;
    const std::string program = world.hermetic.path("prog");
    // The folder is created but nothing is put in it, so it offers no library to load.
    std::filesystem::create_directories(program);
    ASSERT_TRUE(kolv::loadDataLibraries(program, false));  // the built-in library alone
    {
        kolv::KOLVDocument document;
        ASSERT_EQ(document.addInitSet("Boot"), 0);
        document.viewAsList = 0;  // edit mode: show name and active box are editable
        document.editMode = 1;
        auto* parent = new kolv::WatchObj;
        parent->setName("group");
        ASSERT_EQ(document.insertChild(parent, kolv::kInsertLast, nullptr), 0);
        ASSERT_EQ(parent->setWatchType("Comment"), 0);  // labels its fields and its three side buttons
        auto* child = new kolv::WatchObj;
        child->setName("member");
        ASSERT_EQ(parent->insertChild(child, kolv::kInsertLast, nullptr), 0);

        app.dialogScript().push(kit::DialogAnswer::actOnModal([&](kit::Window& w) {
            kit::Control* notebook = w.control(kolv::props::kNotebook);
            ASSERT_NE(notebook, nullptr);
            EXPECT_LE(kit::qtControlGeometry(*notebook).right, kit::qtClientGeometry(w).right);
            EXPECT_LE(kit::qtControlGeometry(*w.control(kolv::props::kOk)).bottom, kit::qtClientGeometry(w).bottom);
            expectPageShowsItsControlsWhole(*notebook, 0, "Watch Item");
            EXPECT_TRUE(w.control(kolv::props::kSide2)->isShown());
            // The Display page with the plot's settings, then with the bit and live scroll.
            for (const char* kind : {"Plot", "Scrollbar"}) {
                kit::Control* kinds = w.control(kolv::props::kKindList);
                kit::simulate::select(*notebook, 1);
                // The kind is picked by its text, so its place in the list does not matter. If no
                // entry matches, nothing is selected and the ASSERT after the loop stops the
                // action.
                for (int i = 0; i < kinds->entryCount(); ++i)
                    if (kinds->entry(i) == kind) kit::simulate::select(*kinds, i);
                ASSERT_EQ(kinds->entry(kinds->selected()), kind);
                expectPageShowsItsControlsWhole(*notebook, 1, std::string("Display, ") + kind);
            }
            // This relies on the order of the kinds above: "Scrollbar" comes last, so its controls
            // are the ones still showing.
            EXPECT_TRUE(w.control(kolv::props::kLiveScroll)->isShown());
            kit::simulate::select(*notebook, 2);
            // The click comes before the measuring, so the page is measured in the state that the
            // click leaves.
            kit::simulate::click(*w.control(kolv::props::kHasInitValue));
            expectPageShowsItsControlsWhole(*notebook, 2, "Init Value");
            kit::simulate::click(*w.control(kolv::props::kCancel));
        }));
        EXPECT_EQ(parent->openProperties(nullptr, &document), 0);
    }
    // The document's block has ended by now, so the items that took their type from a library are
    // gone before the libraries are unloaded.
    kolv::unloadDataLibraries();
    kolv::itemsState().displayManager = nullptr;
}

}  // namespace
