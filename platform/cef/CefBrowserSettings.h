#pragma once

#include "platform/cef/CefTypes.h"

// Per-browser settings; STATE_DEFAULT keeps WebKit's default.
struct CefBrowserSettings {
    cef_state_t javascript = STATE_DEFAULT;
    cef_state_t file_access_from_file_urls = STATE_DEFAULT;
    cef_state_t universal_access_from_file_urls = STATE_DEFAULT;
};
