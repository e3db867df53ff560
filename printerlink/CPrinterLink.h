#pragma once

#include "printerlink/CBusyFlag.h"
#include "printerlink/CLibUsbBackend.h"
#include "printerlink/CUsbTransport.h"
#include "printerlink/ILinkClock.h"
#include "printerlink/IPrinterTransport.h"

#include <atomic>
#include <cstdint>
#include <memory>

// The one command exchange of the printer link: every exported function talks to the printer
// through SendCommand, over USB or, in Wi-Fi mode, over the Wi-Fi transport. The library keeps
// one process-wide instance (Process()); tests may build their own.
class CPrinterLink {
public:
    static constexpr std::chrono::milliseconds kBusyInterval{10};

    // A null backend finds no USB printer; the clock paces the busy flag's retries.
    explicit CPrinterLink(std::shared_ptr<IUsbBackend> pUsbBackend, ILinkClock& clock = ILinkClock::System());
    CPrinterLink(const CPrinterLink&) = delete;
    CPrinterLink& operator=(const CPrinterLink&) = delete;

    // The instance behind the library's exports, on the libusb backend.
    static CPrinterLink& Process();
    // The libusb backend that Process() starts with (tests may give Process() another one).
    static std::shared_ptr<CLibUsbBackend> ProcessUsbBackend();

    // One exchange: writes the command (at most kMaxCommandLength bytes; pCommand null reads
    // one reply only) and reads its reply unless the command is CMD_PROGRAM or CMD_COMMIT.
    // *pReplyLength is the capacity of pReply on entry and the number of bytes stored on return
    // (the reply is cut to the capacity); pReply may be null. With new firmware the first byte
    // goes out shifted, except CMD_CONNECT; the caller's command is never changed.
    // nMinReply is the reply's size when the caller knows it (see IPrinterTransport::Exchange).
    // Returns 1 on success, 0 on failure, also when the busy flag stays taken by another thread
    // for all of the transport's attempts.
    int SendCommand(const std::uint8_t* pCommand, std::uint8_t* pReply, int nCommandLength, int* pReplyLength,
                    int nMinReply = 0);

    // Holds the busy flag for a sequence of exchanges (a command answered by several replies,
    // each read with its own read-only SendCommand) so that no other thread's exchange lands in
    // between. Returns false when the flag could not be taken; every true needs EndSequence.
    // CLinkSequence does both.
    bool BeginSequence();
    void EndSequence();

    CUsbTransport& Usb() { return m_usb; }
    // The Wi-Fi transport, owned elsewhere; null until one is set.
    void SetWifiTransport(IPrinterTransport* pTransport) { m_pWifi.store(pTransport); }
    void SetWifiMode(bool bOn) { m_bWifiMode.store(bOn); }
    bool IsWifiMode() const { return m_bWifiMode.load(); }
    // Set by ConnectToPrinter: firmware above kNewFirmwareVersion.
    void SetNewFirmware(bool bOn) { m_bNewFirmware.store(bOn); }
    bool IsNewFirmware() const { return m_bNewFirmware.load(); }
    ILinkClock& Clock() { return m_clock; }

private:
    IPrinterTransport* CurrentTransport();

    ILinkClock& m_clock;
    CUsbTransport m_usb;
    std::atomic<IPrinterTransport*> m_pWifi{nullptr};
    std::atomic<bool> m_bWifiMode{false};
    std::atomic<bool> m_bNewFirmware{false};
    CBusyFlag m_busy;
};
