/*
 * Keeps simulated time: Sleep advances a millisecond counter instead of waiting for the duration,
 * and Now returns that counter as a time point.
 */
#include "tools/printer-sim/CSimClock.h"

#include <thread>

std::chrono::steady_clock::time_point CSimClock::Now()
{
    return std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(m_nSleptMs.load());
}

void CSimClock::Sleep(std::chrono::milliseconds duration)
{
    m_nSleptMs += duration.count();
    ++m_nSleeps;
    if (m_bYield)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
