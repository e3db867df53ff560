/*
 * Offers the printer's status, progress and function mask as plain calls that return an int.
 * Simple values go through GetSystemVar, SetSystemVar or GetFloatVar with an index, while the
 * function mask and the total print time are sent as byte commands through SendForInt32. Those
 * commands go out only when HasJobCommands agrees.
 */
#include "printerlink/PrinterSystemVars.h"

#include "PrinterExchange.h"
#include "printerlink/ByteOrder.h"
#include "printerlink/PrinterApi.h"
#include "printerlink/PrinterCommand.h"
#include "printerlink/SystemVarIndex.h"

#include <cstdint>

namespace {

constexpr int kSystemStateProgram = 2;
constexpr int kFullPrecision = 999;
constexpr std::uint8_t kReadFunctionMask = 0x04;
constexpr std::uint8_t kWriteFunctionMask = 0x05;
constexpr std::uint8_t kRecordTotalPrintTime = 3;

// A null pointer gives 0 before anything is asked of the printer.
int ReadInto(int nIndex, int* pValue)
{
    return pValue ? GetSystemVar(nIndex, *pValue) : 0;
}

// The return value tells whether the read worked; the answer itself goes to *pActive, which keeps
// its old value on failure.
int IsProgramActive(int* pActive)
{
    int nState = 0;
    const int nResult = GetSystemVar(SV_SYSTEM_STATE, nState);
    if (nResult && pActive)
        *pActive = nState == kSystemStateProgram ? 1 : 0;
    return nResult;
}

bool ReadFunctionMask(std::int32_t& nMask)
{
    const std::uint8_t command[2] = {CMD_SYSFUNC, kReadFunctionMask};
    return SendForInt32(command, sizeof command, nMask);
}

} // namespace

int GetPrinterStatus(int* pStatus)
{
    return ReadInto(SV_PRINTER_STATUS, pStatus);
}

int SetPrinterStatus(int nStatus)
{
    return SetSystemVar(SV_PRINTER_STATUS, nStatus);
}

int GetCurLayer(int* pLayer)
{
    return ReadInto(SV_CUR_LAYER, pLayer);
}

int GetCurHeight(float* pHeight)
{
    return pHeight && GetFloatVar(SV_CUR_HEIGHT, *pHeight) ? 1 : 0;
}

int GetFinishedPrecent(int* pPercent)
{
    return ReadInto(SV_FINISHED_PERCENT, pPercent);
}

int GetTimeRemaining(int* pRemaining)
{
    return ReadInto(SV_TIME_REMAINING, pRemaining);
}

int IsRunningProgram(int* pRunning)
{
    return IsProgramActive(pRunning);
}

int IsPauseProgram(int* pPaused)
{
    return IsProgramActive(pPaused);
}

int SetZPrecision(int nFlag)
{
    return SetSystemVar(SV_Z_PRECISION, nFlag ? kFullPrecision : 0);
}

int GetSystemFuncs()
{
    if (!HasJobCommands())
        return 0;
    std::int32_t nMask = 0;
    // 0 can mean an empty mask or a failed read.
    return ReadFunctionMask(nMask) ? nMask : 0;
}

int SetSystemFuncs(int nMask, int nSet)
{
    if (!HasJobCommands())
        return 0;
    std::int32_t nCurrent = 0;
    if (!ReadFunctionMask(nCurrent))
        nCurrent = 0;
    // Only the bits in nMask change: with 5 set and nMask 4, clearing gives 1 and setting leaves
    // 5.
    const std::int32_t nNew = nSet ? (nCurrent | nMask) : (nCurrent & ~nMask);
    std::uint8_t command[6] = {CMD_SYSFUNC, kWriteFunctionMask};
    // The new mask fills bytes 2 to 5, after the command and function bytes.
    WriteInt32LE(command + 2, nNew);
    std::int32_t nAnswer = 0;
    return SendForInt32(command, sizeof command, nAnswer) ? nAnswer : 0;
}

// Failure is -1 here, so that 0 seconds remains a valid answer.
int GetTotalPrintTime()
{
    if (!HasJobCommands())
        return -1;
    const std::uint8_t command[2] = {CMD_RECORD, kRecordTotalPrintTime};
    std::int32_t nSeconds = 0;
    return SendForInt32(command, sizeof command, nSeconds) ? nSeconds : -1;
}
