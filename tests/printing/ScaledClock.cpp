/*
 * A Sleep of 500 ms really lasts 5 ms, in which Now() advances by about 500 ms.
 */
#include "ScaledClock.h"

#include <thread>

namespace printing_test {

std::chrono::steady_clock::time_point ScaledClock::Now()
{
    return m_start + (std::chrono::steady_clock::now() - m_start) * kFactor;
}

void ScaledClock::Sleep(std::chrono::milliseconds duration)
{
    if (m_pacer)
        m_pacer();
    // Microseconds keep short sleeps from rounding to zero: 5 ms becomes 50 microseconds.
    std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(duration) / kFactor);
}

} // namespace printing_test
