/*
 * Answers the page's questions about printer status, settings and job slots. What CPrintConfig or
 * the scene already holds is answered on the calling thread before the handler returns; status,
 * printer information and job slots go to a worker started by StartCommandWorker, whose closure
 * keeps its own reference to the answer channel. In those three the handler itself answers just
 * when no worker could be started, so a refusal and a result never reach the same channel. Lists
 * are joined with "|" and matched by position.
 */
#include "printing/PrinterPageCommands.h"

#include "Interface/ChromeBrowserCallback.h"
#include "Interface/PageCommandSupport.h"
#include "Interface/PageReply.h"
#include "Interface/XCefRpc.h"
#include "base/AppSemaphores.h"
#include "base/Log.h"
#include "base/TextUtils.h"
#include "printing/CPrintConfig.h"
#include "printing/IPrintScene.h"
#include "printing/ModelColor.h"
#include "printing/PrinterCtrl.h"
#include "printing/PrintingEnvironment.h"
#include "printing/tagLayerPara.h"
#include "printing/tagPrintParam.h"
#include "slicer/PrintJobInfo.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <list>
#include <string>

namespace {

constexpr std::chrono::milliseconds kStatusPeriod{2000};
constexpr std::chrono::milliseconds kCancelTry{1};

// Serves both the stored and the default layer settings, so the two answers carry the same keys,
// which async_layer_save_param reads back. The flags are widened so that ToString formats them as
// integers.
void AnswerLayerPara(const CefRefPtr<CallbackProxy>& proxy, const tagLayerPara& para)
{
    AnswerObject(proxy, {{"nSurfAngle", ToString(para.nSurfAngle)},
                         {"nSurfLayer", ToString(para.nSurfLayer)},
                         {"nSupportLayer", ToString(para.nSupportLayer)},
                         {"nSupportAngle", ToString(para.nSupportAngle)},
                         {"nSupportInterval", ToString(para.nSupportInterval)},
                         {"nSupportArea", ToString(para.nSupportArea)},
                         {"bStableSupport", ToString(std::int32_t{para.bStableSupport})},
                         {"nHeaterOn", ToString(std::int32_t{para.nHeaterOn})},
                         {"bUnSolidModel", ToString(std::int32_t{para.bUnSolidModel})},
                         {"bNoRaft", ToString(std::int32_t{para.bNoRaft})},
                         {"bNoSupport", ToString(std::int32_t{para.bNoSupport})},
                         {"bThinWall", ToString(std::int32_t{para.bThinWall})}});
}

// A colour component 0..1 as a byte, rounded; values outside are clamped.
int ColorByte(float value)
{
    // Clamping comes first so the result stays in 0..255: 0.5 gives 127.5 and rounds to 128, 1.2
    // gives 255 and -0.1 gives 0.
    return static_cast<int>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

// "name|YYYY/MM/DD hh:mm" of a job slot: the name is UTF-16 up to its first zero unit and at most
// 16 units, the year is the stored byte as it stands.
std::string JobSlotText(const tagPrintJob& job)
{
    constexpr std::size_t kNameUnits = sizeof(job.szName) / sizeof(char16_t);
    std::u16string name;
    for (std::size_t i = 0; i < kNameUnits; ++i) {
        // Each unit is put together from two bytes, low byte first, so the result depends neither
        // on the alignment of szName nor on its element type: the bytes 41 00 become 0x0041, the
        // letter A.
        const auto* bytes = reinterpret_cast<const unsigned char*>(job.szName) + 2 * i;
        const char16_t unit = static_cast<char16_t>(bytes[0] | (bytes[1] << 8));
        if (unit == 0)
            break;
        name.push_back(unit);
    }
    char date[40];
    std::snprintf(date, sizeof(date), "%04d/%02d/%02d %02d:%02d", job.nYear, job.nMonth, job.nDay, job.nHour,
                  job.nMinute);
    return ToUtf8(FromUtf16(name)) + "|" + date;
}

} // namespace

void RunPrinterStatusLoop(const CefRefPtr<CallbackProxy>& proxy)
{
    // Waiting before the first snapshot means that a query started during shutdown ends without an
    // answer.
    if (PrintingEnvironment::WaitAppExit(kStatusPeriod))
        return;
    for (;;) {
        cJSON* snapshot = cJSON_CreateObject();
        CPrintConfig::Instance()->GetPrinterStatusJson(snapshot);
        CallbackSuccessJson(proxy, snapshot);
        // The cancel is looked at once per round, right after an answer. One released 0.5 s into
        // the following pause is therefore noticed about 1.5 s later, after one more answer has
        // gone out.
        if (g_sem_status_cancel.Wait(kCancelTry))
            return;
        if (PrintingEnvironment::WaitAppExit(kStatusPeriod))
            return;
    }
}

bool ChromeBrowserCallback::async_read_printer_status(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                      CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                                      CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    // The closure is mutable so that it can clear held when the loop ends; the reference is
    // dropped at that point, not whenever the closure is destroyed.
    auto work = [held = proxy]() mutable {
        RunPrinterStatusLoop(held);
        held = nullptr;
    };
    if (!StartCommandWorker(std::move(work), L"async_read_printer_status"))
        CallbackFailure(proxy);
    return true;
}

bool ChromeBrowserCallback::async_read_printer_info(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                    CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                                    CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    auto work = [held = proxy]() mutable {
        CPrintConfig* config = CPrintConfig::Instance();
        // The snapshot is built only after this call succeeds. Its failure answers an object with
        // ret set to ERROR, whereas a worker that could not start gives the plain CallbackFailure.
        if (config->GetPrinterInformation()) {
            cJSON* snapshot = cJSON_CreateObject();
            config->GetPrinterInfoJson(snapshot);
            CallbackSuccessJson(held, snapshot);
        } else {
            cJSON* error = cJSON_CreateObject();
            cJSON_AddStringToObject(error, "ret", "ERROR");
            CallbackFailureJson(held, error);
        }
        held = nullptr;
    };
    if (!StartCommandWorker(std::move(work), L"async_read_printer_info"))
        CallbackFailure(proxy);
    return true;
}

bool ChromeBrowserCallback::async_plat_read_param(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                  CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                                  CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    // One copy is taken before the loop, so the nine values belong to the same state even if the
    // configuration changes meanwhile.
    const tag_KSPrint printer = CPrintConfig::Instance()->GetPrinterInfoCopy();
    cJSON* object = cJSON_CreateObject();
    for (std::size_t i = 0; i < 9; ++i) {
        const std::string value = ToString(printer.dCompTable[i]);
        WriteLog(L"async_plat_read_param:", std::to_wstring(i), L" ", FromUtf8(value));
        // The keys count from 1 while the table counts from 0: dCompTable[0] is pos1 and
        // dCompTable[8] is pos9, the names async_save_nozzleheight_platlevel reads.
        cJSON_AddStringToObject(object, ("pos" + std::to_string(i + 1)).c_str(), value.c_str());
    }
    CallbackSuccessJson(proxy, object);
    return true;
}

bool ChromeBrowserCallback::async_layer_read_param(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                   CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                                   CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    tagLayerPara para;
    CPrintConfig::Instance()->GetLayerPara(para);
    AnswerLayerPara(proxy, para);
    return true;
}

bool ChromeBrowserCallback::async_layer_getdefult_param(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                        CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                                        CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    // The defaults are those of a freshly initialised tagLayerPara; the stored settings are
    // neither read nor changed.
    AnswerLayerPara(proxy, tagLayerPara{});
    return true;
}

bool ChromeBrowserCallback::async_print_read_param(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                   CefRefPtr<CefFrame>, std::int64_t, const CefString&, bool,
                                                   CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    CPrintConfig* config = CPrintConfig::Instance();
    tagPrintParam param;
    config->GetPrintParam(param);
    // Both counts stay 0 when there is no scene, so the page still gets its parameters, with a
    // model count of 0.
    std::int32_t nSelected = 0;
    std::int32_t nVisible = 0;
    if (IPrintScene* scene = PrintingEnvironment::Scene()) {
        scene->GetModelCounts(nSelected, nVisible);
        scene->CheckBounds();
    }
    const tag_KSPrint printer = config->GetPrinterInfoCopy();
    // The count is limited before it bounds the index into sets: a negative count gives an empty
    // layer text, and one above kMaxSets stops at the end of the array. Three sets give the form
    // a|b|c.
    const std::int32_t nSets = std::clamp<std::int32_t>(printer.nSetCount, 0, tag_KSPrint::kMaxSets);
    std::string layers;
    for (std::int32_t i = 0; i < nSets; ++i) {
        if (i > 0)
            layers += "|";
        layers += ToString(printer.sets[i].dValue[1]);
    }
    // strnlen bounds the read of dLayerThick, so a text that fills the whole field without a
    // terminator is still taken correctly.
    AnswerObject(proxy, {{"nFillStyle", ToString(param.nFillStyle)},
                         {"dLayerThick", std::string(param.dLayerThick, strnlen(param.dLayerThick,
                                                                                 sizeof(param.dLayerThick)))},
                         {"nPrintQuality", ToString(param.nPrintQuality)},
                         {"nModelCount", ToString(nVisible)},
                         {"count_layer", ToString(printer.nSetCount)},
                         {"layer", layers}});
    return true;
}

bool ChromeBrowserCallback::async_print_read_param_customize(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                             CefRefPtr<CefFrame>, std::int64_t, const CefString&,
                                                             bool, CefRefPtr<CallbackProxy> proxy,
                                                             const XCefRpcRequest&)
{
    std::list<ModelColor> colors;
    std::int32_t nCount = 0;
    if (IPrintScene* scene = PrintingEnvironment::Scene())
        scene->AssignRandomColors(colors, nCount, true);
    if (colors.empty()) {
        CallbackFailure(proxy);
        return true;
    }
    std::string ids;
    std::string hexColors;
    for (const ModelColor& color : colors) {
        std::string hex;
        ColorToHexString(ColorByte(color.r), ColorByte(color.g), ColorByte(color.b), hex);
        // Both separators hang on ids alone, which is non-empty after the first model because a
        // number has at least one digit. The lists thus keep equal lengths: models 3 and 7 give
        // mid 3|7 and two colours in the same order.
        if (!ids.empty()) {
            ids += "|";
            hexColors += "|";
        }
        ids += ToString(color.nId);
        hexColors += hex;
    }
    AnswerObject(proxy, {{"mid", ids}, {"color", hexColors}});
    return true;
}

bool ChromeBrowserCallback::async_reprint_get_printjob_info(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                            CefRefPtr<CefFrame>, std::int64_t, const CefString&,
                                                            bool, CefRefPtr<CallbackProxy> proxy,
                                                            const XCefRpcRequest&)
{
    // The slots are read on a worker and under the gate, so that no read interleaves with a
    // transfer; a slot that cannot be read shows an empty name and a zero date.
    auto work = [held = proxy]() mutable {
        cJSON* object = cJSON_CreateObject();
        PrinterCtrl& gate = PrinterCtrl::Instance();
        // Keys run from pos0 to pos9 here, matching the slot numbers
        // async_reprint_set_printjob_position accepts.
        for (int nSlot = 0; nSlot < 10; ++nSlot) {
            // Declared inside the loop so that a slot that cannot be read does not show the data
            // of the slot before it.
            tagPrintJob job;
            // The gate is taken and released for each slot, so other printer work can get in
            // between two reads. Unlock belongs to a successful TryLock only.
            if (gate.TryLock()) {
                GetPrintJobInfo(nSlot, &job);
                gate.Unlock();
            }
            cJSON_AddStringToObject(object, ("pos" + std::to_string(nSlot)).c_str(), JobSlotText(job).c_str());
        }
        CallbackSuccessJson(held, object);
        held = nullptr;
    };
    if (!StartCommandWorker(std::move(work), L"async_reprint_get_printjob_info"))
        CallbackFailure(proxy);
    return true;
}
