/*
 * Turns requests from the embedded page into operations on the selected models, with CModelProcess
 * and GLDraw doing the work. Short operations run on the calling thread, ask for a redraw and then
 * answer through the proxy. Saving, repairing and the self-test go to StartCommandWorker, so their
 * lambdas own everything they need by value, and a worker that does not start is dealt with on the
 * spot. The typed transforms share one path: the texts are read by LeadingInt and TypedAmount,
 * AxisVector turns them into three components, and the model call is skipped when there is no
 * vector. Every handler returns true, whatever became of the request.
 */
#include "workspace/ModelViewCommands.h"

#include "Interface/ChromeBrowserCallback.h"
#include "Interface/PageCommandSupport.h"
#include "Interface/PageReply.h"
#include "Interface/XCefRpc.h"
#include "base/Log.h"
#include "base/TextUtils.h"
#include "platform/cef/FunctionTask.h"
#include "printing/CPrintConfig.h"
#include "workspace/CModelProcess.h"
#include "workspace/GLDraw.h"
#include "workspace/WorkspaceCommands.h"

#include <cjson/cJSON.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace {

// The gap between the two answers of persistent_test; it is handed to the sleeper, so a test's
// sleeper may ignore it.
constexpr std::chrono::milliseconds kSelfTestPause{1000};

void RealSleep(std::chrono::milliseconds pause)
{
    std::this_thread::sleep_for(pause);
}

// What persistent_test waits with. The handler copies it into its worker, so replacing it later
// does not disturb a self-test that has already been accepted.
SelfTestSleeper g_selfTestSleeper = RealSleep;

// The vector of the axis table for nAxis 0 to 2 (rest the untouched components), and for 3 the
// amount on every axis when bAllAxes; none for any other axis.
std::optional<std::array<float, 3>> AxisVector(int nAxis, float fAmount, float fRest, bool bAllAxes)
{
    // Axis 3 counts only for a caller that passes bAllAxes; for the others it falls through to the
    // range check and yields no vector. A zoom of 2 on axis 3 thus gives {2, 2, 2}, while a move
    // on axis 3 gives nothing.
    if (nAxis == 3 && bAllAxes)
        return std::array<float, 3>{fAmount, fAmount, fAmount};
    if (nAxis < 0 || nAxis > 2)
        return std::nullopt;
    // The rest value must be the neutral one of the operation: 0 for rotating and moving, 1 for
    // scaling. Axis 1 with 90 and rest 0 gives {0, 90, 0}; axis 0 with 2 and rest 1 gives {2, 1,
    // 1}.
    std::array<float, 3> vector{fRest, fRest, fRest};
    vector[static_cast<std::size_t>(nAxis)] = fAmount;
    return vector;
}

// A typed amount as the single-precision value the model operations take. Text that is no
// number reads 0, and so does one that is no finite float ("nan", "inf", 1e39): it would turn
// the selected models' matrices into NaN for good.
float TypedAmount(const std::string& text, bool bWhole)
{
    double dAmount = LeadingDouble(text);
    // Cuts toward zero and does not round: "12.9" becomes 12 and "-3.7" becomes -3.
    if (bWhole)
        dAmount = std::trunc(dAmount);
    // The range is checked while the value is still a double, because converting a double beyond
    // the float range is undefined behaviour. The finite test comes along since a NaN would pass
    // the comparison with the maximum.
    if (!std::isfinite(dAmount) || std::fabs(dAmount) > std::numeric_limits<float>::max())
        return 0.0f;
    return static_cast<float>(dAmount);
}

// The four-part log line of a typed transform: the command, the axis text and the amount text.
void LogTransform(const wchar_t* pCommand, const std::string& axis, const std::string& amount)
{
    // Logs the texts as the page sent them, not the values applied, so an amount such as "abc"
    // stays visible although it counted as 0.
    WriteLog(pCommand, FromUtf8(axis), L" ", FromUtf8(amount));
}

// Answers from the UI thread; where no UI loop takes the task (before the browser process runs,
// after its end) the worker answers itself, as the channel may be answered from any thread.
void AnswerOnUIThread(std::function<void()> answer)
{
    // The task is passed without a move, so it can still be called here when Post refuses it.
    if (!FunctionTask::Post(answer))
        answer();
}

} // namespace

void SetSelfTestSleeper(SelfTestSleeper sleeper)
{
    // An empty sleeper selects RealSleep, so the worker always has something it can call.
    g_selfTestSleeper = sleeper ? std::move(sleeper) : RealSleep;
}

void ResetModelViewCommandsForTests()
{
    g_selfTestSleeper = RealSleep;
}

bool ChromeBrowserCallback::async_load_stl(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                           std::int64_t, const CefString&, bool,
                                           CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest& rpc)
{
    // The callback carries the proxy and the id by value, because the rpc reference need not
    // outlive this handler. The slices are switched off before the page hears of the success, so
    // whatever it does next finds the model view.
    ChooseAndLoadModels(L"", [proxy, nId = rpc.id] {
        GLDraw::Instance()->m_bShowSlices = false;
        AnswerResultWithId(proxy, true, nId, false);
    });
    return true;
}

bool ChromeBrowserCallback::async_save_stl(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                           std::int64_t, const CefString&, bool,
                                           CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest& rpc)
{
    CModelProcess* process = CModelProcess::Instance();
    process->ShowViewCursor("wait");
    // The answer says nothing of the outcome: SaveModel reports its own failures, and the page
    // follows the save through "m_bSave3DModeling".
    AnswerResultWithId(proxy, true, rpc.id, false);
    // The worker asks for the path, saves and redraws. It captures only the process pointer, as
    // the request was answered before it started.
    const bool bStarted = StartCommandWorker(
        [process] {
            const std::wstring path = process->AskSavePath();
            // An empty path means there is nothing to save. This early exit must put the cursor
            // back itself, like the other ways out, or the wait cursor would stay.
            if (path.empty()) {
                process->ShowViewCursor(nullptr);
                return;
            }
            CPrintConfig* config = CPrintConfig::Instance();
            // The flag is up only around SaveModel, so the time spent choosing a path does not
            // count as saving.
            config->m_bSave3DModeling = true;
            process->SaveModel(path);
            config->m_bSave3DModeling = false;
            process->ShowViewCursor(nullptr);
            RedrawModelView();
        },
        L"async_save_stl");
    // Without a worker nothing else would take the wait cursor away. The page is not answered
    // again.
    if (!bStarted)
        process->ShowViewCursor(nullptr);
    return true;
}

bool ChromeBrowserCallback::async_merge(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                        std::int64_t, const CefString&, bool, CefRefPtr<CallbackProxy> proxy,
                                        const XCefRpcRequest& rpc)
{
    if (!CheckListParams(proxy, rpc, 1))
        return true;
    CModelProcess* process = CModelProcess::Instance();
    process->ShowViewCursor("wait");
    // Runs on the calling thread, so the answer below goes out only once the merge has returned
    // and the redraw has been asked for.
    process->MergeModels();
    process->ShowViewCursor(nullptr);
    RedrawModelView();
    AnswerResultWithId(proxy, true, rpc.id, true);
    return true;
}

bool ChromeBrowserCallback::async_fixed(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                        std::int64_t, const CefString&, bool, CefRefPtr<CallbackProxy> proxy,
                                        const XCefRpcRequest&)
{
    CPrintConfig* config = CPrintConfig::Instance();
    // One repair at a time: while the flag is up, another request starts no second worker.
    if (config->m_bFix)
        return true;
    // The lambda is mutable so that it can drop its own proxy reference after answering, rather
    // than keeping it until the worker's function object is destroyed.
    auto repair = [config, held = proxy]() mutable {
        config->m_bFix = true;
        CModelProcess::Instance()->FixModels(nullptr);
        // Lowered before the answer, so a page that reacts with another repair request is not
        // turned away by the check on m_bFix.
        config->m_bFix = false;
        CallbackSuccess(held);
        held = nullptr;
    };
    // The lambda holds a copy of the proxy, so this one is still valid for reporting that no
    // worker started.
    if (!StartCommandWorker(std::move(repair), L"async_fixed"))
        CallbackFailure(proxy);
    return true;
}

bool ChromeBrowserCallback::async_fit(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                      std::int64_t, const CefString&, bool, CefRefPtr<CallbackProxy> proxy,
                                      const XCefRpcRequest& rpc)
{
    if (!CheckListParams(proxy, rpc))
        return true;
    // The page receives what AutoPlace returns as its result, so a placement that fails is
    // reported as false and not as an error.
    AnswerResultWithId(proxy, CModelProcess::Instance()->AutoPlace(0), 0, false);
    return true;
}

bool ChromeBrowserCallback::async_delete_model(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                               CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                               CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest& rpc)
{
    if (!CheckListParams(proxy, rpc))
        return true;
    CModelProcess::Instance()->DeleteSelected();
    RedrawModelView();
    CallbackSuccess(proxy);
    return true;
}

bool ChromeBrowserCallback::async_back_previous_step(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                     CefRefPtr<CefFrame>, std::int64_t, const CefString&,
                                                     bool, CefRefPtr<CallbackProxy> proxy,
                                                     const XCefRpcRequest&)
{
    CModelProcess* process = CModelProcess::Instance();
    process->Undo();
    // The undo may change what the scene contains, so the bounds are brought up to date before
    // CheckBounds can look at them. That check is made only while m_bParamPageOpen is non-zero.
    process->UpdateSceneBounds();
    if (process->m_bParamPageOpen != 0)
        process->CheckBounds();
    RedrawModelView();
    CallbackSuccess(proxy);
    return true;
}

bool ChromeBrowserCallback::async_back_init(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                            std::int64_t, const CefString&, bool,
                                            CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    GLDraw::Instance()->ResetAllModels();
    RedrawModelView();
    CallbackSuccess(proxy);
    return true;
}

bool ChromeBrowserCallback::async_mirror(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                         std::int64_t, const CefString&, bool, CefRefPtr<CallbackProxy> proxy,
                                         const XCefRpcRequest&)
{
    CModelProcess::Instance()->MirrorSelected();
    RedrawModelView();
    CallbackSuccess(proxy);
    return true;
}

bool ChromeBrowserCallback::async_to_mm(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                        std::int64_t, const CefString&, bool, CefRefPtr<CallbackProxy> proxy,
                                        const XCefRpcRequest&)
{
    CModelProcess::Instance()->ToMillimetre();
    RedrawModelView();
    CallbackSuccess(proxy);
    return true;
}

bool ChromeBrowserCallback::async_to_inch(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                          std::int64_t, const CefString&, bool,
                                          CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    CModelProcess::Instance()->ToInch();
    RedrawModelView();
    CallbackSuccess(proxy);
    return true;
}

bool ChromeBrowserCallback::async_rotate(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                         std::int64_t, const CefString&, bool, CefRefPtr<CallbackProxy> proxy,
                                         const XCefRpcRequest& rpc)
{
    if (!HasNamedParams(rpc, {"nAxis", "nAngle"}))
        return true;
    const std::string axis = GetRequestParam(rpc, "nAxis");
    const std::string angle = GetRequestParam(rpc, "nAngle");
    // Only whole angles are applied: "45.9" on axis 2 calls RotateSelected(0, 0, 45). An axis
    // outside 0 to 2 leaves the models alone, yet the redraw, the log line and the success answer
    // follow all the same.
    if (const auto vector = AxisVector(LeadingInt(axis), TypedAmount(angle, true), 0.0f, false))
        CModelProcess::Instance()->RotateSelected((*vector)[0], (*vector)[1], (*vector)[2]);
    RedrawModelView();
    LogTransform(L"async_rotate ", axis, angle);
    CallbackSuccess(proxy);
    return true;
}

bool ChromeBrowserCallback::async_zoom(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                       std::int64_t, const CefString&, bool, CefRefPtr<CallbackProxy> proxy,
                                       const XCefRpcRequest& rpc)
{
    if (!HasNamedParams(rpc, {"nAxis", "fZoom"}))
        return true;
    const std::string axis = GetRequestParam(rpc, "nAxis");
    const std::string factor = GetRequestParam(rpc, "fZoom");
    // The factor keeps its fraction, unlike angles and distances, and untouched axes get 1 so they
    // keep their size. "1.5" on axis 0 gives (1.5, 1, 1); on axis 3 it gives 1.5 three times.
    if (const auto vector = AxisVector(LeadingInt(axis), TypedAmount(factor, false), 1.0f, true))
        CModelProcess::Instance()->ScaleSelected((*vector)[0], (*vector)[1], (*vector)[2]);
    RedrawModelView();
    LogTransform(L"async_zoom ", axis, factor);
    CallbackSuccess(proxy);
    return true;
}

bool ChromeBrowserCallback::async_move(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                       std::int64_t, const CefString&, bool, CefRefPtr<CallbackProxy> proxy,
                                       const XCefRpcRequest& rpc)
{
    if (!HasNamedParams(rpc, {"nAxis", "nMove"}))
        return true;
    const std::string axis = GetRequestParam(rpc, "nAxis");
    const std::string distance = GetRequestParam(rpc, "nMove");
    // Distances are cut to whole units: "2.7" on axis 0 moves by (2, 0, 0), and "0.9" moves
    // nothing.
    if (const auto vector = AxisVector(LeadingInt(axis), TypedAmount(distance, true), 0.0f, false))
        CModelProcess::Instance()->MoveSelected((*vector)[0], (*vector)[1], (*vector)[2]);
    RedrawModelView();
    LogTransform(L"async_move ", axis, distance);
    CallbackSuccess(proxy);
    return true;
}

bool ChromeBrowserCallback::persistent_test(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                            std::int64_t, const CefString&, bool bPersistent,
                                            CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest& rpc)
{
    if (!CheckListParams(proxy, rpc))
        return true;
    // Two answers are sent, and a query that is not persistent is finished by its first one, so
    // such a request is refused before any worker starts.
    if (!bPersistent) {
        AnswerInvalidParams(proxy, rpc);
        return true;
    }
    auto selfTest = [held = proxy, sleep = g_selfTestSleeper]() mutable {
        const int numbers[] = {1, 3, 5, 6, 10};
        const CefString first(MakeResult(cJSON_CreateIntArray(numbers, 5), 0, kRpcWinProtocol));
        // Each posted task takes its own reference to the proxy, so it stays alive even if the
        // worker has ended before the UI thread runs the task.
        AnswerOnUIThread([held, first] { held->Success(first); });
        sleep(kSelfTestPause);
        const CefString last = MakeError(0, kRpcWinProtocol, "NaN-Null");
        // The failure comes last on purpose: it ends a persistent query, so no success could
        // follow it.
        AnswerOnUIThread([held, last] { held->Failure(0, last); });
        held = nullptr;
    };
    if (!StartCommandWorker(std::move(selfTest), L"persistent_test"))
        CallbackFailure(proxy);
    return true;
}
