/*
 * Passes a query's answers to the router callback and keeps the shared table of cancellable
 * queries in step: RegisterPending enters the query, Failure removes it, and Success leaves it
 * there so that a persistent query can answer again.
 */
#include "Interface/CallbackProxy.h"

#include "Interface/AsyncPendingQueries.h"

#include <utility>

CallbackProxy::CallbackProxy(CefRefPtr<CefMessageRouterBrowserSide::Callback> callback,
                             AsyncCancelHandler cancel, std::int64_t nQueryId,
                             std::weak_ptr<AsyncPendingQueries> pending)
    : m_callback(std::move(callback)), m_cancel(cancel), m_nQueryId(nQueryId), m_pending(std::move(pending))
{
}

void CallbackProxy::Success(const CefString& response)
{
    if (m_callback) {
        m_callback->Success(response);
    }
}

void CallbackProxy::Failure(std::int32_t nCode, const CefString& message)
{
    if (m_callback) {
        m_callback->Failure(nCode, message);
    }
    if (const auto pending = m_pending.lock()) {
        pending->Erase(m_nQueryId);
    }
}

void CallbackProxy::AddRef()
{
    m_nRefs.fetch_add(1, std::memory_order_relaxed);
}

void CallbackProxy::Release()
{
    // fetch_sub returns the count before the decrement, so 1 means the last reference has gone;
    // acquire-release ordering makes other threads' earlier writes visible before the delete.
    if (m_nRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete this;
    }
}

void CallbackProxy::RegisterPending()
{
    if (m_cancel == nullptr) {
        return;
    }
    if (const auto pending = m_pending.lock()) {
        pending->Set(m_nQueryId, m_cancel);
    }
}
