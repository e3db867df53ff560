#include "printing/PrinterWIFI.h"

#include "printerlink/ByteOrder.h"
#include "printerlink/WifiFrameHeader.h"

#include <arpa/inet.h>

#include <cstring>

namespace {

constexpr std::uint8_t kMagic = WifiFrameHeader::kMagic;
// The shortest datagram that carries a frame: the header and at least one more byte.
constexpr std::size_t kMinFrame = WifiFrameHeader::kSize + 1;

std::size_t StoreHeader(std::uint16_t nType, std::size_t nPayload, std::uint8_t* out)
{
    WifiFrameHeader header;
    header.nType = nType;
    header.nLength = static_cast<std::uint16_t>(nPayload);
    header.Store(out);
    return WifiFrameHeader::kSize;
}

} // namespace

void PrinterWIFI::SelectNetDevice(std::int32_t nIndex)
{
    m_nSelectedNet = nIndex;
    for (auto& record : m_pTable)
        record.reset();
    m_pAnswered.fill(nullptr);
    m_nCount = 0;
    m_host = tagWifiHostInfo{};
}

sockaddr_in PrinterWIFI::BroadcastDestination(in_addr host)
{
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(WIFI_PORT);
    destination.sin_addr = host;
    // s_addr is in network byte order: its last byte in memory is the last octet.
    reinterpret_cast<std::uint8_t*>(&destination.sin_addr.s_addr)[3] = 0xFF;
    return destination;
}

std::array<std::uint8_t, PrinterWIFI::kDiscoverDatagramSize> PrinterWIFI::BuildDiscoverDatagram() const
{
    std::array<std::uint8_t, kDiscoverDatagramSize> datagram{};
    std::uint8_t host[tagWifiHostInfo::kSize];
    m_host.Store(host);
    const std::size_t offset = StoreHeader(WIFI_DISCOVER, tagWifiHostInfo::kDiscoverSize, datagram.data());
    std::memcpy(datagram.data() + offset, host, tagWifiHostInfo::kDiscoverSize);
    return datagram;
}

std::array<std::uint8_t, PrinterWIFI::kConnectDatagramSize> PrinterWIFI::BuildConnectDatagram() const
{
    std::array<std::uint8_t, kConnectDatagramSize> datagram{};
    const std::size_t offset = StoreHeader(WIFI_CONNECT, kConnectPayloadSize, datagram.data());
    FillConnectPayload(datagram.data() + offset);
    // The two bytes after the host descriptor are zero.
    std::memset(datagram.data() + offset + tagWifiHostInfo::kSize, 0,
                kConnectPayloadSize - tagWifiHostInfo::kSize);
    return datagram;
}

void PrinterWIFI::FillConnectPayload(std::uint8_t* payload) const
{
    m_host.Store(payload);
}

void PrinterWIFI::HandleDatagram(const std::uint8_t* data, std::size_t n, const sockaddr_in& sender)
{
    if (n <= 2)
        return;
    std::size_t p = 0;
    while (p + 2 < n && !(data[p] == kMagic && data[p + 1] == kMagic))
        ++p;
    if (p + 2 >= n)
        return;
    const std::uint8_t* frame = data + p;
    const std::size_t remaining = n - p;
    if (remaining < kMinFrame)
        return;
    WifiFrameHeader header;
    header.Load(frame);
    if (header.nLength > remaining - WifiFrameHeader::kSize)
        return;
    const std::uint8_t* payload = frame + WifiFrameHeader::kSize;
    if (header.nType == WIFI_ANNOUNCE)
        HandleAnnouncement(sender, payload, header.nLength);
    else if (header.nType == WIFI_STATE)
        HandleStateReply(sender, payload, header.nLength);
}

void PrinterWIFI::HandleAnnouncement(const sockaddr_in& sender, const std::uint8_t* payload,
                                     std::size_t length)
{
    if (length != tagPrinterAnnounce::kSize)
        return;
    const std::uint32_t nSerial = le::Get<std::uint32_t>(payload);
    const std::uint32_t nKeyHigh = le::Get<std::uint32_t>(payload + 4);
    for (auto& record : m_pTable) {
        if (record && record->announce.nSerialNumber == nSerial && record->announce.nKeyHigh == nKeyHigh) {
            record->announce.Load(payload);
            record->announce.addrPrinter.sin_port = sender.sin_port;
            record->announce.addrPrinter.sin_addr = sender.sin_addr;
            record->bAnswered = 1;
            return;
        }
    }
    for (auto& record : m_pTable) {
        if (!record) {
            record = std::make_unique<tagWifiPrinter>();
            record->announce.Load(payload);
            record->announce.addrPrinter.sin_family = AF_INET;
            record->announce.addrPrinter.sin_port = htons(WIFI_PORT);
            record->announce.addrPrinter.sin_addr = sender.sin_addr;
            record->bAnswered = 1;
            return;
        }
    }
}

void PrinterWIFI::HandleStateReply(const sockaddr_in& sender, const std::uint8_t* payload, std::size_t length)
{
    // The state code is two bytes; a shorter payload carries none.
    if (length < sizeof(std::uint16_t))
        return;
    for (auto& record : m_pTable) {
        if (record && record->announce.addrPrinter.sin_addr.s_addr == sender.sin_addr.s_addr) {
            record->nState = le::Get<std::uint16_t>(payload);
            return;
        }
    }
}

int PrinterWIFI::NextTableEntry(int nFrom) const
{
    for (int slot = nFrom < 0 ? 0 : nFrom; slot < kTableSize; ++slot)
        if (m_pTable[slot])
            return slot;
    return -1;
}

void PrinterWIFI::ClearAnsweredFlags()
{
    for (auto& record : m_pTable)
        if (record)
            record->bAnswered = 0;
}

void PrinterWIFI::RebuildAnsweredList()
{
    m_nCount = 0;
    m_pAnswered.fill(nullptr);
    for (int slot = NextTableEntry(0); slot >= 0 && m_nCount < kAnsweredSize; slot = NextTableEntry(slot + 1))
        if (m_pTable[slot]->bAnswered)
            m_pAnswered[m_nCount++] = m_pTable[slot].get();
}
