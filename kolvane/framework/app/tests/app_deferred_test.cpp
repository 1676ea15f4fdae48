// Deferred deletion at the end of the outermost window event, and the quit protocol: every
// document is asked, one refusal keeps the program running, a quit from inside an event handler
// ends it after that event.
#include "kolvane/framework/app/tests/app_fixture.h"

using apptest::AppTest;
using apptest::TestDoc;

namespace {
void userEvent(TestDoc& doc, int tag) {
    kit::Event e;
    e.type = kit::EventType::user;
    e.tag = tag;
    kit::app().sendEvent(*doc.window, e);
}
}  // namespace

TEST_F(AppTest, ObjectScheduledInsideNestedEventsIsDeletedAtTheEndOfTheOutermost) {
    auto* app = new kolv::KOLVApp;
    auto* doc = new TestDoc(&deletions);
    app->insertChild(doc, kolv::kInsertLast, nullptr);

    apptest::outcome = {};
    userEvent(*doc, 3);  // schedules itself in a nested event
    EXPECT_TRUE(apptest::outcome.scheduled);
    EXPECT_TRUE(apptest::outcome.aliveAfterInner);
    EXPECT_EQ(deletions, 1);  // gone once the outer event ended
    EXPECT_FALSE(app->hasChildren());
    EXPECT_EQ(kolv::gPendingDestroyList, nullptr);
    EXPECT_EQ(kolv::gEventDepth, 0);
}

TEST_F(AppTest, ScheduleDestroyDetachesAtOnceSchedulesOnceAndWaitsForTheEvent) {
    auto* app = new kolv::KOLVApp;
    auto* doc = new TestDoc(&deletions);
    app->insertChild(doc, kolv::kInsertLast, nullptr);
    {
        kolv::WindowEventScope outer;
        EXPECT_EQ(kolv::scheduleDestroy(doc), 0);
        EXPECT_EQ(kolv::scheduleDestroy(doc), 0);  // no second node: no double deletion
        EXPECT_EQ(doc->parent(), nullptr);
        EXPECT_TRUE(kolv::isScheduledForDestroy(doc));
        kolv::WindowEventScope inner;
        EXPECT_FALSE(kolv::endOfWindowEvent());  // not the outermost
        EXPECT_EQ(deletions, 0);
    }
    kolv::WindowEventScope last;
    EXPECT_FALSE(kolv::endOfWindowEvent());
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(kolv::scheduleDestroy(nullptr), 100);
}

TEST_F(AppTest, ScheduledDocumentWithAWindowIsClosedThroughItAndARefusalKeepsIt) {
    auto* app = new kolv::KOLVApp;
    auto* agrees = new TestDoc(&deletions);
    auto* refuses = new TestDoc(&deletions, false);
    app->insertChild(agrees, kolv::kInsertLast, nullptr);
    app->insertChild(refuses, kolv::kInsertLast, nullptr);
    kolv::scheduleDestroy(agrees);
    kolv::scheduleDestroy(refuses);
    kolv::destroyScheduledObjects();
    EXPECT_EQ(deletions, 1);
    ASSERT_EQ(app->getChildList()->count(), 1);
    EXPECT_EQ(app->getChildList()->at(1), refuses);
    EXPECT_EQ(refuses->asked, std::vector<std::int16_t>{0});
}

TEST_F(AppTest, OneRefusingDocumentCancelsClosingAllAndTheQuit) {
    auto* app = new kolv::KOLVApp;
    auto* first = new TestDoc(&deletions);
    auto* second = new TestDoc(&deletions, false);
    auto* third = new TestDoc(&deletions);
    for (auto* d : {first, second, third}) app->insertChild(d, kolv::kInsertLast, nullptr);

    app->closeAllDocuments();
    EXPECT_EQ(app->runState, kolv::kAppRunning);
    EXPECT_EQ(app->getChildList()->count(), 3);
    EXPECT_EQ(first->asked, std::vector<std::int16_t>{1});  // asked as quitting
    EXPECT_EQ(second->asked, std::vector<std::int16_t>{1});
    EXPECT_TRUE(third->asked.empty());  // the first refusal ends the asking
    EXPECT_EQ(deletions, 0);

    second->allowClose = true;
    app->closeAllDocuments();
    EXPECT_EQ(deletions, 3);
    EXPECT_FALSE(app->hasChildren());
    EXPECT_EQ(app->runState, kolv::kAppQuitRequested);
    app->cancelQuit();
    EXPECT_EQ(app->runState, kolv::kAppRunning);
}

TEST_F(AppTest, TaskQuitAndCloseAskTheDocumentsFirst) {
    auto* app = new kolv::KOLVApp;
    TestDoc* doc = nullptr;
    bool firstEnd = true, secondEnd = false;
    std::int16_t stateAfterClose = -1;
    kit_.post([&] {
        doc = new TestDoc(&deletions, false);
        app->insertChild(doc, kolv::kInsertLast, nullptr);
        firstEnd = kit_.requestSessionEnd();  // the session asks: refused by the document
        kit_.requestClose();                  // the user closes the main window: refused too
        stateAfterClose = kolv::gApplication ? kolv::gApplication->runState : -1;
        doc->allowClose = true;
        secondEnd = kit_.requestSessionEnd();  // now allowed: the application is deleted
    });
    app->run(0, nullptr, 1000, 1001);
    EXPECT_FALSE(firstEnd);
    EXPECT_EQ(stateAfterClose, kolv::kAppRunning);
    EXPECT_TRUE(secondEnd);
    EXPECT_EQ(kolv::gApplication, nullptr);
    EXPECT_EQ(deletions, 1);
    EXPECT_TRUE(kit_.windows().empty());
}

TEST_F(AppTest, QuitRequestedInsideAWindowEventEndsTheProgramAfterThatEvent) {
    auto* app = new kolv::KOLVApp;
    kit_.post([&] {
        auto* doc = new TestDoc(&deletions);
        app->insertChild(doc, kolv::kInsertLast, nullptr);
        kit::Event e;
        e.type = kit::EventType::user;
        e.tag = 1;
        kit_.postEvent(*doc->window, e);
    });
    apptest::outcome = {};
    app->run(0, nullptr, 1000, 1001);
    EXPECT_TRUE(apptest::outcome.handlerEnded);
    EXPECT_EQ(kolv::gApplication, nullptr);
    EXPECT_EQ(deletions, 1);
    EXPECT_FALSE(kit_.isRunning());
}

TEST_F(AppTest, QuitRequestedOutsideWindowEventsEndsTheProgramWhenTheLoopIsIdle) {
    auto* app = new kolv::KOLVApp;
    kit_.post([&] { app->requestQuit(); });  // as a script or a DDE request would
    app->run(0, nullptr, 1000, 1001);
    EXPECT_EQ(kolv::gApplication, nullptr);
}
