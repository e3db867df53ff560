#include "printing/CPrintModel.h"

#include "base/Log.h"

#include <initializer_list>

std::thread g_hThreadLayer;
std::thread g_hThreadLayerMonitor;
std::thread g_hThreadPrint;
std::thread g_hThreadPrintMonitor;
std::thread g_hStatusThread;

CLayerModel g_LayerModel;
SliceProgress g_SliceProgress;
LayerThreadParam g_LayerThreadParam;
PrintThreadParam g_PrintThreadParam;
PrintMode g_PrintMode;
PrintProgress g_PrintProgress;

CPrintModel::CPrintModel() = default;

bool CPrintModel::ConnectLastedPrinterFromConfig()
{
    WriteLog(L"ConnectLastedPrinterFromConfig", L"");
    return false;
}

void CPrintModel::ResetForTests()
{
    g_LayerModel.ReleaseLayerList();
    for (std::atomic<std::int32_t>* field : {&g_SliceProgress.bCancel, &g_SliceProgress.nTotalLayer,
                                             &g_SliceProgress.nCurLayer, &g_SliceProgress.bFinished})
        field->store(0);
    g_SliceProgress.dCurHeight = 0.0;
    g_LayerThreadParam.pLayerModel = nullptr;
    g_LayerThreadParam.pProgress = nullptr;
    g_LayerThreadParam.clipBox = CBoundBox2D();
    g_PrintThreadParam.pPrinter = nullptr;
    g_PrintThreadParam.nSetIndex = 0;
    g_PrintThreadParam.pMode = nullptr;
    g_PrintThreadParam.pProgress = nullptr;
    g_PrintMode = PrintMode{};
    for (std::atomic<std::int32_t>* field : {&g_PrintProgress.nResult, &g_PrintProgress.bCancel,
                                             &g_PrintProgress.bEstimateOnly, &g_PrintProgress.nTotalLayer,
                                             &g_PrintProgress.nCurLayer, &g_PrintProgress.nReserved,
                                             &g_PrintProgress.nAsk})
        field->store(0);
    for (std::atomic<double>* field :
         {&g_PrintProgress.dMaterial, &g_PrintProgress.dSupportMaterial, &g_PrintProgress.dTotalTime})
        field->store(0.0);
    OnceSingleton<CPrintModel>::ResetForTests();
}
