/*
 * Runs the editor that turns a picture into a relief model: the page opens a picture, builds a
 * preview from two heights, then either keeps it or drops it. Opening, building and dropping
 * happen in the handlers and callbacks, while keeping it runs on a worker. The flag m_bSaveImgTo3D
 * ties these together: it is raised before the worker starts, and while it is up the handlers that
 * would replace or drop the preview stand back. The worker lowers it when it has finished and
 * sends the closing of the editor back to the view thread.
 */
#include "workspace/ReliefEditorCommands.h"

#include "Interface/CallbackProxy.h"
#include "Interface/ChromeBrowserCallback.h"
#include "Interface/IBrowserList.h"
#include "Interface/PageCommandSupport.h"
#include "Interface/PageReply.h"
#include "base/Log.h"
#include "printing/CPrintConfig.h"
#include "workspace/CModelProcess.h"
#include "workspace/GLDraw.h"
#include "workspace/ImageModle.h"
#include "workspace/ImageWindow.h"
#include "workspace/ReliefBuild.h"
#include "workspace/WorkspaceCommands.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <string>

namespace {

// The build record of the save that runs; the handler that accepts a save clears it on the UI
// thread before the worker starts.
ReliefBuild g_reliefSave;

bool SaveRunning()
{
    // Raised by async_image_save and lowered by its worker, so it is read and written from
    // different threads.
    return CPrintConfig::Instance()->m_bSaveImgTo3D.load();
}

bool ShowImagePane(bool bShow)
{
    const std::shared_ptr<IBrowserList> client = IBrowserList::GetInstalled();
    // With no browser client installed nothing is shown and the result is false.
    return client != nullptr && client->ShowImagePane(bShow);
}

// "params" is a list whose first element has that type; else "Invalid params" is answered and
// false returned.
bool CheckFirstParam(const CefRefPtr<CallbackProxy>& proxy, const XCefRpcRequest& rpc, CefValueType type)
{
    XCefValue params = rpc.params;
    const CefRefPtr<CefListValue> list = params.IsList() ? params.GetList() : nullptr;
    // The tests depend on their order: the list is null when "params" is no list, and the size
    // must be known before element 0 is asked for its type.
    if (list && list->GetSize() > 0 && list->GetType(0) == type)
        return true;
    AnswerInvalidParams(proxy, rpc);
    return false;
}

// A height the page typed, in whole millimetres; a negative one counts 0.
float HeightParam(const XCefRpcRequest& rpc, const char* pName)
{
    return static_cast<float>(std::max(0, LeadingInt(GetRequestParam(rpc, pName))));
}

void CloseEditor()
{
    // The pane and both flags change together, as OpenPicture sets them together; changing only
    // some would leave the view and the page with different ideas of the mode.
    ShowImagePane(false);
    GLDraw::Instance()->m_bReliefEditor = false;
    CPrintConfig::Instance()->m_bImgIsShow = false;
}

// Opens the editor on the picture at path, from the dialog's answer (UI thread).
void OpenPicture(const std::wstring& path)
{
    RunJSFunc(2, "reverseHover");
    ImageModle* pImage = ImageModle::Instance();
    GLDraw* pDraw = GLDraw::Instance();
    // Size and origin are set before the picture is loaded, so each newly opened picture starts
    // from the same 500 by 500 relief and not from values left by the previous one.
    pImage->m_fReliefWidth = 500.0f;
    pImage->m_fReliefHeight = 500.0f;
    pImage->m_fOriginX = pDraw->m_fPlate[0];
    pImage->m_fOriginY = pDraw->m_fPlate[1];
    pDraw->m_bReliefEditor = true;
    pDraw->m_bShowSlices = false;
    CPrintConfig::Instance()->m_bImgIsShow = true;
    ShowImagePane(true);
    pImage->LoadImages_ANSI(path);
    // The orientation is reset first, so the fit is made for the direction the camera will really
    // have.
    pDraw->ResetCameraOrientation();
    pDraw->FitCameraToPlate();
    if (GtkWidget* window = ImageWindow::FindPageWindow())
        gtk_widget_queue_draw(window);
}

// Keeps the relief preview as ordinary models, or throws it away when they cannot be built, and
// closes the editor. A worker of the shell's counter.
void thread_async_image_save()
{
    CModelProcess* pProcess = CModelProcess::Instance();
    // The save record goes along so that CancelReliefSave can reach a commit that is under way. If
    // the commit fails, the preview is discarded, so no half-kept relief remains when the editor
    // closes.
    if (!pProcess->CommitReliefModels(g_reliefSave)) {
        WriteLog(L"thread_async_image_save:", L"the relief models could not be built, the preview is discarded");
        pProcess->DiscardReliefModels();
    }
    CPrintConfig::Instance()->m_bSaveImgTo3D = false;
    RunJSFunc(2, "page.init");
    // Closing touches the pane and the view, so it is handed to the view thread and not done on
    // this worker.
    pProcess->OnViewThread([] {
        CloseEditor();
        RedrawModelView();
    });
}

} // namespace

void CancelReliefSave()
{
    // Only leaves a mark in the record. async_image_save clears it before starting a worker, so an
    // old cancel does not stop the next save.
    g_reliefSave.cancel = 1;
}

bool ChromeBrowserCallback::show_image_view(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                            std::int64_t, const CefString&, bool, CefRefPtr<CallbackProxy> proxy,
                                            const XCefRpcRequest& rpc)
{
    if (!CheckFirstParam(proxy, rpc, VTYPE_BOOL))
        return true;
    XCefValue params = rpc.params;
    // Element 0 can be read without another test because CheckFirstParam has established that the
    // list holds a boolean there. The page gets the pane's own result, which is false without a
    // client.
    AnswerResultWithId(proxy, ShowImagePane(params.GetList()->GetBool(0)), rpc.id, false);
    return true;
}

bool ChromeBrowserCallback::async_load_image(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                             std::int64_t, const CefString&, bool, CefRefPtr<CallbackProxy> proxy,
                                             const XCefRpcRequest& rpc)
{
    if (!CheckListParams(proxy, rpc))
        return true;
    // Refused before the dialog opens, since opening a picture would change the editor state the
    // running save depends on.
    if (SaveRunning()) {
        AnswerResultWithId(proxy, false, rpc.id, false);
        return true;
    }
    // The dialog answers later on this thread; a save may have begun while it was open.
    ImageModle::Instance()->SelectImageFile([proxy, nId = rpc.id](const std::wstring& path) {
        // The dialog gave no file, which is reported as a failure and leaves the current picture
        // as it is.
        if (path.empty()) {
            proxy->Failure(0, CefString("path is null"));
        } else if (SaveRunning()) {
            AnswerResultWithId(proxy, false, nId, false);
        } else {
            OpenPicture(path);
            AnswerResultWithId(proxy, true, nId, false);
        }
    });
    return true;
}

bool ChromeBrowserCallback::async_reverse(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                          std::int64_t, const CefString&, bool, CefRefPtr<CallbackProxy> proxy,
                                          const XCefRpcRequest& rpc)
{
    if (!CheckListParams(proxy, rpc))
        return true;
    ImageModle::Instance()->InvertImage();
    AnswerResultWithId(proxy, true, rpc.id, false);
    return true;
}

bool ChromeBrowserCallback::async_ddto3d(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                         std::int64_t, const CefString&, bool, CefRefPtr<CallbackProxy> proxy,
                                         const XCefRpcRequest& rpc)
{
    if (!CheckFirstParam(proxy, rpc, VTYPE_DICTIONARY))
        return true;
    // The worker may be committing the very preview that would be discarded below.
    if (SaveRunning()) {
        AnswerResultWithId(proxy, false, rpc.id, false);
        return true;
    }
    CPrintConfig* pConfig = CPrintConfig::Instance();
    ImageModle* pImage = ImageModle::Instance();
    CModelProcess* pProcess = CModelProcess::Instance();
    const float fBase = HeightParam(rpc, "nBaseHeight");
    const float fModel = HeightParam(rpc, "nModelHeight");
    pConfig->m_bImgTo3Ding = true;
    pImage->m_fBaseHeight = fBase;
    pImage->m_fModelHeight = fModel;
    // The old preview goes first, so building again with other heights replaces it and does not
    // add a second relief. Both heights must be stored by then, as MakeImageModel is given no
    // arguments.
    pProcess->DiscardReliefModels();
    pProcess->MakeImageModel();
    pConfig->m_bImgTo3Ding = false;
    RedrawModelView();
    AnswerResultWithId(proxy, true, rpc.id, false);
    return true;
}

bool ChromeBrowserCallback::async_image_save(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                             std::int64_t, const CefString&, bool, CefRefPtr<CallbackProxy> proxy,
                                             const XCefRpcRequest& rpc)
{
    if (!CheckListParams(proxy, rpc) || SaveRunning())
        return true;
    CPrintConfig* pConfig = CPrintConfig::Instance();
    // Raised here and not in the worker, so a second request arriving before the worker gets going
    // already sees a save in progress.
    pConfig->m_bSaveImgTo3D = true;
    pConfig->m_fImgTo3D_Pencent = 0.0f;
    g_reliefSave.cancel = 0;
    g_reliefSave.done = 0;
    if (!StartCommandWorker(&thread_async_image_save, L"thread_async_image_save")) {
        // No worker will lower the flag in this case; left up, it would block loading, building
        // and finishing from then on.
        pConfig->m_bSaveImgTo3D = false;
        AnswerResultWithId(proxy, false, rpc.id, false);
        return true;
    }
    // Says only that the save has begun. The worker calls "page.init" in the page when it is over.
    AnswerResultWithId(proxy, true, rpc.id, false);
    return true;
}

bool ChromeBrowserCallback::async_finish(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                         std::int64_t, const CefString&, bool, CefRefPtr<CallbackProxy>,
                                         const XCefRpcRequest&)
{
    // A running save closes the editor itself, so dropping the preview here would take away what
    // it is keeping.
    if (SaveRunning())
        return true;
    CModelProcess::Instance()->DiscardReliefModels();
    CloseEditor();
    GLDraw* pDraw = GLDraw::Instance();
    pDraw->ResetView();
    // Comes after the preview has gone, so the camera is fitted to the models that remain.
    pDraw->FitCameraToModels();
    RedrawModelView();
    return true;
}
