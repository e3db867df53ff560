/*
 * Decides whether a USB device is a printer for this link: its vendor and product ids must be in
 * the list, and interface 0 must be vendor-specific with exactly one bulk endpoint in each
 * direction. The list starts with the defaults, and SetIds replaces it as a whole.
 */
#include "printerlink/CUsbPrinterMatcher.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace {

std::optional<std::uint16_t> ParseHex16(std::string_view strText)
{
    // Four hex digits at most keep the value within 16 bits.
    if (strText.empty() || strText.size() > 4)
        return std::nullopt;
    std::uint16_t nValue = 0;
    const auto [pEnd, error] = std::from_chars(strText.data(), strText.data() + strText.size(), nValue, 16);
    // The whole text must be used up: 0x1F parses as 0 and stops at the x, so it is refused.
    if (error != std::errc{} || pEnd != strText.data() + strText.size())
        return std::nullopt;
    return nValue;
}

bool IsSeparator(char c)
{
    return c == ',' || c == ';' || c == ' ' || c == '\t';
}

} // namespace

CUsbPrinterMatcher::CUsbPrinterMatcher()
{
    SetIds(kDefaultIds);
}

bool CUsbPrinterMatcher::SetIds(std::string_view strIds)
{
    std::vector<UsbId> ids;
    std::size_t nPos = 0;
    while (nPos < strIds.size()) {
        // Runs of separators count as one, and a text with nothing else gives an empty list, which
        // matches no device.
        if (IsSeparator(strIds[nPos])) {
            ++nPos;
            continue;
        }
        std::size_t nEnd = nPos;
        while (nEnd < strIds.size() && !IsSeparator(strIds[nEnd]))
            ++nEnd;
        const std::string_view strEntry = strIds.substr(nPos, nEnd - nPos);
        const std::size_t nColon = strEntry.find(':');
        if (nColon == std::string_view::npos)
            return false;
        const auto nVendor = ParseHex16(strEntry.substr(0, nColon));
        const auto nProduct = ParseHex16(strEntry.substr(nColon + 1));
        if (!nVendor || !nProduct)
            return false;
        ids.push_back(UsbId{*nVendor, *nProduct});
        nPos = nEnd;
    }
    // The list changes only after every entry has parsed, so one bad entry leaves the old list in
    // force.
    m_ids = std::move(ids);
    return true;
}

bool CUsbPrinterMatcher::MatchesId(const UsbDeviceDescriptor& device) const
{
    const UsbId id{device.idVendor, device.idProduct};
    return std::find(m_ids.begin(), m_ids.end(), id) != m_ids.end();
}

bool CUsbPrinterMatcher::MatchesInterface(const UsbInterfaceDescription& interface0)
{
    if (interface0.bInterfaceClass != kVendorSpecificClass)
        return false;
    int nBulkIn = 0;
    int nBulkOut = 0;
    for (const UsbEndpointInfo& endpoint : interface0.endpoints) {
        switch (endpoint.eType) {
        case UsbEndpointType::Bulk:
            // Bit 7 of the address is the direction: 0x81 counts as IN, 0x02 as OUT.
            ++((endpoint.nAddress & 0x80) != 0 ? nBulkIn : nBulkOut);
            break;
        case UsbEndpointType::Interrupt:
            // Interrupt endpoints are tolerated in any number, while a control or isochronous one
            // rules the device out.
            break;
        case UsbEndpointType::Control:
        case UsbEndpointType::Isochronous:
            return false;
        }
    }
    return nBulkIn == 1 && nBulkOut == 1;
}

bool CUsbPrinterMatcher::Matches(const UsbDeviceDescriptor& device,
                                 const UsbInterfaceDescription& interface0) const
{
    return MatchesId(device) && MatchesInterface(interface0);
}
