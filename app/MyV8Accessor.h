#pragma once

#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefString.h"
#include "platform/cef/CefV8Accessor.h"
#include "platform/cef/CefV8Value.h"

// The accessor "Application" is made with: it keeps the string property "myval". Get and Set of
// any other name answer false (not handled); setting "myval" to anything but a string raises
// "Invalid value type" and keeps the old value. "Application" declares no property through it,
// so the page never reaches it.
class MyV8Accessor : public CefV8Accessor {
public:
    bool Get(const CefString& name, CefRefPtr<CefV8Value> object, CefRefPtr<CefV8Value>& retval,
             CefString& exception) override;
    bool Set(const CefString& name, CefRefPtr<CefV8Value> object, CefRefPtr<CefV8Value> value,
             CefString& exception) override;

private:
    CefString m_myval;
};
