#include "printing/CPrintModel.h"

#include "base/Log.h"

std::thread g_hThreadLayer;
std::thread g_hThreadLayerMonitor;
std::thread g_hThreadPrint;
std::thread g_hThreadPrintMonitor;
std::thread g_hStatusThread;

CPrintModel::CPrintModel() = default;

bool CPrintModel::ConnectLastedPrinterFromConfig()
{
    WriteLog(L"ConnectLastedPrinterFromConfig", L"");
    return false;
}
