/*
 * Keeps a list of simulated printers behind one mutex and lets the caller script their cable
 * faults. Enumeration turns the present printers into path strings, and opening such a path yields
 * a device handle stamped with the printer's current generation. A change of presence raises the
 * generation and drops queued replies, so older handles stay dead even after the printer returns.
 * Scheduled unplugs are armed here, counted down by the device's writes, and undone by counting
 * enumerations. The state is shared with the devices by shared pointer, so an open handle keeps it
 * alive without the backend.
 */
#include "tools/printer-sim/CSimUsbBackend.h"

#include "CSimUsbDevice.h"
#include "SimUsbState.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace {

constexpr char kPathPrefix[] = "sim-usb:";

} // namespace

CSimUsbBackend::CSimUsbBackend() : m_pState(std::make_shared<SimUsbState>()) {}

int CSimUsbBackend::AddPrinter(SimUsbPrinterSetup setup)
{
    std::lock_guard lock(m_pState->mutex);
    SimUsbPrinter printer;
    // Built from setup.printer before the next line moves the setup away.
    printer.pCore = std::make_shared<CPrinterSimCore>(setup.printer);
    printer.setup = std::move(setup);
    m_pState->printers.push_back(std::move(printer));
    // The index is the printer's identity: it goes into the path and into device handles, so
    // entries must not be removed or reordered.
    return static_cast<int>(m_pState->printers.size()) - 1;
}

std::shared_ptr<CPrinterSimCore> CSimUsbBackend::Core(int nPrinter) const
{
    std::lock_guard lock(m_pState->mutex);
    // A negative index converts to a huge unsigned value, so at() throws std::out_of_range for it
    // just as for one past the end.
    return m_pState->printers.at(static_cast<std::size_t>(nPrinter)).pCore;
}

void CSimUsbBackend::Unplug(int nPrinter)
{
    std::lock_guard lock(m_pState->mutex);
    SimUsbPrinter& printer = m_pState->printers.at(static_cast<std::size_t>(nPrinter));
    printer.bPresent = false;
    ++printer.nGeneration;
    printer.pending.clear();
}

void CSimUsbBackend::Replug(int nPrinter)
{
    std::lock_guard lock(m_pState->mutex);
    SimUsbPrinter& printer = m_pState->printers.at(static_cast<std::size_t>(nPrinter));
    printer.bPresent = true;
    ++printer.nGeneration;
    printer.pending.clear();
}

void CSimUsbBackend::Bounce(int nPrinter)
{
    // Both calls lock the mutex themselves, so it must not be held here. Another thread may
    // enumerate in between and find the printer gone.
    Unplug(nPrinter);
    Replug(nPrinter);
}

void CSimUsbBackend::UnplugAfterCommands(int nPrinter, int nCommands, int nEnumerations)
{
    std::lock_guard lock(m_pState->mutex);
    SimUsbPrinter& printer = m_pState->printers.at(static_cast<std::size_t>(nPrinter));
    printer.nCommandsBeforeUnplug = nCommands;
    printer.nEnumerationsUntilReplug = nEnumerations;
}

void CSimUsbBackend::UnplugAfterPages(int nPrinter, int nPages, int nCommands, int nEnumerations)
{
    std::lock_guard lock(m_pState->mutex);
    SimUsbPrinter& printer = m_pState->printers.at(static_cast<std::size_t>(nPrinter));
    // Made absolute against the commits so far: with 3 commits and nPages 2 the threshold is 5. At
    // least one page is required because BulkWrite reads a threshold of 0 as not armed.
    printer.nPagesBeforeUnplug = printer.pCore->Jobs().Commits().size() + static_cast<std::size_t>(std::max(nPages, 1));
    printer.nCommandsAfterPages = nCommands;
    printer.nEnumerationsUntilReplug = nEnumerations;
}

void CSimUsbBackend::FailNextTransfers(int nPrinter, int nCount)
{
    std::lock_guard lock(m_pState->mutex);
    m_pState->printers.at(static_cast<std::size_t>(nPrinter)).nFailingTransfers = nCount;
}

void CSimUsbBackend::SetPipeTimeoutFails(bool bFail)
{
    std::lock_guard lock(m_pState->mutex);
    m_pState->bPipeTimeoutFails = bFail;
}

int CSimUsbBackend::EnumerationCount() const
{
    std::lock_guard lock(m_pState->mutex);
    return m_pState->nEnumerations;
}

int CSimUsbBackend::OpenCount() const
{
    std::lock_guard lock(m_pState->mutex);
    return m_pState->nOpens;
}

int CSimUsbBackend::OpenHandleCount() const
{
    std::lock_guard lock(m_pState->mutex);
    return m_pState->nOpenHandles;
}

int CSimUsbBackend::FailedWriteCount() const
{
    std::lock_guard lock(m_pState->mutex);
    return m_pState->nFailedWrites;
}

int CSimUsbBackend::WriteCount() const
{
    std::lock_guard lock(m_pState->mutex);
    return m_pState->nWrites;
}

int CSimUsbBackend::ReadCount() const
{
    std::lock_guard lock(m_pState->mutex);
    return m_pState->nReads;
}

int CSimUsbBackend::PipeResetCount() const
{
    std::lock_guard lock(m_pState->mutex);
    return m_pState->nPipeResets;
}

std::vector<std::string> CSimUsbBackend::EnumeratePaths()
{
    std::lock_guard lock(m_pState->mutex);
    ++m_pState->nEnumerations;
    std::vector<std::string> paths;
    for (SimUsbPrinter& printer : m_pState->printers) {
        // The countdown moves only for an absent printer with a nonzero count. Starting at 2, the
        // first enumeration lowers it to 1 and skips the printer, the second reaches 0 and brings
        // it back. A count of 0 leaves it unplugged until Replug.
        if (printer.bPresent || printer.nEnumerationsUntilReplug == 0 ||
            --printer.nEnumerationsUntilReplug > 0)
            continue;
        printer.bPresent = true;
        ++printer.nGeneration;
        printer.pending.clear();
    }
    // A second pass, so a printer that came back in this very call is already listed.
    for (std::size_t i = 0; i < m_pState->printers.size(); ++i)
        if (m_pState->printers[i].bPresent)
            paths.push_back(kPathPrefix + std::to_string(i));
    return paths;
}

std::unique_ptr<IUsbDevice> CSimUsbBackend::Open(const std::string& strPath)
{
    std::lock_guard lock(m_pState->mutex);
    ++m_pState->nOpens;
    if (strPath.rfind(kPathPrefix, 0) != 0)
        return nullptr;
    // sizeof counts the terminating zero, so 1 comes off to land on the first digit.
    const char* pFirst = strPath.data() + sizeof kPathPrefix - 1;
    const char* pLast = strPath.data() + strPath.size();
    std::size_t nIndex = 0;
    const auto [pEnd, error] = std::from_chars(pFirst, pLast, nIndex);
    // The whole rest must be a number: "sim-usb:1x" parses as 1 but stops before the end and is
    // refused, and an empty rest is a parse error.
    if (error != std::errc{} || pEnd != pLast || nIndex >= m_pState->printers.size() ||
        !m_pState->printers[nIndex].bPresent)
        return nullptr;
    // The matching decrement is in the device's destructor, while nOpens above also counts failed
    // attempts.
    ++m_pState->nOpenHandles;
    return std::make_unique<CSimUsbDevice>(m_pState, static_cast<int>(nIndex),
                                           m_pState->printers[nIndex].nGeneration);
}
