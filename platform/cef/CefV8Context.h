#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefV8Value.h"

// One JavaScript context of a frame: its global object, on which the render side puts the
// objects and functions the page may call.
class CefV8Context : public virtual CefBaseRefCounted {
public:
    static CefRefPtr<CefV8Context> Create();

    CefRefPtr<CefV8Value> GetGlobal() const { return m_global; }

private:
    CefV8Context() : m_global(CefV8Value::CreateObject()) {}
    ~CefV8Context() override = default;

    CefRefPtr<CefV8Value> m_global;
};
