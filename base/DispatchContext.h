#pragma once

#include "base/IUIDispatch.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace utils::win {

// Where the dispatches of one thread's windows run: a queue that the owner thread works off, in
// order, one dispatch at a time. A backend decides how the owner is woken (GLib main context, or
// a test pumping the queue).
//
// Windows are bound to the context of the thread that owns them; Post and Send of IUIDispatch
// find the context through the window. Once stopped (by Stop, or when the last reference goes)
// a context refuses new dispatches and releases the queued ones without running them, each
// exactly once, and every waiting sender returns failure.
class DispatchContext : public std::enable_shared_from_this<DispatchContext> {
public:
    virtual ~DispatchContext();
    DispatchContext(const DispatchContext&) = delete;
    DispatchContext& operator=(const DispatchContext&) = delete;

    bool IsOwnerThread() const { return std::this_thread::get_id() == m_owner; }

    // Queues dispatch; done (may be null) is told whether it ran. False when the context is
    // stopped: dispatch has then been released, done told that it did not run.
    struct Completion;
    bool Enqueue(IUIDispatch* dispatch, std::shared_ptr<Completion> done);

    // Runs the queued dispatches on the owner thread; answers how many ran.
    int RunPending();

    // Stops the context (see above). Any thread may call it; the owner calls it when its loop
    // has ended.
    void Stop();
    bool IsStopped() const;

    // Binds a window to ctx (replacing an earlier binding) or removes its binding.
    static void Bind(WindowHandle window, std::shared_ptr<DispatchContext> ctx);
    static void Unbind(WindowHandle window);
    // The context of window, or null.
    static std::shared_ptr<DispatchContext> Of(WindowHandle window);

protected:
    // The calling thread becomes the owner.
    DispatchContext();
    // Arranges for RunPending to be called on the owner thread; called after each Enqueue.
    virtual void Wake() = 0;

private:
    struct Entry {
        IUIDispatch* dispatch;
        std::shared_ptr<Completion> done;
    };

    const std::thread::id m_owner;
    mutable std::mutex m_mutex;
    std::deque<Entry> m_queue;
    bool m_stopped = false;
};

// A sender's wait for its dispatch.
struct DispatchContext::Completion {
    // Blocks until the dispatch ran or was dropped; true when it ran.
    bool Wait();
    void Finish(bool ran);

private:
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_done = false;
    bool m_ran = false;
};

} // namespace utils::win
