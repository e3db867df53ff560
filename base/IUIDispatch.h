#pragma once

#include <functional>

namespace utils::win {

// Names the window a dispatch goes to: the window's GtkWidget* (or any other key that a dispatch
// context was bound to, see DispatchContext). Only compared, never dereferenced.
using WindowHandle = const void*;

// Work that must run on the thread that owns a window (OpenGL, window operations). A worker
// creates it on the heap and delivers it with Post or Send; from then on the receiving side owns
// it: it runs it once on the owner thread and destroys it with Release. A dispatch that cannot
// be delivered (no context for the window, or a stopped one) is released at once and never run.
// After Post or Send the caller must not touch the object again.
class IUIDispatch {
public:
    virtual ~IUIDispatch() = default;
    // Destroys the object.
    virtual void Release();
    virtual void Run() = 0;
    // Queues the dispatch on the window's thread and returns at once; false when it could not be
    // queued.
    virtual bool Post(WindowHandle window);
    // Runs the dispatch on the window's thread and returns after it ran: inline when called on
    // that thread, else by waiting for the owner. False when it could not be run (no context,
    // or the context stopped before or while waiting); never waits for a stopped context.
    // A worker must not Send while the owner thread waits for that worker.
    virtual bool Send(WindowHandle window);
};

// A dispatch that calls one callable.
class SingleUIDispatch : public IUIDispatch {
public:
    explicit SingleUIDispatch(std::function<void()> work) : m_work(std::move(work)) {}
    void Run() override;

private:
    std::function<void()> m_work;
};

// A new dispatch holding work (which must not be empty).
IUIDispatch* MakeUIDispatch(std::function<void()> work);

// What the owner thread does with a delivered dispatch: run it, then release it. A null
// dispatch does nothing.
void HandleDispatch(IUIDispatch* dispatch);

} // namespace utils::win
