#pragma once

#include "Interface/AsyncMethod.h"
#include "platform/cef/CefMessageRouterBrowserSide.h"

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

class AsyncPendingQueries;

// The router handler of the page bridge. It takes a query only from the main frame of the
// program's own page, parses it, looks the command up by protocol and method name (both exact,
// letter case included) and calls the command's handler with a fresh answer channel. A query it
// cannot take is declined: the router then fails it at the page with -1 "The query has been
// canceled", and the reason goes to the log. It also runs the cancel handlers of the persistent
// queries the page cancels.
//
// Commands are added at start, before any query arrives; OnQuery and OnQueryCanceled run on the
// UI thread.
class XAsyncBrowserHandler : public CefMessageRouterBrowserSide::Handler {
public:
    using MethodMap = std::unordered_map<std::string, AsyncMethod>;
    using AsyncMethodTable = std::unordered_map<std::string, MethodMap>;

    // Pages are served only under this prefix; a query from any other address is declined.
    static constexpr const char* kPageOrigin = "kestrune://crypte/";

    XAsyncBrowserHandler();
    XAsyncBrowserHandler(const XAsyncBrowserHandler&) = delete;
    XAsyncBrowserHandler& operator=(const XAsyncBrowserHandler&) = delete;
    ~XAsyncBrowserHandler() override;

    bool OnQuery(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, std::int64_t nQueryId,
                 const CefString& request, bool bPersistent,
                 CefRefPtr<CefMessageRouterBrowserSide::Callback> callback) override;
    void OnQueryCanceled(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                         std::int64_t nQueryId) override;

    // False when the protocol or the name is empty. A name already registered under the protocol
    // keeps its first entry.
    bool AddMethod(const CefString& protocol, const CefString& name, const AsyncMethod& method);

    const AsyncMethodTable& GetMethodTable() const { return m_methods; }
    // The persistent queries that a cancel would reach now.
    std::size_t GetPendingCount() const;

private:
    AsyncMethodTable m_methods;
    std::shared_ptr<AsyncPendingQueries> m_pending;
};
