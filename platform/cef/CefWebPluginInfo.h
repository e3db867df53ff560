#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefString.h"

// What is known of a browser plug-in.
class CefWebPluginInfo : public virtual CefBaseRefCounted {
public:
    virtual CefString GetName() = 0;
    virtual CefString GetPath() = 0;
    virtual CefString GetVersion() = 0;
    virtual CefString GetDescription() = 0;
};
