/*
 * Receives the queries a page sends through CEF's message router and dispatches them to registered
 * command handlers. OnQuery checks the sender, parses the text, finds the method in a two-level
 * table keyed by protocol and then name, and calls its handler with a new CallbackProxy.
 * Persistent queries are registered as pending, and OnQueryCanceled takes their cancel handler
 * from m_pending. The table has no lock, so AddMethod calls must be finished before queries
 * arrive.
 */
#include "Interface/XAsyncBrowserHandler.h"

#include "Interface/AsyncPendingQueries.h"
#include "Interface/CallbackProxy.h"
#include "Interface/XCefRpc.h"

#include <string>
#include <utility>

namespace {

// The page bridge answers only the top frame of the program's own page: a child frame or a page
// of another origin could otherwise drive the printer.
bool IsOwnPage(const CefRefPtr<CefBrowser>& browser, const CefRefPtr<CefFrame>& frame)
{
    if (!browser || !frame || !frame->IsMain()) {
        return false;
    }
    // The slash that ends the prefix closes the host name, so an address whose host merely begins
    // with the same letters does not match.
    return frame->GetURL().ToString().starts_with(XAsyncBrowserHandler::kPageOrigin);
}

} // namespace

XAsyncBrowserHandler::XAsyncBrowserHandler() : m_pending(std::make_shared<AsyncPendingQueries>()) {}

XAsyncBrowserHandler::~XAsyncBrowserHandler() = default;

bool XAsyncBrowserHandler::OnQuery(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   std::int64_t nQueryId, const CefString& request, bool bPersistent,
                                   CefRefPtr<CefMessageRouterBrowserSide::Callback> callback)
{
    if (!callback) {
        return false;
    }
    if (!IsOwnPage(browser, frame)) {
        callback->Failure(
            0, MakeError(kRpcErrors[kRpcInvalidRequest].code, "",
                         "[Server]:Query refused: not from the main frame of " + std::string(kPageOrigin)));
        return false;
    }

    XCefRpcRequest rpc;
    CefString error;
    if (!ParseRequest(request, rpc, error)) {
        callback->Failure(0, error);
        return false;
    }
    const std::string protocol = rpc.protocol.ToString();
    const auto itProtocol = m_methods.find(protocol);
    // A null or empty protocol passes ParseRequest but ends here, since AddMethod registers
    // nothing under an empty protocol.
    if (itProtocol == m_methods.end()) {
        callback->Failure(0, MakeError(kRpcInvalidProtocol, protocol));
        return false;
    }
    const auto itMethod = itProtocol->second.find(rpc.method.ToString());
    if (itMethod == itProtocol->second.end() || itMethod->second.handler == nullptr) {
        callback->Failure(
            0, MakeError(kRpcErrors[kRpcServerError].code, protocol, "[Server]:Invalid method name"));
        return false;
    }
    const AsyncMethod& method = itMethod->second;

    // The dispatcher's own reference keeps the channel alive until the handler has returned.
    const CefRefPtr<CallbackProxy> proxy(new CallbackProxy(callback, method.cancel, nQueryId, m_pending));
    // Registration comes before the handler call, so the query is already pending if the handler
    // answers at once or passes the proxy to another thread.
    if (bPersistent) {
        proxy->RegisterPending();
    }
    method.handler(this, browser, frame, nQueryId, request, bPersistent, proxy, rpc);
    return true;
}

void XAsyncBrowserHandler::OnQueryCanceled(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                           std::int64_t nQueryId)
{
    const AsyncCancelHandler cancel = m_pending->Take(nQueryId);
    if (cancel != nullptr) {
        cancel(this, std::move(browser), std::move(frame), nQueryId);
    }
}

bool XAsyncBrowserHandler::AddMethod(const CefString& protocol, const CefString& name,
                                     const AsyncMethod& method)
{
    if (protocol.empty() || name.empty()) {
        return false;
    }
    // try_emplace leaves an existing entry as it is and the result is still true, so a caller
    // cannot detect a duplicate from it.
    m_methods[protocol.ToString()].try_emplace(name.ToString(), method);
    return true;
}

std::size_t XAsyncBrowserHandler::GetPendingCount() const
{
    return m_pending->Size();
}
