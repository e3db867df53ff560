#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefBrowser.h"
#include "platform/cef/CefFrame.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefV8DeferredReturn.h"
#include "platform/cef/CefV8Value.h"

#include <utility>

typedef struct _WebKitScriptDialog WebKitScriptDialog;

// One JavaScript context: that of a main-frame document. The stand-in makes one per document
// (the first when the browser is created, for its first document) and hands it to the
// application's OnContextCreated; its global object holds what the page may call. Renderer
// thread (the UI thread here) only.
class CefV8Context : public virtual CefBaseRefCounted {
public:
    // A context of no browser, for code that only builds values.
    static CefRefPtr<CefV8Context> Create(CefRefPtr<CefBrowser> browser = nullptr,
                                          CefRefPtr<CefFrame> frame = nullptr);

    // The context whose code runs now: inside OnContextCreated its context, inside a native
    // function called from the page the page's context; null otherwise.
    static CefRefPtr<CefV8Context> GetCurrentContext();
    static CefRefPtr<CefV8Context> GetEnteredContext() { return GetCurrentContext(); }
    static bool InContext() { return static_cast<bool>(GetCurrentContext()); }

    CefRefPtr<CefBrowser> GetBrowser() const { return m_browser; }
    CefRefPtr<CefFrame> GetFrame() const { return m_frame; }
    CefRefPtr<CefV8Value> GetGlobal() const { return m_global; }
    // False once the document has gone (after OnContextReleased).
    bool IsValid() const { return m_bValid; }
    bool IsSame(CefRefPtr<CefV8Context> that) const { return that.get() == this; }

    // Inside a native function called from the page: keeps the page waiting for the value given
    // later through the returned object (the loop goes on meanwhile; what the function sets as
    // its value or exception is then ignored). Null anywhere else, and for a second deferral.
    CefRefPtr<CefV8DeferredReturn> DeferReturn();

private:
    friend class CefRenderSide;

    // Makes context the current one for the lifetime of the object.
    class Scope {
    public:
        explicit Scope(CefV8Context* pContext);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    CefV8Context(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame)
        : m_browser(std::move(browser)), m_frame(std::move(frame)), m_global(CefV8Value::CreateObject())
    {
    }
    ~CefV8Context() override = default;

    CefRefPtr<CefBrowser> m_browser;
    CefRefPtr<CefFrame> m_frame;
    CefRefPtr<CefV8Value> m_global;
    bool m_bValid = true;
    // The page's dialog of the native call running now; it may be deferred once.
    WebKitScriptDialog* m_pCallDialog = nullptr;
    bool m_bDeferred = false;
};
