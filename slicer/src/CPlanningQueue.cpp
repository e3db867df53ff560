/*
 * Tasks move from a staging list, which only the owning thread touches and so needs no lock, to a
 * queue guarded by the mutex. Helpers take them from there, and the owning thread joins in while
 * it drains or stops. The staging list, helper list and helper count are unguarded, so one thread
 * must make all the owner's calls.
 */
#include "CPlanningQueue.h"

#include <utility>

CPlanningQueue::~CPlanningQueue()
{
    Stop(false);
}

void CPlanningQueue::Start(int nHelpers)
{
    m_nHelpers = nHelpers;
    // Helpers kept by Drain read these while they wait.
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_bClosed = false;
    m_error = nullptr;
}

bool CPlanningQueue::Submit(Task task, std::size_t nBatch)
{
    if (m_nHelpers <= 0)
        return false;
    m_staged.push_back(std::move(task));
    if (m_staged.size() < nBatch)
        return true;
    // Counts from the helpers already kept: with 2 waiting and 4 wanted, two more start; a lower
    // count removes none.
    for (int i = static_cast<int>(m_helpers.size()); i < m_nHelpers; ++i)
        m_helpers.emplace_back([this] { HelperLoop(); });
    Publish();
    return true;
}

void CPlanningQueue::Publish()
{
    if (m_staged.empty() || m_helpers.empty())
        return;
    int nWaiting = 0;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (Task& task : m_staged)
            m_queue.push_back(std::move(task));
        nWaiting = m_nWaiting;
    }
    m_staged.clear();
    // One helper is woken here; each helper that finds more work behind its task wakes the next,
    // so the wake-ups are not paid on the thread that compiles.
    if (nWaiting > 0)
        m_ready.notify_one();
}

bool CPlanningQueue::RunNext(bool bWakeNext)
{
    Task task;
    bool bWake = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_queue.empty())
            return false;
        task = std::move(m_queue.front());
        m_queue.pop_front();
        // Counted under the same lock as the removal, so Drain cannot see an empty queue while a
        // taken task is still uncounted.
        ++m_nRunning;
        bWake = bWakeNext && !m_queue.empty() && m_nWaiting > 0;
    }
    if (bWake)
        m_ready.notify_one();
    std::exception_ptr error;
    try {
        task();
    } catch (...) {
        error = std::current_exception();
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (error) {
        if (!m_error)
            m_error = error;
        // Clearing comes before the idle test below, so a failure that empties the queue still
        // wakes Drain.
        m_queue.clear();
    }
    if (--m_nRunning == 0 && m_queue.empty())
        m_idle.notify_all();
    return true;
}

void CPlanningQueue::HelperLoop()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            ++m_nWaiting;
            m_ready.wait(lock, [this] { return m_bClosed || !m_queue.empty(); });
            --m_nWaiting;
            // An empty queue here means closed. Otherwise another thread may still take the task
            // once the lock is released; RunNext then returns false and the loop waits again.
            if (m_queue.empty())
                return;
        }
        RunNext(true);
    }
}

void CPlanningQueue::Stop(bool bDrain)
{
    m_nHelpers = 0;
    if (m_helpers.empty()) {
        m_staged.clear();
        return;
    }
    if (bDrain)
        Publish();
    m_staged.clear();
    while (bDrain && RunNext(false)) {
    }
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex, so a helper about to sleep cannot miss the wake-up and block the
        // join.
        m_bClosed = true;
        m_queue.clear();
    }
    m_ready.notify_all();
    for (std::thread& t : m_helpers)
        t.join();
    m_helpers.clear();
}

void CPlanningQueue::Drain()
{
    if (m_helpers.empty()) {
        m_staged.clear();
        return;
    }
    Publish();
    m_staged.clear();
    while (RunNext(false)) {
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return m_nRunning == 0 && m_queue.empty(); });
}

std::exception_ptr CPlanningQueue::TakeError()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_error, nullptr);
}
