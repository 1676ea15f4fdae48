// The application's side of the I2C log window: open, toggle and close through the bus layer's
// entries, item 1037 of every document window following whether the log shows, and the log's close
// box going through the application.
#include "kolvane/framework/app/tests/app_fixture.h"
#include "kolvane/framework/services/tests/hook_overlays.h"

namespace {

using apptest::AppTest;
using apptest::TestDoc;

// Stands in for the bus layer's log window.
struct FakeLog : kolvtest::BusOverlay {
    bool logWindowExists() override { return exists; }
    bool logWindowShown() override { return exists; }
    void raiseLogWindow() override {
        ++raises;
        if (!failCreate) exists = true;
    }
    void deleteLogWindow() override {
        ++deletions;
        exists = false;
    }
    bool exists = false;
    bool failCreate = false;
    int raises = 0;
    int deletions = 0;
};

TestDoc* docWithWindowMenu(kolv::KOLVApp& app, int* deletions) {
    auto* doc = new TestDoc(deletions);
    static const kit::MenuRow kRows[] = {
        {0, 0, "&Window", 0, kit::menuflag::enabled},
        {1, kolv::kCmdLogWindow, "I2C Log...", 0, kit::menuflag::enabled | kit::menuflag::checkable},
    };
    doc->window->setMenuBar(kit::buildMenu(kRows));
    app.insertChild(doc, kolv::kInsertLast, nullptr);
    return doc;
}

bool checked(const TestDoc& doc) { return kit::findMenuEntry(doc.window->menuBar(), kolv::kCmdLogWindow)->isChecked(); }

TEST_F(AppTest, TheLogWindowItemIsCheckedInEveryDocumentWhileTheLogExists) {
    auto* app = new kolv::KOLVApp;
    FakeLog log;
    TestDoc* first = docWithWindowMenu(*app, &deletions);
    TestDoc* second = docWithWindowMenu(*app, &deletions);

    app->openLogWindow();
    EXPECT_TRUE(log.exists);
    EXPECT_TRUE(checked(*first));
    EXPECT_TRUE(checked(*second));

    // Opening an existing log raises it, and the mark says so again.
    first->window->setMenuChecked(kolv::kCmdLogWindow, false);
    app->openLogWindow();
    EXPECT_EQ(log.raises, 2);
    EXPECT_TRUE(checked(*first));

    app->toggleLogWindow();
    EXPECT_FALSE(log.exists);
    EXPECT_EQ(log.deletions, 1);
    EXPECT_FALSE(checked(*second));
    app->toggleLogWindow();
    EXPECT_TRUE(log.exists);
    EXPECT_TRUE(checked(*first));

    // The log's close box goes through the application.
    ASSERT_TRUE(kolv::logWindowClosing());
    kolv::logWindowClosing()();
    EXPECT_FALSE(log.exists);
    EXPECT_FALSE(checked(*first));
    EXPECT_FALSE(checked(*second));
    app->closeLogWindow();
    EXPECT_EQ(log.deletions, 2);

    // A log whose window could not be made checks nothing.
    log.failCreate = true;
    app->openLogWindow();
    EXPECT_FALSE(checked(*first));

    // The application deletes an open log when it goes.
    log.failCreate = false;
    app->openLogWindow();
    delete app;
    EXPECT_FALSE(log.exists);
    EXPECT_FALSE(kolv::logWindowClosing());
}

TEST_F(AppTest, WithoutTheBusLayerTheLogWindowCommandsDoNothing) {
    auto* app = new kolv::KOLVApp;
    app->openLogWindow();
    app->toggleLogWindow();
    app->closeLogWindow();
    EXPECT_FALSE(app->logWindowExists());
    delete app;
}

}  // namespace
