// The two 10 ms timers of the timer document on the kit's virtual clock: the automatic read timer
// made again after every pass, the tick timer, the hand-over to the next document and the
// counting of automatic-read users.
#include "kolvane/framework/app/tests/app_fixture.h"
#include "kolvane/framework/document/program_state.h"

using apptest::AppTest;
using apptest::TestDoc;

TEST_F(AppTest, AutoReadTimerIsMadeAgainAfterEachPassAndTheTickAddsTenMilliseconds) {
    auto* app = new kolv::KOLVApp;
    auto* first = new TestDoc(&deletions);
    auto* second = new TestDoc(&deletions);
    app->insertChild(first, kolv::kInsertLast, nullptr);
    app->insertChild(second, kolv::kInsertLast, nullptr);
    app->setUpTimers();
    ASSERT_EQ(app->timerDocument(), first);
    ASSERT_GE(first->appTimers[0], 0);
    ASSERT_GE(first->appTimers[1], 0);
    EXPECT_EQ(second->appTimers[0], -1);

    std::vector<std::int32_t> autoIds{first->appTimers[0]};
    for (int pass = 0; pass < 3; ++pass) {
        kit_.runFor(10);
        autoIds.push_back(first->appTimers[0]);
    }
    EXPECT_EQ(first->autoReads, 3);  // every document runs its pass
    EXPECT_EQ(second->autoReads, 3);
    EXPECT_EQ(first->ticks, 3);
    EXPECT_EQ(kolv::programState().milliseconds, 30u);
    for (std::size_t i = 1; i < autoIds.size(); ++i) EXPECT_NE(autoIds[i], autoIds[i - 1]);  // a new timer each time

    // A hardware write mark makes the next tick read every document again, once.
    app->flags |= kolv::kObjAppHardwareWrite;
    kit_.runFor(20);
    EXPECT_EQ(first->rereads, 1);
    EXPECT_EQ(second->rereads, 1);
    EXPECT_EQ(app->flags & kolv::kObjAppHardwareWrite, 0u);

    // The timer document goes: the timers move to the next one.
    first->detach();
    EXPECT_EQ(first->appTimers[0], -1);
    EXPECT_EQ(app->timerDocument(), second);
    EXPECT_GE(second->appTimers[0], 0);
    const int firstReads = first->autoReads;
    kit_.runFor(10);
    EXPECT_EQ(first->autoReads, firstReads);
    EXPECT_EQ(second->autoReads, 6);
    delete first;

    // The last document goes: no timers until one exists.
    second->detach();
    EXPECT_EQ(app->timerDocument(), nullptr);
    delete second;
    EXPECT_EQ(deletions, 2);
}

TEST_F(AppTest, AutoReadUsersAreCountedBeforeTheTimerStops) {
    auto* app = new kolv::KOLVApp;
    auto* doc = new TestDoc(&deletions);
    app->insertChild(doc, kolv::kInsertLast, nullptr);
    app->setUpTimers();
    app->startAutoReadTimer();
    app->startAutoReadTimer();
    app->stopAutoReadTimer();
    kit_.runFor(10);
    EXPECT_EQ(doc->autoReads, 1);  // still running
    app->stopAutoReadTimer();
    EXPECT_EQ(doc->appTimers[0], -1);
    kit_.runFor(30);
    EXPECT_EQ(doc->autoReads, 1);
    EXPECT_EQ(doc->ticks, 4);  // the tick timer runs on
    app->startAutoReadTimer();
    kit_.runFor(10);
    EXPECT_EQ(doc->autoReads, 2);
}

TEST_F(AppTest, AutoReadPassesDoNotNest) {
    auto* app = new kolv::KOLVApp;
    struct Nesting : TestDoc {
        using TestDoc::TestDoc;
        void autoReadTick() override {
            ++autoReads;
            static_cast<kolv::KOLVApp*>(kolv::gApplication)->runAutoReadPass();  // refused by the guard
        }
    };
    auto* doc = new Nesting(&deletions);
    app->insertChild(doc, kolv::kInsertLast, nullptr);
    app->runAutoReadPass();
    EXPECT_EQ(doc->autoReads, 1);
    EXPECT_EQ(app->autoReadGuard, 0);
}
