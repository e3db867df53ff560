/*
 * Backs one script property, "myval", with a string member: a read wraps it in a new V8 string, a
 * write replaces it. For other names both methods return false, which tells CEF that the access
 * was not handled.
 */
#include "app/MyV8Accessor.h"

namespace {

constexpr const char* kMyVal = "myval";

} // namespace

bool MyV8Accessor::Get(const CefString& name, CefRefPtr<CefV8Value>, CefRefPtr<CefV8Value>& retval,
                       CefString&)
{
    if (name != CefString(kMyVal)) {
        return false;
    }
    retval = CefV8Value::CreateString(m_myval);
    return true;
}

bool MyV8Accessor::Set(const CefString& name, CefRefPtr<CefV8Value>, CefRefPtr<CefV8Value> value,
                       CefString& exception)
{
    if (name != CefString(kMyVal)) {
        return false;
    }
    if (value && value->IsString()) {
        m_myval = value->GetStringValue();
    } else {
        // CEF throws this text in the script; m_myval keeps its old value.
        exception = CefString("Invalid value type");
    }
    return true;
}
