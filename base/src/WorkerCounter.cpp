/*
 * Runs bodies on detached threads and counts them, so a caller can wait until none is left or a
 * deadline passes. Start raises the count, Leave lowers it, and one mutex guards it.
 */
#include "base/WorkerCounter.h"

#include <system_error>
#include <thread>

WorkerCounter& WorkerCounter::Shell()
{
    // Never destroyed: a worker still running at exit must find its counter.
    static WorkerCounter* const counter = new WorkerCounter();
    return *counter;
}

bool WorkerCounter::Start(std::function<void()> body)
{
    {
        const std::lock_guard lock(m_mutex);
        // Counted before the thread exists; otherwise WaitIdle could see zero with a worker about
        // to run.
        ++m_running;
    }
    try {
        std::thread([this, body = std::move(body)] {
            // The count ends however the body leaves.
            struct Leaving {
                WorkerCounter* counter;
                ~Leaving() { counter->Leave(); }
            } leaving{this};
            body();
        }).detach();
    } catch (const std::system_error&) {
        // No thread started, so no Leaving object will lower the count.
        Leave();
        return false;
    }
    return true;
}

bool WorkerCounter::WaitIdle(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_until(lock, deadline, [this] { return m_running == 0; });
}

std::size_t WorkerCounter::Running() const
{
    const std::lock_guard lock(m_mutex);
    return m_running;
}

void WorkerCounter::Leave()
{
    const std::lock_guard lock(m_mutex);
    if (--m_running == 0)
        m_idle.notify_all();
}
