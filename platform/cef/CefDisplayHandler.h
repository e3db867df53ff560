#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefString.h"

class CefBrowser;
class CefFrame;

// Changes of what the browser shows; every call on the UI thread.
class CefDisplayHandler : public virtual CefBaseRefCounted {
public:
    virtual void OnAddressChange(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                 const CefString& /*url*/)
    {
    }
    virtual void OnTitleChange(CefRefPtr<CefBrowser> /*browser*/, const CefString& /*title*/) {}
};
