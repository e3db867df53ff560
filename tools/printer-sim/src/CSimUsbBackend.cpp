#include "tools/printer-sim/CSimUsbBackend.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <deque>
#include <map>
#include <utility>

namespace {

constexpr char kPathPrefix[] = "sim-usb:";

struct SimPrinter {
    SimUsbPrinterSpec spec;
    std::shared_ptr<CPrinterSimCore> pCore;
    bool bPresent = true;
    int nGeneration = 0; // changes at every unplug; handles of an older generation are dead
    int nFailingTransfers = 0;
    std::deque<CPrinterSimCore::Reply> pending;
};

} // namespace

struct CSimUsbBackend::State {
    std::mutex mutex;
    std::vector<SimPrinter> printers;
    bool bPipeTimeoutFails = false;
    int nEnumerations = 0;
    int nOpens = 0;
    int nOpenHandles = 0;
    int nFailedWrites = 0;
    int nWrites = 0;
    int nReads = 0;
    int nPipeResets = 0;
};

namespace {

void AppendDescriptorString(std::vector<std::uint8_t>& out, const std::string& strText)
{
    out.push_back(static_cast<std::uint8_t>(2 + 2 * strText.size()));
    out.push_back(3);
    for (const char c : strText) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0);
    }
}

class CSimUsbDevice final : public IUsbDevice {
public:
    CSimUsbDevice(std::shared_ptr<CSimUsbBackend::State> pState, int nPrinter, int nGeneration)
        : m_pState(std::move(pState)), m_nPrinter(nPrinter), m_nGeneration(nGeneration)
    {
    }
    ~CSimUsbDevice() override
    {
        std::lock_guard lock(m_pState->mutex);
        --m_pState->nOpenHandles;
    }
    CSimUsbDevice(const CSimUsbDevice&) = delete;
    CSimUsbDevice& operator=(const CSimUsbDevice&) = delete;

    bool GetDeviceDescriptor(UsbDeviceDescriptor& descriptor) override
    {
        std::lock_guard lock(m_pState->mutex);
        if (!AliveLocked())
            return false;
        const SimUsbPrinterSpec& spec = Printer().spec;
        descriptor = UsbDeviceDescriptor{18,     1, 0x0200, 0, 0, 0, 64, spec.nVendorId, spec.nProductId,
                                         0x0100, 0, 1,      2, 1};
        return true;
    }

    int GetStringDescriptor(std::uint8_t nIndex, std::uint16_t, std::uint8_t* pBuffer, int nCapacity) override
    {
        std::lock_guard lock(m_pState->mutex);
        if (!AliveLocked() || nCapacity < 2)
            return 0;
        std::vector<std::uint8_t> descriptor;
        if (nIndex == 1)
            AppendDescriptorString(descriptor, Printer().spec.strProduct);
        else if (nIndex == 2)
            AppendDescriptorString(descriptor, Printer().spec.strUsbSerial);
        else
            return 0;
        const int n = std::min(nCapacity, static_cast<int>(descriptor.size()));
        std::memcpy(pBuffer, descriptor.data(), static_cast<std::size_t>(n));
        return n;
    }

    bool QueryEndpoints(std::vector<UsbEndpointInfo>& endpoints) override
    {
        std::lock_guard lock(m_pState->mutex);
        if (!AliveLocked())
            return false;
        endpoints = Printer().spec.endpoints;
        return true;
    }

    bool SetPipeTimeout(std::uint8_t, unsigned) override
    {
        std::lock_guard lock(m_pState->mutex);
        return AliveLocked() && !m_pState->bPipeTimeoutFails;
    }

    bool ResetPipe(std::uint8_t) override
    {
        std::lock_guard lock(m_pState->mutex);
        ++m_pState->nPipeResets;
        return AliveLocked();
    }

    UsbTransfer BulkWrite(std::uint8_t, const std::uint8_t* pData, int nLength) override
    {
        std::shared_ptr<CPrinterSimCore> pCore;
        {
            std::lock_guard lock(m_pState->mutex);
            ++m_pState->nWrites;
            if (!AliveLocked() || ConsumeFailureLocked()) {
                ++m_pState->nFailedWrites;
                return {UsbStatus::Failed, 0};
            }
            pCore = Printer().pCore;
        }
        // The core has its own lock; holding both would order them against the tests' calls.
        std::vector<CPrinterSimCore::Reply> replies =
            pCore->HandleCommand({pData, static_cast<std::size_t>(nLength)});
        std::lock_guard lock(m_pState->mutex);
        if (!AliveLocked())
            return {UsbStatus::Failed, 0};
        for (CPrinterSimCore::Reply& reply : replies)
            Printer().pending.push_back(std::move(reply));
        return {UsbStatus::Ok, nLength};
    }

    UsbTransfer BulkRead(std::uint8_t, std::uint8_t* pBuffer, int nCapacity) override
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
        std::memcpy(pBuffer, reply.data(), static_cast<std::size_t>(n));
        if (n == static_cast<int>(reply.size()))
            pending.pop_front();
        else
            reply.erase(reply.begin(), reply.begin() + n);
        return {UsbStatus::Ok, n};
    }

    UsbTransfer BulkReadFor(std::uint8_t nPipe, std::uint8_t* pBuffer, int nCapacity, unsigned) override
    {
        return BulkRead(nPipe, pBuffer, nCapacity);
    }

private:
    bool ConsumeFailureLocked()
    {
        int& nFailing = Printer().nFailingTransfers;
        if (nFailing == 0)
            return false;
        --nFailing;
        return true;
    }
    SimPrinter& Printer() { return m_pState->printers[static_cast<std::size_t>(m_nPrinter)]; }
    bool AliveLocked()
    {
        const SimPrinter& printer = Printer();
        return printer.bPresent && printer.nGeneration == m_nGeneration;
    }

    std::shared_ptr<CSimUsbBackend::State> m_pState;
    int m_nPrinter;
    int m_nGeneration;
};

} // namespace

CSimUsbBackend::CSimUsbBackend() : m_pState(std::make_shared<State>()) {}

int CSimUsbBackend::AddPrinter(SimUsbPrinterSpec spec)
{
    std::lock_guard lock(m_pState->mutex);
    SimPrinter printer;
    printer.pCore = std::make_shared<CPrinterSimCore>(spec.printer);
    printer.spec = std::move(spec);
    m_pState->printers.push_back(std::move(printer));
    return static_cast<int>(m_pState->printers.size()) - 1;
}

std::shared_ptr<CPrinterSimCore> CSimUsbBackend::Core(int nPrinter) const
{
    std::lock_guard lock(m_pState->mutex);
    return m_pState->printers.at(static_cast<std::size_t>(nPrinter)).pCore;
}

void CSimUsbBackend::Unplug(int nPrinter)
{
    std::lock_guard lock(m_pState->mutex);
    SimPrinter& printer = m_pState->printers.at(static_cast<std::size_t>(nPrinter));
    printer.bPresent = false;
    ++printer.nGeneration;
    printer.pending.clear();
}

void CSimUsbBackend::Replug(int nPrinter)
{
    std::lock_guard lock(m_pState->mutex);
    SimPrinter& printer = m_pState->printers.at(static_cast<std::size_t>(nPrinter));
    printer.bPresent = true;
    ++printer.nGeneration;
    printer.pending.clear();
}

void CSimUsbBackend::Bounce(int nPrinter)
{
    Unplug(nPrinter);
    Replug(nPrinter);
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
    const char* pFirst = strPath.data() + sizeof kPathPrefix - 1;
    const char* pLast = strPath.data() + strPath.size();
    std::size_t nIndex = 0;
    const auto [pEnd, error] = std::from_chars(pFirst, pLast, nIndex);
    if (error != std::errc{} || pEnd != pLast || nIndex >= m_pState->printers.size() ||
        !m_pState->printers[nIndex].bPresent)
        return nullptr;
    ++m_pState->nOpenHandles;
    return std::make_unique<CSimUsbDevice>(m_pState, static_cast<int>(nIndex),
                                           m_pState->printers[nIndex].nGeneration);
}
