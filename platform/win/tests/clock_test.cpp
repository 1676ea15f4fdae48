// The replaceable process clock and polling with time-outs.
#include "platform/win/clock.h"

#include <gtest/gtest.h>

namespace {

// Checks that polls and sleeps run on a replaced clock, which ScopedClock installs for its scope
// and takes back at its end, so that a 60-second time-out moves virtual time only.
TEST(ClockTest, VirtualClockMakesLongPollsReturnAtOnce) {
    win::VirtualClock clock(1000);
    {
        win::ScopedClock scoped(clock);
        EXPECT_EQ(&win::currentClock(), &clock);
        EXPECT_FALSE(win::pollUntil([] { return false; }, 60000));
        EXPECT_GE(clock.nowMs(), 61000u);
        EXPECT_LT(clock.nowMs(), 61000u + 25);  // no sleep runs past the time-out by more than one step

        const uint64_t start = win::nowMs();
        EXPECT_TRUE(win::pollUntil([&] { return win::nowMs() - start >= 300; }, 1000));
        EXPECT_LT(win::nowMs() - start, 1000u);

        win::sleepMs(5);
        clock.advance(10);
        EXPECT_EQ(win::tickCount(), static_cast<uint32_t>(clock.nowMs()));
    }
    EXPECT_EQ(&win::currentClock(), &win::systemClock());
}

TEST(ClockTest, ZeroTimeOutTriesOnce) {
    win::VirtualClock clock;
    win::ScopedClock scoped(clock);
    int calls = 0;
    // The condition would hold on a second call, so a false result with calls at 1 shows that it
    // was tried just once.
    EXPECT_FALSE(win::pollUntil([&] { return ++calls > 1; }, 0));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(clock.nowMs(), 0u);
}

}  // namespace
