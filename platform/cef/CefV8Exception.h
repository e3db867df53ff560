#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefString.h"

#include <utility>

// An error a page script threw and nothing caught: its message ("Uncaught " and the error's
// text), the script's address and the line and column where it was thrown (0 when unknown).
class CefV8Exception : public virtual CefBaseRefCounted {
public:
    CefV8Exception(CefString message, CefString scriptResourceName, int nLine, int nColumn)
        : m_message(std::move(message)), m_scriptResourceName(std::move(scriptResourceName)), m_nLine(nLine),
          m_nColumn(nColumn)
    {
    }

    CefString GetMessage() const { return m_message; }
    CefString GetScriptResourceName() const { return m_scriptResourceName; }
    int GetLineNumber() const { return m_nLine; }
    int GetStartColumn() const { return m_nColumn; }

private:
    const CefString m_message;
    const CefString m_scriptResourceName;
    const int m_nLine;
    const int m_nColumn;
};
