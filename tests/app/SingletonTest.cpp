#include "app/AppSemaphores.h"
#include "app/OnceSingleton.h"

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
    friend class OnceSingleton<Service>;
    Service()
    {
        ++g_constructed;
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
    Service::Destroy();
    EXPECT_EQ(g_destroyed.load(), 1);
    EXPECT_EQ(Service::Instance(), nullptr);
    EXPECT_EQ(g_constructed.load(), 1);
}

TEST(Semaphores, AppExitStaysSignalledForEveryLaterWait)
{
    EXPECT_EQ(WaitForHandle(g_sem_app_exit, 10), kWaitTimeout);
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
    EXPECT_FALSE(g_sem_model_loaded.Release());
    EXPECT_EQ(WaitForHandle(g_sem_model_loaded, 20), kWaitObtained);
    EXPECT_EQ(WaitForHandle(g_sem_model_loaded, 20), kWaitTimeout);

    // The settings lock, taken and not given back, makes the next taker fail after its time-out.
    EXPECT_EQ(WaitForHandle(g_sem_config, 200), kWaitObtained);
    EXPECT_EQ(WaitForHandle(g_sem_config, 20), kWaitTimeout);
    EXPECT_TRUE(g_sem_config.Release());
    EXPECT_FALSE(g_sem_config.Release());

    CSemaphore counting(0, 3);
    EXPECT_FALSE(counting.Release(4));
    EXPECT_FALSE(counting.Release(0));
    std::thread releaser([&] { counting.Release(2); });
    EXPECT_EQ(WaitForHandle(counting, kWaitInfinite), kWaitObtained);
    releaser.join();
    EXPECT_EQ(WaitForHandle(counting, 0), kWaitObtained);
    EXPECT_EQ(WaitForHandle(counting, 0), kWaitTimeout);
}

} // namespace
