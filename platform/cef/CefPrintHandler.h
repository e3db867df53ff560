#pragma once

#include "platform/cef/CefBaseRefCounted.h"

// Printing of pages. WebKit's views print through GTK's own dialog, so the stand-in asks no
// application for one; the type exists for the browser-process handler's slot.
class CefPrintHandler : public virtual CefBaseRefCounted {};
