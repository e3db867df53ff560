#include "printerlink/WifiApi.h"

#include "printerlink/CKSWifi.h"
#include "printerlink/CPrinterLink.h"
#include "printerlink/PrinterApi.h"
#include "printerlink/SystemVarIndex.h"

#include <algorithm>
#include <climits>
#include <cstdint>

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
    // The printer's count is whatever it reports, INT_MIN included: the difference is taken in
    // 64 bits and held to the int range.
    const std::int64_t nMissed = static_cast<std::int64_t>(CKSWifi::Instance().GetPacketCounter()) - nCounted;
    return static_cast<int>(std::clamp<std::int64_t>(nMissed, INT_MIN, INT_MAX));
}
