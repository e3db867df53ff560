/*
 * Sends printer commands over USB or, in Wi-Fi mode, over the Wi-Fi transport, one exchange at a
 * time. SendCommand and BeginSequence take the same busy flag, which its owner may take again, so
 * a thread can send commands between BeginSequence and EndSequence while other threads' commands
 * wait or give up.
 */
#include "printerlink/CPrinterLink.h"

#include "printerlink/PrinterCommand.h"

#include <utility>

CPrinterLink::CPrinterLink(std::shared_ptr<IUsbBackend> pUsbBackend, ILinkClock& clock)
    : m_clock(clock), m_usb(std::move(pUsbBackend))
{
}

CPrinterLink& CPrinterLink::Process()
{
    // Never destroyed: exports may be called from threads that outlive static destruction.
    static CPrinterLink* pLink = new CPrinterLink(ProcessUsbBackend());
    return *pLink;
}

std::shared_ptr<CLibUsbBackend> CPrinterLink::ProcessUsbBackend()
{
    static const std::shared_ptr<CLibUsbBackend> pBackend = std::make_shared<CLibUsbBackend>();
    return pBackend;
}

IPrinterTransport* CPrinterLink::CurrentTransport()
{
    if (m_bWifiMode.load())
        return m_pWifi.load();
    return &m_usb;
}

int CPrinterLink::SendCommand(const std::uint8_t* pCommand, std::uint8_t* pReply, int nCommandLength,
                              int* pReplyLength, int nMinReply)
{
    if (pCommand && nCommandLength > kMaxCommandLength)
        return 0;
    IPrinterTransport* pTransport = CurrentTransport();
    if (!pTransport)
        return 0;
    if (!m_busy.Take(pTransport->BusyAttempts(), kBusyInterval, m_clock))
        return 0;
    // The shift is for new firmware, and the connect command goes out unshifted even then.
    const bool bShift = pCommand && nCommandLength > 0 && m_bNewFirmware.load() && pCommand[0] != CMD_CONNECT;
    const int nResult =
        pTransport->Exchange(pCommand, pReply, nCommandLength, pReplyLength, bShift, nMinReply);
    m_busy.Release();
    // Any transport result other than 1, a negative one included, reaches the caller as 0.
    return nResult == 1 ? 1 : 0;
}

bool CPrinterLink::BeginSequence()
{
    IPrinterTransport* pTransport = CurrentTransport();
    // With no transport the USB attempt count stands in, so a sequence can still begin.
    const int nAttempts = pTransport ? pTransport->BusyAttempts() : CUsbTransport::kBusyAttempts;
    return m_busy.Take(nAttempts, kBusyInterval, m_clock);
}

void CPrinterLink::EndSequence()
{
    m_busy.Release();
}
