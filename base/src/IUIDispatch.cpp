/*
 * Delivers a heap-allocated work item to the thread of a window: Post queues it and returns, Send
 * waits until it has run. Both take over the item even when they fail, so the caller must not
 * touch it afterwards.
 */
#include "base/IUIDispatch.h"

#include "base/DispatchContext.h"

namespace utils::win {

void IUIDispatch::Release()
{
    delete this;
}

bool IUIDispatch::Post(WindowHandle window)
{
    const std::shared_ptr<DispatchContext> ctx = DispatchContext::Of(window);
    if (!ctx) {
        Release();
        return false;
    }
    return ctx->Enqueue(this, nullptr);
}

bool IUIDispatch::Send(WindowHandle window)
{
    const std::shared_ptr<DispatchContext> ctx = DispatchContext::Of(window);
    if (!ctx || ctx->IsStopped()) {
        Release();
        return false;
    }
    // Queueing here would deadlock, as this thread would wait for itself.
    if (ctx->IsOwnerThread()) {
        HandleDispatch(this);
        return true;
    }
    auto done = std::make_shared<DispatchContext::Completion>();
    if (!ctx->Enqueue(this, done))
        return false;
    // False when the context was stopped before the item's turn came.
    return done->Wait();
}

void SingleUIDispatch::Run()
{
    m_work();
}

IUIDispatch* MakeUIDispatch(std::function<void()> work)
{
    return new SingleUIDispatch(std::move(work));
}

void HandleDispatch(IUIDispatch* dispatch)
{
    if (dispatch == nullptr)
        return;
    dispatch->Run();
    dispatch->Release();
}

} // namespace utils::win
