#include "printerlink/PrinterApi.h"

#include "printerlink/ByteOrder.h"
#include "printerlink/CPrinterLink.h"
#include "printerlink/PrinterCommand.h"

#include <cstdint>

namespace {

// A firmware that reports this version is an early build of version 100.
constexpr int kFirmwareReportedAs100 = 1543;
constexpr int kSystemStateVariable = 0;
constexpr int kSystemStateIdle = 3;

// Sends a command and reads an int32 reply; false when the exchange fails or the reply is short.
bool ExchangeForInt32(const std::uint8_t* pCommand, int nCommandLength, std::int32_t& nValue)
{
    std::uint8_t reply[4] = {};
    int nReplyLength = sizeof reply;
    if (CPrinterLink::Process().SendCommand(pCommand, reply, nCommandLength, &nReplyLength, sizeof reply) !=
        1)
        return false;
    if (nReplyLength < 4)
        return false;
    nValue = ReadInt32LE(reply);
    return true;
}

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
                       int* pReplyLength)
{
    return SendCommand(pCommand, pReply, nCommandLength, pReplyLength);
}

int GetSystemVar(int nIndex, int& nValue)
{
    if (!IsVariableIndex(nIndex))
        return 0;
    const std::uint8_t command[2] = {CMD_GET_VAR, static_cast<std::uint8_t>(nIndex)};
    std::int32_t nRead = 0;
    if (!ExchangeForInt32(command, sizeof command, nRead))
        return 0;
    nValue = nRead;
    return 1;
}

int SetSystemVar(int nIndex, int nValue)
{
    if (!IsVariableIndex(nIndex))
        return 0;
    std::uint8_t command[6] = {CMD_SET_VAR, static_cast<std::uint8_t>(nIndex)};
    WriteInt32LE(command + 2, nValue);
    int nReplyLength = 0;
    return CPrinterLink::Process().SendCommand(command, nullptr, sizeof command, &nReplyLength);
}

int IsSystemIdle(int* pIdle)
{
    int nState = 0;
    const int nResult = GetSystemVar(kSystemStateVariable, nState);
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

int ConnectToPrinter()
{
    const std::uint8_t command[2] = {CMD_CONNECT, 0};
    std::int32_t nVersion = 0;
    if (!ExchangeForInt32(command, sizeof command, nVersion))
        return 0;
    if (nVersion == kFirmwareReportedAs100)
        nVersion = 100;
    CPrinterLink::Process().SetNewFirmware(nVersion > kNewFirmwareVersion);
    return nVersion;
}
