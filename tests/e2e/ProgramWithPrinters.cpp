/*
 * The bench for tests that print: SetUp builds the host, the cube file and both simulated printers
 * before the program runs, and the step methods then act as the user on the driver thread. Steps
 * wait for the page to show each result before going on, and the scene is read through OnUiThread.
 * Order matters: FollowPage comes before PageStatus, and FindWifiPrinter before
 * ConnectWifiPrinter. TearDown takes the bench apart, the host last.
 */
#include "ProgramWithPrinters.h"

#include "printerlink/CPrinterLink.h"
#include "printerlink/PrinterSDBlocks.h"
#include "printing/CPrintConfig.h"
#include "printing/PrinterWIFI.h"
#include "printing/WifiNetConfig.h"
#include "tests/slicer/PipelineFixtures.h"
#include "tests/slicer/PrintJobFixtures.h"
#include "tests/support/WindowDriver.h"
#include "workspace/CModelProcess.h"
#include "workspace/ThreeDMODEL.h"

#include <arpa/inet.h>

#include <cmath>
#include <fstream>
#include <iostream>
#include <list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The job-start, job-end and abort programs every simulated printer of the suite carries.
void LoadRomPrograms(CPrinterSimCore& printer)
{
    for (int n : print_job_test::kRomPrograms)
        printer.SetRomProgramRecords(
            n, print_job_test::Bytes(print_job_test::RomRecords(n, print_job_test::kRomLength)));
}

// What a calibrated, named printer with full spools keeps on its SD card: a nozzle height in the
// range the program accepts, a slightly tilted compensation table, 1 kg of material on each
// nozzle and its own name (ASCII, kept as UTF-16).
void CalibratePrinter(CPrinterSimCore& printer, std::string_view name)
{
    tag_KSPrint record{};
    record.dNozzleHeight = 135.0;
    record.dMaterialTotal1 = 1.0;
    record.dMaterialTotal2 = 1.0;
    // Entries rise by 0.05 along each group of three and fall by 0.02 from group to group: i = 5
    // gives 0.10 - 0.02 = 0.08, i = 6 gives -0.04.
    for (int i = 0; i < 9; ++i)
        record.dCompTable[i] = 0.05 * (i % 3) - 0.02 * (i / 3);
    // Each letter takes two bytes, low byte first, so "Desk USB" fills 16 bytes and the zeroed
    // record ends it. The bound admits whole pairs only; a longer name is cut.
    for (std::size_t i = 0; i < name.size() && 2 * i + 1 < sizeof record.szPrinterName; ++i) {
        record.szPrinterName[2 * i] = name[i];
        record.szPrinterName[2 * i + 1] = 0;
    }
    // Only these five blocks are replaced, each encoded from the same record into a buffer of that
    // block's own size.
    for (int block :
         {PrinterSDBlocks::kNozzleHeight, PrinterSDBlocks::kMaterial1, PrinterSDBlocks::kMaterial2,
          PrinterSDBlocks::kCompTable, PrinterSDBlocks::kPrinterName}) {
        std::vector<std::uint8_t> bytes(PrinterSDBlocks::BlockSize(block));
        PrinterSDBlocks::Encode(block, record, bytes.data());
        printer.SetSdBlock(block, std::move(bytes));
    }
}

// Installs, once, the page-side record the tests read: the last status snapshot and the order in
// which the print panel's progress rows were shown.
constexpr const char* kFollowScript = R"((function () {
    if (window.e2e) { return 'ok'; }
    var e = window.e2e = {status: null, seen: []};
    Status.on(function (snapshot) { e.status = snapshot; });
    var rows = ['pp-slice', 'pp-send', 'pp-job'];
    function look() {
        rows.forEach(function (id) {
            if (!document.getElementById(id).hidden && e.seen[e.seen.length - 1] !== id) { e.seen.push(id); }
        });
    }
    new MutationObserver(look).observe(document.getElementById('pp-progress'),
                                       {attributes: true, subtree: true, attributeFilter: ['hidden']});
    return 'ok';
})())";

} // namespace

void ProgramWithPrinters::FollowPage(ProgramDriver& driver)
{
    ASSERT_TRUE(driver.WaitForMainPage()) << "the main page was not shown";
    // The script answers 'ok' also when it is already installed, so a second call keeps what was
    // recorded. It notes a row only when it differs from the last one noted, and sees only changes
    // made after it was installed, so it must run before a print starts.
    ASSERT_EQ(driver.Evaluate(kFollowScript), "ok");
}

std::string ProgramWithPrinters::PageStatus(ProgramDriver& driver)
{
    // Empty text until the first snapshot has come. Without FollowPage there is no window.e2e and
    // the script would throw.
    return driver.Evaluate("String(window.e2e.status ? window.e2e.status.m_nPrinterStatus : '')");
}

void ProgramWithPrinters::ConnectUsbPrinter(ProgramDriver& driver)
{
    ASSERT_TRUE(driver.Click("#pr-open"));
    ASSERT_TRUE(driver.WaitForScript("String(document.getElementById('pr-panel').hidden)", "false"))
        << "the printer panel did not open";
    ASSERT_TRUE(driver.Click("#pr-usb-search"));
    ASSERT_TRUE(driver.WaitForScript("String(document.querySelectorAll('#pr-usb-list li').length)", "1"))
        << "the USB search did not list the simulated printer: " << Text(driver, "#pr-usb-note");
    ASSERT_TRUE(driver.Click("#pr-usb-list .pr-connect"));
    // A fatal assertion returns only from the function it stands in; without this wrapper the
    // steps would go on after a failed connection.
    ASSERT_NO_FATAL_FAILURE(ExpectConnected(driver, "#pr-usb-list", "usb", kUsbName));
    ASSERT_TRUE(driver.Click("#pr-close"));
}

// Takes the expected serial from the list itself and the link's label from the page's own
// translations ("usb" looks up printer-panel.link.usb), so the check does not depend on the
// language. Each text is waited for separately, as they need not change together.
void ProgramWithPrinters::ExpectConnected(ProgramDriver& driver, const std::string& strList,
                                          const std::string& strLink, std::string_view name)
{
    const std::string strName(name);
    const std::string serial = Text(driver, strList + " .pr-item-sn");
    const std::string link = driver.Evaluate("I18n.t('printer-panel.link." + strLink + "')");
    ASSERT_TRUE(driver.WaitUntil([&] { return Text(driver, "#pr-st-conn") == link; }))
        << "the status bar does not show the " << strLink << " link: " << Text(driver, "#pr-st-conn");
    ASSERT_TRUE(driver.WaitUntil([&] { return Text(driver, "#pr-cur-sn") == serial; }))
        << "the current printer is not the listed " << serial << ": " << Text(driver, "#pr-cur-sn");
    ASSERT_TRUE(driver.WaitUntil([&] { return Text(driver, "#pr-st-name") == strName; }))
        << "the status bar does not name " << strName << ": " << Text(driver, "#pr-st-name");
}

void ProgramWithPrinters::FindWifiPrinter(ProgramDriver& driver)
{
    ASSERT_TRUE(driver.Click("#pr-open"));
    ASSERT_TRUE(driver.WaitForScript("String(document.getElementById('pr-panel').hidden)", "false"))
        << "the printer panel did not open";
    ASSERT_TRUE(driver.Click("#pr-wifi-search"));
    // Counts password fields rather than list items, so a printer listed as unlocked does not
    // satisfy the wait. The panel stays open for ConnectWifiPrinter.
    ASSERT_TRUE(driver.WaitForScript(
        "String(document.querySelectorAll('#pr-wifi-list li .pr-password').length)", "1"))
        << "the network search did not list the locked printer: " << Text(driver, "#pr-wifi-note");
}

// Returns once Connect is pressed, without waiting for the outcome, so a caller can also try a
// wrong password; ExpectConnected checks a success.
void ProgramWithPrinters::ConnectWifiPrinter(ProgramDriver& driver, const std::string& strPassword)
{
    ASSERT_TRUE(driver.Click("#pr-wifi-list .pr-password"));
    ASSERT_TRUE(driver.TypeText(strPassword));
    ASSERT_TRUE(driver.WaitUntil([&] {
        // Compares the page's character count with the byte count, which agree for ASCII passwords
        // only.
        return driver.Evaluate("String(document.querySelector('#pr-wifi-list .pr-password').value.length)") ==
               std::to_string(strPassword.size());
    })) << "the typed password did not reach the field";
    ASSERT_TRUE(driver.Click("#pr-wifi-list .pr-connect"));
}

void ProgramWithPrinters::OpenCube(ProgramDriver& driver)
{
    const std::string cube = m_cube.string();
    bool bNamed = false;
    const gtktest::WindowDriver chooser(gtktest::IsFileChooser, [&cube, &bNamed](GtkWidget* dialog) {
        GtkFileChooser* files = GTK_FILE_CHOOSER(dialog);
        // The handler works over several calls: it names the file until the chooser accepts the
        // name, then returns false until the chooser reports that same path, and only then presses
        // the accept button.
        if (!bNamed) {
            bNamed = gtk_file_chooser_set_filename(files, cube.c_str()) != FALSE;
            return false;
        }
        // The chooser selects the file once it has read its folder.
        gchar* chosen = gtk_file_chooser_get_filename(files);
        // The chooser answers null while nothing is selected. The text it returns belongs to the
        // caller, so it is compared before being freed.
        const bool bReady = chosen != nullptr && cube == chosen;
        g_free(chosen);
        return bReady && gtktest::ClickWidget(
                             gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT));
    });
    ASSERT_TRUE(driver.Click("#mv-open"));
    ASSERT_TRUE(driver.WaitUntil([&chooser] { return chooser.Acted(); })) << "no file chooser came";
    ASSERT_TRUE(driver.WaitUntil([&driver] { return !driver.IsWindowShown(gtktest::IsFileChooser); }))
        << "the file chooser stayed";
    ASSERT_TRUE(driver.WaitUntil([&driver] { return Text(driver, "#mv-visible") == "1"; }))
        << "the model view does not show the cube: " << Text(driver, "#mv-visible");
    // Placed: the whole cube lies on the plate, inside the printer's build area.
    CBoundBox3D box;
    tag_KSPrint record{};
    // The scene and the printer record are copied together on the UI thread. Any model count other
    // than one resets the box, so no earlier reading is left over; a height of 20 mm then shows
    // that the cube has loaded.
    ASSERT_TRUE(driver.WaitUntil([&] {
        driver.OnUiThread([&] {
            const std::list<ThreeDMODEL*> models = CModelProcess::Instance()->GetModelList();
            box = models.size() == 1 ? models.front()->WorldBox() : CBoundBox3D();
            record = CPrintConfig::Instance()->GetPrinterInfoCopy();
        });
        return std::fabs(box.ptMax.z - box.ptMin.z - 20.0) < 1e-3;
    })) << "the scene does not hold the 20 mm cube";
    EXPECT_NEAR(box.ptMin.z, 0.0, 1e-3);
    EXPECT_NEAR(box.ptMax.x - box.ptMin.x, 20.0, 1e-3);
    EXPECT_NEAR(box.ptMax.y - box.ptMin.y, 20.0, 1e-3);
    EXPECT_GE(box.ptMin.x, record.dXMin);
    EXPECT_LE(box.ptMax.x, record.dXMax);
    EXPECT_GE(box.ptMin.y, record.dYMin);
    EXPECT_LE(box.ptMax.y, record.dYMax);
}

void ProgramWithPrinters::SetUp()
{
    if (!ProgramHost::HasDisplay())
        GTEST_SKIP() << "no display (the test suite runs under Xvfb)";
    // Made first because the cube and the settings file lie under its root.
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
    CalibratePrinter(*m_usbCore, kUsbName);
    m_usbCore->Jobs().SetStepping(true);
    // Installed once the printer is fully set up and before the program runs, so its first search
    // already finds it.
    CPrinterLink::Process().Usb().SetBackend(m_usb);

    PrinterSimConfig wifi;
    // Read here once; a fixture that changes m_nWifiFirmware after SetUp has no effect.
    wifi.nFirmwareVersion = m_nWifiFirmware;
    wifi.nSerialNumber = static_cast<std::int32_t>(kWifiSerialNumber);
    m_wifiServer = std::make_unique<CSimWifiServer>(std::make_shared<CPrinterSimCore>(wifi));
    LoadRomPrograms(m_wifiServer->Core());
    CalibratePrinter(m_wifiServer->Core(), kWifiName);
    m_wifiServer->Core().Jobs().SetStepping(true);
    m_responder = std::make_unique<CSimDiscoveryResponder>(*m_wifiServer);
    CSimDiscoveryResponder::Announcement announcement;
    announcement.nSerialNumber = kWifiSerialNumber;
    announcement.nSystemType = wifi.nModelCode;
    announcement.byLock = 1;
    // Differs from kWifiName on the SD card, so a check for that name cannot be met by the
    // announcement.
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
    // sin_port is in network byte order: without ntohs, port 5000 would be written as 34835 on a
    // little-endian machine.
    settings << "{\"Global\":{\"" << WifiNetConfig::kDestinationKey
             << "\":\"127.0.0.1:" << ntohs(address.sin_port) << "\"}}";
    ASSERT_TRUE(settings.good());
}

// Also runs after a skipped SetUp, when the host and the simulators are still empty.
void ProgramWithPrinters::TearDown()
{
    if (HasFailure() && m_host) {
        // Has to be read before the host goes, which removes its folders. Of a 7000-byte log the
        // last 6000 bytes are shown, a shorter one whole.
        const std::string log = m_host->LogText();
        constexpr std::size_t kShown = 6000;
        std::cout << "The program's log, its end:\n"
                  << log.substr(log.size() > kShown ? log.size() - kShown : 0) << "\n";
    }
    // The link belongs to the process and outlives the fixture, so it must let go of the backend.
    // The responder was built on the Wi-Fi server and therefore goes before it.
    CPrinterLink::Process().Usb().SetBackend(nullptr);
    m_responder.reset();
    m_wifiServer.reset();
    m_host.reset();
}
