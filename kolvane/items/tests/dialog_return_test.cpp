// RETURN in the program's modal dialogs, pressed as a person presses it with the focus in one of
// their controls, on the headless kit and on Qt (offscreen, through the window system): the
// dialog's default button answers it, except where the focused control takes RETURN itself.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kolvane/bus/bus_state.h"
#include "kolvane/framework/app/framework_state.h"
#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/document/document_seams.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/document/kolv_document_window.h"
#include "kolvane/framework/window/window_events.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/script/tcl_script_obj.h"
#include "kolvane/items/tests/dialog_world.h"
#include "kolvane/items/view/item_resources.h"
#include "kolvane/items/watch_obj.h"
#include "kolvane/items/watch_properties_dialog.h"
#include "platform/kit/app.h"
#include "platform/kit/headless.h"
#include "platform/kit/qt/qt_application.h"
#include "platform/kit/qt/qt_backend.h"
#include "platform/kit/simulate.h"
#include "platform/kit/testing.h"

namespace {

// Google Test calls this after the last test but still inside RUN_ALL_TESTS, so Qt is shut down
// before static objects are destroyed.
class QtApplicationEnd : public ::testing::Environment {
public:
    void TearDown() override { kit::endQtApplication(); }
};
// The initializer registers the environment before main runs. Google Test owns the object from
// then on, so it must not be deleted here, and the variable exists only to make the call happen.
const auto* const gQtEnd = ::testing::AddGlobalTestEnvironment(new QtApplicationEnd);

// The parameter is the backend's name. Every test in the suite runs once for each, with the same
// steps and expectations, and only the way the key is delivered differs.
class DialogReturn : public ::testing::TestWithParam<std::string> {
protected:
    bool qt() const { return GetParam() == "qt"; }

    // RETURN from the keyboard: under Qt to the dialog's window, whose focus widget takes it first.
    void pressReturn(kit::Window& dialog) {
        if (!qt()) {
            kit::simulate::key(dialog, kit::key::enter);
            return;
        }
        QWidget* top = reinterpret_cast<QWidget*>(dialog.nativeId());
        // An ASSERT leaves only this function. The caller goes on, finds that the dialog has not
        // ended, and the row is reported as well.
        ASSERT_NE(top, nullptr);
        // Qt settles which widget has the focus once the window is active, so the key waits for
        // that. Sent earlier, it could miss the control the test had just focused.
        top->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(top->windowHandle()));
        QTest::keyClick(top->windowHandle(), Qt::Key_Return);
    }
};

// The function names the runs after the backend, headless and qt, instead of by number.
INSTANTIATE_TEST_SUITE_P(Backends, DialogReturn, ::testing::Values("headless", "qt"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// Each row of the table opens one dialog, fills it in, focuses a control and presses RETURN, then
// checks both whether the dialog ended and whether the program took the answer. The rows run in
// order on one document and one item.
TEST_P(DialogReturn, ReturnAnswersEachDialogWithItsDefaultButton) {
    kolvtest::DialogWorld world(qt() ? kit::makeQtBackend() : kit::makeHeadlessBackend());
    kit::App& kitApp = world.app;
    kit::testing::DialogCheck dialogs(kitApp);
    // Kept so the end of the test can put it back. The test runs twice in one process, and the
    // second run must start with the seams the first one found.
    kolv::DocumentSeams* previousSeams = &kolv::documentSeams();
    kolv::installDocumentSeams();
    // No pointer is kept because the application is reached through gApplication. The document is
    // inserted into it and the item into the document, so deleting the application at the end
    // takes them along.
    new kolv::KOLVApp;
    auto* doc = new kolv::KOLVDocument;
    doc->setName("doc");
    kolv::gApplication->insertChild(doc, kolv::kInsertLast, nullptr);
    doc->show();
    auto* item = new kolv::WatchObj;
    item->setName("level");
    ASSERT_EQ(doc->insertChild(item, kolv::kInsertLast, nullptr), 0);

    constexpr int kTextCancel = 2;  // the text dialog's controls
    constexpr int kTextEdit = 3;
    // These receive the dialogs' results. The rows capture them by reference, so they are declared
    // before the table and outlive it.
    std::uint16_t interfaceKind = 0;
    bool interfaceChosen = false;
    std::optional<std::string> text;
    struct Row {
        const char* dialog;
        std::function<void()> open;
        int focus;
        std::function<void(kit::Window&)> fill;  // what the user did before RETURN
        bool ends;                               // RETURN ended the dialog
        std::function<bool()> answered;          // and the program took the answer
    };
    auto type = [](int id, const char* typed) {
        return [id, typed](kit::Window& w) { kit::simulate::type(*w.control(id), typed); };
    };
    // Picks the entry by its text, so the test does not depend on the list's order. If the text is
    // not there nothing is selected, and the row's answer check fails.
    auto choose = [](int id, const char* entry) {
        return [id, entry](kit::Window& w) {
            kit::Control* list = w.control(id);
            for (int i = 0; i < list->entryCount(); ++i)
                if (list->entry(i) == entry) kit::simulate::select(*list, i);
        };
    };
    const std::vector<Row> rows = {
        {"properties, in the name", [&] { item->openProperties(nullptr, doc); }, kolv::props::kName,
         type(kolv::props::kName, "renamed"), true, [&] { return std::string(item->firstName()) == "renamed"; }},
        {"item position, in the top", [&] { item->openPositionDialog(); }, kolv::itemview::kPositionTop,
         type(kolv::itemview::kPositionTop, "50"), true,
         [&] { return item->freeRect.top == 50 + doc->getClientTop(); }},
        {"background colour, in the list", [&] { doc->onCommand(kolv::kCmdBackgroundColor, false, false); },
         kolv::kColorList, choose(kolv::kColorList, "red"), true,
         [&] {
             // The colour is read back from the document as text and compared with the word picked
             // in the list, so the check covers the whole way from the list to the document.
             std::string colour;
             doc->getBackgroundColorText(colour);
             return colour == "red";
         }},
        {"default interface, in the list", [&] { interfaceChosen = kolv::runDefaultInterfaceDialog(interfaceKind); },
         kolv::kDefaultInterfaceList, choose(kolv::kDefaultInterfaceList, "I2C USB"), true,
         [&] { return interfaceChosen && interfaceKind == 3; }},
        {"init sets, in the set's name",
         [&] { doc->onCommand(kolv::kCmdInitSetEditor, false, false); },
         kolv::kInitSetsEdit,
         type(kolv::kInitSetsEdit, "Boot"),
         true,
         {}},
        // The text dialog's text takes RETURN as a line end; on its Cancel button RETURN presses
        // that button.
        {"text, in the text",
         [&] { text = kolv::runTextDialog("Lines:", "a"); },
         kTextEdit,
         {},
         false,
         [&] { return !text.has_value(); }},
        {"text, on Cancel",
         [&] { text = kolv::runTextDialog("Lines:", "a"); },
         kTextCancel,
         {},
         true,
         [&] { return !text.has_value(); }},
    };
    for (const Row& row : rows) {
        bool shown = false;
        bool ended = false;
        // Pushed before open(), because a modal dialog keeps open() from returning until it is
        // over. The action runs inside that call, so it can safely refer to this row's local
        // variables.
        kitApp.dialogScript().push(kit::DialogAnswer::actOnModal([&](kit::Window& dialog) {
            shown = true;
            // Filling comes before focusing, so whatever typing or selecting does to the focus,
            // RETURN is pressed in the control the row names.
            if (row.fill) row.fill(dialog);
            kit::Control* focus = dialog.control(row.focus);
            ASSERT_NE(focus, nullptr);
            focus->setFocus();
            pressReturn(dialog);
            // Asked right after the key, while the dialog still exists. For the two text rows this
            // is the only difference: text stays empty in both, but RETURN ends the dialog only on
            // Cancel.
            ended = dialog.modalEnded();
        }));
        row.open();
        // Without this check a dialog that never opened would pass the row that expects RETURN not
        // to end it, since ended starts as false.
        EXPECT_TRUE(shown) << row.dialog;
        EXPECT_EQ(ended, row.ends) << row.dialog;
        // The init sets row has no answer check, and calling an empty std::function would throw.
        if (row.answered) {
            EXPECT_TRUE(row.answered()) << row.dialog;
        }
    }

    // The application goes first, with its document and item, while the installed seams and the
    // dialog world are still there. The previous seams come back only when nothing of this run's
    // tree is left to use the others.
    delete kolv::gApplication;
    kolv::destroyScheduledObjects();
    kolv::setDocumentSeams(previousSeams);
    kolv::itemsState().displayManager = nullptr;
}

}  // namespace
