#pragma once

#include "printerlink/IUsbDevice.h"

#include <cstdint>
#include <string_view>
#include <vector>

// Interface 0 (alternate setting 0) of a device's active configuration, as its descriptors give it.
struct UsbInterfaceDescription {
    std::uint8_t bInterfaceClass = 0;
    std::vector<UsbEndpointInfo> endpoints;
};

// Decides from descriptor data whether a USB device is one of our printers: its vendor:product
// id is in the configured list, and its interface 0 is vendor-specific (class 0xFF) with exactly
// one bulk IN and one bulk OUT endpoint (interrupt endpoints may come besides; an isochronous
// one may not, the link could not open it). Both must hold, so that no other vendor-specific
// device ever receives printer commands.
class CUsbPrinterMatcher {
public:
    struct UsbId {
        std::uint16_t nVendor = 0;
        std::uint16_t nProduct = 0;
        friend bool operator==(const UsbId&, const UsbId&) = default;
    };

    static constexpr std::uint8_t kVendorSpecificClass = 0xFF;
    // The id list used until the setting gives another; the shipped udev rule names the same ids.
    static constexpr std::string_view kDefaultIds = "1209:0001";

    CUsbPrinterMatcher();

    // Replaces the id list from text such as "1209:0001, 1209:0002" (hexadecimal, separated by
    // commas, spaces or semicolons). Returns false, and keeps the old list, when any entry is
    // not two hexadecimal numbers of at most four digits joined by ':'.
    bool SetIds(std::string_view strIds);
    const std::vector<UsbId>& Ids() const { return m_ids; }

    bool MatchesId(const UsbDeviceDescriptor& device) const;
    static bool MatchesInterface(const UsbInterfaceDescription& interface0);
    bool Matches(const UsbDeviceDescriptor& device, const UsbInterfaceDescription& interface0) const;

private:
    std::vector<UsbId> m_ids;
};
