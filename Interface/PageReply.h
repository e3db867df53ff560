#pragma once

// The operations every page-command handler uses: answering through the answer channel, reading
// a parameter of the request, calling a function of a page and showing the page's popup.
//
// Ordinary answers carry the protocol "win://" and the id 0 whatever the request's id was. The
// failure forms send code 0 and a success-shaped text whose "result" is false or the handler's
// object. None of the reply operations releases the channel: the caller keeps its reference.
// Every operation may run on any thread.

#include "Interface/CallbackProxy.h"
#include "Interface/XCefRpc.h"
#include "platform/cef/CefRefPtr.h"

#include <cjson/cJSON.h>

#include <cstdint>
#include <string>

// The value's ownership passes to the call, which frees it.
void CallbackSuccessJson(const CefRefPtr<CallbackProxy>& proxy, cJSON* pValue);
void CallbackFailureJson(const CefRefPtr<CallbackProxy>& proxy, cJSON* pValue);
void CallbackSuccess(const CefRefPtr<CallbackProxy>& proxy);
void CallbackFailure(const CefRefPtr<CallbackProxy>& proxy);

// The string member of the object sent as the first element of the "params" array; empty when
// "params" is not an array, its first element is not an object, or the member is missing or not
// a string (the page sends every parameter as text). Field names are ASCII.
std::string GetRequestParam(const XCefRpcRequest& request, const std::string& strName);
std::wstring GetRequestParamW(const XCefRpcRequest& request, const std::wstring& strName);

// Runs the script in the main frame of the browser with that identifier (1 the main page, 2 the
// image page); nothing happens when that browser does not exist. The narrow form takes UTF-8.
void ExecuteScript(std::int32_t nBrowserId, const std::wstring& strScript);
void ExecuteScript(std::int32_t nBrowserId, const std::string& strScript);

// Calls name() or name('a', ...) in a page: the wide forms in browser 1, the narrow ones (UTF-8)
// in the browser given. Arguments are escaped so that each reaches the function as the same
// text, whatever quotes, backslashes or line breaks it holds.
void RunJSFunc(const std::wstring& strName);
void RunJSFunc(const std::wstring& strName, const std::wstring& strArg);
void RunJSFunc(const std::wstring& strName, const std::wstring& strA, const std::wstring& strB,
               const std::wstring& strC, const std::wstring& strD);
void RunJSFunc(std::int32_t nBrowserId, const std::string& strName);
void RunJSFunc(std::int32_t nBrowserId, const std::string& strName, const std::string& strArg);

// Popup.tips('kind','title','text','duration') in the main page: kinds 0 to 2 (2 for errors),
// the duration in milliseconds.
void ShowPopupTips(std::int32_t nKind, std::int32_t nDurationMs, const std::wstring& strTitle,
                   const std::wstring& strText);
