// The script editor on the Qt backend (offscreen): the item's "Script..." opens a shown window
// with its text edit, typing reaches the script, and closing leaves the item's script in place.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include "kolvane/bus/bus_state.h"
#include "kolvane/framework/app/framework_state.h"
#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/items_startup.h"
#include "kolvane/items/script/tcl_script_obj.h"
#include "kolvane/items/watch_obj.h"
#include "platform/kit/app.h"
#include "platform/kit/qt/qt_application.h"
#include "platform/kit/qt/qt_backend.h"
#include "platform/kit/simulate.h"
#include "testing/support/hermetic_env.h"

namespace {

class QtApplicationEnd : public ::testing::Environment {
public:
    void TearDown() override { kit::endQtApplication(); }
};
const auto* const gQtEnd = ::testing::AddGlobalTestEnvironment(new QtApplicationEnd);

// A document with one item "gain", on the Qt backend.
class ScriptEditorQt : public ::testing::Test {
protected:
    ScriptEditorQt() {
        kolv::itemsState().displayManager = &display;
        new kolv::KOLVApp;
        document = new kolv::KOLVDocument;
        kolv::gApplication->insertChild(document, kolv::kInsertLast, nullptr);
        document->show();
        item = new kolv::WatchObj;
        item->setName("gain");
        document->insertChild(item, kolv::kInsertLast, nullptr);
        document->modifiedFlags = 0;
    }
    ~ScriptEditorQt() override { kolv::itemsState().displayManager = nullptr; }

    kolvtest::HermeticEnvironment hermetic;
    kit::App app{kit::makeQtBackend()};
    kolv::ScopedFrameworkState framework;
    kolv::ScopedBusState bus;
    kolv::StdDisplay display;
    kolv::ScopedItemsState items;
    kolv::KOLVDocument* document = nullptr;
    kolv::WatchObj* item = nullptr;
};

TEST_F(ScriptEditorQt, AnItemsScriptEditorShowsAndCloses) {
    kolv::openItemScriptWindow(*item);
    ASSERT_NE(item->script, nullptr);
    kit::Window* window = item->script->kitWindow();
    ASSERT_NE(window, nullptr);
    app.processPendingEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->title(), "Script for gain");
    kit::Control* editor = item->script->editor();
    ASSERT_NE(editor, nullptr);
    kit::simulate::type(*editor, "set level 3");
    app.processPendingEvents();
    EXPECT_NE(document->modifiedFlags, 0u);

    const int id = window->id();
    kit::simulate::close(*window);
    app.processPendingEvents();
    EXPECT_EQ(app.findWindow(id), nullptr);
    EXPECT_EQ(item->script->getScriptText(), "set level 3\n");
}

// The editor opens with the keyboard in its text: what the user types goes into the script, also
// when the window was open already and is brought up again from the document.
TEST_F(ScriptEditorQt, TypingGoesIntoTheScriptAtOnce) {
    const auto typeInto = [&](const char* keys) {
        kit::Window* window = item->script->kitWindow();
        auto* top = reinterpret_cast<QWidget*>(window->nativeId());
        ASSERT_TRUE(QTest::qWaitForWindowActive(top->windowHandle()));
        QTest::keyClicks(QApplication::focusWidget() ? QApplication::focusWidget() : top, keys);
        app.processPendingEvents();
    };
    kolv::openItemScriptWindow(*item);
    ASSERT_NE(item->script, nullptr);
    typeInto("set a 1");
    EXPECT_EQ(item->script->editor()->text(), "set a 1");

    // The document comes up over it, then the editor is opened again.
    document->deiconify();
    app.processPendingEvents();
    kolv::openItemScriptWindow(*item);
    typeInto("2");
    EXPECT_EQ(item->script->editor()->text(), "set a 12");
}

}  // namespace
