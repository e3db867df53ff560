/*
 * Tracks which script context is current on each thread, as a stack that a Scope pushes to and
 * pops from, so scopes must end in reverse order.
 */
#include "platform/cef/CefV8Context.h"

#include <webkit2/webkit2.h>

#include <vector>

namespace {

// The contexts entered on this thread, innermost last.
thread_local std::vector<CefV8Context*> t_entered;

} // namespace

CefRefPtr<CefV8Context> CefV8Context::Create(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame)
{
    return new CefV8Context(std::move(browser), std::move(frame));
}

CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext()
{
    return t_entered.empty() ? nullptr : t_entered.back();
}

CefV8Context::Scope::Scope(CefV8Context* pContext)
{
    t_entered.push_back(pContext);
}

CefV8Context::Scope::~Scope()
{
    t_entered.pop_back();
}

CefRefPtr<CefV8DeferredReturn> CefV8Context::DeferReturn()
{
    // A call can be deferred once, and only while its dialog is set. The new object takes over the
    // extra dialog reference.
    if (m_pCallDialog == nullptr || m_bDeferred) {
        return nullptr;
    }
    m_bDeferred = true;
    return new CefV8DeferredReturn(webkit_script_dialog_ref(m_pCallDialog));
}
