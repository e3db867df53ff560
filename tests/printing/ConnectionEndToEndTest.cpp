/*
 * Connects to simulated printers over USB or Wi-Fi and then reads the printer status, so the
 * number that comes back tells which printer answered. The tests give system variable 0 of the
 * printers distinct values before connecting, and the status read afterwards must return the value
 * of the printer just chosen. The printer link and its Wi-Fi mode are process-wide, so the rig has
 * to stand before a connection is made.
 */
#include "PrintingRig.h"

#include "base/ConfigStore.h"
#include "printerlink/CPrinterLink.h"
#include "printing/CPrintModel.h"
#include "printing/PrinterCtrl.h"
#include "printing/PrinterWIFI.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace printing_test;

std::uint8_t SystemStatus()
{
    KS_tagPrinterStatus status;
    EXPECT_EQ(PrinterCtrl::Instance().GetPrinterStatus(&status), 1);
    return status.nSystemStatus;
}

// The program's roads to a printer: the connection operations pick it, and the next printer
// command through the gate reaches that printer and no other.
TEST(ConnectionEndToEnd, UsbBySerialThenStatus)
{
    PrintingRig rig;
    SimUsbPrinterSetup second;
    second.printer.nSerialNumber = 20240002;
    second.strUsbSerial = "SIM0002";
    const std::shared_ptr<CPrinterSimCore> secondCore =
        rig.UsbBackend()->Core(rig.UsbBackend()->AddPrinter(second));
    rig.Printer().SetVariable(0, 3);
    secondCore->SetVariable(0, 2);

    ASSERT_TRUE(CPrintModel::Instance()->ConnectPrinter(L"20240002"));
    EXPECT_EQ(SystemStatus(), 2);
    // Going back to the first serial shows that a connect replaces an earlier choice.
    ASSERT_TRUE(CPrintModel::Instance()->ConnectPrinter(L"20240001"));
    EXPECT_EQ(SystemStatus(), 3);
}

TEST(ConnectionEndToEnd, WifiRefreshConnectThenStatus)
{
    PrintingRig rig{PrinterChannel::kWifiDiscovery};
    rig.Printer().SetVariable(0, 2);
    CPrintModel& model = *CPrintModel::Instance();
    std::wstring strError;
    ASSERT_TRUE(model.ConnectPrinter_WIFI_RefreshList(
        strError, std::to_wstring(rig.Printer().Config().nSerialNumber), L""));
    EXPECT_EQ(rig.Responder()->DiscoverRequests(), PrinterWIFI::kDiscoverRounds);
    EXPECT_EQ(rig.Responder()->ConnectRequests(), 1);
    EXPECT_TRUE(CPrinterLink::Process().IsWifiMode());

    // The status value alone would not show the route; the growing frame count proves that the
    // command went over the Wi-Fi socket.
    const int framesBefore = rig.WifiServer()->FramesReceived();
    EXPECT_EQ(SystemStatus(), 2);
    EXPECT_GT(rig.WifiServer()->FramesReceived(), framesBefore);
}

TEST(ConnectionEndToEnd, StartupReconnectPrefersUsb)
{
    PrintingRig rig{PrinterChannel::kWifiDiscovery};
    const auto usb = std::make_shared<CSimUsbBackend>();
    SimUsbPrinterSetup plugged;
    plugged.printer.nSerialNumber = 123;
    usb->Core(usb->AddPrinter(plugged))->SetVariable(0, 4);
    CPrinterLink::Process().Usb().SetBackend(usb);
    // The stored serial is that of the plugged printer, so the reconnect can succeed without a
    // search on the network.
    SetConfigValue("Global", "LastedPrinter_SN", "123");
    SetConfigValue("Global", "LastedPrinter_ConnectType", "1");
    SetConfigValue("Global", "LastedPrinter_NET", "0");

    ASSERT_TRUE(CPrintModel::Instance()->ConnectLastedPrinterFromConfig());
    EXPECT_EQ(rig.Responder()->DiscoverRequests(), 0);
    EXPECT_FALSE(CPrinterLink::Process().IsWifiMode());
    EXPECT_EQ(SystemStatus(), 4);
}

} // namespace
