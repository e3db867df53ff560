/*
 * Builds the answers to page queries, reads text parameters from parsed requests and runs
 * JavaScript in a browser's main frame. The four Callback functions wrap their value with
 * MakeResult and send it through Answer, whose flag picks success or failure. Parameters are
 * looked up through FirstParamObject and ReadParam, then converted to narrow or wide text. The
 * RunJSFunc forms let BuildCall assemble an escaped call, and RunScript finds the browser by its
 * identifier in the installed IBrowserList.
 */
#include "Interface/PageReply.h"

#include "Interface/IBrowserList.h"
#include "base/TextUtils.h"

#include <initializer_list>

namespace {

void Answer(const CefRefPtr<CallbackProxy>& proxy, bool bSuccess, const std::string& strAnswer)
{
    if (!proxy) {
        return;
    }
    if (bSuccess) {
        proxy->Success(CefString(strAnswer));
    } else {
        proxy->Failure(0, CefString(strAnswer));
    }
}

// The first element of "params" when it is an object, else null.
CefRefPtr<CefDictionaryValue> FirstParamObject(const XCefRpcRequest& request)
{
    if (!request.params.IsList()) {
        return nullptr;
    }
    XCefValue params = request.params;
    const CefRefPtr<CefListValue> list = params.GetList();
    // An empty object sent in the array arrives here as an empty list, because JsonToXCefValue
    // makes a dictionary only when it meets a named child. It therefore gives null, and the
    // parameters read as missing.
    if (!list || list->GetSize() == 0 || list->GetType(0) != VTYPE_DICTIONARY) {
        return nullptr;
    }
    return list->GetDictionary(0);
}

CefString ReadParam(const XCefRpcRequest& request, const CefString& name)
{
    const CefRefPtr<CefDictionaryValue> object = FirstParamObject(request);
    if (!object || object->GetType(name) != VTYPE_STRING) {
        return {};
    }
    return object->GetString(name);
}

// The argument as the content of a single-quoted JavaScript literal: nothing in it can end the
// literal or the line.
std::wstring EscapeArgument(const std::wstring& strArg)
{
    std::wstring escaped;
    escaped.reserve(strArg.size());
    for (const wchar_t c : strArg) {
        switch (c) {
        // The backslash needs its own case: left alone, one at the end of an argument would escape
        // the quote that closes the literal.
        case L'\\':
            escaped += L"\\\\";
            break;
        case L'\'':
            escaped += L"\\'";
            break;
        case L'"':
            escaped += L"\\\"";
            break;
        case L'\r':
            escaped += L"\\r";
            break;
        case L'\n':
            escaped += L"\\n";
            break;
        // Before ECMAScript 2019 these two separators ended a line inside a string literal, so
        // they are escaped just as \r and \n are.
        case L'\u2028':
            escaped += L"\\u2028";
            break;
        case L'\u2029':
            escaped += L"\\u2029";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::wstring BuildCall(const std::wstring& strName, std::initializer_list<const std::wstring*> args)
{
    std::wstring call = strName;
    if (args.size() == 0) {
        return call + L"();";
    }
    // The opening quote is written here and the closing one after the loop, so the separator
    // carries the quotes between two arguments: name f with a and b gives f('a','b');
    call += L"('";
    bool bFirst = true;
    for (const std::wstring* pArg : args) {
        if (!bFirst) {
            call += L"','";
        }
        bFirst = false;
        call += EscapeArgument(*pArg);
    }
    return call + L"');";
}

void RunScript(std::int32_t nBrowserId, const CefString& script)
{
    // The local shared_ptr keeps the browser list object alive until the loop is done, even if
    // another one is installed meanwhile.
    const std::shared_ptr<IBrowserList> browsers = IBrowserList::GetInstalled();
    if (!browsers) {
        return;
    }
    for (const CefRefPtr<CefBrowser>& browser : browsers->GetBrowserList()) {
        if (!browser || browser->GetIdentifier() != nBrowserId) {
            continue;
        }
        if (const CefRefPtr<CefFrame> frame = browser->GetMainFrame()) {
            frame->ExecuteJavaScript(script, CefString("about:blank"), 0);
        }
    }
}

} // namespace

void CallbackSuccessJson(const CefRefPtr<CallbackProxy>& proxy, cJSON* pValue)
{
    // MakeResult runs before Answer tests the proxy, so pValue is freed even when there is no
    // channel to answer on.
    Answer(proxy, true, MakeResult(pValue, 0, kRpcWinProtocol));
}

void CallbackFailureJson(const CefRefPtr<CallbackProxy>& proxy, cJSON* pValue)
{
    Answer(proxy, false, MakeResult(pValue, 0, kRpcWinProtocol));
}

void CallbackSuccess(const CefRefPtr<CallbackProxy>& proxy)
{
    Answer(proxy, true, MakeResult(true, 0, kRpcWinProtocol));
}

void CallbackFailure(const CefRefPtr<CallbackProxy>& proxy)
{
    Answer(proxy, false, MakeResult(false, 0, kRpcWinProtocol));
}

std::string GetRequestParam(const XCefRpcRequest& request, const std::string& strName)
{
    return ReadParam(request, CefString(strName)).ToString();
}

std::wstring GetRequestParamW(const XCefRpcRequest& request, const std::wstring& strName)
{
    return ReadParam(request, CefString(strName)).ToWString();
}

void ExecuteScript(std::int32_t nBrowserId, const std::wstring& strScript)
{
    RunScript(nBrowserId, CefString(strScript));
}

void ExecuteScript(std::int32_t nBrowserId, const std::string& strScript)
{
    RunScript(nBrowserId, CefString(strScript));
}

void RunJSFunc(const std::wstring& strName)
{
    ExecuteScript(1, BuildCall(strName, {}));
}

void RunJSFunc(const std::wstring& strName, const std::wstring& strArg)
{
    ExecuteScript(1, BuildCall(strName, {&strArg}));
}

void RunJSFunc(const std::wstring& strName, const std::wstring& strA, const std::wstring& strB,
               const std::wstring& strC, const std::wstring& strD)
{
    ExecuteScript(1, BuildCall(strName, {&strA, &strB, &strC, &strD}));
}

void RunJSFunc(std::int32_t nBrowserId, const std::string& strName)
{
    ExecuteScript(nBrowserId, BuildCall(FromUtf8(strName), {}));
}

void RunJSFunc(std::int32_t nBrowserId, const std::string& strName, const std::string& strArg)
{
    const std::wstring arg = FromUtf8(strArg);
    ExecuteScript(nBrowserId, BuildCall(FromUtf8(strName), {&arg}));
}

void ShowPopupTips(std::int32_t nKind, std::int32_t nDurationMs, const std::wstring& strTitle,
                   const std::wstring& strText)
{
    // The page function takes the duration last, unlike this one: kind 2, 3000 ms, title A and
    // text B give Popup.tips('2','A','B','3000');
    RunJSFunc(L"Popup.tips", ToWString(nKind), strTitle, strText, ToWString(nDurationMs));
}
