/*
 * Steps CPrintConfig's status cycle by hand against simulated printers and checks what the page
 * and the user get to see. A test arranges printer variables and plugs, calls UpdatePrinterStatus,
 * then reads JSON snapshots, the shell log or the message boxes. CPrintConfig, CPrintModel and
 * CPrinterLink are reached through process-wide instances, and each test builds its rig before it
 * touches them.
 */
#include "PrintingRig.h"

#include "base/ConfigStore.h"
#include "base/MessageTable.h"
#include "base/TextUtils.h"
#include "printerlink/CPrinterLink.h"
#include "printerlink/SystemVarIndex.h"
#include "printing/CPrintConfig.h"
#include "printing/CPrintModel.h"
#include "printing/PrinterWIFI.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

using namespace printing_test;

constexpr int kPrinterReady = 1;
constexpr std::int32_t kWindowsOk = 1;

// Each call takes a fresh snapshot, so two calls can describe different moments; expectLinked
// below reads its status members from a single snapshot instead.
std::string StatusMember(const std::string& name)
{
    return MemberText(TakeSnapshot(&CPrintConfig::GetPrinterStatusJson), name);
}

// The page's view of a printer met on USB, then of another one on Wi-Fi: each link is told once,
// and the snapshots follow the printer in use.
TEST(PrinterStatusEndToEnd, SnapshotsOverUsbAndWifi)
{
    PrintingRig rig{PrinterChannel::kWifiDiscovery};
    const auto usb = std::make_shared<CSimUsbBackend>();
    SimUsbPrinterSetup plugged;
    plugged.printer.nSerialNumber = 123;
    plugged.printer.nModelCode = 10113;
    usb->Core(usb->AddPrinter(plugged))->SetVariable(SV_PRINTER_STATUS, kPrinterReady);
    CPrinterLink::Process().Usb().SetBackend(usb);
    // Status 3 here, against 1 on the USB printer, lets a snapshot show which of the two it
    // describes.
    rig.Printer().SetVariable(SV_PRINTER_STATUS, 3);
    CPrintConfig& config = *CPrintConfig::Instance();
    // One status cycle after a link: the page is told once, and both snapshots show the printer.
    const auto expectLinked = [&config](const char* type, const char* printerStatus, const char* systemType,
                                        const char* serial, std::int32_t nModelIndex) {
        config.UpdatePrinterStatus();
        const SnapshotMembers status = TakeSnapshot(&CPrintConfig::GetPrinterStatusJson);
        EXPECT_EQ(MemberText(status, "m_nPrinterConnectType"), type);
        EXPECT_EQ(MemberText(status, "m_bPrinterChanged"), "1");
        EXPECT_EQ(MemberText(status, "m_nPrinterStatus"), printerStatus);
        EXPECT_EQ(MemberText(status, "m_nSystemType"), systemType);
        EXPECT_EQ(MemberText(TakeSnapshot(&CPrintConfig::GetPrinterInfoJson), "m_strSystemSN"), serial);
        EXPECT_EQ(config.m_nModelIndex, nModelIndex);
    };

    expectLinked("usb", "1", "10113", "123", 2);
    // A second cycle with the same printer must lower the flag from 1 to 0.
    config.UpdatePrinterStatus();
    EXPECT_EQ(StatusMember("m_bPrinterChanged"), "0");

    std::wstring strError;
    ASSERT_TRUE(CPrintModel::Instance()->ConnectPrinter_WIFI_RefreshList(
        strError, std::to_wstring(rig.Printer().Config().nSerialNumber), L""));
    // The USB printer is still plugged in, so serial 20240001 in place of 123 shows that the Wi-Fi
    // link has taken over. Model code 10110 gives index 1 where 10113 gave 2.
    expectLinked("wifi", "3", "10110", "20240001", 1);
    std::string connectType;
    ASSERT_TRUE(GetConfigValue(connectType, "Global", "LastedPrinter_ConnectType"));
    EXPECT_EQ(connectType, "1");
    // The log spans the whole test, so a total of two fits one entry per link and none from the
    // repeated cycle.
    EXPECT_EQ(CountOf(rig.Shell().LogText(), "SetPlaneSize2"), 2);

    // The space and the ampersand make the encoding matter, and the new name has to show without
    // another status cycle.
    ASSERT_TRUE(config.SetPrinterName(L"Kes & Co"));
    EXPECT_EQ(StatusMember("m_strPrinterName"), UrlEncode("Kes & Co"));
    config.UpdatePrinterStatus();
    EXPECT_EQ(StatusMember("m_bPrinterChanged"), "0");
}

// A printer that broke off a job comes back: the user is asked once, and on OK the nozzle is
// lifted clear before the job resumes; the next link asks nothing, as the job runs again.
TEST(PrinterStatusEndToEnd, ResumeBrokenJobOnRelink)
{
    InitMessageTable();
    PrinterSimConfig setup;
    setup.nModelCode = 10105;
    PrintingRig rig{PrinterChannel::kUsb, setup};
    rig.Printer().SetVariable(SV_PRINTER_STATUS, kPrinterReady);
    rig.Printer().SetStoppedLayer(12);
    rig.UsbBackend()->Unplug(0);
    CPrintConfig& config = *CPrintConfig::Instance();

    // The printer was unplugged before this first cycle, so the stopped layer must not lead to a
    // question yet.
    config.UpdatePrinterStatus();
    EXPECT_EQ(StatusMember("m_nPrinterStatus"), "-1");
    EXPECT_TRUE(rig.Display().Messages().empty());

    rig.UsbBackend()->Replug(0);
    // The question is raised inside UpdatePrinterStatus, so its answer has to be queued
    // beforehand.
    rig.Display().QueueMessageBoxAnswer(kWindowsOk);
    config.UpdatePrinterStatus();
    ASSERT_EQ(rig.Display().Messages(), (std::vector<std::string>{"Print job stopped at 12th layer, resume the print?"}));
    const std::vector<CPrinterSimCore::Reply> commands = rig.Printer().ReceivedCommands();
    const auto jog = std::find_if(commands.begin(), commands.end(),
                                  [](const CPrinterSimCore::Reply& cmd) { return !cmd.empty() && cmd[0] == 'J'; });
    const auto resume = std::find_if(commands.begin(), commands.end(), [](const CPrinterSimCore::Reply& cmd) {
        return cmd.size() >= 3 && cmd[0] == 'N' && cmd[1] == 'R' && cmd[2] == 'E';
    });
    // This has to hold before the comparison below means anything. A missing jog equals
    // commands.end(), which lies after any resume that was found, so EXPECT_LT fails both when the
    // jog is absent and when it comes too late.
    ASSERT_NE(resume, commands.end());
    EXPECT_LT(jog, resume);
    EXPECT_EQ(StatusMember("m_bPrinterChanged"), "1");

    rig.UsbBackend()->Unplug(0);
    // Without this cycle the unplug and the replug would both fall between two status updates.
    config.UpdatePrinterStatus();
    rig.UsbBackend()->Replug(0);
    config.UpdatePrinterStatus();
    EXPECT_EQ(rig.Display().Messages().size(), 1u);
    EXPECT_EQ(StatusMember("m_nPrinterStatus"), "1");
}

} // namespace
