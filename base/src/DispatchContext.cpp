/*
 * Hands work items from other threads to the thread that owns a context, and finds the context of
 * a window handle through one process-wide table. Enqueue appends under the lock and then calls
 * Wake, which has to get RunPending called on the owner thread. A queued item is either run
 * through HandleDispatch or, once the context is stopped, released without running; a sender
 * waiting on its Completion is told which of the two happened.
 */
#include "base/DispatchContext.h"

#include <map>

namespace utils::win {

namespace {

struct Bindings {
    std::mutex mutex;
    std::map<WindowHandle, std::shared_ptr<DispatchContext>> contexts;
};

Bindings& WindowBindings()
{
    static Bindings bindings;
    return bindings;
}

} // namespace

bool DispatchContext::Completion::Wait()
{
    std::unique_lock lock(m_mutex);
    // The condition also covers a Finish that came before this call, which then returns at once.
    m_finished.wait(lock, [this] { return m_done; });
    return m_ran;
}

void DispatchContext::Completion::Finish(bool ran)
{
    {
        const std::lock_guard lock(m_mutex);
        m_done = true;
        m_ran = ran;
    }
    m_finished.notify_all();
}

DispatchContext::DispatchContext() : m_owner(std::this_thread::get_id()) {}

DispatchContext::~DispatchContext()
{
    Stop();
}

bool DispatchContext::Enqueue(IUIDispatch* dispatch, std::shared_ptr<Completion> done)
{
    {
        const std::lock_guard lock(m_mutex);
        if (!m_stopped) {
            m_queue.push_back({dispatch, std::move(done)});
            // Null marks that the queue now owns the item; done was moved away in the same step,
            // so the refusal path below still has both.
            dispatch = nullptr;
        }
    }
    if (dispatch != nullptr) {
        dispatch->Release();
        if (done)
            done->Finish(false);
        return false;
    }
    Wake();
    return true;
}

int DispatchContext::RunPending()
{
    int ran = 0;
    for (;;) {
        Entry entry;
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopped || m_queue.empty())
                return ran;
            entry = m_queue.front();
            m_queue.pop_front();
        }
        // Runs without m_mutex, so the work itself may call Enqueue or Stop on this context.
        HandleDispatch(entry.dispatch);
        ++ran;
        if (entry.done)
            entry.done->Finish(true);
    }
}

void DispatchContext::Stop()
{
    std::deque<Entry> dropped;
    {
        const std::lock_guard lock(m_mutex);
        m_stopped = true;
        dropped.swap(m_queue);
    }
    for (Entry& entry : dropped) {
        entry.dispatch->Release();
        if (entry.done)
            entry.done->Finish(false);
    }
}

bool DispatchContext::IsStopped() const
{
    const std::lock_guard lock(m_mutex);
    return m_stopped;
}

void DispatchContext::Bind(WindowHandle window, std::shared_ptr<DispatchContext> ctx)
{
    Bindings& bindings = WindowBindings();
    const std::lock_guard lock(bindings.mutex);
    bindings.contexts[window] = std::move(ctx);
}

void DispatchContext::Unbind(WindowHandle window)
{
    // Declared before the lock and so destroyed after it: if this was the last reference, the
    // context's destructor and the releases in Stop run with the table unlocked.
    std::shared_ptr<DispatchContext> released;
    Bindings& bindings = WindowBindings();
    const std::lock_guard lock(bindings.mutex);
    if (const auto it = bindings.contexts.find(window); it != bindings.contexts.end()) {
        released = std::move(it->second);
        bindings.contexts.erase(it);
    }
}

std::shared_ptr<DispatchContext> DispatchContext::Of(WindowHandle window)
{
    Bindings& bindings = WindowBindings();
    const std::lock_guard lock(bindings.mutex);
    const auto it = bindings.contexts.find(window);
    return it == bindings.contexts.end() ? nullptr : it->second;
}

} // namespace utils::win
