/*
 * Checks how CUsbPrinterMatcher decides that a USB device is a printer. MatchesInterface judges
 * the interface alone, by class and endpoints; Matches also requires the vendor and product ids to
 * be in a list, which SetIds replaces from text. Tables of hand-made descriptors and id texts
 * cover both accepted and refused input, so no device is needed.
 */
#include "printerlink/CUsbPrinterMatcher.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Just the two ids vary between calls, so differing results for the same interface come from the
// id list.
UsbDeviceDescriptor Device(std::uint16_t nVendor, std::uint16_t nProduct)
{
    // Descriptor bytes as a printer sends them: USB 2.0, class from the interface, 64-byte EP0.
    return UsbDeviceDescriptor{18, 1, 0x0200, 0, 0, 0, 64, nVendor, nProduct, 0x0100, 1, 2, 3, 1};
}

// Addresses from 0x80 upward are IN endpoints, those below are OUT. The second bulk IN and the
// isochronous pipe exist to spoil an otherwise good interface.
constexpr UsbEndpointInfo kBulkOut{0x01, UsbEndpointType::Bulk, 512};
constexpr UsbEndpointInfo kBulkIn{0x81, UsbEndpointType::Bulk, 512};
constexpr UsbEndpointInfo kBulkIn2{0x82, UsbEndpointType::Bulk, 512};
constexpr UsbEndpointInfo kInterruptIn{0x83, UsbEndpointType::Interrupt, 8};
constexpr UsbEndpointInfo kIsoIn{0x84, UsbEndpointType::Isochronous, 192};

// Class 0xFF is USB's vendor-specific class. The order of the endpoints does not matter and an
// additional interrupt pipe is tolerated, but a second bulk IN makes the choice of pipe ambiguous
// and an isochronous pipe rules the interface out.
TEST(CUsbPrinterMatcher, InterfaceMustBeVendorSpecificWithOneBulkPipeEachWay)
{
    struct Case {
        const char* szName;
        UsbInterfaceDescription interface0;
        bool bMatches;
    };
    const Case cases[] = {
        {"printer", {0xFF, {kBulkOut, kBulkIn}}, true},
        {"printer with interrupt pipe", {0xFF, {kInterruptIn, kBulkIn, kBulkOut}}, true},
        {"mass storage class", {0x08, {kBulkOut, kBulkIn}}, false},
        {"CDC data class", {0x0A, {kBulkOut, kBulkIn}}, false},
        {"two bulk IN", {0xFF, {kBulkOut, kBulkIn, kBulkIn2}}, false},
        {"no bulk OUT", {0xFF, {kBulkIn}}, false},
        {"no endpoints", {0xFF, {}}, false},
        {"isochronous besides", {0xFF, {kBulkOut, kBulkIn, kIsoIn}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CUsbPrinterMatcher::MatchesInterface(c.interface0), c.bMatches) << c.szName;
}

// Both conditions must hold: the right id on a storage interface fails, and so does a wrong id on
// a printer interface.
TEST(CUsbPrinterMatcher, DeviceNeedsAListedIdAndAPrinterInterface)
{
    CUsbPrinterMatcher matcher;
    const UsbInterfaceDescription printer{0xFF, {kBulkOut, kBulkIn}};
    const UsbInterfaceDescription storage{0x08, {kBulkOut, kBulkIn}};
    EXPECT_TRUE(matcher.Matches(Device(0x1209, 0x0001), printer)) << "the default id";
    EXPECT_FALSE(matcher.Matches(Device(0x1209, 0x0002), printer));
    EXPECT_FALSE(matcher.Matches(Device(0x1209, 0x0001), storage));

    // A new list replaces the default instead of extending it, so 1209:0001 no longer matches
    // afterwards. Hex digits may be in either case.
    ASSERT_TRUE(matcher.SetIds("0483:5740; 1209:ABCD"));
    EXPECT_TRUE(matcher.Matches(Device(0x0483, 0x5740), printer));
    EXPECT_TRUE(matcher.Matches(Device(0x1209, 0xabcd), printer));
    EXPECT_FALSE(matcher.Matches(Device(0x1209, 0x0001), printer));
}

// Ids are hexadecimal and may be shorter than four digits, but must fit 16 bits: 10001 is one
// digit too long. Blanks around an entry are ignored.
TEST(CUsbPrinterMatcher, IdListText)
{
    struct Case {
        const char* szText;
        bool bValid;
        std::vector<CUsbPrinterMatcher::UsbId> ids;
    };
    const Case cases[] = {
        {"1209:0001", true, {{0x1209, 0x0001}}},
        {" 1209:0001 , 0483:5740 ", true, {{0x1209, 0x0001}, {0x0483, 0x5740}}},
        {"1:2", true, {{1, 2}}},
        {"", true, {}},
        {"1209-0001", false, {}},
        {"1209:10001", false, {}},
        {"1209:", false, {}},
        {"12g9:0001", false, {}},
        {"1209:0001:0002", false, {}},
        {"-1:0001", false, {}},
    };
    for (const Case& c : cases) {
        CUsbPrinterMatcher matcher;
        // Starting from a known list makes a refused text visible: SetIds must leave abcd:ef01 in
        // place, not a half-parsed list.
        ASSERT_TRUE(matcher.SetIds("abcd:ef01"));
        EXPECT_EQ(matcher.SetIds(c.szText), c.bValid) << c.szText;
        if (c.bValid)
            EXPECT_EQ(matcher.Ids(), c.ids) << c.szText;
        else
            EXPECT_EQ(matcher.Ids(), (std::vector<CUsbPrinterMatcher::UsbId>{{0xabcd, 0xef01}})) << c.szText;
    }
}

} // namespace
