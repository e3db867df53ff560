#pragma once

#include "PageSteps.h"
#include "ProgramHost.h"

#include "tools/printer-sim/CSimDiscoveryResponder.h"
#include "tools/printer-sim/CSimUsbBackend.h"
#include "tools/printer-sim/CSimWifiServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The program with two simulated printers beside it, each test in its own process: a USB
// printer (firmware 347, which takes jobs in blocks) on the in-process USB backend the link
// uses, and a Wi-Fi printer with its own simulator core (firmware 346, which takes jobs as a
// stream) that answers discovery on 127.0.0.1 and asks for a password; the program's discovery
// is pointed at it by its settings. Both printers are calibrated and named, carry the job-start,
// job-end and abort programs and are in stepping mode: a job they were sent runs only as the test
// steps it.
// A 20 mm cube "cube.stl" waits in the host's root for the user to open.
class ProgramWithPrinters : public ::testing::Test, public PageSteps {
public:
    // The printer status (m_nPrinterStatus) of the page's last snapshot, as text, read on the
    // driver thread once FollowPage has run.
    static std::string PageStatus(ProgramDriver& driver);

protected:
    static constexpr const char* kWifiPassword = "kestrel7";
    static constexpr const char* kUsbSerial = "SIMUSB347";
    static constexpr std::uint32_t kWifiSerialNumber = 20240346;
    // The names the printers keep on their SD cards (the status bar shows them).
    static constexpr std::string_view kUsbName = "Desk USB";
    static constexpr std::string_view kWifiName = "Desk WiFi";

    void SetUp() override;

    // The Wi-Fi printer's firmware, for a fixture to choose before SetUp: 347 takes jobs in blocks.
    std::int32_t m_nWifiFirmware = 346;
    void TearDown() override;

    ProgramHost& Host() { return *m_host; }
    const std::filesystem::path& CubeFile() const { return m_cube; }

    CSimUsbBackend& UsbBackend() { return *m_usb; }
    CPrinterSimCore& UsbPrinter() { return *m_usbCore; }
    CSimWifiServer& WifiServer() { return *m_wifiServer; }
    CPrinterSimCore& WifiPrinter() { return m_wifiServer->Core(); }
    CSimDiscoveryResponder& Responder() { return *m_responder; }

    // Runs the program (ProgramHost::Run) with the printers in place.
    int Run(const std::function<void(ProgramDriver&)>& steps) { return m_host->Run(steps); }

    // The user's steps the print tests share, on the driver thread. Each fails the test fatally
    // when the program does not answer as the user would see it: call them through
    // ASSERT_NO_FATAL_FAILURE.
    //
    // Waits for the main page and starts following it: every status snapshot the page gets and
    // the order in which its slicing, sending and job rows are shown.
    void FollowPage(ProgramDriver& driver);
    // Printer panel: the USB search lists the simulated printer; Connect; it is the current one.
    void ConnectUsbPrinter(ProgramDriver& driver);
    // Once Connect was pressed in a list of the printer panel: the status bar shows the link
    // ("usb", "wifi") and names the printer, and the panel's current printer is the listed one.
    void ExpectConnected(ProgramDriver& driver, const std::string& strList, const std::string& strLink,
                         std::string_view name);
    // Printer panel: the network search lists the locked Wi-Fi printer with a password field.
    void FindWifiPrinter(ProgramDriver& driver);
    // Types the password into the listed Wi-Fi printer's field and presses its Connect.
    void ConnectWifiPrinter(ProgramDriver& driver, const std::string& strPassword);
    // Model view: opens cube.stl through the file chooser; it loads and lies on the plate.
    void OpenCube(ProgramDriver& driver);

private:
    std::optional<ProgramHost> m_host;
    std::filesystem::path m_cube;
    std::shared_ptr<CSimUsbBackend> m_usb;
    std::shared_ptr<CPrinterSimCore> m_usbCore;
    std::unique_ptr<CSimWifiServer> m_wifiServer;
    std::unique_ptr<CSimDiscoveryResponder> m_responder;
};
