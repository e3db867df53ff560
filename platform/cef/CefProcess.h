#pragma once

#include "platform/cef/CefApp.h"
#include "platform/cef/CefMainArgs.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefSettings.h"

// Process start and end. WebKit starts its web and network processes itself, so this process is
// never one of the browser's sub-processes: CefExecuteProcess always answers -1.
int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> app, void* pWindowsSandboxInfo);

// Makes the calling thread the UI thread: opens GTK (false without a display), keeps the
// command line, creates the one web context and registers the application's custom schemes.
// A second call before CefShutdown is refused with a log line and false.
bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> app,
                   void* pWindowsSandboxInfo);

// Runs the UI thread's loop (GTK's main loop) until CefQuitMessageLoop.
void CefRunMessageLoop();
// From any thread; ends the innermost running CefRunMessageLoop.
void CefQuitMessageLoop();
// Runs the loop once without waiting, for applications that drive their own loop.
void CefDoMessageLoopWork();

// On the UI thread, after every browser has closed: drops pending tasks unrun, ends the web
// context. A browser still open is destroyed without callbacks, with a log line.
void CefShutdown();
