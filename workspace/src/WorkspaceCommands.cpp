/*
 * Helpers for workspace commands: they redraw the model view, load chosen model files, check
 * request parameters and send the answers. CheckListParams answers a bad request itself, while
 * HasNamedParams only reports, leaving the answer to its caller. Redrawing does nothing until the
 * model process has a window.
 */
#include "workspace/WorkspaceCommands.h"

#include "Interface/PageReply.h"
#include "base/DispatchContext.h"
#include "base/IShellDisplay.h"
#include "base/IUIDispatch.h"
#include "printing/CPrintConfig.h"
#include "workspace/CModelProcess.h"

#include <gtk/gtk.h>

#include <memory>
#include <utility>
#include <vector>

void RedrawModelView()
{
    const CModelProcess* process = CModelProcess::Instance();
    if (process == nullptr || process->m_hWnd == nullptr)
        return;
    GtkWidget* view = GTK_WIDGET(const_cast<void*>(process->m_hWnd));
    const std::shared_ptr<utils::win::DispatchContext> context =
        utils::win::DispatchContext::Of(process->m_hWnd);
    // GTK widgets belong to their owner thread, so a call from another thread posts the redraw
    // there. Without a context the redraw is queued directly.
    if (context != nullptr && !context->IsOwnerThread()) {
        utils::win::MakeUIDispatch([view] { gtk_widget_queue_draw(view); })->Post(process->m_hWnd);
        return;
    }
    gtk_widget_queue_draw(view);
}

void ChooseAndLoadModels(const std::wstring& folder, std::function<void()> answered)
{
    SelectModelFiles(folder, L"Select models",
                     [answered = std::move(answered)](const std::vector<std::wstring>& files) {
                         // Runs once per selection, before the first load, and must hold a
                         // callable since an empty std::function throws.
                         answered();
                         for (const std::wstring& file : files) {
                             CPrintConfig::Instance()->AddRecentFile(file);
                             CModelProcess::Instance()->Load3DModel(file);
                         }
                     });
}

bool CheckListParams(const CefRefPtr<CallbackProxy>& proxy, const XCefRpcRequest& rpc,
                     std::size_t nMinElements)
{
    XCefValue params = rpc.params;
    // Parameters that are not a list become null and fail like a list that is too short.
    const CefRefPtr<CefListValue> list = params.IsList() ? params.GetList() : nullptr;
    if (list && list->GetSize() >= nMinElements)
        return true;
    AnswerInvalidParams(proxy, rpc);
    return false;
}

bool HasNamedParams(const XCefRpcRequest& rpc, std::initializer_list<const char*> names)
{
    for (const char* pName : names) {
        // An empty value counts as missing; with no names given the result is true.
        if (GetRequestParam(rpc, pName).empty())
            return false;
    }
    return true;
}

void AnswerInvalidParams(const CefRefPtr<CallbackProxy>& proxy, const XCefRpcRequest& rpc)
{
    proxy->Failure(0, MakeError(kRpcInvalidParams, rpc.protocol.ToString()));
}

void AnswerResultWithId(const CefRefPtr<CallbackProxy>& proxy, bool bResult, std::int32_t nId,
                        bool bFailureChannel)
{
    const CefString text(MakeResult(bResult, nId, kRpcWinProtocol));
    // The flag picks the callback only, so a false bResult can still go out through Success.
    if (bFailureChannel)
        proxy->Failure(0, text);
    else
        proxy->Success(text);
}
