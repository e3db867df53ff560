#pragma once

#include "geometry/C2DCompTable.h"
#include "geometry/KS_CList.h"
#include "printerlink/KS_tagPrinterStatus.h"
#include "printerlink/tag_KSPrint.h"
#include "slicer/PrintMode.h"
#include "slicer/PrintProgress.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <utility>

// The printer gate: every call of the main program into the printer link, and the print job's
// call into the slicing engine, passes through the one process-wide instance, so that calls
// never overlap. A call takes the busy bit in at most 20 attempts 100 ms apart; when it cannot,
// the library function is not called and the wrapper returns its failure value (so a caller
// waits about 2 s at most and treats that like a failed printer call). Nothing is logged then.
//
// The gate is not re-entrant and records no owner: a thread that holds it and calls a wrapper
// fails after its wait, and any thread may release it with Unlock (the print monitor frees it
// while the sending thread waits for the user, and takes it back with Retake).
//
// Every wait sleeps on the printing clock (PrintingEnvironment::Clock); the waits that may last
// seconds end early when the program exits.
class PrinterCtrl {
public:
    static constexpr int kAttempts = 20;
    static constexpr std::chrono::milliseconds kCallRetry{100};
    static constexpr std::chrono::milliseconds kLockRetry{10};
    static constexpr std::chrono::milliseconds kIdlePoll{1000};

    PrinterCtrl() = default;
    PrinterCtrl(const PrinterCtrl&) = delete;
    PrinterCtrl& operator=(const PrinterCtrl&) = delete;

    // The process-wide gate, created on first use and never destroyed.
    static PrinterCtrl& Instance();

    // Calls fn() once while holding the gate and returns its result; returns failValue without
    // calling fn when the gate cannot be taken. The gate is freed also when fn throws.
    template <class Result, class Function> Result Call(Result failValue, Function&& fn)
    {
        if (!Take(kCallRetry))
            return failValue;
        const Release release{*this};
        return std::forward<Function>(fn)();
    }
    // The same for a function without a result: it is called, or nothing happens.
    template <class Function> void CallVoid(Function&& fn)
    {
        if (!Take(kCallRetry))
            return;
        const Release release{*this};
        std::forward<Function>(fn)();
    }

    // Wrappers of the slicing engine's job driver and of the printer link's exports: the same
    // name, parameters and result, arguments passed on untouched. When the gate is not obtained
    // they return -1 (PrintModel, GetCurMaterialOnPrinter, GetUSBPrinterList, IsWifiMode,
    // SearchAP, GetStopLayer) or 0 (all others); SetWifiSockin then does nothing.
    int PrintModel(KS_CList<void*, void*>* pModels, tag_KSPrint* pPrinter, int nProfile, PrintMode* pMode,
                   C2DCompTable* pCompTable, PrintProgress* pProgress, const double* pTemperatures);
    int GetPrinterInfo(tag_KSPrint* pRecord);
    int SavePrinterInfoToSD(tag_KSPrint* pRecord);
    int SetOutPort(int nPort, int nValue);
    int GetInPort(int nPort, int* pValue);
    int GetMotorPos(int nAxis, const tag_KSPrint* pPrint, double* pPosition);
    int MotorJog(int nAxis, double dDistance, double dSpeed);
    int MotorJogTo(int nAxis, double dPosition, double dSpeed);
    int StopAllMove();
    int StartResumeProgram();
    int PauseProgram();
    int IsSystemIdle(int* pIdle);
    int ClearProgramBuf();
    int LoadRunRomProg(int n);
    int InitialPrinter();
    int ExtrudeMaterial(int nNozzle, int nDegrees);
    int WithdrawMaterial(int nNozzle, int nDegrees);
    int SetHeaterStatus(int nType, int nOn);
    int SetPrinterStatus(int nStatus);
    int UseSDProgramBuf(int nSlot, int nFlag);
    int ReadCMDFromSD();
    int SetLedFreq(double dFrequency);
    int GetCurMaterialOnPrinter(int* pRecord);
    int SetCartridgeInfo(int nValue1, std::uint8_t nValue2, std::uint8_t nValue3, int nValue4,
                         std::uint8_t nValue5, int nValue6);
    int GetPrinterStatus(KS_tagPrinterStatus* pStatus);
    int GetUSBPrinterList(int nMax, char (*names)[32], char (*serials)[32], int* pTypes);
    int ConnectUSBPrinter(const char* szSerial);
    int SetWifiMode(int nFlag);
    int IsWifiMode();
    int SearchAP(char (*names)[32]);
    int SetWifiAccessMode(int nMode, int nValue, const char* pA, const char* pB, const char* pC);
    int ConnectAP(const char* szNetwork, const char* szPassword, int nValue, int nFlag,
                  const unsigned char* pBlock);
    int GetWifiConnectStatus(unsigned char* pStatus);
    int SetSystemVar(int nIndex, int nValue);
    int GetSystemVar(int nIndex, int& nValue);
    int GetStopLayer();
    int ResumeStopedJob();
    void SetWifiSockin(int hSocket);

    // Takes the gate for a caller that then calls the printer link itself: 20 attempts 10 ms
    // apart. A true result must be followed by Unlock.
    bool TryLock();
    // Takes the gate in one attempt, for a caller that must not wait (the nozzle jog); a true
    // result must be followed by Unlock.
    bool TryLockOnce() { return TakeOnce(); }
    // Frees the gate, whoever holds it.
    void Unlock();
    // Takes the gate back for a caller that freed it for a while (the print monitor around its
    // questions to the user): tries every 10 ms for as long as another caller holds it. True once
    // this caller holds it; false only when the program exits first (the caller then cancels the
    // job instead of going on unguarded).
    bool Retake();
    // True when the gate was obtained (as TryLock) and the printer reports its system idle.
    bool IsIdle();
    // Polls the printer's idle state once a second: true once it has reported idle (about a
    // second after that report); false when more than nTimeoutSeconds whole seconds have passed
    // at a reading, when the gate or the printer fails a reading, or at once when the program
    // exits.
    bool WaitUntilIdle(int nTimeoutSeconds);

    // True while some caller holds the gate.
    bool IsHeld() const { return (m_nBusy.load() & 1u) != 0; }

private:
    // Frees the gate when a call taken with Take leaves its scope.
    struct Release {
        PrinterCtrl& gate;
        ~Release() { gate.Unlock(); }
    };

    // One locked test-and-set of bit 0; true when this caller now holds the gate.
    bool TakeOnce();
    // kAttempts attempts, sleeping `retry` after each failed one; false as soon as the program
    // exits while it waits.
    bool Take(std::chrono::milliseconds retry);

    std::atomic<std::uint32_t> m_nBusy{0};
};
