#pragma once

#include "printerlink/ILinkClock.h"

#include <atomic>
#include <chrono>

// A link clock for tests: sleeping only records the time and moves the clock on, so waits of
// seconds take none. With bYield set each sleep also pauses the thread for a millisecond,
// so that another thread can make progress meanwhile.
class CSimClock final : public ILinkClock {
public:
    explicit CSimClock(bool bYield = false) : m_bYield(bYield) {}
    CSimClock(const CSimClock&) = delete;
    CSimClock& operator=(const CSimClock&) = delete;

    std::chrono::steady_clock::time_point Now() override;
    void Sleep(std::chrono::milliseconds duration) override;

    long long SleptMs() const { return m_nSleptMs.load(); }
    int Sleeps() const { return m_nSleeps.load(); }

private:
    const bool m_bYield;
    std::atomic<long long> m_nSleptMs{0};
    std::atomic<int> m_nSleeps{0};
};
