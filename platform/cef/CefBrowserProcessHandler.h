#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefCommandLine.h"
#include "platform/cef/CefListValue.h"
#include "platform/cef/CefPrintHandler.h"
#include "platform/cef/CefRefPtr.h"

// Browser-process callbacks of the application.
class CefBrowserProcessHandler : public virtual CefBaseRefCounted {
public:
    // On the UI thread, at the end of CefInitialize, once the web context exists.
    virtual void OnContextInitialized() {}
    // Before a sub-process starts with commandLine. WebKit starts its processes itself, so the
    // stand-in never calls it.
    virtual void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> /*commandLine*/) {}
    // On the UI thread when the first browser is created, before the render half starts:
    // what is put into extraInfo reaches CefRenderProcessHandler::OnRenderThreadCreated.
    virtual void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> /*extraInfo*/) {}
    // Never asked for by the stand-in (see CefPrintHandler).
    virtual CefRefPtr<CefPrintHandler> GetPrintHandler() { return nullptr; }
};
