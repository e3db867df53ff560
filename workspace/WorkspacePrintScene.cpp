/*
 * Answers print-side questions about the 3D scene by forwarding each to the object that holds the
 * state: the model list in CModelProcess, the camera and build plate in GLDraw, or the view's
 * window for its context menu. It keeps no scene data of its own, so answers reflect the moment of
 * the call. Queries set their outputs to empty or zero before forwarding, and a few calls only
 * write a log line. The busy cursor is the one piece of work done here, and it is posted to the
 * view's thread because GTK widgets belong to it.
 */
#include "workspace/WorkspacePrintScene.h"

#include "base/IUIDispatch.h"
#include "base/Log.h"
#include "base/TextUtils.h"
#include "workspace/CModelProcess.h"
#include "workspace/GLDraw.h"
#include "workspace/OSRWindow.h"

#include <gtk/gtk.h>

// Once the shutdown has destroyed the workspace's singletons, every call finds no scene: nothing
// loads, nothing is loading, nothing is placed, the lists are empty and the view is left alone.

namespace {

// Runs on the 3D view's thread. GTK keeps a window's cursor until it is replaced, so letting go
// also gives the window its ordinary cursor back.
void ShowBusy(GtkWidget* view, bool bBusy)
{
    GdkWindow* window = gtk_widget_get_window(view);
    if (bBusy) {
        // The grab sends the application's pointer and key events to the view, so other widgets do
        // not react while it is busy. GTK does not count repeated grabs of one widget: two calls
        // with true are ended by a single false.
        gtk_grab_add(view);
        // A view not yet realized has no GdkWindow; the grab is still taken and only the cursor is
        // skipped.
        if (window != nullptr) {
            GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(view), "wait");
            gdk_window_set_cursor(window, cursor);
            // The window holds its own reference to the cursor, so the one from creation is
            // dropped here. The name lookup gives null when the theme lacks the cursor, and null
            // must not reach g_object_unref.
            if (cursor != nullptr)
                g_object_unref(cursor);
        }
        return;
    }
    gtk_grab_remove(view);
    if (window != nullptr)
        gdk_window_set_cursor(window, nullptr);
}

} // namespace

// No scene counts as an empty one, so the fallback is true here, where the other yes-or-no queries
// fall back to false.
bool WorkspacePrintScene::IsSceneEmpty()
{
    const CModelProcess* process = CModelProcess::Instance();
    return process == nullptr || process->IsSceneEmpty();
}

bool WorkspacePrintScene::HasSelectedModel()
{
    const CModelProcess* process = CModelProcess::Instance();
    return process != nullptr && process->HasSelectedModel();
}

bool WorkspacePrintScene::CanUndo()
{
    const CModelProcess* process = CModelProcess::Instance();
    return process != nullptr && process->CanUndo();
}

// Both counts are zeroed first, so a caller's uninitialized variables are defined even when there
// is no model list to fill them.
void WorkspacePrintScene::GetModelCounts(std::int32_t& nSelected, std::int32_t& nVisible)
{
    nSelected = 0;
    nVisible = 0;
    if (const CModelProcess* process = CModelProcess::Instance())
        process->GetModelCounts(nSelected, nVisible);
}

void WorkspacePrintScene::GetModelIdList(std::list<std::int32_t>& ids)
{
    ids.clear();
    if (const CModelProcess* process = CModelProcess::Instance())
        process->GetModelIdList(ids);
}

void WorkspacePrintScene::GetModelFileNames(std::list<std::wstring>& names)
{
    names.clear();
    if (const CModelProcess* process = CModelProcess::Instance())
        process->GetModelFileNames(names);
}

void WorkspacePrintScene::GetModelInfoList(std::list<ModelInfo>& list)
{
    list.clear();
    if (CModelProcess* process = CModelProcess::Instance())
        process->GetModelInfoList(list);
}

// False without a model list, and param then keeps what the caller had in it.
bool WorkspacePrintScene::GetModelSliceParam(std::int32_t nId, SliceParam& param)
{
    const CModelProcess* process = CModelProcess::Instance();
    return process != nullptr && process->GetModelSliceParam(nId, param);
}

void WorkspacePrintScene::GetVisibleSliceParams(std::list<SliceParam>& params)
{
    params.clear();
    if (const CModelProcess* process = CModelProcess::Instance())
        process->GetVisibleSliceParams(params);
}

void WorkspacePrintScene::SetModelSliceParam(std::int32_t nId, SliceParam param)
{
    if (CModelProcess* process = CModelProcess::Instance())
        process->SetModelSliceParam(nId, param);
}

void WorkspacePrintScene::SetAllSliceParams(const SliceParam& param)
{
    if (CModelProcess* process = CModelProcess::Instance())
        process->SetAllSliceParams(param);
}

void WorkspacePrintScene::AssignRandomColors(std::list<ModelColor>& colors, std::int32_t& nCount,
                                             bool bAssign)
{
    colors.clear();
    nCount = 0;
    if (CModelProcess* process = CModelProcess::Instance())
        process->AssignRandomColors(colors, nCount, bAssign);
}

void WorkspacePrintScene::RestoreModelColors()
{
    if (CModelProcess* process = CModelProcess::Instance())
        process->RestoreModelColors();
}

void WorkspacePrintScene::CheckBounds()
{
    if (CModelProcess* process = CModelProcess::Instance())
        process->CheckBounds();
}

// The layer total is read from the model list after its SliceAll returns, so the order of the two
// lines matters. 0 means there was no model list to slice.
std::int32_t WorkspacePrintScene::SliceAll(SliceProgress* pProgress, CBoundBox2D clip)
{
    CModelProcess* process = CModelProcess::Instance();
    if (process == nullptr)
        return 0;
    process->SliceAll(pProgress, clip);
    return process->m_nTotalLayers;
}

void WorkspacePrintScene::LoadModelFile(const std::wstring& path)
{
    if (CModelProcess* process = CModelProcess::Instance())
        process->Load3DModel(path);
}

bool WorkspacePrintScene::IsLoading()
{
    CModelProcess* process = CModelProcess::Instance();
    return process != nullptr && process->m_bOpen3DModeling.load() != 0;
}

void WorkspacePrintScene::GetLoadingFacets(std::int32_t& nRead, std::int32_t& nTotal)
{
    WriteLog(L"GetLoadingFacets", L"");
    nRead = 0;
    nTotal = 0;
}

bool WorkspacePrintScene::AutoPlace(std::int32_t nNoUndo)
{
    CModelProcess* process = CModelProcess::Instance();
    return process != nullptr && process->AutoPlace(nNoUndo);
}

void WorkspacePrintScene::ClearDisplayFlags()
{
    WriteLog(L"ClearDisplayFlags", L"");
}

void WorkspacePrintScene::SetParamPageOpen(bool bOpen)
{
    WriteLog(L"SetParamPageOpen ", ToWString(bOpen));
}

void WorkspacePrintScene::SetShowModelInfo(bool bShow)
{
    WriteLog(L"SetShowModelInfo ", ToWString(bShow));
}

void WorkspacePrintScene::SetBuildVolume(float minX, float minY, float minZ, float maxX, float maxY,
                                         float maxZ)
{
    if (GLDraw* draw = GLDraw::Instance())
        draw->SetPlaneSize(minX, minY, minZ, maxX, maxY, maxZ);
}

void WorkspacePrintScene::FitCameraToScene()
{
    if (GLDraw* draw = GLDraw::Instance())
        draw->FitCameraToScene();
}

// Does nothing before the view has a window. Otherwise the change is queued to the view's thread.
void WorkspacePrintScene::SetBusyCursor(bool bBusy)
{
    CModelProcess* process = CModelProcess::Instance();
    if (process == nullptr || process->m_hWnd == nullptr)
        return;
    const utils::win::WindowHandle window = process->m_hWnd;
    // The handle and the flag are captured by value, so the queued work does not touch the model
    // list, which may be gone when it runs.
    utils::win::MakeUIDispatch([window, bBusy] {
        ShowBusy(GTK_WIDGET(const_cast<void*>(window)), bBusy);
    })->Post(window);
}

// Drops the menu already built, so the next right click builds one from the state at that time
// instead of showing the old entries.
void WorkspacePrintScene::DestroyContextMenu()
{
    if (OSRWindow* window = OSRWindow::FromWindow(CModelProcess::Instance()->m_hWnd))
        window->InputRouter().DestroyContextMenu();
}

void WorkspacePrintScene::RequestRedraw()
{
    GLDraw::Instance()->RequestRedraw();
}

// The one shared instance, constructed at the first call; the language makes simultaneous first
// calls wait for that construction.
WorkspacePrintScene& WorkspacePrintScene::Shared()
{
    static WorkspacePrintScene scene;
    return scene;
}
