/*
 * Serialises calls into the printer link and the slicing engine's job driver on one atomic busy
 * bit. A wrapper hands a lambda to Call, which takes the bit through Take, runs the global
 * function of the same name and frees the bit as its scope ends. TryLock and Retake leave the bit
 * set for their caller, who calls the link directly and finishes with Unlock. The bit records
 * neither owner nor depth, so code inside a held stretch must not go back through a wrapper.
 * WaitUntilIdle takes the gate afresh for each reading.
 */
#include "printing/PrinterCtrl.h"

#include "printerlink/PrinterApi.h"
#include "printerlink/PrinterCartridge.h"
#include "printerlink/PrinterHeaters.h"
#include "printerlink/PrinterListing.h"
#include "printerlink/PrinterMotion.h"
#include "printerlink/PrinterPorts.h"
#include "printerlink/PrinterPrograms.h"
#include "printerlink/PrinterRecordApi.h"
#include "printerlink/PrinterSystemVars.h"
#include "printerlink/WifiApi.h"
#include "printerlink/WifiModuleSetup.h"
#include "printing/PrintingEnvironment.h"
#include "slicer/PrintModel.h"

PrinterCtrl& PrinterCtrl::Instance()
{
    // Never destroyed: worker threads may still pass through the gate while the program ends.
    static PrinterCtrl* pGate = new PrinterCtrl();
    return *pGate;
}

bool PrinterCtrl::TakeOnce()
{
    // fetch_or gives back the word as it was before: 0 means this caller set the bit, 1 means it
    // was already held and the write changed nothing. Acquire pairs with the release store in
    // Unlock, so the new holder sees what the previous one wrote.
    return (m_nBusy.fetch_or(1u, std::memory_order_acquire) & 1u) == 0;
}

bool PrinterCtrl::Take(std::chrono::milliseconds retry)
{
    // A sleep follows each failed attempt, the last included, so a full failure costs about 20
    // times retry: 2 s with kCallRetry, 0.2 s with kLockRetry.
    for (int i = 0; i < kAttempts; ++i) {
        if (TakeOnce())
            return true;
        // A call still waiting when the program exits gives up: let through after the shutdown's
        // abort, a maintenance move would stop the printer's abort program and move the nozzle.
        if (PrintingEnvironment::WaitAppExit(retry))
            return false;
    }
    return false;
}

void PrinterCtrl::Unlock()
{
    // A plain store with no test of who holds the bit: an Unlock without a matching take would
    // open the gate under another caller's running call.
    m_nBusy.store(0, std::memory_order_release);
}

bool PrinterCtrl::TryLock()
{
    return Take(kLockRetry);
}

bool PrinterCtrl::Retake()
{
    // No attempt limit here, unlike Take. The bit is tried before the exit test, so a free gate is
    // taken at once even while the program is ending.
    while (!TakeOnce()) {
        if (PrintingEnvironment::WaitAppExit(kLockRetry))
            return false;
    }
    return true;
}

int PrinterCtrl::PrintModel(KS_CList<void*, void*>* pModels, tag_KSPrint* pPrinter, int nProfile,
                            PrintMode* pMode, C2DCompTable* pCompTable, PrintProgress* pProgress,
                            const double* pTemperatures)
{
    // The gate stays held for as long as the engine's function runs; meanwhile other wrappers fail
    // after their wait unless someone calls Unlock. Capturing by reference works because Call runs
    // the lambda before it returns.
    return Call(-1, [&] {
        return ::PrintModel(pModels, pPrinter, nProfile, pMode, pCompTable, pProgress, pTemperatures);
    });
}

int PrinterCtrl::GetPrinterInfo(tag_KSPrint* pRecord)
{
    // The leading :: picks the global function; without it the name would find this member, which
    // would wait for the gate already held here and fail.
    return Call(0, [&] { return ::GetPrinterInfo(pRecord); });
}

int PrinterCtrl::SavePrinterInfoToSD(tag_KSPrint* pRecord)
{
    return Call(0, [&] { return ::SavePrinterInfoToSD(pRecord); });
}

int PrinterCtrl::SetOutPort(int nPort, int nValue)
{
    return Call(0, [&] { return ::SetOutPort(nPort, nValue); });
}

int PrinterCtrl::GetInPort(int nPort, int* pValue)
{
    return Call(0, [&] { return ::GetInPort(nPort, pValue); });
}

int PrinterCtrl::GetMotorPos(int nAxis, const tag_KSPrint* pPrint, double* pPosition)
{
    return Call(0, [&] { return ::GetMotorPos(nAxis, pPrint, pPosition); });
}

int PrinterCtrl::MotorJog(int nAxis, double dDistance, double dSpeed)
{
    return Call(0, [&] { return ::MotorJog(nAxis, dDistance, dSpeed); });
}

int PrinterCtrl::MotorJogTo(int nAxis, double dPosition, double dSpeed)
{
    return Call(0, [&] { return ::MotorJogTo(nAxis, dPosition, dSpeed); });
}

int PrinterCtrl::StopAllMove()
{
    return Call(0, [] { return ::StopAllMove(); });
}

int PrinterCtrl::StartResumeProgram()
{
    return Call(0, [] { return ::StartResumeProgram(); });
}

int PrinterCtrl::PauseProgram()
{
    return Call(0, [] { return ::PauseProgram(); });
}

int PrinterCtrl::IsSystemIdle(int* pIdle)
{
    // *pIdle is left untouched when the gate is not obtained, so callers set it beforehand.
    return Call(0, [&] { return ::IsSystemIdle(pIdle); });
}

int PrinterCtrl::ClearProgramBuf()
{
    return Call(0, [] { return ::ClearProgramBuf(); });
}

int PrinterCtrl::LoadRunRomProg(int n)
{
    return Call(0, [&] { return ::LoadRunRomProg(n); });
}

int PrinterCtrl::InitialPrinter()
{
    return Call(0, [] { return ::InitialPrinter(); });
}

int PrinterCtrl::ExtrudeMaterial(int nNozzle, int nDegrees)
{
    return Call(0, [&] { return ::ExtrudeMaterial(nNozzle, nDegrees); });
}

int PrinterCtrl::WithdrawMaterial(int nNozzle, int nDegrees)
{
    return Call(0, [&] { return ::WithdrawMaterial(nNozzle, nDegrees); });
}

int PrinterCtrl::SetHeaterStatus(int nType, int nOn)
{
    return Call(0, [&] { return ::SetHeaterStatus(nType, nOn); });
}

int PrinterCtrl::SetPrinterStatus(int nStatus)
{
    return Call(0, [&] { return ::SetPrinterStatus(nStatus); });
}

int PrinterCtrl::UseSDProgramBuf(int nSlot, int nFlag)
{
    return Call(0, [&] { return ::UseSDProgramBuf(nSlot, nFlag); });
}

int PrinterCtrl::ReadCMDFromSD()
{
    return Call(0, [] { return ::ReadCMDFromSD(); });
}

int PrinterCtrl::SetLedFreq(double dFrequency)
{
    return Call(0, [&] { return ::SetLedFreq(dFrequency); });
}

int PrinterCtrl::GetCurMaterialOnPrinter(int* pRecord)
{
    return Call(-1, [&] { return ::GetCurMaterialOnPrinter(pRecord); });
}

int PrinterCtrl::SetCartridgeInfo(int nValue1, std::uint8_t nValue2, std::uint8_t nValue3, int nValue4,
                                  std::uint8_t nValue5, int nValue6)
{
    return Call(0, [&] { return ::SetCartridgeInfo(nValue1, nValue2, nValue3, nValue4, nValue5, nValue6); });
}

int PrinterCtrl::GetPrinterStatus(KS_tagPrinterStatus* pStatus)
{
    return Call(0, [&] { return ::GetPrinterStatus(pStatus); });
}

int PrinterCtrl::GetUSBPrinterList(int nMax, char (*names)[32], char (*serials)[32], int* pTypes)
{
    return Call(-1, [&] { return ::GetUSBPrinterList(nMax, names, serials, pTypes); });
}

int PrinterCtrl::ConnectUSBPrinter(const char* szSerial)
{
    return Call(0, [&] { return ::ConnectUSBPrinter(szSerial); });
}

int PrinterCtrl::SetWifiMode(int nFlag)
{
    return Call(0, [&] { return ::SetWifiMode(nFlag); });
}

int PrinterCtrl::IsWifiMode()
{
    return Call(-1, [] { return ::IsWifiMode(); });
}

int PrinterCtrl::SearchAP(char (*names)[32])
{
    return Call(-1, [&] { return ::SearchAP(names); });
}

int PrinterCtrl::SetWifiAccessMode(int nMode, int nValue, const char* pA, const char* pB, const char* pC)
{
    return Call(0, [&] { return ::SetWifiAccessMode(nMode, nValue, pA, pB, pC); });
}

int PrinterCtrl::ConnectAP(const char* szNetwork, const char* szPassword, int nValue, int nFlag,
                           const unsigned char* pBlock)
{
    return Call(0, [&] { return ::ConnectAP(szNetwork, szPassword, nValue, nFlag, pBlock); });
}

int PrinterCtrl::GetWifiConnectStatus(unsigned char* pStatus)
{
    return Call(0, [&] { return ::GetWifiConnectStatus(pStatus); });
}

int PrinterCtrl::SetSystemVar(int nIndex, int nValue)
{
    return Call(0, [&] { return ::SetSystemVar(nIndex, nValue); });
}

int PrinterCtrl::GetSystemVar(int nIndex, int& nValue)
{
    return Call(0, [&] { return ::GetSystemVar(nIndex, nValue); });
}

int PrinterCtrl::GetStopLayer()
{
    return Call(-1, [] { return ::GetStopLayer(); });
}

int PrinterCtrl::ResumeStopedJob()
{
    return Call(0, [] { return ::ResumeStopedJob(); });
}

void PrinterCtrl::SetWifiSockin(int hSocket)
{
    CallVoid([&] { ::SetWifiSockin(hSocket); });
}

bool PrinterCtrl::IsIdle()
{
    if (!TryLock())
        return false;
    int nIdle = 0;
    // Called directly, because the wrapper of the same name would wait for the bit taken just
    // above and return 0.
    const int nResult = ::IsSystemIdle(&nIdle);
    Unlock();
    return nResult != 0 && nIdle != 0;
}

bool PrinterCtrl::WaitUntilIdle(int nTimeoutSeconds)
{
    ILinkClock& clock = PrintingEnvironment::Clock();
    const auto start = clock.Now();
    for (;;) {
        int nIdle = 0;
        // The wrapper takes and frees the gate in each round, so other calls can get in during the
        // one-second sleep.
        if (IsSystemIdle(&nIdle) == 0)
            return false;
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(clock.Now() - start);
        // Whole seconds are compared with >, so with a limit of 20 a reading at 20.9 s still
        // counts, while one at 21.0 s gives false even if it said idle.
        if (elapsed.count() > nTimeoutSeconds)
            return false;
        if (PrintingEnvironment::WaitAppExit(kIdlePoll))
            return false;
        // nIdle is the reading from before the sleep, so a printer that is idle from the start
        // still costs one kIdlePoll.
        if (nIdle != 0)
            return true;
    }
}
