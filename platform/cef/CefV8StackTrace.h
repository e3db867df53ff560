#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefV8StackFrame.h"

#include <string_view>
#include <vector>

// The stack of a script error, innermost call first.
class CefV8StackTrace : public virtual CefBaseRefCounted {
public:
    // Reads JavaScriptCore's stack text: one "function@address:line:column" line a call.
    static CefRefPtr<CefV8StackTrace> Parse(std::string_view stack);

    int GetFrameCount() const { return static_cast<int>(m_frames.size()); }
    // Null outside 0..GetFrameCount()-1.
    CefRefPtr<CefV8StackFrame> GetFrame(int nIndex) const;

private:
    CefV8StackTrace() = default;
    ~CefV8StackTrace() override = default;

    std::vector<CefRefPtr<CefV8StackFrame>> m_frames;
};
