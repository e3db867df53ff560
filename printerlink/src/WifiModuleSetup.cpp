/*
 * Passes the Wi-Fi module calls on to a temporary CWifiModule built over the process-wide
 * CPrinterLink, and returns its result unchanged. No module object is kept between calls, so what
 * they share is the link.
 */
#include "printerlink/WifiModuleSetup.h"

#include "printerlink/CPrinterLink.h"
#include "printerlink/CWifiModule.h"

// The row count is not part of the type, so the caller must supply enough 32-byte rows.
int SearchAP(char (*names)[32])
{
    return CWifiModule(CPrinterLink::Process()).SearchAP(names);
}

int ConnectAP(const char* szNetwork, const char* szPassword, int nValue, int nFlag,
              const unsigned char* pBlock)
{
    return CWifiModule(CPrinterLink::Process()).ConnectAP(szNetwork, szPassword, nValue, nFlag, pBlock);
}

int SetWifiAccessMode(int nMode, int nValue, const char* pA, const char* pB, const char* pC)
{
    return CWifiModule(CPrinterLink::Process()).SetWifiAccessMode(nMode, nValue, pA, pB, pC);
}

int GetWifiAccessMode(int* pMode, int* pValue, char* pA, char* pB, char* pC)
{
    return CWifiModule(CPrinterLink::Process()).GetWifiAccessMode(pMode, pValue, pA, pB, pC);
}

int GetWifiConnectStatus(unsigned char* pStatus)
{
    return CWifiModule(CPrinterLink::Process()).GetWifiConnectStatus(pStatus);
}

void SelectNetDevice(int) {}

void SetHostIDandWifiPW(int*, unsigned char*) {}
