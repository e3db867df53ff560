#pragma once

#include "platform/cef/CefLog.h"

// Process-wide settings for CefInitialize; every field zero is the normal start.
struct CefSettings {
    // Must stay 0: tasks and callbacks run on the thread that calls CefInitialize, whose loop
    // the application runs (CefRunMessageLoop).
    int multi_threaded_message_loop = 0;
    // Accepted for compatibility: every browser here is windowless.
    int windowless_rendering_enabled = 0;
    // Accepted for compatibility: WebKit runs its own processes.
    int no_sandbox = 0;
    // 0 keeps the log's current minimum level; otherwise one of cef_log_severity_t.
    int log_severity = 0;
};
