#pragma once

#include "printerlink/IUsbBackend.h"
#include "tools/printer-sim/CSimUsbBackend.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The input handed out piece by piece: a 16-bit little-endian length, then that many bytes. Once
// the input is used up every read fails.
class FuzzReplyPieces {
public:
    FuzzReplyPieces(const std::uint8_t* pData, std::size_t nSize) : m_pData(pData), m_nSize(nSize) {}

    UsbTransfer Next(std::uint8_t* pBuffer, int nCapacity)
    {
        if (m_nPos + 2 > m_nSize || nCapacity < 0) {
            return {UsbStatus::Failed, 0};
        }
        std::size_t nLength = m_pData[m_nPos] | (m_pData[m_nPos + 1] << 8);
        m_nPos += 2;
        nLength = std::min(nLength, m_nSize - m_nPos);
        const std::size_t nCopied = std::min(nLength, static_cast<std::size_t>(nCapacity));
        std::memcpy(pBuffer, m_pData + m_nPos, nCopied);
        m_nPos += nLength;
        return {UsbStatus::Ok, static_cast<int>(nCopied)};
    }

private:
    const std::uint8_t* m_pData;
    std::size_t m_nSize;
    std::size_t m_nPos = 0;
};

// One read of the printer's IN pipe, bounded by nMilliseconds.
using FuzzPipeRead = std::function<UsbTransfer(std::uint8_t* pBuffer, int nCapacity, unsigned nMilliseconds)>;

// A simulated printer's device: it takes the commands and describes itself as the simulator
// does, but its IN pipe is read through the fuzz target's function.
class FuzzPipeDevice final : public IUsbDevice {
public:
    FuzzPipeDevice(std::unique_ptr<IUsbDevice> pInner, FuzzPipeRead read)
        : m_pInner(std::move(pInner)), m_read(std::move(read))
    {
    }

    bool GetDeviceDescriptor(UsbDeviceDescriptor& d) override { return m_pInner->GetDeviceDescriptor(d); }
    int GetStringDescriptor(std::uint8_t n, std::uint16_t l, std::uint8_t* p, int c) override
    {
        return m_pInner->GetStringDescriptor(n, l, p, c);
    }
    bool QueryEndpoints(std::vector<UsbEndpointInfo>& e) override { return m_pInner->QueryEndpoints(e); }
    bool SetPipeTimeout(std::uint8_t p, unsigned ms) override
    {
        m_nTimeoutMs = ms;
        return m_pInner->SetPipeTimeout(p, ms);
    }
    bool ResetPipe(std::uint8_t p) override { return m_pInner->ResetPipe(p); }
    UsbTransfer BulkWrite(std::uint8_t p, const std::uint8_t* d, int n) override
    {
        return m_pInner->BulkWrite(p, d, n);
    }
    UsbTransfer BulkRead(std::uint8_t, std::uint8_t* b, int n) override { return m_read(b, n, m_nTimeoutMs); }
    UsbTransfer BulkReadFor(std::uint8_t, std::uint8_t* b, int n, unsigned ms) override
    {
        return m_read(b, n, ms);
    }

private:
    std::unique_ptr<IUsbDevice> m_pInner;
    FuzzPipeRead m_read;
    unsigned m_nTimeoutMs = 1000;
};

// A USB system of one simulated printer whose IN pipe is read through the fuzz target's function.
class FuzzPipeBackend final : public IUsbBackend {
public:
    explicit FuzzPipeBackend(FuzzPipeRead read) : m_read(std::move(read)) { m_pSim->AddPrinter(); }
    std::vector<std::string> EnumeratePaths() override { return m_pSim->EnumeratePaths(); }
    std::unique_ptr<IUsbDevice> Open(const std::string& strPath) override
    {
        std::unique_ptr<IUsbDevice> pDevice = m_pSim->Open(strPath);
        return pDevice ? std::make_unique<FuzzPipeDevice>(std::move(pDevice), m_read) : nullptr;
    }

private:
    std::shared_ptr<CSimUsbBackend> m_pSim = std::make_shared<CSimUsbBackend>();
    FuzzPipeRead m_read;
};
