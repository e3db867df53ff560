#include "ReplyExchange.h"

#include "printerlink/CKSWifi.h"
#include "printerlink/CPrinterLink.h"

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
