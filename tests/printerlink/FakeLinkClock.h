#pragma once

#include "printerlink/ILinkClock.h"

#include <atomic>
#include <chrono>
#include <thread>

// A link clock that records the time slept instead of sleeping; time moves only by the sleeps.
// With bYield set each sleep gives up the processor, so another thread can make progress.
class FakeLinkClock final : public ILinkClock {
public:
    explicit FakeLinkClock(bool bYield = false) : m_bYield(bYield) {}

    std::chrono::steady_clock::time_point Now() override
    {
        return std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(m_nSleptMs.load());
    }
    void Sleep(std::chrono::milliseconds duration) override
    {
        m_nSleptMs += duration.count();
        ++m_nSleeps;
        if (m_bYield)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

    long long SleptMs() const { return m_nSleptMs.load(); }
    int Sleeps() const { return m_nSleeps.load(); }

private:
    bool m_bYield;
    std::atomic<long long> m_nSleptMs{0};
    std::atomic<int> m_nSleeps{0};
};
