// Named mutexes across threads and processes, and their time-outs on the virtual clock.
#include "platform/win/named_mutex.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/win/process.h"
#include "testing/support/hermetic_env.h"

namespace {

// One holder may lock repeatedly, and each lock needs its own unlock before anybody else gets in.
// Here lock() and lock(0) take two, so the first unlock leaves one held, the second frees the
// mutex, and the third fails with EPERM.
TEST(NamedMutexTest, OwnerMayLockAgainAndOtherThreadsWait) {
    kolvtest::HermeticEnvironment env;
    win::NamedMutex mutex;
    ASSERT_EQ(mutex.open("emit Mutex"), 0);
    ASSERT_EQ(mutex.lock(), 0);
    ASSERT_EQ(mutex.lock(0), 0);  // the owner again

    win::NamedMutex other;  // a second handle to the same mutex
    ASSERT_EQ(other.open("emit Mutex"), 0);
    // Starts as true so that the false expected below must have been written by tryLock(). Joining
    // each thread before the check also keeps the read free of a race.
    bool gotIt = true;
    std::thread([&] { gotIt = other.tryLock(); }).join();
    EXPECT_FALSE(gotIt);
    std::thread([&] { EXPECT_EQ(other.unlock(), EPERM); }).join();

    EXPECT_EQ(mutex.unlock(), 0);
    std::thread([&] { gotIt = other.tryLock(); }).join();
    EXPECT_FALSE(gotIt) << "one lock is still held";
    EXPECT_EQ(mutex.unlock(), 0);
    EXPECT_EQ(mutex.unlock(), EPERM);

    // Locks and unlocks inside one thread, because an unlock from a thread that holds nothing is
    // refused with EPERM.
    std::thread waiter([&] {
        ASSERT_EQ(other.lock(), 0);
        EXPECT_EQ(other.unlock(), 0);
    });
    waiter.join();

    win::NamedMutex unrelated;
    ASSERT_EQ(unrelated.open("emit mutex"), 0);  // names compare exactly
    ASSERT_EQ(mutex.lock(), 0);
    // The probe has to run in another thread, and it gives back what it took before that thread
    // ends.
    std::thread([&] {
        gotIt = unrelated.tryLock();
        if (gotIt) unrelated.unlock();
    }).join();
    EXPECT_TRUE(gotIt);
    EXPECT_EQ(mutex.unlock(), 0);
}

TEST(NamedMutexTest, HeldByAChildUntilItDies) {
    kolvtest::HermeticEnvironment env;
    const std::string ready = env.path("ready");
    win::Process child;
    ASSERT_EQ(win::Process::start({WIN_TEST_CHILD, "hold-mutex", "__DOV_ONE_INSTANCE_RUNNING__", ready}, child), 0);
    // The poll also stops when the child ends, so an early failure doesn't use up the whole 20000
    // ms. The assertion after it then tells the two outcomes apart.
    ASSERT_TRUE(win::pollUntil([&] { return std::filesystem::exists(ready) || !child.isRunning(); }, 20000));
    ASSERT_TRUE(child.isRunning());

    win::NamedMutex mutex;
    ASSERT_EQ(mutex.open("__DOV_ONE_INSTANCE_RUNNING__"), 0);
    EXPECT_FALSE(mutex.tryLock());
    EXPECT_EQ(mutex.lock(30), ETIMEDOUT);
    {
        // The minute passes on the virtual clock only. The block ends before the child is
        // terminated, because the waits after it depend on a real process going away.
        win::VirtualClock clock;
        win::ScopedClock scoped(clock);
        EXPECT_EQ(mutex.lock(60000), ETIMEDOUT);
        EXPECT_GE(clock.nowMs(), 60000u);
    }

    // The child is killed while holding the mutex and never unlocks it. The next lock() still
    // returns a plain 0, so callers get no separate result for a mutex whose owner died.
    ASSERT_EQ(child.terminate(), 0);
    ASSERT_EQ(child.wait(win::kInfinite), win::WaitResult::Exited);
    EXPECT_EQ(mutex.lock(10000), 0);
    EXPECT_EQ(mutex.unlock(), 0);
}

TEST(NamedMutexTest, ObjectGivesBackWhatItHoldsWhenItGoes) {
    kolvtest::HermeticEnvironment env;
    {
        win::NamedMutex mutex;
        ASSERT_EQ(mutex.open("___DBGPRINTF_MUTEX___"), 0);
        ASSERT_EQ(mutex.lock(), 0);
        ASSERT_EQ(mutex.lock(), 0);
    }
    win::NamedMutex again;
    ASSERT_EQ(again.open("___DBGPRINTF_MUTEX___"), 0);
    bool gotIt = false;
    // Tried from a second thread, since the first could lock again even if the two locks of the
    // destroyed object were still counted.
    std::thread([&] {
        gotIt = again.tryLock();
        if (gotIt) again.unlock();
    }).join();
    EXPECT_TRUE(gotIt);
    EXPECT_EQ(again.open(""), EINVAL);
}

}  // namespace
