#include "PrinterExchange.h"

#include "LinkPrinterRecord.h"
#include "printerlink/ByteOrder.h"
#include "printerlink/CPrinterLink.h"
#include "printerlink/PrinterApi.h"

#include <bit>

namespace {

// Firmware from this version on knows the job, cartridge and function commands.
constexpr int kJobCommandsFirmware = 351;

} // namespace

int SendDroppingReply(const std::uint8_t* pCommand, int nLength)
{
    int nReplyLength = 0;
    return CPrinterLink::Process().SendCommand(pCommand, nullptr, nLength, &nReplyLength);
}

bool SendForInt32(const std::uint8_t* pCommand, int nLength, std::int32_t& nValue)
{
    std::uint8_t reply[4] = {};
    int nReplyLength = sizeof reply;
    if (CPrinterLink::Process().SendCommand(pCommand, reply, nLength, &nReplyLength, sizeof reply) != 1)
        return false;
    if (nReplyLength < static_cast<int>(sizeof reply))
        return false;
    nValue = ReadInt32LE(reply);
    return true;
}

bool GetFloatVar(int nIndex, float& fValue)
{
    int nBits = 0;
    if (!GetSystemVar(nIndex, nBits))
        return false;
    fValue = std::bit_cast<float>(nBits);
    return true;
}

bool HasJobCommands()
{
    return GetLinkFirmwareVersion() >= kJobCommandsFirmware;
}
