#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefBrowser.h"
#include "platform/cef/CefFrame.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefString.h"

#include "platform/cef/CefProcessMessage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The names of the page's query and cancel functions; the process messages that carry them are
// these names with "Msg" appended.
struct CefMessageRouterConfig {
    CefString js_query_function = CefString("cefQuery");
    CefString js_cancel_function = CefString("cefQueryCancel");
};

// The browser side of the message router through which the page's cefQuery calls arrive. The
// router itself belongs to the browser host; the page bridge supplies a Handler and answers
// through the Callback it is given.
class CefMessageRouterBrowserSide : public virtual CefBaseRefCounted {
public:
    // The answer channel of one query. Any thread may answer; the router moves the delivery to
    // the UI thread. Success reaches the page's success function and closes a query that is not
    // persistent; Failure reaches its failure function and closes any query. Answers after the
    // query has closed, or after the page cancelled it, are dropped.
    class Callback : public virtual CefBaseRefCounted {
    public:
        virtual void Success(const CefString& response) = 0;
        virtual void Failure(int nErrorCode, const CefString& errorMessage) = 0;
    };

    // Receives the queries, on the UI thread. A handler that answers true has taken the query and
    // must answer it through the callback (once, or any number of times when it is persistent). A
    // query that no handler takes fails at the page with -1 "The query has been canceled";
    // whatever the declining handler told its callback is not delivered.
    class Handler {
    public:
        virtual ~Handler() = default;

        virtual bool OnQuery(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                             std::int64_t /*nQueryId*/, const CefString& /*request*/, bool /*bPersistent*/,
                             CefRefPtr<Callback> /*callback*/)
        {
            return false;
        }
        // A query this handler took was cancelled by the page, or dropped with its frame or
        // browser; the router delivers nothing of it any more.
        virtual void OnQueryCanceled(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                     std::int64_t /*nQueryId*/)
        {
        }
    };

    // What the page sees when no handler takes a query.
    static constexpr int kCanceledCode = -1;
    static constexpr const char* kCanceledMessage = "The query has been canceled";

    static CefRefPtr<CefMessageRouterBrowserSide> Create(const CefMessageRouterConfig& config);

    // Handlers are asked in order; first puts handler before the others. False when it is
    // already there. The router does not own handlers; remove one before it goes.
    bool AddHandler(Handler* pHandler, bool bFirst);
    // Cancels the open queries the handler took (OnQueryCanceled for each), then forgets it.
    bool RemoveHandler(Handler* pHandler);

    // The client passes these on: each cancels the open queries of the browser, telling the
    // handler that took each one. The main frame is the browser's only frame, so navigation ends
    // every query of the browser.
    void OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame);
    void OnBeforeClose(CefRefPtr<CefBrowser> browser);
    void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser);
    // True when message was a query or cancel of this router's configuration. Messages of the
    // wrong shape are logged and dropped (and still count as handled).
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefProcessId sourceProcess, CefRefPtr<CefProcessMessage> message);

    // Open queries, for callers that want to see that nothing is left behind.
    std::size_t GetPendingCount() const;

    struct State;

private:
    explicit CefMessageRouterBrowserSide(const CefMessageRouterConfig& config);
    ~CefMessageRouterBrowserSide() override;

    void CancelWhere(const std::function<bool(int nBrowserId, Handler* pHandler)>& match);

    const std::string m_strQueryMessage;
    const std::string m_strCancelMessage;
    std::vector<Handler*> m_handlers;
    std::shared_ptr<State> m_state;
};
