#pragma once

#include "PrintingTestSupport.h"
#include "ScaledClock.h"
#include "TestScene.h"

#include "base/CSemaphore.h"
#include "base/ScriptedShellDisplay.h"
#include "printing/WifiNetConfig.h"
#include "tools/printer-sim/CSimDiscoveryResponder.h"
#include "tools/printer-sim/CSimUsbBackend.h"
#include "tools/printer-sim/CSimWifiServer.h"

#include <atomic>
#include <memory>
#include <thread>

namespace printing_test {

// How the simulated printer is attached. kWifiDiscovery: on loopback Wi-Fi, not yet connected;
// it answers discovery and connect requests (CSimDiscoveryResponder) and serves the connection
// it opens back to the host.
enum class PrinterChannel { kUsb, kWifi, kWifiDiscovery };

// Everything a printing test runs against, for the lifetime of the object: one simulated printer
// behind the printer link's process-wide exchange (CPrinterLink::Process()), on the in-process
// USB backend or on the loopback Wi-Fi server; the process's PrinterWIFI on loopback, asking the
// rig's responder (when there is one); the printing environment of a ScaledClock, an exit
// signal of the test's own and a TestScene; a ScriptedShellDisplay for message boxes; a main
// page that records its scripts; and a fresh application-data folder with an empty log and
// settings store. The destructor puts the link and the environment back as the program has them.
// One rig at a time.
class PrintingRig {
public:
    explicit PrintingRig(PrinterChannel channel = PrinterChannel::kUsb, PrinterSimConfig printer = {});
    ~PrintingRig();
    PrintingRig(const PrintingRig&) = delete;
    PrintingRig& operator=(const PrintingRig&) = delete;

    // The simulated printer's core: its state, its received commands, its faults.
    CPrinterSimCore& Printer() { return *m_core; }
    // The USB backend (null on Wi-Fi) and the Wi-Fi server (null on USB).
    CSimUsbBackend* UsbBackend() { return m_backend.get(); }
    CSimWifiServer* WifiServer() { return m_server.get(); }
    // The discovery responder (kWifiDiscovery only) and a loopback configuration that asks it;
    // the scaled clock waits at each sleep until the responder has answered what it got.
    CSimDiscoveryResponder* Responder() { return m_responder.get(); }
    WifiNetConfig ResponderNetConfig() const;

    ScaledClock& Clock() { return m_clock; }
    // Makes clock the printing clock in place of the scaled one (a CSimClock, say, for exact
    // counts of sleeps); it must outlive the rig or the next UseClock.
    void UseClock(ILinkClock& clock);
    CSemaphore& ExitSignal() { return m_exitSignal; }
    // Runs the program's printer-status cycle (CPrintConfig::UpdatePrinterStatus every 2000 ms of
    // the rig's clock) on a thread of its own until StopStatusCycle or the rig's end.
    void RunStatusCycle();
    void StopStatusCycle();
    // The program exits: opens the exit signal.
    void Exit() { m_exitSignal.Release(); }

    TestScene& Scene() { return m_scene; }
    ScriptedShellDisplay& Display() { return m_display; }
    const ScopedMainPage& Page() const { return m_page; }
    const ScopedShellState& Shell() const { return m_shell; }

private:
    ScopedShellState m_shell;
    ScopedMainPage m_page;
    ScriptedShellDisplay m_display;
    ScaledClock m_clock;
    CSemaphore m_exitSignal{0, 1, true};
    TestScene m_scene;
    std::shared_ptr<CPrinterSimCore> m_core;
    std::shared_ptr<CSimUsbBackend> m_backend;
    std::unique_ptr<CSimWifiServer> m_server;
    std::unique_ptr<CSimDiscoveryResponder> m_responder;
    std::atomic<bool> m_bStopStatusCycle{false};
    std::thread m_statusCycle;
};

} // namespace printing_test
