#include "PrinterExchange.h"

#include "LinkPrinterRecord.h"
#include "printerlink/ByteOrder.h"
#include "printerlink/CKSWifi.h"
#include "printerlink/CPrinterLink.h"
#include "printerlink/PrinterApi.h"
#include "printerlink/PrinterCommand.h"

#include <bit>

namespace {

// Firmware from this version on knows the job, cartridge and function commands.
constexpr int kJobCommandsFirmware = 351;
// The position reply: the int32 steps end this many bytes before the reply's end.
constexpr int kPositionTrailer = 1;
constexpr int kPositionReplyLength = 4 + kPositionTrailer;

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

bool ExchangeForData(const std::uint8_t* pCommand, int nCommandLength, int nExpected,
                     std::vector<std::uint8_t>& data)
{
    CPrinterLink& link = CPrinterLink::Process();
    // Room for the data, the acknowledgement and one byte more, so that a longer reply shows
    // as longer instead of being cut to the expected size.
    const int nCapacity = nExpected + 2;
    data.assign(static_cast<std::size_t>(nCapacity), 0);
    int nLength = nCapacity;
    if (link.SendCommand(pCommand, data.data(), nCommandLength, &nLength, nExpected) != 1)
        return false;
    if (link.IsWifiMode() && nLength > 0 && data[static_cast<std::size_t>(nLength - 1)] == CKSWifi::kAck)
        --nLength;
    data.resize(static_cast<std::size_t>(nLength));
    return true;
}

bool ReadPositionSteps(int nAxis, std::int32_t& nSteps)
{
    const std::uint8_t command[2] = {CMD_MOTOR_POS, static_cast<std::uint8_t>('0' + nAxis)};
    // Room for any reply: one cut to the capacity would lose the bytes the steps are read from.
    std::uint8_t reply[kMaxCommandLength];
    int nLength = sizeof reply;
    // The reply's last byte may be the Wi-Fi end marker: the four bytes before it are data.
    if (CPrinterLink::Process().SendCommand(command, reply, sizeof command, &nLength, 4) != 1)
        return false;
    if (nLength < kPositionReplyLength)
        return false;
    nSteps = ReadInt32LE(reply + nLength - 4 - kPositionTrailer);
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
