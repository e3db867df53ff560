/*
 * Offers the link of the process as plain functions that report success or failure as an int. Raw
 * commands are passed straight to the link, while the system variable functions build their own
 * commands on the exchange helpers. ConnectToPrinter also records in the link whether the firmware
 * counts as new.
 */
#include "printerlink/PrinterApi.h"

#include "PrinterExchange.h"
#include "printerlink/ByteOrder.h"
#include "printerlink/CPrinterLink.h"
#include "printerlink/PrinterCommand.h"
#include "printerlink/SystemVarIndex.h"

#include <algorithm>
#include <cstdint>

namespace {

// A firmware that reports this version is an early build of version 100.
constexpr int kFirmwareReportedAs100 = 1543;
constexpr int kSystemStateIdle = 3;

// The index travels as a single byte, so a value outside 0 to 255 would be cut to a different
// variable.
bool IsVariableIndex(int nIndex)
{
    return nIndex >= 0 && nIndex <= 255;
}

} // namespace

int SendCommand(const unsigned char* pCommand, unsigned char* pReply, int nCommandLength, int* pReplyLength)
{
    return CPrinterLink::Process().SendCommand(pCommand, pReply, nCommandLength, pReplyLength);
}

int GetPrinterResponse(const unsigned char* pCommand, unsigned char* pReply, int nCommandLength,
                       int* pReplyLength, int nExpectedReply)
{
    // A negative expected length is passed on as 0.
    return CPrinterLink::Process().SendCommand(pCommand, pReply, nCommandLength, pReplyLength,
                                               std::max(nExpectedReply, 0));
}

// nValue is written only on success, so the caller's earlier value survives a failure.
int GetSystemVar(int nIndex, int& nValue)
{
    if (!IsVariableIndex(nIndex))
        return 0;
    const std::uint8_t command[2] = {CMD_GET_VAR, static_cast<std::uint8_t>(nIndex)};
    std::int32_t nRead = 0;
    if (!SendForInt32(command, sizeof command, nRead))
        return 0;
    nValue = nRead;
    return 1;
}

int SetSystemVar(int nIndex, int nValue)
{
    if (!IsVariableIndex(nIndex))
        return 0;
    // Command code, index, then the value as four bytes from offset 2.
    std::uint8_t command[6] = {CMD_SET_VAR, static_cast<std::uint8_t>(nIndex)};
    WriteInt32LE(command + 2, nValue);
    return SendDroppingReply(command, sizeof command);
}

// The result tells whether the state could be read, and *pIdle holds the answer itself. pIdle may
// be null and is not written on failure.
int IsSystemIdle(int* pIdle)
{
    int nState = 0;
    const int nResult = GetSystemVar(SV_SYSTEM_STATE, nState);
    if (nResult && pIdle)
        *pIdle = nState == kSystemStateIdle ? 1 : 0;
    return nResult;
}

int SetUSBPrinterIds(const char* szIds)
{
    if (!szIds)
        return 0;
    return CPrinterLink::ProcessUsbBackend()->SetPrinterIds(szIds) ? 1 : 0;
}

// Returns the firmware version itself on success, not 1.
int ConnectToPrinter()
{
    const std::uint8_t command[2] = {CMD_CONNECT, 0};
    std::int32_t nVersion = 0;
    if (!SendForInt32(command, sizeof command, nVersion))
        return 0;
    // This has to come before the comparison below, which would otherwise judge the printer by
    // 1543 instead of 100.
    if (nVersion == kFirmwareReportedAs100)
        nVersion = 100;
    // Set on every successful connection, so an older printer also clears the flag left by a newer
    // one.
    CPrinterLink::Process().SetNewFirmware(nVersion > kNewFirmwareVersion);
    return nVersion;
}
