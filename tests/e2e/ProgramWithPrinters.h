#pragma once

#include "ProgramHost.h"

#include "tools/printer-sim/CSimDiscoveryResponder.h"
#include "tools/printer-sim/CSimUsbBackend.h"
#include "tools/printer-sim/CSimWifiServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

// The program with two simulated printers beside it, each test in its own process: a USB
// printer (firmware 347, which takes jobs in blocks) on the in-process USB backend the link
// uses, and a Wi-Fi printer with its own simulator core (firmware 346, which takes jobs as a
// stream) that answers discovery on 127.0.0.1 and asks for a password; the program's discovery
// is pointed at it by its settings. Both printers carry the job-start, job-end and abort programs.
// A 20 mm cube "cube.stl" waits in the host's root for the user to open.
class ProgramWithPrinters : public ::testing::Test {
protected:
    static constexpr const char* kWifiPassword = "kestrel7";
    static constexpr const char* kUsbSerial = "SIMUSB347";
    static constexpr std::uint32_t kWifiSerialNumber = 20240346;

    void SetUp() override;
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

private:
    std::optional<ProgramHost> m_host;
    std::filesystem::path m_cube;
    std::shared_ptr<CSimUsbBackend> m_usb;
    std::shared_ptr<CPrinterSimCore> m_usbCore;
    std::unique_ptr<CSimWifiServer> m_wifiServer;
    std::unique_ptr<CSimDiscoveryResponder> m_responder;
};
