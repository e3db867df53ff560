#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

// Helpers shared by the tests that drive real web views.
namespace webtest {

// Evaluates strScript in pView's page and hands its value as text, or "<error: ...>" when the
// script threw, to done once the answer has come (UI thread, from the UI loop).
inline void EvaluateScriptAsync(WebKitWebView* pView, const std::string& strScript,
                                std::function<void(const std::string&)> done)
{
    using Done = std::function<void(const std::string&)>;
    webkit_web_view_evaluate_javascript(
        pView, strScript.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* pSource, GAsyncResult* pResult, gpointer pData) {
            const std::unique_ptr<Done> pDone(static_cast<Done*>(pData));
            GError* pError = nullptr;
            JSCValue* pValue =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(pSource), pResult, &pError);
            if (pValue != nullptr) {
                gchar* pText = jsc_value_to_string(pValue);
                const std::string strText = pText;
                g_free(pText);
                g_object_unref(pValue);
                (*pDone)(strText);
            } else {
                const std::string strText = std::string("<error: ") + pError->message + ">";
                g_error_free(pError);
                (*pDone)(strText);
            }
        },
        new Done(std::move(done)));
}

// Evaluates strScript in pView's page and answers its value as text, "<error: ...>" when the
// script threw, or "<no answer>" when pumpUntil gave up before the answer came.
inline std::string EvaluateScriptText(WebKitWebView* pView, const std::string& strScript,
                                      const std::function<bool(const std::function<bool()>&)>& pumpUntil)
{
    struct Result {
        bool bDone = false;
        std::string strText;
    };
    // Shared with the callback, which may come after a wait that ran out.
    auto result = std::make_shared<Result>();
    EvaluateScriptAsync(pView, strScript, [result](const std::string& strText) {
        result->strText = strText;
        result->bDone = true;
    });
    if (!pumpUntil([&] { return result->bDone; }))
        return "<no answer>";
    return result->strText;
}

} // namespace webtest
