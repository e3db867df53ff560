#pragma once

#include <cstdint>

// Plain types of the browser interface. Window handles are GTK widgets; the stand-in's
// browsers are windowless, so a handle only ever names the parent the application gave.
typedef struct _GtkWidget GtkWidget;
using CefWindowHandle = GtkWidget*;

// Threads a task can be posted to. Only the UI thread exists here: it is the thread that called
// CefInitialize, and its tasks run on that thread's GLib main context.
enum cef_thread_id_t : int {
    TID_UI = 0,
    TID_DB,
    TID_FILE,
    TID_FILE_USER_BLOCKING,
    TID_PROCESS_LAUNCHER,
    TID_CACHE,
    TID_IO,
    TID_RENDERER,
};

// Network error codes as load errors report them.
enum cef_errorcode_t : int {
    ERR_NONE = 0,
    ERR_FAILED = -2,
    ERR_ABORTED = -3,
    ERR_UNKNOWN_URL_SCHEME = -302,
};

// Why a web process ended.
enum cef_termination_status_t : int {
    TS_ABNORMAL_TERMINATION = 0,
    TS_PROCESS_WAS_KILLED,
    TS_PROCESS_CRASHED,
};

// A browser setting left to the default, switched on or switched off.
enum cef_state_t : int {
    STATE_DEFAULT = 0,
    STATE_ENABLED,
    STATE_DISABLED,
};
