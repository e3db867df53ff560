#pragma once

#include "platform/cef/CefMessageRouterBrowserSide.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefString.h"

#include <cstdint>
#include <string>

class CallbackProxy;
class XAsyncBrowserHandler;
struct XCefRpcRequest;

// A page command's handler, called on the UI thread with the dispatching handler, the browser and
// frame of the page, the router's query identifier, the request text, the persistent flag, one
// reference to the answer channel (the handler owns it and gives it up when it returns; work that
// goes on elsewhere takes a reference of its own first) and the parsed request, which is valid
// only during the call. The result is not looked at.
using AsyncMethodFunction = bool(XAsyncBrowserHandler* pHandler, CefRefPtr<CefBrowser> browser,
                                 CefRefPtr<CefFrame> frame, std::int64_t nQueryId, const CefString& request,
                                 bool bPersistent, CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest& rpc);
using AsyncMethodHandler = AsyncMethodFunction*;

// Called on the UI thread when the page cancels a persistent query whose command has one.
using AsyncCancelFunction = void(XAsyncBrowserHandler* pHandler, CefRefPtr<CefBrowser> browser,
                                 CefRefPtr<CefFrame> frame, std::int64_t nQueryId);
using AsyncCancelHandler = AsyncCancelFunction*;

// One registered page command.
struct AsyncMethod {
    std::string name;
    AsyncMethodHandler handler = nullptr;
    // Null for every command that cannot be cancelled.
    AsyncCancelHandler cancel = nullptr;
};
