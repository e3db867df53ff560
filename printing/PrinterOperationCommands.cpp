/*
 * Answers the page's printer commands, from initialisation, printing and calibration to nozzle and
 * material moves. Most handlers start a command worker and return true; the worker does the slow
 * printer work and answers through the CallbackProxy it holds. When a precondition fails or no
 * worker starts, the calling thread answers instead. Values for a move travel in fields of the
 * CPrintModel singleton, set before the worker starts. The nozzle jog spans two commands that
 * share g_nozzle_move_stop: the start clears the flag and runs the jog, the stop raises it and
 * waits for the printer to become idle.
 */
#include "printing/PrinterOperationCommands.h"

#include "Interface/ChromeBrowserCallback.h"
#include "Interface/PageCommandSupport.h"
#include "Interface/PageReply.h"
#include "Interface/XCefRpc.h"
#include "base/Log.h"
#include "base/MessageTable.h"
#include "base/TextUtils.h"
#include "printing/CPrintConfig.h"
#include "printing/CPrintModel.h"
#include "printing/Calibration.h"
#include "printing/IPrintScene.h"
#include "printing/PrinterCtrl.h"
#include "printing/PrintingEnvironment.h"

#include <cjson/cJSON.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

// Direction of the latest jog request as the page sent it: "up" moves up, other text, empty
// included, moves down.
std::string g_nozzle_move_direction;

void ResetPrinterOperationCommandsForTests()
{
    g_nozzle_move_direction.clear();
}

namespace {

constexpr std::int32_t kPopupError = 2;
constexpr std::int32_t kPopupSuccess = 6;
// Passed where ShowPopupTips takes the time shown: 0 keeps the popup until it is closed, 10000
// shows it for ten seconds.
constexpr std::int32_t kPopupUntilClosed = 0;
constexpr std::int32_t kNozzleErrorShownMs = 10000;
// After the initialisation has answered, its worker keeps the printer's next command waiting.
constexpr std::chrono::milliseconds kAfterInitialPause{1000};
// Between the platform calibration's answer and its popup.
constexpr std::chrono::milliseconds kBeforeCalibrationPopup{200};
// Limits in whole seconds for WaitUntilIdle after a move to a height and after a jog. Its readings
// are about a second apart, so even a short move costs that second.
constexpr int kMoveToIdleSeconds = 20;
constexpr int kJogStopIdleSeconds = 2;
// The model whose platform calibration measures the nozzle height too: a success needs no
// reminder to set it.
constexpr std::int32_t kSelfHeightModel = 10105;

using Work = std::function<void(const CefRefPtr<CallbackProxy>&)>;

// Runs work on a command worker that holds its own reference to the channel and releases it when
// the work has ended; the channel is answered false when no worker could be started.
bool StartWorker(const CefRefPtr<CallbackProxy>& proxy, const wchar_t* pName, Work work)
{
    // The body holds its own copy of the proxy, so the channel outlives this call; mutable lets it
    // clear that copy as soon as work returns, not when the body itself is destroyed.
    auto body = [held = proxy, work = std::move(work)]() mutable {
        work(held);
        held = nullptr;
    };
    // body is moved away here, so a failure is answered through the caller's own proxy. True is
    // returned either way, as the query has an answer or a worker that will give one.
    if (!StartCommandWorker(std::move(body), pName))
        CallbackFailure(proxy);
    return true;
}

// The nozzle's height as the page shows it: 0 when it cannot be read.
std::string NozzleHeightText()
{
    double dHeight = 0.0;
    CPrintConfig::Instance()->GetNozzleCurHeight(dHeight);
    return ToString(dHeight);
}

// {"ret": "OK"} or, on the failure channel, {"ret": "ERROR"}.
void AnswerRet(const CefRefPtr<CallbackProxy>& proxy, bool bOk)
{
    if (bOk) {
        AnswerObject(proxy, {{"ret", "OK"}});
        return;
    }
    cJSON* error = cJSON_CreateObject();
    cJSON_AddStringToObject(error, "ret", "ERROR");
    CallbackFailureJson(proxy, error);
}

// A nozzle move's answer: the height reached under "pos", logged after logText, or false.
void AnswerNozzlePos(const CefRefPtr<CallbackProxy>& proxy, bool bMoved, const wchar_t* pLogText)
{
    if (!bMoved) {
        CallbackFailure(proxy);
        return;
    }
    // Read once, so that the log line and the page show the same height.
    const std::string height = NozzleHeightText();
    WriteLog(pLogText, FromUtf8(height));
    AnswerObject(proxy, {{"pos", height}});
}

bool StartNozzleStep(const CefRefPtr<CallbackProxy>& proxy, bool bUp, const wchar_t* pName)
{
    return StartWorker(proxy, pName, [bUp](const CefRefPtr<CallbackProxy>& held) {
        AnswerNozzlePos(held, CPrintModel::Instance()->NozzleMoveStep(bUp), L"喷头当前高度：");
    });
}

// The material operations start only on an idle printer whose gate is free; otherwise they are
// answered false at once.
bool StartMaterial(const CefRefPtr<CallbackProxy>& proxy, bool bLoad, const wchar_t* pName)
{
    // Asked on the calling thread, before a worker exists. IsIdle frees the gate again, so a true
    // result is a reading of that moment and does not reserve the printer for MaterialOperate.
    if (!PrinterCtrl::Instance().IsIdle()) {
        CallbackFailure(proxy);
        return true;
    }
    return StartWorker(proxy, pName, [bLoad](const CefRefPtr<CallbackProxy>& held) {
        AnswerResult(held, CPrintModel::Instance()->MaterialOperate(bLoad));
    });
}

// A job (or a preview) is answered true whatever Print did: a refusal shows its own popup. The
// preview's thicknesses are marked by the job itself once it has accepted the preview.
bool StartPrint(const CefRefPtr<CallbackProxy>& proxy, bool bPreview, const wchar_t* pName)
{
    return StartWorker(proxy, pName, [bPreview](const CefRefPtr<CallbackProxy>& held) {
        CPrintModel& model = *CPrintModel::Instance();
        // Written for both kinds of job, since the singleton keeps its value: a 1 left by a
        // preview would otherwise still be set for the next real print.
        model.m_bPreview = bPreview ? 1 : 0;
        model.Print();
        CallbackSuccess(held);
    });
}

// For operations that take no arguments and report success as a bool. The parentheses around the
// ->* expression below are needed because a call binds tighter than ->*.
bool StartOperation(const CefRefPtr<CallbackProxy>& proxy, const wchar_t* pName,
                    bool (CPrintModel::*operation)())
{
    return StartWorker(proxy, pName, [operation](const CefRefPtr<CallbackProxy>& held) {
        AnswerResult(held, (CPrintModel::Instance()->*operation)());
    });
}

} // namespace

bool ChromeBrowserCallback::async_initial_printer(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                  CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                                  CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    // StartWorker is not used because it would hold the channel until the whole body ends. Here
    // the answer is sent and the reference dropped first, and the pause comes after.
    auto work = [held = proxy]() mutable {
        // A gate that could not be taken also gives 0, so the page gets ERROR for that as well as
        // for a failed initialisation.
        AnswerRet(held, PrinterCtrl::Instance().InitialPrinter() != 0);
        held = nullptr;
        PrintingEnvironment::WaitAppExit(kAfterInitialPause);
    };
    if (!StartCommandWorker(std::move(work), L"async_initial_printer"))
        CallbackFailure(proxy);
    return true;
}

bool ChromeBrowserCallback::async_stop_printing(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                                CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    return StartWorker(proxy, L"async_stop_printing", [](const CefRefPtr<CallbackProxy>& held) {
        AnswerRet(held, CPrintModel::Instance()->StopPrint());
    });
}

bool ChromeBrowserCallback::async_plat_move(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                            std::int64_t, const CefString&, bool,
                                            CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest& rpc)
{
    const std::string pos = GetRequestParam(rpc, "pos");
    const std::string level = GetRequestParam(rpc, "level");
    // An empty value is answered as success, with the model's fields and the printer left alone;
    // async_nozzle_moveto answers its empty height as a failure instead.
    if (pos.empty() || level.empty()) {
        CallbackSuccess(proxy);
        return true;
    }
    CPrintModel& model = *CPrintModel::Instance();
    // PlatMove takes no arguments, so the target is handed over in these fields; they must be set
    // before the worker starts.
    model.m_nPlatPos = LeadingInt(pos);
    model.m_dPlatLevel = LeadingDouble(level);
    return StartWorker(proxy, L"async_plat_move", [](const CefRefPtr<CallbackProxy>& held) {
        IPrintScene* scene = PrintingEnvironment::Scene();
        // There may be no scene, hence the test at both calls. The cursor is set back before the
        // result is looked at, so a failed move restores it too.
        if (scene != nullptr)
            scene->SetBusyCursor(true);
        const bool bMoved = CPrintModel::Instance()->PlatMove();
        if (scene != nullptr)
            scene->SetBusyCursor(false);
        if (!bMoved) {
            CallbackFailure(held);
            return;
        }
        const std::string height = NozzleHeightText();
        WriteLog(L"async_plat_move OK, CurHeight = ", FromUtf8(height));
        AnswerObject(held, {{"curheight", height}});
    });
}

bool ChromeBrowserCallback::async_pause(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                        std::int64_t, const CefString&, bool, CefRefPtr<CallbackProxy> proxy,
                                        const XCefRpcRequest&)
{
    return StartOperation(proxy, L"async_pause", &CPrintModel::PausePrint);
}

bool ChromeBrowserCallback::async_resume(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                         std::int64_t, const CefString&, bool, CefRefPtr<CallbackProxy> proxy,
                                         const XCefRpcRequest&)
{
    return StartOperation(proxy, L"async_resume", &CPrintModel::ResumePrint);
}

bool ChromeBrowserCallback::async_nozzle_moveto(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                                CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest& rpc)
{
    // An empty height is answered false: left unanswered, the page's query would wait for ever.
    const std::string pos = GetRequestParam(rpc, "pos");
    if (pos.empty()) {
        CallbackFailure(proxy);
        return true;
    }
    CPrintModel::Instance()->m_dNozzleMoveTo = LeadingDouble(pos);
    return StartWorker(proxy, L"async_nozzle_moveto", [](const CefRefPtr<CallbackProxy>& held) {
        const bool bMoved = CPrintModel::Instance()->NozzleMoveTo();
        // The wait's result is dropped: after a timeout or a failed reading the page still gets
        // the height as it is then. With 20, the wait gives up at the first reading 21 s or more
        // after its start. A refused move skips the wait.
        if (bMoved)
            PrinterCtrl::Instance().WaitUntilIdle(kMoveToIdleSeconds);
        AnswerNozzlePos(held, bMoved, L"async_nozzle_moveto CurHeight = ");
    });
}

bool ChromeBrowserCallback::async_nozzle_moveup(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                                CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    return StartNozzleStep(proxy, true, L"async_nozzle_moveup");
}

bool ChromeBrowserCallback::async_nozzle_movedown(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                  CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                                  CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    return StartNozzleStep(proxy, false, L"async_nozzle_movedown");
}

bool ChromeBrowserCallback::async_material_extrude(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                   CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                                   CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    return StartMaterial(proxy, true, L"async_material_extrude");
}

bool ChromeBrowserCallback::async_material_evacuate(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                    CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                                    CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    return StartMaterial(proxy, false, L"async_material_evacuate");
}

bool ChromeBrowserCallback::async_material_stop_puzzle(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                       CefRefPtr<CefFrame>, std::int64_t, const CefString&,
                                                       bool, CefRefPtr<CallbackProxy> proxy,
                                                       const XCefRpcRequest&)
{
    // Runs on the calling thread, without the idle check StartMaterial makes, so a busy printer
    // does not turn the stop away here.
    return AnswerResult(proxy, CPrintModel::Instance()->MaterialStopPuzzle());
}

bool ChromeBrowserCallback::async_print(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                        std::int64_t, const CefString&, bool, CefRefPtr<CallbackProxy> proxy,
                                        const XCefRpcRequest&)
{
    return StartPrint(proxy, false, L"async_print");
}

bool ChromeBrowserCallback::async_reprint(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                          std::int64_t, const CefString&, bool,
                                          CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    // The page gets ReprintFromSD's result, unlike async_print, whose worker answers true whatever
    // Print did.
    return StartOperation(proxy, L"async_reprint", &CPrintModel::ReprintFromSD);
}

bool ChromeBrowserCallback::async_print_preview(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                                CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    return StartPrint(proxy, true, L"async_print_preview");
}

bool ChromeBrowserCallback::async_exit_page(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                            std::int64_t, const CefString&, bool,
                                            CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    // The answer waits for LowerNozzleFromTop to return but does not depend on how it went.
    return StartWorker(proxy, L"async_exit_page", [](const CefRefPtr<CallbackProxy>& held) {
        LowerNozzleFromTop();
        CallbackSuccess(held);
    });
}

bool ChromeBrowserCallback::async_calibrate_nozzle_auto(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                        CefRefPtr<CefFrame>, std::int64_t, const CefString&,
                                                        bool, CefRefPtr<CallbackProxy> proxy,
                                                        const XCefRpcRequest&)
{
    return StartWorker(proxy, L"async_calibrate_nozzle_auto", [](const CefRefPtr<CallbackProxy>& held) {
        std::wstring error;
        if (!AutoCalibrate_NozzleHeight(error)) {
            // The page is answered before the popup is raised, so its query does not wait on the
            // message.
            CallbackFailure(held);
            ShowPopupTips(kPopupError, kNozzleErrorShownMs, TranslateText(L"ERROR"), error);
            return;
        }
        CPrintConfig& config = *CPrintConfig::Instance();
        // The record is fetched again first, so that setheight is taken from it as it stands after
        // the calibration; curheight is a separate reading of where the nozzle is.
        config.GetPrinterInformation();
        AnswerObject(held, {{"setheight", ToString(config.GetPrinterInfoCopy().dNozzleHeight)},
                            {"curheight", NozzleHeightText()}});
    });
}

bool ChromeBrowserCallback::async_calibrate_plat_auto(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                      CefRefPtr<CefFrame>, std::int64_t, const CefString&,
                                                      bool, CefRefPtr<CallbackProxy> proxy,
                                                      const XCefRpcRequest&)
{
    // The page is answered the height whatever the calibration gave; the popup tells the result.
    return StartWorker(proxy, L"async_calibrate_plat_auto", [](const CefRefPtr<CallbackProxy>& held) {
        std::wstring error;
        const bool bCalibrated = RunCalibration(error);
        AnswerObject(held, {{"curheight", NozzleHeightText()}});
        PrintingEnvironment::Clock().Sleep(kBeforeCalibrationPopup);
        // Three outcomes: a failure shows the text in error, a success shows the reminder to reset
        // the nozzle height, and a success on system type 10105 shows no popup.
        if (!bCalibrated) {
            ShowPopupTips(kPopupError, kPopupUntilClosed, TranslateText(L"ERROR"), error);
        } else if (CPrintConfig::Instance()->GetPrinterInfoCopy().nSystemType != kSelfHeightModel) {
            ShowPopupTips(kPopupSuccess, kPopupUntilClosed, L" ",
                          TranslateText(L"Success\uFF0CPlease reset nozzle height before printing"));
        }
    });
}

bool ChromeBrowserCallback::async_nozzle_move_start(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                    CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                                    CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest& rpc)
{
    // The stop flag is cleared here, before the page can have the answer, so that a stop the page
    // sends at once after it still ends the jog.
    g_nozzle_move_direction = GetRequestParam(rpc, "direction");
    g_nozzle_move_stop = 0;
    // Worked out here and captured by value, so a later request that rewrites the global string
    // cannot turn a jog already started.
    const bool bUp = g_nozzle_move_direction == "up";
    // The answer goes out before the jog because the page may send its stop only after it; how the
    // jog went is therefore not reported. Clearing held first keeps the channel from being tied up
    // while the nozzle moves.
    auto work = [held = proxy, bUp]() mutable {
        CallbackSuccess(held);
        held = nullptr;
        CPrintModel::Instance()->NozzleMove_Start(bUp);
    };
    if (!StartCommandWorker(std::move(work), L"async_nozzle_move_start"))
        CallbackFailure(proxy);
    return true;
}

bool ChromeBrowserCallback::async_nozzle_move_stop(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                   CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                                   CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    // Raised before the wait, which would otherwise watch a jog that nobody has told to end. It is
    // set on the calling thread, so the stop does not depend on another worker being started.
    g_nozzle_move_stop = 1;
    // The result is dropped, so the height is answered even if the printer is still busy. For
    // example, busy at the first reading and idle at the second, about 1 s in, returns after one
    // more sleep, about 2 s in.
    PrinterCtrl::Instance().WaitUntilIdle(kJogStopIdleSeconds);
    AnswerObject(proxy, {{"curheight", NozzleHeightText()}});
    return true;
}

bool ChromeBrowserCallback::async_stop_preview(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                               CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                               CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    return StartWorker(proxy, L"async_stop_preview", [](const CefRefPtr<CallbackProxy>& held) {
        CPrintModel& model = *CPrintModel::Instance();
        // Both flags are raised and OK follows at once: the answer says that the stop was asked
        // for, not that the preview has ended.
        model.m_bStopLayer = 1;
        model.m_bStopSend = 1;
        AnswerObject(held, {{"ret", "OK"}});
    });
}
