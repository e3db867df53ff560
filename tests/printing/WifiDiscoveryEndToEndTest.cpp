#include "PrintingRig.h"

#include "printing/PrinterCtrl.h"
#include "printing/PrinterWIFI.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace printing_test;

// The program's road to a Wi-Fi printer: the process's PrinterWIFI finds the simulated printer
// on loopback, asks it to connect back, and the accepted socket goes to the printer link through
// the gate; the status record then comes over that socket.
class WifiDiscoveryEndToEnd : public ::testing::Test {
protected:
    // Hands the accepted socket to the link as the program does; the status read through the gate.
    KS_tagPrinterStatus ReadStatusOver(const tagWifiPrinter& printer)
    {
        PrinterCtrl& gate = PrinterCtrl::Instance();
        gate.SetWifiMode(1);
        gate.SetWifiSockin(printer.nSocket);
        KS_tagPrinterStatus status;
        EXPECT_EQ(gate.GetPrinterStatus(&status), 1);
        return status;
    }

    PrintingRig rig{PrinterChannel::kWifiDiscovery};
    PrinterWIFI& wifi = *PrinterWIFI::Instance();
    const std::string serial = std::to_string(rig.Printer().Config().nSerialNumber);
};

TEST_F(WifiDiscoveryEndToEnd, DiscoverConnectReadStatus)
{
    rig.Printer().SetVariable(0, 2);
    const PrinterWIFI::Guard sequence = wifi.Lock();
    ASSERT_EQ(wifi.DiscoverPrinters(), 1);
    ASSERT_EQ(wifi.ConnectPrinter(serial), 1);
    const int framesBefore = rig.WifiServer()->FramesReceived();

    const KS_tagPrinterStatus status = ReadStatusOver(*wifi.m_pAnswered[0]);
    EXPECT_EQ(status.nSystemStatus, 2);
    EXPECT_GT(rig.WifiServer()->FramesReceived(), framesBefore);
    EXPECT_EQ(wifi.ConnectedSerial(), static_cast<std::uint32_t>(rig.Printer().Config().nSerialNumber));
}

TEST_F(WifiDiscoveryEndToEnd, WrongPasswordThenRight)
{
    rig.Responder()->SetPassword("kestrel9");
    const PrinterWIFI::Guard sequence = wifi.Lock();
    ASSERT_EQ(wifi.DiscoverPrinters(), 1);

    wifi.m_host.SetPassword("kestrel8");
    EXPECT_EQ(wifi.ConnectPrinter(serial), PrinterWIFI::WIFI_STATE_PASSWORD_ERROR);
    EXPECT_EQ(wifi.ConnectedSerial(), 0u);

    // Only the first 8 bytes of a password go out.
    wifi.m_host.SetPassword("kestrel9 and more");
    ASSERT_EQ(wifi.ConnectPrinter(serial), 1);
    EXPECT_EQ(rig.Responder()->ConnectRequests(), 2);
    EXPECT_EQ(ReadStatusOver(*wifi.m_pAnswered[0]).nSystemStatus, 3);
}

} // namespace
