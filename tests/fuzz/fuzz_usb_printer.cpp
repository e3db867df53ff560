// The printer API over USB on any bytes as the printer's IN pipe. The simulated printer's device
// takes the commands and describes itself, but its IN pipe carries the input as 64-byte bulk
// packets (a length byte, then that many bytes; a length byte over 64 is a packet that does not
// come in time) and fails once the input is used up; each reply is assembled from the packets as
// the product's libusb device assembles it. Meanwhile the API connects, reads the description,
// the status, an SD block, motor positions, system variables and the cartridge record. Waits
// take time on a test clock only.

#include "printerlink/CPrinterLink.h"
#include "printerlink/LinkLog.h"
#include "printerlink/src/CUsbPacketReader.h"
#include "support/FuzzPrinterReaders.h"
#include "support/FuzzUsbPrinter.h"
#include "tools/printer-sim/CSimClock.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

using namespace std::chrono_literals;

constexpr int kPacketSize = 64;

// The input, handed out packet by packet.
class InputPackets {
public:
    InputPackets(const std::uint8_t* pData, std::size_t nSize, CSimClock& clock)
        : m_pData(pData), m_nSize(nSize), m_clock(clock)
    {
    }

    UsbTransfer Next(std::uint8_t* pPacket, int nLength, unsigned nTimeoutMs)
    {
        if (m_nPos >= m_nSize)
            return {UsbStatus::Failed, 0};
        const std::size_t nAnnounced = m_pData[m_nPos++];
        if (nAnnounced > kPacketSize) {
            m_clock.Sleep(std::chrono::milliseconds(nTimeoutMs));
            return {UsbStatus::Timeout, 0};
        }
        m_clock.Sleep(1ms);
        const std::size_t nBytes =
            std::min({nAnnounced, m_nSize - m_nPos, static_cast<std::size_t>(nLength)});
        std::memcpy(pPacket, m_pData + m_nPos, nBytes);
        m_nPos += nBytes;
        return {UsbStatus::Ok, static_cast<int>(nBytes)};
    }

private:
    const std::uint8_t* m_pData;
    std::size_t m_nSize;
    CSimClock& m_clock;
    std::size_t m_nPos = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    static const bool bQuiet = [] {
        SetLinkLogSink([](std::string_view) {});
        return true;
    }();
    (void)bQuiet;

    CSimClock clock;
    InputPackets packets(pData, nSize, clock);
    CPrinterLink& link = CPrinterLink::Process();
    link.SetWifiMode(false);
    link.SetNewFirmware(false);
    link.Usb().SetBackend(
        std::make_shared<FuzzPipeBackend>([&](std::uint8_t* pBuffer, int nCapacity, unsigned nMilliseconds) {
            // Replies are assembled from the packets as the product's libusb device does it.
            const CUsbPacketReader reader(
                [&](std::uint8_t* pPacket, int nLength, unsigned nTimeoutMs) {
                    return packets.Next(pPacket, nLength, nTimeoutMs);
                },
                kPacketSize, CUsbPacketReader::kGapMs, clock);
            return reader.ReadReply(pBuffer, nCapacity, nMilliseconds);
        }));

    CallPrinterReaders();

    link.Usb().SetBackend(nullptr);
    return 0;
}
