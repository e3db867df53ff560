/*
 * Takes the settings the page submits, turns their text into numbers where needed and hands them
 * to CPrintConfig, the scene or CPrintModel. Where slicing is affected, StorePrintParam runs first
 * and BuildSliceParam then supplies the values given to the scene. A missing scene is not a
 * failure: the page is still told success. Two globals hold nozzle state between calls: a flag
 * that admits one combined height and level save at a time, and the last error text of
 * async_set_nozzleheight.
 */
#include "printing/PrinterParameterCommands.h"

#include "Interface/ChromeBrowserCallback.h"
#include "Interface/PageCommandSupport.h"
#include "Interface/PageReply.h"
#include "Interface/XCefRpc.h"
#include "base/Log.h"
#include "base/MessageTable.h"
#include "base/TextUtils.h"
#include "printing/CPrintConfig.h"
#include "printing/CPrintModel.h"
#include "printing/IPrintScene.h"
#include "printing/PrintJobParams.h"
#include "printing/PrintingEnvironment.h"
#include "printing/tagLayerPara.h"
#include "printing/tagPrintParam.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

std::wstring g_strNozzleHeightError;
// 1 while no combined height and level save runs, 0 during one.
std::atomic<std::uint8_t> g_bNozzleLevelSaveIdle{1};

void ResetPrinterParameterCommandsForTests()
{
    g_strNozzleHeightError.clear();
    g_bNozzleLevelSaveIdle = 1;
}

namespace {

constexpr std::int32_t kPopupResult = 1;
constexpr std::int32_t kPopupError = 2;
constexpr std::int32_t kPopupShownMs = 3000;
constexpr std::int32_t kPopupUntilClosed = 0;
// The fill pair of a fill style outside 1..6.
constexpr std::int32_t kOtherFillMode = 0;
constexpr std::int32_t kOtherFillInterval = 4;
// Job slots run from 0 to this; a slot outside them is this one.
constexpr int kLastJobSlot = 9;

int IntParam(const XCefRpcRequest& rpc, const char* pName)
{
    return LeadingInt(GetRequestParam(rpc, pName));
}

std::uint8_t FlagParam(const XCefRpcRequest& rpc, const char* pName)
{
    // Any non-zero number counts as set, so 5 and -1 both become 1.
    return IntParam(rpc, pName) != 0 ? 1 : 0;
}

// A number of grams cut to a whole number as a cast would, kept inside the int range (text
// that is no number gives 0).
int WholeGrams(double dGrams)
{
    // NaN has to be sorted out first, because std::clamp would pass it on and casting it to int is
    // undefined. Otherwise 250.9 becomes 250, -1.5 becomes -1 and 1e12 becomes INT_MAX.
    if (std::isnan(dGrams))
        return 0;
    return static_cast<int>(std::clamp(dGrams, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

void ShowSaveSuccessful()
{
    ShowPopupTips(kPopupResult, kPopupShownMs, L" ", TranslateText(L"Save successful"));
}

// The stored print parameters, checked against the printer's profiles first.
void StorePrintParam(tagPrintParam& param)
{
    // param comes in by reference, and what is saved is whatever the check has left in it.
    CPrintConfig* config = CPrintConfig::Instance();
    config->CheckPrintParam(param);
    config->SavePrintParam(param);
}

} // namespace

bool ChromeBrowserCallback::async_material_save_param(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                      CefRefPtr<CefFrame>, std::int64_t, const CefString&,
                                                      bool, CefRefPtr<CallbackProxy> proxy,
                                                      const XCefRpcRequest& rpc)
{
    const std::string type = GetRequestParam(rpc, "type");
    // The comparison is on the exact text: 0 and 1 map to themselves, and anything else, such as
    // 2, 01 or an empty text, becomes type 2.
    const int nType = type == "0" ? 0 : type == "1" ? 1 : 2;
    const int nGrams = WholeGrams(LeadingDouble(GetRequestParam(rpc, "weight")));
    return AnswerResult(proxy, CPrintConfig::Instance()->SetMaterialInfo(nType, nGrams));
}

bool ChromeBrowserCallback::async_layer_save_param(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                   CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                                   CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest& rpc)
{
    // The stored settings are not read first, so the request has to carry all twelve values;
    // nothing is merged from the previous save.
    tagLayerPara para;
    para.nSurfAngle = IntParam(rpc, "nSurfAngle");
    para.nSurfLayer = IntParam(rpc, "nSurfLayer");
    para.nSupportLayer = IntParam(rpc, "nSupportLayer");
    para.nSupportAngle = IntParam(rpc, "nSupportAngle");
    para.nSupportInterval = IntParam(rpc, "nSupportInterval");
    para.nSupportArea = IntParam(rpc, "nSupportArea");
    para.bStableSupport = FlagParam(rpc, "bStableSupport");
    para.nHeaterOn = FlagParam(rpc, "nHeaterOn");
    para.bUnSolidModel = FlagParam(rpc, "bUnSolidModel");
    para.bNoRaft = FlagParam(rpc, "bNoRaft");
    para.bNoSupport = FlagParam(rpc, "bNoSupport");
    para.bThinWall = FlagParam(rpc, "bThinWall");
    CPrintConfig::Instance()->SaveLayerPara(para);
    CallbackSuccess(proxy);
    return true;
}

bool ChromeBrowserCallback::async_print_save_param(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                   CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                                   CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest& rpc)
{
    tagPrintParam param;
    param.nFillStyle = IntParam(rpc, "nFillStyle");
    // The field holds 7 characters and its terminator; a longer text is cut, and the check then
    // finds no profile of that thickness.
    std::memset(param.dLayerThick, 0, sizeof param.dLayerThick);
    // std::string::copy adds no terminator, so the zeros set above provide it and the limit leaves
    // the last byte free: 0.12345678 is stored as 0.12345.
    GetRequestParam(rpc, "dLayerThick").copy(param.dLayerThick, sizeof param.dLayerThick - 1);
    param.nPrintQuality = IntParam(rpc, "nPrintQuality");
    StorePrintParam(param);
    // The order matters: BuildSliceParam receives only its output, so the new settings must
    // already be stored when it runs. Without a scene only the stored settings change.
    if (IPrintScene* scene = PrintingEnvironment::Scene()) {
        SliceParam slice{};
        BuildSliceParam(&slice);
        scene->SetAllSliceParams(slice);
    }
    CallbackSuccess(proxy);
    return true;
}

bool ChromeBrowserCallback::async_set_name(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                           std::int64_t, const CefString&, bool,
                                           CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest& rpc)
{
    const std::wstring name = GetRequestParamW(rpc, L"pname");
    const bool bSaved = CPrintConfig::Instance()->SetPrinterName(name);
    WriteLog(L"async_set_name: ", bSaved ? L"1" : L"0", L" ", name);
    return AnswerResult(proxy, bSaved);
}

bool ChromeBrowserCallback::async_print_save_param_customize(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                             CefRefPtr<CefFrame>, std::int64_t,
                                                             const CefString&, bool,
                                                             CefRefPtr<CallbackProxy> proxy,
                                                             const XCefRpcRequest& rpc)
{
    // The print parameters are stored before the lists are looked at, so a request whose lists
    // do not match still changes them.
    tagPrintParam param;
    // Only the quality is set here; the other fields keep the defaults of tagPrintParam, while
    // fill style and thickness arrive per model and go to the scene below.
    param.nPrintQuality = IntParam(rpc, "nPrintQuality");
    StorePrintParam(param);

    std::vector<std::string> ids;
    std::vector<std::string> styles;
    std::vector<std::string> thicknesses;
    // Position k of each list describes one model. With mid 3|7, nFillStyle 2|9 and dLayerThick
    // 0.1|0.2, model 3 gets thickness 0.1 and the fill pair of style 2, and model 7 gets 0.2 with
    // the fallback pair 0 and 4.
    SplitString(ids, GetRequestParam(rpc, "mid"), "|");
    SplitString(styles, GetRequestParam(rpc, "nFillStyle"), "|");
    SplitString(thicknesses, GetRequestParam(rpc, "dLayerThick"), "|");
    // One counter indexes all three lists below, so unequal lengths must be refused first.
    if (ids.size() != styles.size() || ids.size() != thicknesses.size()) {
        CallbackFailure(proxy);
        return true;
    }
    SliceParam slice{};
    // Built once as a base for all models. Each pass overwrites the thickness, fill mode and fill
    // interval, so nothing carries over from one model to the next, and the remaining fields stay
    // common.
    BuildSliceParam(&slice);
    IPrintScene* scene = PrintingEnvironment::Scene();
    for (std::size_t i = 0; scene != nullptr && i < ids.size(); ++i) {
        slice.dLayerThick = LeadingDouble(thicknesses[i]);
        const int nStyle = LeadingInt(styles[i]);
        if (nStyle >= 1 && nStyle <= 6) {
            // The page counts fill styles from 1 and FillStyleToSliceParams from 0, so style 1 is
            // passed as 0 and style 6 as 5.
            CPrintConfig::FillStyleToSliceParams(nStyle - 1, slice.nFillMode, slice.nFillInterval);
        } else {
            slice.nFillMode = kOtherFillMode;
            slice.nFillInterval = kOtherFillInterval;
        }
        scene->SetModelSliceParam(LeadingInt(ids[i]), slice);
    }
    CallbackSuccess(proxy);
    return true;
}

bool ChromeBrowserCallback::async_print_exit_page(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                  CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                                  CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    IPrintScene* scene = PrintingEnvironment::Scene();
    if (scene != nullptr) {
        scene->RestoreModelColors();
        scene->SetParamPageOpen(false);
    }
    CallbackSuccess(proxy);
    if (scene != nullptr) {
        scene->DestroyContextMenu();
        // Comes after both the colour change and the menu removal, so one redraw covers both.
        scene->RequestRedraw();
    }
    return true;
}

bool ChromeBrowserCallback::async_print_start_page(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                   CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                                   CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    if (IPrintScene* scene = PrintingEnvironment::Scene()) {
        scene->SetShowModelInfo(false);
        scene->SetParamPageOpen(true);
    }
    CallbackSuccess(proxy);
    return true;
}

bool ChromeBrowserCallback::async_save_nozzleheight_platlevel(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                              CefRefPtr<CefFrame>, std::int64_t,
                                                              const CefString&, bool,
                                                              CefRefPtr<CallbackProxy> proxy,
                                                              const XCefRpcRequest& rpc)
{
    // exchange reads and claims the flag in one step, so of two overlapping calls only one sees 1
    // and goes on. The refused call leaves the flag at 0, since it still belongs to the running
    // save.
    if (g_bNozzleLevelSaveIdle.exchange(0) == 0) {
        CallbackFailure(proxy);
        return true;
    }
    CPrintConfig* config = CPrintConfig::Instance();
    std::wstring error;
    bool bSaved = false;
    // The height goes first, and a rejected one leaves bSaved false without the levels being read.
    // When the height is accepted but the levels are not, the height is not taken back here.
    if (!config->SetNozzleHeight(LeadingDouble(GetRequestParam(rpc, "height")), error)) {
        ShowPopupTips(kPopupError, kPopupUntilClosed, L"ERROR", error);
    } else {
        double dLevels[9];
        for (int i = 0; i < 9; ++i)
            dLevels[i] = LeadingDouble(GetRequestParam(rpc, "pos" + std::to_string(i + 1)));
        bSaved = config->SetPlatformLevels(dLevels);
        if (bSaved)
            ShowSaveSuccessful();
        else
            ShowPopupTips(kPopupError, kPopupUntilClosed, L"ERROR", TranslateText(L"Level data save error"));
    }
    AnswerResult(proxy, bSaved);
    // Every path after the claim has to reach this line; an early return added above would make
    // all later saves fail.
    g_bNozzleLevelSaveIdle = 1;
    return true;
}

bool ChromeBrowserCallback::async_set_nozzleheight(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                   CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                                   CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest& rpc)
{
    const std::string height = GetRequestParam(rpc, "height");
    // An empty text is refused before parsing, so it cannot be stored as a height.
    if (height.empty()) {
        CallbackFailure(proxy);
        return true;
    }
    if (CPrintConfig::Instance()->SetNozzleHeight(LeadingDouble(height), g_strNozzleHeightError)) {
        CallbackSuccess(proxy);
        ShowSaveSuccessful();
        return true;
    }
    CallbackFailure(proxy);
    // The closure owns a copy of the text, so the worker does not read the global while a later
    // request rewrites it. The failure has already been answered, so the result of
    // StartCommandWorker changes nothing for the page.
    auto popup = [error = g_strNozzleHeightError] {
        ShowPopupTips(kPopupError, kPopupShownMs, L"ERROR", error);
    };
    StartCommandWorker(std::move(popup), L"async_set_nozzleheight");
    return true;
}

bool ChromeBrowserCallback::async_set_leveling(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                               CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                               CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest& rpc)
{
    CPrintModel::Instance()->m_bPlatLevelMove = FlagParam(rpc, "set");
    CallbackSuccess(proxy);
    return true;
}

bool ChromeBrowserCallback::async_reprint_set_printjob_position(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                                CefRefPtr<CefFrame>, std::int64_t,
                                                                const CefString&, bool,
                                                                CefRefPtr<CallbackProxy> proxy,
                                                                const XCefRpcRequest& rpc)
{
    // The page sends this as a notice, but a caller that waits gets its answer.
    const int nSlot = IntParam(rpc, "pos");
    // Slots 0 to 9 are kept, while -1 and 12 both become 9, so the stored position is one of the
    // ten slots async_reprint_get_printjob_info lists.
    CPrintModel::Instance()->m_nPrintJobPos = nSlot >= 0 && nSlot <= kLastJobSlot ? nSlot : kLastJobSlot;
    CallbackSuccess(proxy);
    return true;
}
