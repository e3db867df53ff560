// The page commands of the view and the manipulator: the mouse's mode, the lit handle, the six
// fixed views and the free view. They change view state only, never a model, and run on the UI
// thread that draws the view, so they take no lock.

#include "Interface/ChromeBrowserCallback.h"
#include "Interface/PageCommandSupport.h"
#include "Interface/PageReply.h"
#include "Interface/XCefRpc.h"
#include "base/Log.h"
#include "base/TextUtils.h"
#include "workspace/CDrawOnGL.h"
#include "workspace/GLDraw.h"
#include "workspace/WorkspaceCommands.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace {

constexpr std::int32_t kModeRotate = 0;
constexpr std::int32_t kModeMove = 1;
constexpr std::int32_t kModeScale = 2;
constexpr std::int32_t kModeNone = 3;

// The names the page sends, compared exactly, and the preset each animates to.
constexpr std::array<std::pair<std::string_view, std::int32_t>, 6> kViewNames{{
    {"left", 1},
    {"front", 2},
    {"right", 3},
    {"back", 4},
    {"bottom", 5},
    {"top", 6},
}};

// The view check: "params" is a list whose first element is a dictionary with a member.
bool CheckViewParams(const CefRefPtr<CallbackProxy>& proxy, const XCefRpcRequest& rpc)
{
    XCefValue params = rpc.params;
    const CefRefPtr<CefListValue> list = params.IsList() ? params.GetList() : nullptr;
    if (list && list->GetSize() > 0 && list->GetType(0) == VTYPE_DICTIONARY) {
        const CefRefPtr<CefDictionaryValue> first = list->GetDictionary(0);
        if (first && first->GetSize() > 0)
            return true;
    }
    AnswerInvalidParams(proxy, rpc);
    return false;
}

// The three mode commands: the view shows the models again, the manipulator takes the mode, and
// the page has its answer before the frame is drawn.
void ActivateMode(const CefRefPtr<CallbackProxy>& proxy, std::int32_t nMode)
{
    GLDraw* view = GLDraw::Instance();
    view->m_bShowSlices = false;
    view->SetOperateMode(nMode);
    if (nMode == kModeRotate)
        view->m_bHideRotateArc = true;
    CallbackSuccess(proxy);
    RedrawModelView();
}

} // namespace

bool ChromeBrowserCallback::async_rotate_active(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                                CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    ActivateMode(proxy, kModeRotate);
    return true;
}

bool ChromeBrowserCallback::async_zoom_active(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                              CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                              CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    ActivateMode(proxy, kModeScale);
    return true;
}

bool ChromeBrowserCallback::async_move_active(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                              CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                              CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    ActivateMode(proxy, kModeMove);
    return true;
}

bool ChromeBrowserCallback::async_unactive(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                           std::int64_t, const CefString&, bool,
                                           CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    GLDraw::Instance()->SetOperateMode(kModeNone);
    CallbackSuccess(proxy);
    RedrawModelView();
    return true;
}

bool ChromeBrowserCallback::async_axis_lighton(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                               CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                               CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest& rpc)
{
    if (!HasNamedParams(rpc, {"nAxis"}))
        return true;
    const std::string axis = GetRequestParam(rpc, "nAxis");
    const int nPart = LeadingInt(axis);
    if (nPart >= CDrawOnGL::kPartX && nPart <= CDrawOnGL::kPartCentre)
        CDrawOnGL::Instance()->m_nActivePart = nPart;
    WriteLog(L"async_axis_lighton ", FromUtf8(axis));
    CallbackSuccess(proxy);
    return true;
}

bool ChromeBrowserCallback::async_change_view(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                              CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                              CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest& rpc)
{
    if (!CheckViewParams(proxy, rpc))
        return true;
    const std::string name = GetRequestParam(rpc, "nView");
    for (const auto& [viewName, nPreset] : kViewNames) {
        if (name != viewName)
            continue;
        GLDraw* view = GLDraw::Instance();
        view->AnimateView(nPreset);
        view->FitCameraToModels();
        RedrawModelView();
        CallbackSuccess(proxy);
        return true;
    }
    AnswerResultWithId(proxy, false, rpc.id, true);
    return true;
}

bool ChromeBrowserCallback::async_free_view(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                            std::int64_t, const CefString&, bool,
                                            CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest& rpc)
{
    if (!CheckListParams(proxy, rpc))
        return true;
    GLDraw* view = GLDraw::Instance();
    if (view->m_bReliefEditor) {
        view->ResetCameraOrientation();
    } else {
        view->ResetView();
        view->FitCameraToModels();
    }
    view->UpdateMinZoom();
    RedrawModelView();
    CallbackSuccess(proxy);
    return true;
}
