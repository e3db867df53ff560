/*
 * Answers the page's commands for settings, updates, model loading and start-up. The async_
 * methods take their parameters from the request as text, act on the config store or on shared
 * objects such as CPrintConfig and CModelProcess, and report through the CallbackProxy. They
 * return true even when the command fails, because the failure travels through the proxy. Version
 * lookup, update and network test run on workers, and the two that answer from there hold their
 * own reference to the proxy.
 */
#include "app/SettingsCommands.h"

#include "Interface/CallbackProxy.h"
#include "Interface/ChromeBrowserCallback.h"
#include "Interface/PageCommandSupport.h"
#include "Interface/PageReply.h"
#include "Interface/XCefRpc.h"
#include "app/ColorTheme.h"
#include "app/SplashWindow.h"
#include "app/UpdateInfo.h"
#include "base/ConfigStore.h"
#include "base/FileUtils.h"
#include "base/IShellDisplay.h"
#include "base/Log.h"
#include "base/MainWindowMessages.h"
#include "base/MessageTable.h"
#include "base/MouseBlockRegions.h"
#include "base/NetUtils.h"
#include "base/TextUtils.h"
#include "base/WorkerCounter.h"
#include "printing/CPrintConfig.h"
#include "workspace/CModelProcess.h"
#include "workspace/WorkspaceCommands.h"

#include <cjson/cJSON.h>

#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <thread>
#include <utility>

// Last value sent through async_setfocus_disc; false until the page sends one.
bool g_bFocusDisc = false;
// Last address given to async_test_net. The worker uses its own copy, not this one.
std::string g_strTestNetURL;

namespace {

constexpr std::string_view kSection = "Global";

} // namespace

bool ChromeBrowserCallback::async_set_mouse_block_region(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                         CefRefPtr<CefFrame>, std::int64_t, const CefString&,
                                                         bool, CefRefPtr<CallbackProxy> proxy,
                                                         const XCefRpcRequest& rpc)
{
    const int nIndex = LeadingInt(GetRequestParam(rpc, "index"));
    // Valid indexes run from 0 to kMouseBlockRegionCount - 1; anything else fails before the table
    // is touched. The cast keeps the comparison signed, so a negative index is not turned into a
    // huge one.
    if (nIndex < 0 || nIndex >= static_cast<int>(kMouseBlockRegionCount)) {
        CallbackFailure(proxy);
        return true;
    }
    // The four numbers are all overwritten on each call, so the page has to send the size again
    // even when only the position changes.
    MouseBlockRegion& region = g_MouseBlockRegions[nIndex];
    region.x = LeadingInt(GetRequestParam(rpc, "x"));
    region.y = LeadingInt(GetRequestParam(rpc, "y"));
    region.width = LeadingInt(GetRequestParam(rpc, "width"));
    region.height = LeadingInt(GetRequestParam(rpc, "height"));
    CallbackSuccess(proxy);
    return true;
}

bool ChromeBrowserCallback::async_get_language(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                               CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                               CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    AnswerObject(proxy, {{"language", CurrentLanguage()}});
    return true;
}

bool ChromeBrowserCallback::async_set_language(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                               CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                               CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest& rpc)
{
    // The text is not checked here: whatever the page sends goes both to SetLanguage and to the
    // script function, and the command reports success.
    const std::string language = GetRequestParam(rpc, "language");
    SetLanguage(language);
    RunJSFunc(2, "Language2d.set", language);
    CallbackSuccess(proxy);
    return true;
}

bool ChromeBrowserCallback::async_setfocus_disc(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                                CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest& rpc)
{
    // Any number other than 0 switches the flag on, so "2" works like "1".
    g_bFocusDisc = LeadingInt(GetRequestParam(rpc, "set")) != 0;
    WriteLog(L"async_setfocus_disc:", g_bFocusDisc ? L"1" : L"0");
    CallbackSuccess(proxy);
    return true;
}

bool ChromeBrowserCallback::async_set_color(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                            std::int64_t, const CefString&, bool,
                                            CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest& rpc)
{
    const std::string color = GetRequestParam(rpc, "color");
    // An empty colour leaves the theme as it is, yet still counts as success.
    if (!color.empty())
        ApplyColorTheme(color);
    CallbackSuccess(proxy);
    return true;
}

bool ChromeBrowserCallback::async_get_recentfile(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                 CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                                 CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    // GetRecentFiles fills one string, so the page receives the whole list as a single "path"
    // value and not as an array.
    std::wstring files;
    CPrintConfig::Instance()->GetRecentFiles(files);
    AnswerObject(proxy, {{"path", ToUtf8(files)}});
    return true;
}

bool ChromeBrowserCallback::async_load_recentfile(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                  CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                                  CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest& rpc)
{
    const std::wstring path = GetRequestParamW(rpc, L"path");
    WriteLog(L"async_load_recentfile ", path);
    // The file is tested first, so that a path that no longer exists is neither added to the
    // recent files nor handed to the loader. The page then gets a failure and the user a tip.
    if (!IsFileExist(path)) {
        CallbackFailure(proxy);
        ShowPopupTips(2, 0, TranslateText(L"ERROR"), TranslateText(L"ERROR:Model does not exist"));
        return true;
    }
    CPrintConfig::Instance()->AddRecentFile(path);
    CModelProcess::Instance()->Load3DModel(path);
    // Success tells only that the load was requested; the outcome of Load3DModel is not looked at.
    CallbackSuccess(proxy);
    return true;
}

bool ChromeBrowserCallback::async_update_getver(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                                CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    // The lambda holds its own reference to the proxy, since this method returns before the worker
    // is done. It is mutable because the reference is cleared at its end.
    auto work = [held = proxy]() mutable {
        const std::wstring own = GetOwnVersion();
        const std::wstring newest = UpdateInfo::Instance()->GetNewVersion();
        // Without an own version the command fails. An empty newest version is no failure: it is
        // sent as an empty "newver", and the page has to cope with it.
        if (own.empty())
            CallbackFailure(held);
        else
            AnswerObject(held, {{"curver", ToUtf8(own)}, {"newver", ToUtf8(newest)}});
        // Releases the proxy as soon as the work is done, however long the worker keeps the lambda
        // itself.
        held = nullptr;
    };
    // proxy was copied into the lambda, not moved, so it can still report a worker that did not
    // start.
    if (!StartCommandWorker(std::move(work), L"async_update_getver"))
        CallbackFailure(proxy);
    return true;
}

bool ChromeBrowserCallback::async_update_getmode(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                 CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                                 CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    // The numbers match async_update_setmode: 0 is "auto" and 1 is "man". Any other stored mode is
    // answered as a failure, not mapped to a default.
    switch (GetUpdateMode()) {
    case 0:
        AnswerObject(proxy, {{"mode", "auto"}});
        break;
    case 1:
        AnswerObject(proxy, {{"mode", "man"}});
        break;
    default:
        CallbackFailure(proxy);
        break;
    }
    return true;
}

bool ChromeBrowserCallback::async_update_setmode(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                 CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                                 CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest& rpc)
{
    const std::wstring mode = GetRequestParamW(rpc, L"mode");
    if (mode == L"auto") {
        SetUpdateMode(0);
    } else if (mode == L"man") {
        SetUpdateMode(1);
    } else {
        // Only the exact words "auto" and "man" are taken; for anything else the stored mode stays
        // as it was.
        CallbackFailure(proxy);
        return true;
    }
    CallbackSuccess(proxy);
    return true;
}

bool ChromeBrowserCallback::async_update(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                         std::int64_t, const CefString&, bool, CefRefPtr<CallbackProxy> proxy,
                                         const XCefRpcRequest&)
{
    // The update launcher reports nothing; the page learns of an update through its questions.
    StartCommandWorker([] { UpdateInfo::Instance()->BeginUpdate(true); }, L"async_update");
    // The page gets success whether or not the worker started, as the result of StartCommandWorker
    // is not used.
    CallbackSuccess(proxy);
    return true;
}

bool ChromeBrowserCallback::async_getdir(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                         std::int64_t, const CefString&, bool, CefRefPtr<CallbackProxy> proxy,
                                         const XCefRpcRequest&)
{
    std::wstring folder;
    GetModuleFolder(folder);
    AnswerObject(proxy, {{"path", ToUtf8(folder)}});
    return true;
}

bool ChromeBrowserCallback::async_loadmodel(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                            std::int64_t, const CefString&, bool,
                                            CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest& rpc)
{
    const std::wstring type = GetRequestParamW(rpc, L"type");
    const std::wstring path = GetRequestParamW(rpc, L"path");
    if (type == L"file") {
        // Unlike async_load_recentfile, this branch does not test whether the file exists before
        // loading, so the page gets success for a missing path too.
        CModelProcess::Instance()->Load3DModel(path);
    } else if (type == L"path") {
        // The dialog opens in the folder the page names; what the user chooses there is loaded
        // as the page's own model dialog loads it. The command answers once the dialog has been
        // answered (also when shutdown closes it).
        ChooseAndLoadModels(path, [proxy] { CallbackSuccess(proxy); });
        // Leaves before the common CallbackSuccess below: the lambda holds the proxy and answers
        // once the dialog is done, and falling through would answer the same command twice.
        return true;
    } else {
        CallbackFailure(proxy);
        return true;
    }
    CallbackSuccess(proxy);
    return true;
}

// Finishes the program's start once the page has loaded: opens the waiting files, shows the
// settings dialog after an update, applies the stored colour and swaps the loading window for the
// main one. The files and the dialog have to wait for this command because they need a page that
// can take them.
bool ChromeBrowserCallback::async_web_load_finished(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                    CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                                    CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    CPrintConfig* config = CPrintConfig::Instance();
    // The log text below says m_cmd_strModelPath, but the number is the count of entries in
    // m_vecDragFiles.
    const auto nModelPaths = static_cast<std::int32_t>(config->m_vecDragFiles.size());
    WriteLog(L"m_cmd_strModelPath.size:", ToWString(nModelPaths));
    if (nModelPaths > 0)
        config->OpenDragFiles();
    if (config->m_bUpdateDone) {
        // The page's dialog scripts run their own start-up first.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        RunJSFunc(1, "QvDialog.setting");
    }
    // Without a stored "Color" the default theme is applied; the default is not written to the
    // config here.
    std::string color;
    if (!GetConfigValue(color, kSection, "Color"))
        color = "color-default";
    ApplyColorTheme(color);
    // The theme is applied before the main window is told to show itself, and the loading window
    // closes only after that. In another order the user could see the wrong colours, or no window
    // at all.
    SendMainWindowMessage(MainWindowMessage::ShowMaximized);
    CloseLoadingWindow();
    CallbackSuccess(proxy);
    return true;
}

bool ChromeBrowserCallback::async_get_autoplace(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                                CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    std::string value;
    // With no stored value, placing counts as on: the model process is set to 1 and the page is
    // told "1", but nothing is stored. A stored value is passed on as its text, and m_bAutoPlace
    // is not touched.
    if (!GetConfigValue(value, kSection, "AutoPlace")) {
        CModelProcess::Instance()->m_bAutoPlace = 1;
        value = "1";
    }
    AnswerObject(proxy, {{"autoplace", value}});
    return true;
}

bool ChromeBrowserCallback::async_set_autoplace(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                                CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest& rpc)
{
    const bool bAutoPlace = LeadingInt(GetRequestParam(rpc, "autoplace")) != 0;
    // Both places are updated: the member for the running model process, the config for what
    // async_get_autoplace reads later. Changing only one would let the page and the process
    // disagree.
    CModelProcess::Instance()->m_bAutoPlace = bAutoPlace ? 1 : 0;
    SetConfigValue(kSection, "AutoPlace", ToString(bAutoPlace));
    CallbackSuccess(proxy);
    return true;
}

bool ChromeBrowserCallback::async_test_net(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                           std::int64_t, const CefString&, bool,
                                           CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest& rpc)
{
    // The worker below gets its own copy of the address, because another async_test_net may
    // overwrite this global while the first request is still running.
    g_strTestNetURL = GetRequestParam(rpc, "request");
    // GetURL asks http and https addresses only (redirects included), within its time limits;
    // any other address, a file's among them, fails without being read. "status" tells the page
    // that a service answered even when "receive" is empty (an error status, an empty body).
    auto work = [held = proxy, url = g_strTestNetURL]() mutable {
        std::string reply;
        // Starts at 0, so a request that gets no answer leaves "status" empty. A reply with status
        // 200 and a body gives "true" and "200"; status 204 without a body gives an empty
        // "receive" and "204".
        long nStatus = 0;
        GetURL(url.c_str(), reply, nStatus);
        AnswerObject(held, {{"receive", reply.empty() ? "" : "true"}, {"status", nStatus > 0 ? ToString(nStatus) : ""}});
        held = nullptr;
    };
    // A worker that cannot start is answered like a service that did not respond, with both values
    // empty, so the page needs no third case.
    if (!StartCommandWorker(std::move(work), L"async_test_net"))
        AnswerObject(proxy, {{"receive", ""}, {"status", ""}});
    return true;
}

// Only the exact text "1" switches sending on; anything else, such as "true" or an empty value, is
// stored as "0".
bool ChromeBrowserCallback::async_set_privacy(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                              CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                              CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest& rpc)
{
    // The upload thread follows the switch from the next start on.
    SetConfigValue(kSection, "SendPrivacy", GetRequestParam(rpc, "send") == "1" ? "1" : "0");
    CallbackSuccess(proxy);
    return true;
}

bool ChromeBrowserCallback::async_get_privacy(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                              CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                              CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    // The value comes from CPrintConfig, whereas async_set_privacy writes to the config store.
    AnswerObject(proxy, {{"send", ToString(CPrintConfig::Instance()->GetSendPrivacy())}});
    return true;
}

bool ChromeBrowserCallback::async_get_status(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                             CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                             CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    const CPrintConfig* config = CPrintConfig::Instance();
    // The two flags are loaded atomically but one after the other, so the pair is not a single
    // snapshot: one may change between the loads.
    AnswerObject(proxy, {{"send_running", ToString(config->m_bSendIsRuning.load())},
                         {"layer_running", ToString(config->m_bLayerIsRuning.load())}});
    return true;
}
