#include "printerlink/PrinterPorts.h"

#include "PrinterExchange.h"
#include "printerlink/PrinterApi.h"
#include "printerlink/PrinterCommand.h"
#include "printerlink/SystemVarIndex.h"

#include <cstdint>
#include <vector>

namespace {

// Ports from this number on are reached through system variables.
constexpr int kFirstExtendedPort = 100;
// The output word carries port - 100 in one byte.
constexpr int kLastExtendedPort = kFirstExtendedPort + 0xFF;
// Input port p from 100 on is bit (p - kInPortBitOffset) mod 32 of SV_INPORTS.
constexpr int kInPortBitOffset = 4;
// SV_OUTPUT_WORD for an extended port: 'O' in the low byte, port - 100 in the next, the value
// in bit 16; port x 256 + kOutputWordBase gives that with the value bit set.
constexpr std::int32_t kOutputWordBase = 40015;
constexpr std::int32_t kOutputValueBit = 65536;
constexpr std::int32_t kSupportNozzleUp = 45656;
constexpr std::int32_t kSupportNozzleDown = 65581656;
constexpr double kLedMinFrequency = 0.001;
constexpr double kLedPeriodScale = 500.0;

} // namespace

int GetInPort(int nPort, int* pValue)
{
    if (nPort < 0 || !pValue)
        return 0;
    if (nPort >= kFirstExtendedPort) {
        int nBits = 0;
        if (!GetSystemVar(SV_INPORTS, nBits))
            return 0;
        const int nBit = (nPort - kInPortBitOffset) % 32;
        *pValue = static_cast<int>((static_cast<std::uint32_t>(nBits) >> nBit) & 1u);
        return 1;
    }
    const std::uint8_t command[2] = {CMD_INPORT, static_cast<std::uint8_t>('0' + nPort)};
    // Over Wi-Fi the reply's final acknowledgement is not the digit: a printer that answers only
    // the acknowledgement has sent no digit.
    std::vector<std::uint8_t> reply;
    const bool bDigit = ExchangeForData(command, sizeof command, 1, reply) && !reply.empty();
    *pValue = (bDigit ? reply[0] : 0) - '0';
    return bDigit ? 1 : 0;
}

int SetOutPort(int nPort, int nValue)
{
    if (nPort < 0 || nPort > kLastExtendedPort)
        return 0;
    if (nPort >= kFirstExtendedPort) {
        std::int32_t nWord = nPort * 256 + kOutputWordBase;
        if (nValue == 0)
            nWord -= kOutputValueBit;
        return SetSystemVar(SV_OUTPUT_WORD, nWord);
    }
    const std::uint8_t command[3] = {CMD_OUTPORT, static_cast<std::uint8_t>('0' + nPort),
                                     static_cast<std::uint8_t>('0' + nValue)};
    return SendDroppingReply(command, sizeof command);
}

int SupportNozzleUpDown(int nUp)
{
    return SetSystemVar(SV_OUTPUT_WORD, nUp ? kSupportNozzleUp : kSupportNozzleDown);
}

int SetLedFreq(double dFrequency)
{
    // NaN counts as off, like every frequency too low to blink.
    if (!(dFrequency >= kLedMinFrequency))
        return SetSystemVar(SV_LED_PERIOD, -1);
    return SetSystemVar(SV_LED_PERIOD, static_cast<int>(kLedPeriodScale / dFrequency));
}
