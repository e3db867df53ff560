#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefListValue.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefString.h"

// The side a process message comes from. Both sides live in this process; the identifier only
// tells the receiver which half sent it.
enum CefProcessId {
    PID_BROWSER,
    PID_RENDERER,
};

// A named message with an argument list, passed between the browser and render halves.
class CefProcessMessage : public virtual CefBaseRefCounted {
public:
    static CefRefPtr<CefProcessMessage> Create(const CefString& name);

    CefString GetName() const { return m_name; }
    CefRefPtr<CefListValue> GetArgumentList() const { return m_arguments; }

private:
    explicit CefProcessMessage(CefString name) : m_name(std::move(name)), m_arguments(CefListValue::Create())
    {
    }
    ~CefProcessMessage() override = default;

    const CefString m_name;
    CefRefPtr<CefListValue> m_arguments;
};
