#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefContextMenuHandler.h"
#include "platform/cef/CefDisplayHandler.h"
#include "platform/cef/CefLifeSpanHandler.h"
#include "platform/cef/CefLoadHandler.h"
#include "platform/cef/CefProcessMessage.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefRenderHandler.h"
#include "platform/cef/CefRequestHandler.h"

// The browser's client, asked for the handler at every callback;
// a null handler means none.
class CefClient : public virtual CefBaseRefCounted {
public:
    // The page's context menu; without one no menu shows.
    virtual CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() { return nullptr; }
    virtual CefRefPtr<CefDisplayHandler> GetDisplayHandler() { return nullptr; }
    virtual CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() { return nullptr; }
    virtual CefRefPtr<CefLoadHandler> GetLoadHandler() { return nullptr; }
    virtual CefRefPtr<CefRequestHandler> GetRequestHandler() { return nullptr; }
    // Where the view's pixels and cursors go; without one nothing is painted.
    virtual CefRefPtr<CefRenderHandler> GetRenderHandler() { return nullptr; }
    // A message sent with CefBrowser::SendProcessMessage, on the UI thread; true when handled.
    virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                          CefProcessId /*sourceProcess*/,
                                          CefRefPtr<CefProcessMessage> /*message*/)
    {
        return false;
    }
};
