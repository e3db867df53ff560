/*
 * A counting semaphore on a mutex and a condition variable, with an optional latching mode.
 * Release raises the count; Wait blocks until Available holds, then Take uses up one unit. Once a
 * latching semaphore is open, waits leave the count alone.
 */
#include "base/CSemaphore.h"

CSemaphore::CSemaphore(long initialCount, long maximumCount, bool latching)
    : m_count(initialCount), m_initial(initialCount), m_maximum(maximumCount), m_latching(latching)
{
    m_open = m_latching && m_count > 0;
}

void CSemaphore::ResetForTests()
{
    const std::lock_guard lock(m_mutex);
    m_count = m_initial;
    m_open = m_latching && m_count > 0;
}

bool CSemaphore::Release(long count)
{
    {
        const std::lock_guard lock(m_mutex);
        // Subtracting avoids overflow in the sum. With maximum 1 and count 1, another release
        // fails and changes nothing.
        if (count < 1 || count > m_maximum - m_count)
            return false;
        m_count += count;
        if (m_latching)
            m_open = true;
    }
    m_changed.notify_all();
    return true;
}

bool CSemaphore::Wait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    if (!m_changed.wait_for(lock, timeout, [this] { return Available(); }))
        return false;
    Take();
    return true;
}

void CSemaphore::Wait()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return Available(); });
    Take();
}

bool CSemaphore::IsOpen()
{
    const std::lock_guard lock(m_mutex);
    return m_open;
}

// Call with m_mutex held, after Available held.
void CSemaphore::Take()
{
    if (!m_open)
        --m_count;
}
