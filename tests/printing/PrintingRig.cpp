/*
 * Builds one simulated printer and points the process-wide printing objects at it. The constructor
 * attaches it through a USB backend, a discovery responder or an open Wi-Fi socket, and installs
 * the rig's clock, exit signal and scene last. A status thread can poll the printer at the pace of
 * the rig's clock. The destructor stops that thread first and then undoes the rest.
 */
#include "PrintingRig.h"

#include "printerlink/CKSWifi.h"
#include "printerlink/CPrinterLink.h"
#include "printerlink/WifiApi.h"
#include "printing/CPrintConfig.h"
#include "printing/PrinterWIFI.h"
#include "printing/PrintingEnvironment.h"

#include <stdexcept>

namespace printing_test {

PrintingRig::PrintingRig(PrinterChannel channel, PrinterSimConfig printer)
{
    CPrinterLink& link = CPrinterLink::Process();
    link.SetNewFirmware(false);
    SetWifiMode(0);
    SetWifiSockin(-1);
    if (channel == PrinterChannel::kUsb) {
        m_backend = std::make_shared<CSimUsbBackend>();
        SimUsbPrinterSetup setup;
        setup.printer = printer;
        m_core = m_backend->Core(m_backend->AddPrinter(setup));
        link.Usb().SetBackend(m_backend);
    } else if (channel == PrinterChannel::kWifiDiscovery) {
        m_core = std::make_shared<CPrinterSimCore>(printer);
        m_server = std::make_unique<CSimWifiServer>(m_core);
        m_responder = std::make_unique<CSimDiscoveryResponder>(*m_server);
        // The pacer keeps a raw pointer to the responder, so the destructor clears it before the
        // responder goes.
        m_clock.SetPacer([responder = m_responder.get()] { responder->WaitIdle(); });
        CKSWifi::Instance().ResetPacketCounter();
        PrinterWIFI::Instance()->SetNetConfig(ResponderNetConfig());
    } else {
        m_core = std::make_shared<CPrinterSimCore>(printer);
        m_server = std::make_unique<CSimWifiServer>(m_core);
        const int hSocket = m_server->Connect();
        if (hSocket < 0)
            throw std::runtime_error("the simulated Wi-Fi printer cannot be reached on loopback");
        CKSWifi::Instance().ResetPacketCounter();
        SetWifiSockin(hSocket);
        SetWifiMode(1);
    }
    UseClock(m_clock);
}

PrintingRig::~PrintingRig()
{
    StopStatusCycle();
    PrintingEnvironment::Install({});
    SetWifiMode(0);
    SetWifiSockin(-1);
    if (m_responder)
        PrinterWIFI::ResetForTests();
    m_clock.SetPacer(nullptr);
    // The responder was built on a reference to the server, so it is destroyed first.
    m_responder.reset();
    m_server.reset();
    CKSWifi::Instance().ResetPacketCounter();
    CPrinterLink::Process().Usb().SetBackend(nullptr);
    CPrinterLink::Process().SetNewFirmware(false);
}

WifiNetConfig PrintingRig::ResponderNetConfig() const
{
    if (!m_responder)
        throw std::logic_error("the rig's printer has no discovery responder");
    return WifiNetConfig::Loopback(m_responder->Address());
}

// Call it once per rig: the stop flag is never cleared, and assigning over a joinable std::thread
// ends the process.
void PrintingRig::RunStatusCycle()
{
    m_statusCycle = std::thread([this] {
        while (!m_bStopStatusCycle) {
            m_clock.Sleep(std::chrono::milliseconds(2000));
            // The stop may come during the sleep, so the flag is tested again before the printer
            // is asked.
            if (!m_bStopStatusCycle)
                CPrintConfig::Instance()->UpdatePrinterStatus();
        }
    });
}

// Waits for the sleep or update in progress to end; a second call finds no thread to join.
void PrintingRig::StopStatusCycle()
{
    m_bStopStatusCycle = true;
    if (m_statusCycle.joinable())
        m_statusCycle.join();
}

void PrintingRig::UseClock(ILinkClock& clock)
{
    PrintingEnvironment::Install({.pClock = &clock, .pExitSignal = &m_exitSignal, .pScene = &m_scene});
}

} // namespace printing_test
