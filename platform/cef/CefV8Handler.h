#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefString.h"

#include <vector>

class CefV8Value;

using CefV8ValueList = std::vector<CefRefPtr<CefV8Value>>;

// Carries out the native functions of the render side. Execute answers true when it handled the
// call; it may set the return value, or an exception text that the page sees thrown.
class CefV8Handler : public virtual CefBaseRefCounted {
public:
    virtual bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                         CefRefPtr<CefV8Value>& retval, CefString& exception) = 0;
};
