// The replies of a USB printer's Wi-Fi module on any bytes. The simulated printer's device takes
// the requests, but every read of its pipe brings the next piece of the input instead (a 16-bit
// little-endian length, then that many bytes) and fails once the input is used up, while the
// module scans, reads and sets its access mode, reads its status and joins a network. Reads take
// time on a test clock, so the module's time limits pass without waiting.

#include "printerlink/CPrinterLink.h"
#include "printerlink/CWifiModule.h"
#include "printerlink/LinkLog.h"
#include "tools/printer-sim/CSimClock.h"
#include "tools/printer-sim/CSimUsbBackend.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;

// The input, handed out piece by piece.
class ReplyPieces {
public:
    ReplyPieces(const std::uint8_t* pData, std::size_t nSize) : m_pData(pData), m_nSize(nSize) {}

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

class FuzzReplyDevice final : public IUsbDevice {
public:
    FuzzReplyDevice(std::unique_ptr<IUsbDevice> pInner, ReplyPieces& replies, CSimClock& clock)
        : m_pInner(std::move(pInner)), m_replies(replies), m_clock(clock)
    {
    }

    bool GetDeviceDescriptor(UsbDeviceDescriptor& d) override { return m_pInner->GetDeviceDescriptor(d); }
    int GetStringDescriptor(std::uint8_t n, std::uint16_t l, std::uint8_t* p, int c) override
    {
        return m_pInner->GetStringDescriptor(n, l, p, c);
    }
    bool QueryEndpoints(std::vector<UsbEndpointInfo>& e) override { return m_pInner->QueryEndpoints(e); }
    bool SetPipeTimeout(std::uint8_t p, unsigned ms) override { return m_pInner->SetPipeTimeout(p, ms); }
    bool ResetPipe(std::uint8_t p) override { return m_pInner->ResetPipe(p); }
    UsbTransfer BulkWrite(std::uint8_t p, const std::uint8_t* d, int n) override
    {
        return m_pInner->BulkWrite(p, d, n);
    }
    UsbTransfer BulkRead(std::uint8_t, std::uint8_t* b, int n) override { return Read(b, n); }
    UsbTransfer BulkReadFor(std::uint8_t, std::uint8_t* b, int n, unsigned) override { return Read(b, n); }

private:
    UsbTransfer Read(std::uint8_t* pBuffer, int nCapacity)
    {
        m_clock.Sleep(8ms);
        return m_replies.Next(pBuffer, nCapacity);
    }

    std::unique_ptr<IUsbDevice> m_pInner;
    ReplyPieces& m_replies;
    CSimClock& m_clock;
};

class FuzzReplyBackend final : public IUsbBackend {
public:
    FuzzReplyBackend(ReplyPieces& replies, CSimClock& clock) : m_replies(replies), m_clock(clock)
    {
        m_pSim->AddPrinter();
    }
    std::vector<std::string> EnumeratePaths() override { return m_pSim->EnumeratePaths(); }
    std::unique_ptr<IUsbDevice> Open(const std::string& strPath) override
    {
        std::unique_ptr<IUsbDevice> pDevice = m_pSim->Open(strPath);
        return pDevice ? std::make_unique<FuzzReplyDevice>(std::move(pDevice), m_replies, m_clock) : nullptr;
    }

private:
    std::shared_ptr<CSimUsbBackend> m_pSim = std::make_shared<CSimUsbBackend>();
    ReplyPieces& m_replies;
    CSimClock& m_clock;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    static const bool bQuiet = [] {
        SetLinkLogSink([](std::string_view) {});
        return true;
    }();
    (void)bQuiet;

    ReplyPieces replies(pData, nSize);
    CSimClock clock;
    CPrinterLink link(std::make_shared<FuzzReplyBackend>(replies, clock), clock);
    CWifiModule module(link);

    char names[CWifiModule::kMaxNames][CWifiModule::kNameSize];
    module.SearchAP(names);
    int nMode = 0;
    int nValue = 0;
    char a[CWifiModule::kModeFieldSize] = {};
    char b[CWifiModule::kModeFieldSize] = {};
    char c[CWifiModule::kModeFieldSize] = {};
    module.GetWifiAccessMode(&nMode, &nValue, a, b, c);
    std::uint8_t status[CWifiModule::kStatusSize];
    module.GetWifiConnectStatus(status);
    module.SetWifiAccessMode(1, 2, a, b, c);
    const std::uint8_t block[CWifiModule::kJoinBlockSize] = {};
    module.ConnectAP("network", "password", 0, 0, block);
    return 0;
}
