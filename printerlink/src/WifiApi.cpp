#include "printerlink/WifiApi.h"

#include "printerlink/CKSWifi.h"
#include "printerlink/CPrinterLink.h"
#include "printerlink/PrinterApi.h"
#include "printerlink/SystemVarIndex.h"

int SetWifiMode(int nFlag)
{
    CPrinterLink& link = CPrinterLink::Process();
    link.SetWifiTransport(&CKSWifi::Instance());
    link.SetWifiMode(nFlag != 0);
    return 1;
}

int IsWifiMode()
{
    return CPrinterLink::Process().IsWifiMode() ? 1 : 0;
}

void SetWifiSockin(int hSocket)
{
    CKSWifi::Instance().SetSocket(hSocket);
}

int GetWifiSockin()
{
    return CKSWifi::Instance().GetSocket();
}

void SetWifiWaitTime(int nSeconds)
{
    CKSWifi::Instance().SetWaitSeconds(nSeconds);
}

int ResetWifiPackageCount()
{
    CKSWifi::Instance().ResetPacketCounter();
    return SetSystemVar(SV_WIFI_PACKETS, 0);
}

int VerifyWifiPackageCount()
{
    int nCounted = 0; // stays 0 when the read fails
    GetSystemVar(SV_WIFI_PACKETS, nCounted);
    return CKSWifi::Instance().GetPacketCounter() - nCounted;
}
