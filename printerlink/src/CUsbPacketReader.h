#pragma once

#include "printerlink/ILinkClock.h"
#include "printerlink/IUsbDevice.h"

#include <functional>

// Reads one printer reply from a bulk IN pipe packet by packet. A reply ends with a packet
// shorter than the endpoint's packet size (a zero-length one included). A reply that ends
// exactly on a packet boundary has no such packet, so after a full packet the next one is waited
// for only nGapMs: when none comes, the reply is complete. Bytes that arrived before a time-out
// are data.
//
// The time-out bounds the whole reply, not each packet: a device that keeps sending full packets
// would otherwise hold the reader, and with it the link, for ever. What came until then is the
// reply (cut to the caller's capacity); the rest of the stream stays in the pipe.
class CUsbPacketReader {
public:
    // Reads at most one packet (nLength is the packet size) into pPacket within nTimeoutMs.
    using PacketRead = std::function<UsbTransfer(std::uint8_t* pPacket, int nLength, unsigned nTimeoutMs)>;

    static constexpr unsigned kGapMs = 50;

    // The clock measures the time the whole reply has taken.
    CUsbPacketReader(PacketRead readPacket, int nPacketSize, unsigned nGapMs = kGapMs,
                     ILinkClock& clock = ILinkClock::System());

    // Ok with the reply's bytes (cut to nCapacity; the rest of a longer reply is read and
    // dropped), Timeout when nothing came within nTimeoutMs, Failed when the first packet failed.
    // Returns once nTimeoutMs have passed in all, whatever the device still sends.
    UsbTransfer ReadReply(std::uint8_t* pBuffer, int nCapacity, unsigned nTimeoutMs) const;

private:
    PacketRead m_readPacket;
    int m_nPacketSize;
    unsigned m_nGapMs;
    ILinkClock& m_clock;
};
