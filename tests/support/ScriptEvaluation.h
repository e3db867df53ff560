#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

// Helpers shared by the tests that drive real web views.
namespace webtest {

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
    webkit_web_view_evaluate_javascript(
        pView, strScript.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* pSource, GAsyncResult* pResult, gpointer pData) {
            std::unique_ptr<std::shared_ptr<Result>> holder(static_cast<std::shared_ptr<Result>*>(pData));
            Result* pOut = holder->get();
            GError* pError = nullptr;
            JSCValue* pValue =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(pSource), pResult, &pError);
            if (pValue != nullptr) {
                gchar* pText = jsc_value_to_string(pValue);
                pOut->strText = pText;
                g_free(pText);
                g_object_unref(pValue);
            } else {
                pOut->strText = std::string("<error: ") + pError->message + ">";
                g_error_free(pError);
            }
            pOut->bDone = true;
        },
        new std::shared_ptr<Result>(result));
    if (!pumpUntil([&] { return result->bDone; }))
        return "<no answer>";
    return result->strText;
}

} // namespace webtest
