#include "printerlink/CLibUsbBackend.h"
#include "printerlink/CUsbTransport.h"
#include "printerlink/LinkLog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// This machine has no printer (and may have no USB system at all): the backend must start,
// find nothing and refuse to open anything, cleanly.
TEST(CLibUsbBackend, MachineWithoutAPrinterEnumeratesNothing)
{
    std::vector<std::string> log;
    SetLinkLogSink([&](std::string_view strLine) { log.emplace_back(strLine); });
    auto backend = std::make_shared<CLibUsbBackend>();
    EXPECT_TRUE(backend->EnumeratePaths().empty());
    EXPECT_EQ(backend->Open("usb:1-1"), nullptr);
    EXPECT_TRUE(backend->SetPrinterIds("1209:0001,1209:0002"));
    EXPECT_FALSE(backend->SetPrinterIds("printer"));

    CUsbTransport usb(backend);
    EXPECT_EQ(usb.EnumUSBDevices(), 0);
    EXPECT_EQ(usb.SelectUSBDevice(0), 0);
    const std::uint8_t command[] = {'v', 0};
    EXPECT_EQ(usb.WriteUSB(command, 2), 0);
    std::uint8_t buffer[8];
    EXPECT_EQ(usb.ReadUSBWithTimeout(buffer, sizeof buffer, 10), -1);
    SetLinkLogSink(nullptr);
}

} // namespace
