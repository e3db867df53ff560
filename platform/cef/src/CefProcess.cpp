/*
 * Starts and ends the library through CefContext and drives the GTK main loop in between.
 */
#include "platform/cef/CefProcess.h"

#include "platform/cef/CefTask.h"
#include "platform/cef/FunctionTask.h"
#include "platform/cef/src/CefContext.h"

#include <gtk/gtk.h>

int CefExecuteProcess(const CefMainArgs&, CefRefPtr<CefApp>, void*)
{
    // -1 tells the caller that this is the browser process, which goes on with its own start.
    return -1;
}

bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> app, void*)
{
    return CefContext::Initialize(args, settings, std::move(app));
}

void CefRunMessageLoop()
{
    gtk_main();
}

void CefQuitMessageLoop()
{
    if (!CefCurrentlyOn(TID_UI)) {
        FunctionTask::Post([] { CefQuitMessageLoop(); });
        return;
    }
    // Outside a running loop gtk_main_quit would only raise a GLib critical.
    if (gtk_main_level() > 0) {
        gtk_main_quit();
    }
}

void CefDoMessageLoopWork()
{
    g_main_context_iteration(nullptr, FALSE);
}

void CefShutdown()
{
    CefContext::Shutdown();
}
