#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefString.h"

class CefV8Value;

// Reads and writes the properties an object declared through its accessor
// (CefV8Value::SetValue with an access control). Get and Set answer true when they handled the
// name; an exception text set by either is thrown at the page.
class CefV8Accessor : public virtual CefBaseRefCounted {
public:
    virtual bool Get(const CefString& name, CefRefPtr<CefV8Value> object, CefRefPtr<CefV8Value>& retval,
                     CefString& exception) = 0;
    virtual bool Set(const CefString& name, CefRefPtr<CefV8Value> object, CefRefPtr<CefV8Value> value,
                     CefString& exception) = 0;
};
