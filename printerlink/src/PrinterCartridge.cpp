#include "printerlink/PrinterCartridge.h"

#include "PrinterExchange.h"
#include "printerlink/ByteOrder.h"
#include "printerlink/PrinterCommand.h"

#include <vector>

namespace {

constexpr std::uint8_t kCartridgeWrite = 0x80;
constexpr int kCartridgeCommandLength = 22;

} // namespace

int SetCartridgeInfo(int nValue1, std::uint8_t nValue2, std::uint8_t nValue3, int nValue4,
                     std::uint8_t nValue5, int nValue6)
{
    if (!HasJobCommands())
        return -1;
    // CMD_CARTRIDGE, 0x80, int32 value1, value2, value3, value4 / 2, value5, 4 zero bytes,
    // int32 value6 x 1000, 4 zero bytes.
    std::uint8_t command[kCartridgeCommandLength] = {CMD_CARTRIDGE, kCartridgeWrite};
    WriteInt32LE(command + 2, nValue1);
    command[6] = nValue2;
    command[7] = nValue3;
    command[8] = static_cast<std::uint8_t>(nValue4 / 2);
    command[9] = nValue5;
    // Computed in 64 bits: the product of a large value must not overflow; its low 32 bits go out.
    WriteInt32LE(command + 14, static_cast<std::int32_t>(static_cast<std::int64_t>(nValue6) * 1000));
    // Over Wi-Fi the reply's final acknowledgement is not the answer byte.
    std::vector<std::uint8_t> reply;
    if (!ExchangeForData(command, sizeof command, 1, reply) || reply.empty())
        return 0;
    return reply[0];
}
