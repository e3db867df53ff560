/*
 * Answers USB calls for one opened printer from the shared state. Under the state's mutex, calls
 * check that the printer is present and still in the generation the handle was opened with. A bulk
 * write hands the command to the printer's core and queues the replies, and bulk reads take them
 * from the front of that queue. The queue belongs to the printer, so two handles on one printer
 * share it. Writes also drive the scheduled unplugs, which can kill the handle right after a write
 * that succeeded.
 */
#include "CSimUsbDevice.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace {

std::vector<std::uint8_t> StringDescriptor(const std::string& strText)
{
    std::vector<std::uint8_t> descriptor;
    // The length byte covers a two-byte header plus two bytes per character: 126 characters give
    // 254, the largest even value that fits. Longer text is cut.
    const std::size_t nLength = std::min<std::size_t>(strText.size(), 126);
    descriptor.push_back(static_cast<std::uint8_t>(2 + 2 * nLength));
    descriptor.push_back(3);
    for (std::size_t i = 0; i < nLength; ++i) {
        // A character becomes one UTF-16LE unit with a zero high byte, which holds for ASCII text.
        descriptor.push_back(static_cast<std::uint8_t>(strText[i]));
        descriptor.push_back(0);
    }
    return descriptor;
}

} // namespace

CSimUsbDevice::CSimUsbDevice(std::shared_ptr<SimUsbState> pState, int nPrinter, int nGeneration)
    : m_pState(std::move(pState)), m_nPrinter(nPrinter), m_nGeneration(nGeneration)
{
}

CSimUsbDevice::~CSimUsbDevice()
{
    std::lock_guard lock(m_pState->mutex);
    --m_pState->nOpenHandles;
}

SimUsbPrinter& CSimUsbDevice::Printer()
{
    // Call with the mutex held, and do not use the reference after releasing it.
    return m_pState->printers[static_cast<std::size_t>(m_nPrinter)];
}

bool CSimUsbDevice::AliveLocked()
{
    const SimUsbPrinter& printer = Printer();
    // Presence alone is not enough: a handle opened at generation 0 finds the printer present
    // again at generation 2 after an unplug and replug, and must stay dead.
    return printer.bPresent && printer.nGeneration == m_nGeneration;
}

bool CSimUsbDevice::ConsumeFailureLocked()
{
    // Reads and writes draw on the same count. Callers test AliveLocked first, so a transfer on a
    // dead handle does not use up a scripted failure.
    int& nFailing = Printer().nFailingTransfers;
    if (nFailing == 0)
        return false;
    --nFailing;
    return true;
}

bool CSimUsbDevice::GetDeviceDescriptor(UsbDeviceDescriptor& descriptor)
{
    std::lock_guard lock(m_pState->mutex);
    if (!AliveLocked())
        return false;
    const SimUsbPrinterSetup& setup = Printer().setup;
    descriptor = UsbDeviceDescriptor{18,
                                     1,
                                     0x0200,
                                     0,
                                     0,
                                     0,
                                     64,
                                     setup.nVendorId,
                                     setup.nProductId,
                                     0x0100,
                                     0,
                                     kProductString,
                                     kSerialString,
                                     1};
    return true;
}

int CSimUsbDevice::GetStringDescriptor(std::uint8_t nIndex, std::uint16_t, std::uint8_t* pBuffer,
                                       int nCapacity)
{
    std::lock_guard lock(m_pState->mutex);
    if (!AliveLocked() || nCapacity < 2)
        return 0;
    std::vector<std::uint8_t> descriptor;
    if (nIndex == kProductString)
        descriptor = StringDescriptor(Printer().setup.strProduct);
    else if (nIndex == kSerialString)
        descriptor = StringDescriptor(Printer().setup.strUsbSerial);
    else
        return 0;
    // A short buffer gets the first bytes while the length byte still tells the full size: a
    // 10-character string is 22 bytes, and a capacity of 2 returns 2 bytes, the first being 22.
    const int n = std::min(nCapacity, static_cast<int>(descriptor.size()));
    std::memcpy(pBuffer, descriptor.data(), static_cast<std::size_t>(n));
    return n;
}

bool CSimUsbDevice::QueryEndpoints(std::vector<UsbEndpointInfo>& endpoints)
{
    std::lock_guard lock(m_pState->mutex);
    if (!AliveLocked())
        return false;
    endpoints = Printer().setup.endpoints;
    return true;
}

bool CSimUsbDevice::SetPipeTimeout(std::uint8_t, unsigned)
{
    std::lock_guard lock(m_pState->mutex);
    return AliveLocked() && !m_pState->bPipeTimeoutFails;
}

bool CSimUsbDevice::ResetPipe(std::uint8_t)
{
    std::lock_guard lock(m_pState->mutex);
    ++m_pState->nPipeResets;
    return AliveLocked();
}

UsbTransfer CSimUsbDevice::BulkWrite(std::uint8_t, const std::uint8_t* pData, int nLength)
{
    std::shared_ptr<CPrinterSimCore> pCore;
    {
        std::lock_guard lock(m_pState->mutex);
        ++m_pState->nWrites;
        // Failing here keeps the command from the core, so it has no effect on the printer and
        // does not advance the unplug countdown.
        if (!AliveLocked() || ConsumeFailureLocked()) {
            ++m_pState->nFailedWrites;
            return {UsbStatus::Failed, 0};
        }
        pCore = Printer().pCore;
    }
    // The core has its own lock; it is not called under the USB state's lock so that the two
    // are never taken in opposite orders.
    std::vector<CPrinterSimCore::Reply> replies =
        pCore->HandleCommand({pData, static_cast<std::size_t>(nLength)});
    std::lock_guard lock(m_pState->mutex);
    // The printer may have been unplugged while the core worked. The command has then taken
    // effect, but its replies are discarded and the caller sees a failure.
    if (!AliveLocked())
        return {UsbStatus::Failed, 0};
    SimUsbPrinter& printer = Printer();
    for (CPrinterSimCore::Reply& reply : replies)
        printer.pending.push_back(std::move(reply));
    // The page trigger excludes the countdown in the same write, so the command that reaches the
    // page threshold is not counted itself. With nCommandsAfterPages 2, two more writes succeed
    // and the second one unplugs.
    if (printer.nPagesBeforeUnplug > 0 && pCore->Jobs().Commits().size() >= printer.nPagesBeforeUnplug) {
        printer.nPagesBeforeUnplug = 0;
        printer.nCommandsBeforeUnplug = printer.nCommandsAfterPages;
    } else if (printer.nCommandsBeforeUnplug > 0 && --printer.nCommandsBeforeUnplug == 0) {
        // This write still reports success, but the replies just queued are lost; the caller meets
        // the unplug on its next call.
        printer.bPresent = false;
        ++printer.nGeneration;
        printer.pending.clear();
    }
    return {UsbStatus::Ok, nLength};
}

UsbTransfer CSimUsbDevice::BulkRead(std::uint8_t, std::uint8_t* pBuffer, int nCapacity)
{
    std::lock_guard lock(m_pState->mutex);
    ++m_pState->nReads;
    if (!AliveLocked() || ConsumeFailureLocked())
        return {UsbStatus::Failed, 0};
    std::deque<CPrinterSimCore::Reply>& pending = Printer().pending;
    if (pending.empty())
        return {UsbStatus::Timeout, 0};
    CPrinterSimCore::Reply& reply = pending.front();
    const int n = std::min(nCapacity, static_cast<int>(reply.size()));
    // An empty reply (a zero-length packet) may have no storage at all.
    std::copy_n(reply.begin(), n, pBuffer);
    // A 100-byte reply read with capacity 64 gives 64 bytes and leaves 36 at the front for the
    // next read. Two replies are not merged into one read.
    if (n == static_cast<int>(reply.size()))
        pending.pop_front();
    else
        reply.erase(reply.begin(), reply.begin() + n);
    return {UsbStatus::Ok, n};
}

UsbTransfer CSimUsbDevice::BulkReadFor(std::uint8_t nPipe, std::uint8_t* pBuffer, int nCapacity, unsigned)
{
    return BulkRead(nPipe, pBuffer, nCapacity);
}
