#pragma once

#include "platform/cef/CefBaseRefCounted.h"

// Browser-process callbacks of the application.
class CefBrowserProcessHandler : public virtual CefBaseRefCounted {
public:
    // On the UI thread, at the end of CefInitialize, once the web context exists.
    virtual void OnContextInitialized() {}
};
