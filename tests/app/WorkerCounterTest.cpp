/*
 * Checks that WorkerCounter counts workers until their bodies return, by holding three of them at
 * a condition variable.
 */
#include "base/WorkerCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

TEST(WorkerCounter, CountsWorkersUntilTheirBodiesReturn)
{
    WorkerCounter counter;
    EXPECT_TRUE(counter.WaitIdle(Clock::now()));

    std::mutex mutex;
    std::condition_variable changed;
    bool go = false;
    std::atomic<int> finished{0};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(counter.Start([&] {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&go] { return go; });
            ++finished;
        }));
    }
    EXPECT_EQ(counter.Running(), 3u);
    // No worker can finish while go is false, so the wait has to run into its deadline.
    EXPECT_FALSE(counter.WaitIdle(Clock::now() + std::chrono::milliseconds(20)));
    {
        // Set under the mutex so that no worker misses the wake-up between its check and its wait.
        const std::lock_guard lock(mutex);
        go = true;
    }
    changed.notify_all();
    EXPECT_TRUE(counter.WaitIdle(Clock::now() + std::chrono::seconds(30)));
    EXPECT_EQ(finished.load(), 3);
    EXPECT_EQ(counter.Running(), 0u);
}

} // namespace
