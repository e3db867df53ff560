#pragma once

// What every page command of the 3D workspace shares (the handlers themselves are
// ChromeBrowserCallback functions named after their commands, defined in ModelViewCommands.cpp,
// ViewCommands.cpp and ReliefEditorCommands.cpp).
//
// A handler checks its parameters first; a failed list check answers "Invalid params" with the
// request's own protocol on the failure channel and does nothing else, a failed named check
// answers nothing at all. Results carry the protocol "win://" and either the request's id or 0,
// and some travel on the failure channel with code 0: each command says which.

#include "Interface/CallbackProxy.h"
#include "Interface/XCefRpc.h"
#include "platform/cef/CefRefPtr.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

// Queues a redraw of the whole 3D view (CModelProcess::m_hWnd); from another thread than the
// view's own the request is posted to it. Nothing happens while there is no view.
void RedrawModelView();

// The multi-select model-file dialog titled "Select models", opened in folder; once it has been
// answered, answered runs and then every chosen file becomes the newest recent file and is queued
// for loading, in the dialog's order. Nothing is loaded when the dialog is cancelled. UI thread.
void ChooseAndLoadModels(const std::wstring& folder, std::function<void()> answered);

// The list check: "params" is a list of at least nMinElements elements. When it is not, the
// "Invalid params" error is answered and false returned.
bool CheckListParams(const CefRefPtr<CallbackProxy>& proxy, const XCefRpcRequest& rpc,
                     std::size_t nMinElements = 0);
// The named check: every one of the named parameters is non-empty text.
bool HasNamedParams(const XCefRpcRequest& rpc, std::initializer_list<const char*> names);

// The "Invalid params" error (code -32602, "id" null) with the request's protocol, on the
// failure channel.
void AnswerInvalidParams(const CefRefPtr<CallbackProxy>& proxy, const XCefRpcRequest& rpc);
// The result true or false with that id and the protocol "win://", on the channel asked for.
void AnswerResultWithId(const CefRefPtr<CallbackProxy>& proxy, bool bResult, std::int32_t nId,
                        bool bFailureChannel);
