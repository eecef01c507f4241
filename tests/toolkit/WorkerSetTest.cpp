/*
 * Checks that a worker set runs each started function on its own thread with a stop token, that
 * stopping wakes workers blocked in a stop-aware sleep and joins them, and that threads which have
 * finished are reclaimed. The thread count from the test support shows whether threads really
 * ended, rather than relying on running() alone.
 */
#include "toolkit/WorkerSet.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(WorkerSet, StopWakesSleepingWorkersAndJoinsThem) {
    const int threadsBefore = testing_support::threadCount();
    std::atomic<int> stoppedCleanly{0};
    toolkit::WorkerSet workers;
    for (int i = 0; i < 3; ++i) {
        workers.start("sleeper", [&](std::stop_token stop) {
            // The sleep returns true only when its full length passes, so this loop keeps sleeping
            // until a stop request makes it return false.
            while (toolkit::sleepUnlessStopped(stop, 1h)) {
            }
            ++stoppedCleanly;
        });
    }
    EXPECT_EQ(workers.running(), 3u);
    EXPECT_EQ(testing_support::threadCount(), threadsBefore + 3);
    workers.stopAndJoinAll();
    EXPECT_EQ(stoppedCleanly.load(), 3);
    EXPECT_EQ(workers.running(), 0u);
    EXPECT_EQ(testing_support::threadCount(), threadsBefore);
    workers.stopAndJoinAll(); // a second stop is harmless
}

TEST(WorkerSet, FinishedWorkersAreReapedWhenAnotherStarts) {
    const int threadsBefore = testing_support::threadCount();
    toolkit::WorkerSet workers;
    std::atomic<bool> done{false};
    workers.start("short", [&](std::stop_token) { done = true; });
    // Both must hold. The flag only proves the body ran, while running() at zero shows the set has
    // seen it finish. The thread count after the next start then shows that its thread was joined.
    while (!done || workers.running() != 0)
        std::this_thread::sleep_for(1ms);
    workers.start("long", [](std::stop_token stop) { toolkit::sleepUnlessStopped(stop, 1h); });
    EXPECT_EQ(testing_support::threadCount(), threadsBefore + 1);
    workers.stopAndJoinAll();
}

TEST(WorkerSet, SleepRunsItsLengthWithoutStop) {
    std::stop_source source;
    EXPECT_TRUE(toolkit::sleepUnlessStopped(source.get_token(), 1ms));
    source.request_stop();
    EXPECT_FALSE(toolkit::sleepUnlessStopped(source.get_token(), 1h));
}
