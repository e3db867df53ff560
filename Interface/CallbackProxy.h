#pragma once

#include "Interface/AsyncMethod.h"
#include "platform/cef/CefMessageRouterBrowserSide.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefString.h"

#include <atomic>
#include <cstdint>
#include <memory>

class AsyncPendingQueries;

// The answer channel of one page query: a success text, or a failure code and text, once, or any
// number of times for a persistent query until it fails or the page cancels it. Any thread may
// answer; the router delivers on the UI thread and drops answers to a query that has ended.
//
// The count starts at 0 and changes only atomically; the channel is destroyed by the Release that
// takes it back to 0 (hold it in a CefRefPtr). The answer texts are complete JSON answers, as the
// reply operations build them.
class CallbackProxy final {
public:
    CallbackProxy(CefRefPtr<CefMessageRouterBrowserSide::Callback> callback, AsyncCancelHandler cancel,
                  std::int64_t nQueryId, std::weak_ptr<AsyncPendingQueries> pending);
    CallbackProxy(const CallbackProxy&) = delete;
    CallbackProxy& operator=(const CallbackProxy&) = delete;

    virtual void Success(const CefString& response);
    // Delivers the failure, which ends the query, and removes it from the pending queries so that
    // a later cancel finds nothing.
    virtual void Failure(std::int32_t nCode, const CefString& message);

    void AddRef();
    void Release();
    // For a command with a cancel handler: enters the query among the pending queries.
    void RegisterPending();

private:
    ~CallbackProxy() = default;

    CefRefPtr<CefMessageRouterBrowserSide::Callback> m_callback;
    const AsyncCancelHandler m_cancel;
    const std::int64_t m_nQueryId;
    const std::weak_ptr<AsyncPendingQueries> m_pending;
    std::atomic<std::int32_t> m_nRefs{0};
};
