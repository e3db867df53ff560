#include "CUsbPacketReader.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

CUsbPacketReader::CUsbPacketReader(PacketRead readPacket, int nPacketSize, unsigned nGapMs, ILinkClock& clock)
    : m_readPacket(std::move(readPacket)), m_nPacketSize(std::max(nPacketSize, 1)), m_nGapMs(nGapMs),
      m_clock(clock)
{
}

UsbTransfer CUsbPacketReader::ReadReply(std::uint8_t* pBuffer, int nCapacity, unsigned nTimeoutMs) const
{
    using std::chrono::milliseconds;
    const auto deadline = m_clock.Now() + milliseconds(nTimeoutMs);
    // Whole packets are read into a packet buffer, so a packet never overflows a smaller rest of
    // the caller's buffer.
    std::vector<std::uint8_t> packet(static_cast<std::size_t>(m_nPacketSize));
    int nStored = 0;
    bool bStarted = false; // a packet (of any length, a zero-length one too) has arrived
    for (;;) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - m_clock.Now()).count();
        // The first packet may take the whole time-out; the later ones share what is left of it.
        if (bStarted && left <= 0)
            break;
        const unsigned nWaitMs =
            bStarted ? std::min<unsigned>(m_nGapMs, static_cast<unsigned>(left)) : nTimeoutMs;
        const UsbTransfer result = m_readPacket(packet.data(), m_nPacketSize, nWaitMs);
        if (result.eStatus == UsbStatus::Failed)
            return {UsbStatus::Failed, 0};
        const int nBytes = std::clamp(result.nBytes, 0, m_nPacketSize);
        const int nCopy = std::min(nBytes, nCapacity - nStored);
        if (nCopy > 0) {
            std::memcpy(pBuffer + nStored, packet.data(), static_cast<std::size_t>(nCopy));
            nStored += nCopy;
        }
        bStarted = bStarted || nBytes > 0 || result.eStatus == UsbStatus::Ok;
        if (result.eStatus == UsbStatus::Timeout || nBytes < m_nPacketSize)
            break;
    }
    if (!bStarted)
        return {UsbStatus::Timeout, 0};
    return {UsbStatus::Ok, nStored};
}
