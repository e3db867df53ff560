#include "printing/PrinterPageCommands.h"

#include "Interface/ChromeBrowserCallback.h"
#include "Interface/PageCommandSupport.h"
#include "Interface/PageReply.h"
#include "Interface/XCefRpc.h"
#include "base/AppSemaphores.h"
#include "base/Log.h"
#include "base/TextUtils.h"
#include "printing/CPrintConfig.h"
#include "printing/PrintingEnvironment.h"
#include "printing/tagLayerPara.h"

#include <cjson/cJSON.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace {

constexpr std::chrono::milliseconds kStatusPeriod{2000};
constexpr std::chrono::milliseconds kCancelTry{1};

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

} // namespace

void RunPrinterStatusLoop(const CefRefPtr<CallbackProxy>& proxy)
{
    if (PrintingEnvironment::WaitAppExit(kStatusPeriod))
        return;
    for (;;) {
        cJSON* snapshot = cJSON_CreateObject();
        CPrintConfig::Instance()->GetPrinterStatusJson(snapshot);
        CallbackSuccessJson(proxy, snapshot);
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
    const tag_KSPrint printer = CPrintConfig::Instance()->GetPrinterInfoCopy();
    cJSON* object = cJSON_CreateObject();
    for (std::size_t i = 0; i < 9; ++i) {
        const std::string value = ToString(printer.dCompTable[i]);
        WriteLog(L"async_plat_read_param:", std::to_wstring(i), L" ", FromUtf8(value));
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
    AnswerLayerPara(proxy, tagLayerPara{});
    return true;
}
