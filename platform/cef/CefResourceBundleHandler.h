#pragma once

#include "platform/cef/CefBaseRefCounted.h"

// Localised strings and resources of the browser itself. WebKit brings its own, so the stand-in
// asks no application for one; the type exists for the application's slot.
class CefResourceBundleHandler : public virtual CefBaseRefCounted {};
