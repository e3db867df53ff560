/*
 * A lock owned by a thread: one atomic holds the owner's id, and the owner may take it again, so
 * each successful Take needs its own Release.
 */
#include "printerlink/CBusyFlag.h"

bool CBusyFlag::Take(int nAttempts, std::chrono::milliseconds interval, ILinkClock& clock)
{
    const std::thread::id self = std::this_thread::get_id();
    if (m_owner.load(std::memory_order_acquire) == self) {
        ++m_nDepth;
        return true;
    }
    for (int i = 0; i < nAttempts; ++i) {
        std::thread::id expected{};
        if (m_owner.compare_exchange_strong(expected, self, std::memory_order_acquire)) {
            m_nDepth = 1;
            return true;
        }
        // No sleep follows the last try, so 3 attempts wait 2 intervals at most.
        if (i + 1 < nAttempts)
            clock.Sleep(interval);
    }
    return false;
}

void CBusyFlag::Release()
{
    if (!IsHeldByCaller())
        return;
    if (--m_nDepth == 0)
        m_owner.store(std::thread::id{}, std::memory_order_release);
}

bool CBusyFlag::IsHeldByCaller() const
{
    return m_owner.load(std::memory_order_acquire) == std::this_thread::get_id();
}
