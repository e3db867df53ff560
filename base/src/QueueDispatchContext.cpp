/*
 * Lets a thread sleep until it is woken, stopped or timed out, and then run the pending work.
 */
#include "base/QueueDispatchContext.h"

namespace utils::win {

std::shared_ptr<QueueDispatchContext> QueueDispatchContext::Create()
{
    return std::shared_ptr<QueueDispatchContext>(new QueueDispatchContext());
}

int QueueDispatchContext::WaitAndRun(std::chrono::milliseconds timeout)
{
    {
        std::unique_lock lock(m_wakeMutex);
        // The flag keeps a Wake that arrives before the wait from being lost.
        m_woken.wait_for(lock, timeout, [this] { return m_wakePending || IsStopped(); });
        m_wakePending = false;
    }
    return RunPending();
}

void QueueDispatchContext::Wake()
{
    {
        const std::lock_guard lock(m_wakeMutex);
        m_wakePending = true;
    }
    m_woken.notify_all();
}

} // namespace utils::win
