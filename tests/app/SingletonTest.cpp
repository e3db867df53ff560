/*
 * Checks under real threads that a singleton is made and destroyed once, and that semaphores keep
 * their counts, maxima and time-outs. The singleton tests count constructor and destructor calls
 * and compare the addresses handed out. Some semaphore tests use the process-wide objects, so
 * whatever count a test leaves there is what the next user finds.
 */
#include "base/AppSemaphores.h"
#include "base/OnceSingleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

namespace {

std::atomic<int> g_constructed{0};
std::atomic<int> g_destroyed{0};

class Service : public OnceSingleton<Service> {
public:
    int untouched; // left alone by the constructor: zero from the zero-filled storage
    int value = 7;

private:
    // With the constructor and destructor private, only the base can make or delete a Service.
    friend class OnceSingleton<Service>;
    Service()
    {
        ++g_constructed;
        // Keeps the construction open for 20 ms so that the other threads call Instance meanwhile;
        // without a guard the count would go above 1.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~Service() override { ++g_destroyed; }
};

TEST(OnceSingleton, ConcurrentCallersGetOneObjectDestroyedOnce)
{
    constexpr int kThreads = 16;
    std::latch start(kThreads);
    std::vector<Service*> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // The latch opens once all 16 threads have arrived, so their calls start nearly
            // together. Each thread writes only its own element of seen, which needs no lock.
            start.arrive_and_wait();
            seen[i] = Service::Instance();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(g_constructed.load(), 1);
    ASSERT_NE(seen[0], nullptr);
    for (Service* service : seen)
        EXPECT_EQ(service, seen[0]);
    EXPECT_EQ(seen[0]->untouched, 0);
    EXPECT_EQ(seen[0]->value, 7);

    Service::Destroy();
    // A repeated Destroy must do nothing, and Instance then answers null instead of making a
    // second object, so callers at shutdown have to expect null.
    Service::Destroy();
    EXPECT_EQ(g_destroyed.load(), 1);
    EXPECT_EQ(Service::Instance(), nullptr);
    EXPECT_EQ(g_constructed.load(), 1);
}

// Between the tests of one process: a destroyed singleton and a released exit signal start over,
// and an object handed out before stays alive for whoever still holds it.
TEST(OnceSingleton, ResetForTestsStartsOverAndKeepsTheOldObject)
{
    class Other : public OnceSingleton<Other> {
    public:
        int value = 5;
    };
    Other* first = Other::Instance();
    // The 9 marks the old object: the new one must show 5 while this one can still be read.
    first->value = 9;
    Other::ResetForTests();
    Other* second = Other::Instance();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->value, 5);
    EXPECT_EQ(first->value, 9);

    Other::Destroy();
    EXPECT_EQ(Other::Instance(), nullptr);
    Other::ResetForTests();
    ASSERT_NE(Other::Instance(), nullptr);

    CSemaphore exit(0, 50, true);
    CSemaphore config(1, 1);
    ASSERT_TRUE(exit.Release());
    ASSERT_TRUE(config.Wait(std::chrono::milliseconds(0)));
    // Both go back to their starting counts: exit to 0 and closed, config to 1. Since config was
    // emptied above, its next wait succeeds only through the reset, and the one after it times
    // out.
    exit.ResetForTests();
    config.ResetForTests();
    EXPECT_FALSE(exit.IsOpen());
    EXPECT_FALSE(exit.Wait(std::chrono::milliseconds(0)));
    EXPECT_TRUE(config.Wait(std::chrono::milliseconds(0)));
    EXPECT_FALSE(config.Wait(std::chrono::milliseconds(0)));
}

TEST(Semaphores, AppExitStaysSignalledForEveryLaterWait)
{
    EXPECT_EQ(WaitForHandle(g_sem_app_exit, 10), kWaitTimeout);
    // Only 30 are released, yet 100 threads and one more wait get through, so a wait on the open
    // exit signal uses nothing up.
    EXPECT_TRUE(g_sem_app_exit.Release(30));
    std::vector<std::thread> workers;
    std::atomic<int> obtained{0};
    for (int i = 0; i < 100; ++i) {
        workers.emplace_back([&] {
            if (WaitForHandle(g_sem_app_exit, 5000) == kWaitObtained)
                ++obtained;
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(obtained.load(), 100);
    EXPECT_EQ(WaitForHandle(g_sem_app_exit, kWaitInfinite), kWaitObtained);
}

TEST(Semaphores, CountsTimeOutsAndMaximum)
{
    EXPECT_EQ(WaitForHandle(g_sem_model_loaded, 20), kWaitTimeout);
    EXPECT_TRUE(g_sem_model_loaded.Release());
    // Already at its maximum of one, it refuses the release and adds nothing: of the two waits
    // below only the first succeeds.
    EXPECT_FALSE(g_sem_model_loaded.Release());
    EXPECT_EQ(WaitForHandle(g_sem_model_loaded, 20), kWaitObtained);
    EXPECT_EQ(WaitForHandle(g_sem_model_loaded, 20), kWaitTimeout);

    // The settings lock, taken and not given back, makes the next taker fail after its time-out.
    EXPECT_EQ(WaitForHandle(g_sem_config, 200), kWaitObtained);
    EXPECT_EQ(WaitForHandle(g_sem_config, 20), kWaitTimeout);
    EXPECT_TRUE(g_sem_config.Release());
    EXPECT_FALSE(g_sem_config.Release());

    CSemaphore counting(0, 3);
    // With room for three, a release of 4 is refused whole rather than cut to 3. The 2 released by
    // the thread then serve exactly two waits, and the third times out.
    EXPECT_FALSE(counting.Release(4));
    EXPECT_FALSE(counting.Release(0));
    std::thread releaser([&] { counting.Release(2); });
    EXPECT_EQ(WaitForHandle(counting, kWaitInfinite), kWaitObtained);
    releaser.join();
    EXPECT_EQ(WaitForHandle(counting, 0), kWaitObtained);
    EXPECT_EQ(WaitForHandle(counting, 0), kWaitTimeout);
}

} // namespace
