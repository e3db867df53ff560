#pragma once

#include "printerlink/IUsbBackend.h"
#include "tools/printer-sim/CPrinterSimCore.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SimUsbState;

// One simulated USB printer: its simulator core and what the USB side shows of it.
struct SimUsbPrinterSetup {
    PrinterSimConfig printer;
    std::string strProduct = "Kestrune Printer";
    std::string strUsbSerial = "SIM0001";
    std::uint16_t nVendorId = 0x1209;
    std::uint16_t nProductId = 0x0001;
    std::vector<UsbEndpointInfo> endpoints = {
        {0x01, UsbEndpointType::Bulk, 64},
        {0x81, UsbEndpointType::Bulk, 64},
    };
};

// An in-process USB system of simulated printers for the link's tests: each command written to
// a printer's OUT pipe goes through its simulator core, and each reply is the next read of its
// IN pipe. Reads never wait: with no reply pending they time out at once. Printers can be
// unplugged and plugged in again, and the backend counts what the link did with it.
class CSimUsbBackend final : public IUsbBackend {
public:
    CSimUsbBackend();
    CSimUsbBackend(const CSimUsbBackend&) = delete;
    CSimUsbBackend& operator=(const CSimUsbBackend&) = delete;

    // Plugs in a new printer; returns its index (its place in the enumeration while all are in).
    int AddPrinter(SimUsbPrinterSetup setup = {});
    std::shared_ptr<CPrinterSimCore> Core(int nPrinter) const;

    // The printer disappears: open handles fail from now on, enumeration leaves it out.
    void Unplug(int nPrinter);
    // The printer is back at its place (pending replies are lost); handles opened before stay dead.
    void Replug(int nPrinter);
    // Unplug and replug at once, as between two commands: the next transfer on an old handle fails.
    void Bounce(int nPrinter);
    // The printer handles nCommands more commands and is then unplugged (the last one's write still
    // succeeds, its reply is lost); it is back at its place in the nEnumerations-th enumeration after
    // that (0: it stays away).
    void UnplugAfterCommands(int nPrinter, int nCommands, int nEnumerations);
    // The same, its nCommands (at least 1) counted from the command after the one that stores
    // the nPages-th page commit from now: a host's pace does not move where a job is cut.
    void UnplugAfterPages(int nPrinter, int nPages, int nCommands, int nEnumerations);
    // The next nCount transfers (writes or reads) on the printer fail as if the cable glitched.
    void FailNextTransfers(int nPrinter, int nCount);
    // Makes SetPipeTimeout fail (a driver that refuses the pipe policy).
    void SetPipeTimeoutFails(bool bFail);

    int EnumerationCount() const;
    int OpenCount() const;
    // Devices opened and not yet closed.
    int OpenHandleCount() const;
    int FailedWriteCount() const;
    int WriteCount() const;
    int ReadCount() const;
    int PipeResetCount() const;

    std::vector<std::string> EnumeratePaths() override;
    std::unique_ptr<IUsbDevice> Open(const std::string& strPath) override;

private:
    // Shared with the opened devices, which may outlive the backend.
    std::shared_ptr<SimUsbState> m_pState;
};
