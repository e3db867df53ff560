#include "ProgramWithPrinters.h"

#include "printerlink/CPrinterLink.h"
#include "printing/PrinterWIFI.h"
#include "printing/WifiNetConfig.h"
#include "tests/slicer/PipelineFixtures.h"
#include "tests/slicer/PrintJobFixtures.h"

#include <arpa/inet.h>

#include <fstream>
#include <string>

namespace {

// The job-start, job-end and abort programs every simulated printer of the suite carries.
void LoadRomPrograms(CPrinterSimCore& printer)
{
    for (int n : print_job_test::kRomPrograms)
        printer.SetRomProgramRecords(
            n, print_job_test::Bytes(print_job_test::RomRecords(n, print_job_test::kRomLength)));
}

} // namespace

void ProgramWithPrinters::SetUp()
{
    if (!ProgramHost::HasDisplay())
        GTEST_SKIP() << "no display (the test suite runs under Xvfb)";
    m_host.emplace();

    CSTLModel mesh;
    fixtures::AddCube20(mesh);
    m_cube = m_host->Root() / "cube.stl";
    ASSERT_EQ(mesh.SaveSTLFile(m_cube.string().c_str()), 1);

    m_usb = std::make_shared<CSimUsbBackend>();
    SimUsbPrinterSetup usb;
    usb.printer.nFirmwareVersion = 347;
    usb.strUsbSerial = kUsbSerial;
    m_usbCore = m_usb->Core(m_usb->AddPrinter(usb));
    LoadRomPrograms(*m_usbCore);
    CPrinterLink::Process().Usb().SetBackend(m_usb);

    PrinterSimConfig wifi;
    wifi.nFirmwareVersion = 346;
    wifi.nSerialNumber = static_cast<std::int32_t>(kWifiSerialNumber);
    m_wifiServer = std::make_unique<CSimWifiServer>(std::make_shared<CPrinterSimCore>(wifi));
    LoadRomPrograms(m_wifiServer->Core());
    m_responder = std::make_unique<CSimDiscoveryResponder>(*m_wifiServer);
    CSimDiscoveryResponder::Announcement announcement;
    announcement.nSerialNumber = kWifiSerialNumber;
    announcement.nSystemType = wifi.nModelCode;
    announcement.byLock = 1;
    announcement.strName = u"Wifi Sim";
    m_responder->SetAnnouncement(announcement);
    m_responder->SetPassword(kWifiPassword);
    const sockaddr_in address = m_responder->Address();
    ASSERT_NE(address.sin_port, 0) << "the discovery responder has no socket";

    // The settings a user points discovery at the printer with. The test program's state reset
    // gives the process's PrinterWIFI a fixed loopback configuration in place of the settings, so
    // the object is also pointed at the responder here, as the setting points it in the program.
    PrinterWIFI::Instance()->SetNetConfig(WifiNetConfig::Loopback(address));
    std::filesystem::create_directories(m_host->DataFolder());
    std::ofstream settings(m_host->SettingsFile(), std::ios::binary | std::ios::trunc);
    settings << "{\"Global\":{\"" << WifiNetConfig::kDestinationKey
             << "\":\"127.0.0.1:" << ntohs(address.sin_port) << "\"}}";
    ASSERT_TRUE(settings.good());
}

void ProgramWithPrinters::TearDown()
{
    CPrinterLink::Process().Usb().SetBackend(nullptr);
    m_responder.reset();
    m_wifiServer.reset();
    m_host.reset();
}
