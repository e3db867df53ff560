/*
 * Checks the two configured function names and gives usable ones to the context, from which a page
 * bridge reads them when it is built. Create must therefore run before that bridge exists. A
 * router is returned even when the names are refused.
 */
#include "platform/cef/CefMessageRouterRendererSide.h"

#include "platform/cef/CefLog.h"
#include "platform/cef/src/CefContext.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace {

// A name a script may define on window and call as it stands.
bool IsIdentifier(const std::string& strName)
{
    const auto start = [](char c) {
        // The cast matters because isalpha is undefined for negative char values.
        return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$';
    };
    const auto rest = [&](char c) { return start(c) || std::isdigit(static_cast<unsigned char>(c)); };
    // Emptiness is tested first, since front needs a character. "cefQuery2" passes; "2cef" and
    // "a.b" do not.
    return !strName.empty() && start(strName.front()) &&
           std::all_of(strName.begin() + 1, strName.end(), rest);
}

} // namespace

CefRefPtr<CefMessageRouterRendererSide>
CefMessageRouterRendererSide::Create(const CefMessageRouterConfig& config)
{
    const std::string strQuery = config.js_query_function.ToString();
    const std::string strCancel = config.js_cancel_function.ToString();
    // Equal names would make the page script define the same fixed window property twice, which
    // throws.
    if (!IsIdentifier(strQuery) || !IsIdentifier(strCancel) || strQuery == strCancel) {
        CefLog::Write(LOGSEVERITY_ERROR, "CefMessageRouterRendererSide",
                      "the query function names \"" + strQuery + "\" and \"" + strCancel +
                          "\" are not two script names; the page keeps the ones it has");
    } else if (CefContext* pContext = CefContext::Get()) {
        pContext->SetQueryFunctions(strQuery, strCancel);
    }
    return new CefMessageRouterRendererSide(config);
}
