#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefString.h"

#include <utility>

// One line of a script stack: the function, the script's address, and the line and column
// (from 1; 0 when the stack did not say).
class CefV8StackFrame : public virtual CefBaseRefCounted {
public:
    CefV8StackFrame(CefString functionName, CefString scriptName, int nLine, int nColumn)
        : m_functionName(std::move(functionName)), m_scriptName(std::move(scriptName)), m_nLine(nLine),
          m_nColumn(nColumn)
    {
    }

    CefString GetFunctionName() const { return m_functionName; }
    CefString GetScriptName() const { return m_scriptName; }
    int GetLineNumber() const { return m_nLine; }
    int GetColumn() const { return m_nColumn; }

private:
    const CefString m_functionName;
    const CefString m_scriptName;
    const int m_nLine;
    const int m_nColumn;
};
