/*
 * Turns the text of a JavaScript stack into frames, one for each non-empty line, in the order of
 * the text. A line is cut at its first "@" into function and place, and the place gives up its
 * numbers from the end.
 */
#include "platform/cef/CefV8StackTrace.h"

#include <charconv>
#include <string>

namespace {

// The number after the last colon of text, which is cut there; 0 when there is none.
int TakeNumber(std::string_view& text)
{
    const std::size_t nColon = text.rfind(':');
    int nValue = 0;
    if (nColon == std::string_view::npos) {
        return 0;
    }
    const auto [pEnd, error] = std::from_chars(text.data() + nColon + 1, text.data() + text.size(), nValue);
    // Anything but digits up to the end leaves text uncut, so a colon that belongs to the address
    // stays in it.
    if (error != std::errc() || pEnd != text.data() + text.size()) {
        return 0;
    }
    text = text.substr(0, nColon);
    return nValue;
}

} // namespace

CefRefPtr<CefV8StackTrace> CefV8StackTrace::Parse(std::string_view stack)
{
    CefRefPtr<CefV8StackTrace> trace = new CefV8StackTrace();
    while (!stack.empty()) {
        const std::size_t nEnd = stack.find('\n');
        std::string_view line = stack.substr(0, nEnd);
        stack = nEnd == std::string_view::npos ? std::string_view() : stack.substr(nEnd + 1);
        if (line.empty()) {
            continue;
        }
        const std::size_t nAt = line.find('@');
        const std::string_view function = nAt == std::string_view::npos ? line : line.substr(0, nAt);
        std::string_view where = nAt == std::string_view::npos ? std::string_view() : line.substr(nAt + 1);
        const int nColumn = TakeNumber(where);
        const int nLine = nColumn != 0 ? TakeNumber(where) : 0;
        trace->m_frames.push_back(new CefV8StackFrame(CefString(function), CefString(where), nLine, nColumn));
    }
    return trace;
}

CefRefPtr<CefV8StackFrame> CefV8StackTrace::GetFrame(int nIndex) const
{
    return nIndex >= 0 && nIndex < GetFrameCount() ? m_frames[static_cast<std::size_t>(nIndex)] : nullptr;
}
