#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefString.h"

#include <atomic>
#include <string>

class CefV8Value;
typedef struct _WebKitScriptDialog WebKitScriptDialog;

// The later value of a native function that deferred its answer (CefV8Context::DeferReturn):
// the page stays blocked in its call until Return or Throw. Either may come from any thread and
// is carried out on the UI thread; only the first counts. Dropping the last reference without
// an answer returns undefined to the page.
class CefV8DeferredReturn : public virtual CefBaseRefCounted {
public:
    // The function's value (null: undefined).
    void Return(CefRefPtr<CefV8Value> value);
    // Throws exception at the page.
    void Throw(const CefString& exception);

private:
    friend class CefV8Context;

    explicit CefV8DeferredReturn(WebKitScriptDialog* pDialog);
    ~CefV8DeferredReturn() override;

    // Answers the page with one of CefRenderSide's reply texts.
    void Answer(std::string strReply);

    std::atomic<WebKitScriptDialog*> m_pDialog;
};
