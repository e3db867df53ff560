#pragma once

#include "base/OnceSingleton.h"
#include "printing/tagWifiHostInfo.h"
#include "printing/tagWifiPrinter.h"

#include <netinet/in.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

// Finds Wi-Fi printers on the local network and asks a chosen one to connect to the host, over a
// small UDP protocol on port WIFI_PORT. Every datagram is one frame: the 9-byte WifiFrameHeader
// and its payload.
//
// Not safe for concurrent use: two operations must not run on the object at the same time.
class PrinterWIFI : public OnceSingleton<PrinterWIFI> {
public:
    static constexpr std::uint16_t WIFI_PORT = 31246;
    static constexpr int kTableSize = 256;
    static constexpr int kAnsweredSize = 20;
    static constexpr int kListenBacklog = 256;
    static constexpr std::size_t kReadSize = 1200;
    static constexpr int kDatagramsPerPass = 101;

    static constexpr std::uint16_t WIFI_DISCOVER = 0x1001;
    static constexpr std::uint16_t WIFI_CONNECT = 0x1002;
    static constexpr std::uint16_t WIFI_ANNOUNCE = 0x4001;
    static constexpr std::uint16_t WIFI_STATE = 0x4002;

    // State codes that end a connect attempt; any other code is only stored.
    static constexpr std::uint16_t WIFI_STATE_PASSWORD_ERROR = 272;
    static constexpr std::uint16_t WIFI_STATE_OTHER_CLIENT = 273;
    static constexpr std::uint16_t WIFI_STATE_NO_CERTIFICATION = 274;
    static constexpr std::uint16_t WIFI_STATE_REFUSED = 275;

    static constexpr std::size_t kDiscoverDatagramSize = 27;
    static constexpr std::size_t kConnectDatagramSize = 85;
    static constexpr std::size_t kConnectPayloadSize = 76;

    PrinterWIFI() = default;
    PrinterWIFI(const PrinterWIFI&) = delete;
    PrinterWIFI& operator=(const PrinterWIFI&) = delete;

    // Number of entries in m_pAnswered.
    std::int32_t m_nCount = 0;
    // The printers that answered the last discovery, in table order. Valid until the next
    // discovery or SelectNetDevice.
    std::array<tagWifiPrinter*, kAnsweredSize> m_pAnswered{};
    // The host descriptor; the connect caller writes byHostID and szPassword before connecting.
    tagWifiHostInfo m_host;

    // Chooses the host address (network adapter) used from now on, releases every printer
    // record and empties the answered list and the host descriptor.
    void SelectNetDevice(std::int32_t nIndex);

    // Where discovery requests go: the host's /24 broadcast address (last octet 255), WIFI_PORT.
    static sockaddr_in BroadcastDestination(in_addr host);

    // The discovery request, built from m_host.
    std::array<std::uint8_t, kDiscoverDatagramSize> BuildDiscoverDatagram() const;
    // The connect request, built from m_host.
    std::array<std::uint8_t, kConnectDatagramSize> BuildConnectDatagram() const;
    // Writes m_host into the first 74 bytes of a connect request's payload.
    void FillConnectPayload(std::uint8_t* payload) const;

    // Takes in one received datagram of n bytes from sender: an announcement updates the printer
    // table, a state reply the state of the sender's record. A malformed datagram or an unknown
    // frame type is skipped without report; no byte at or beyond data + n is read.
    void HandleDatagram(const std::uint8_t* data, std::size_t n, const sockaddr_in& sender);

    // The next occupied table slot at or after nFrom; -1 when there is none.
    int NextTableEntry(int nFrom) const;
    // The record in a table slot; null when the slot is free.
    const tagWifiPrinter* TableEntry(int nSlot) const { return m_pTable[nSlot].get(); }
    void ClearAnsweredFlags();
    // Lists the answering records in table order, at most kAnsweredSize of them.
    void RebuildAnsweredList();

private:
    void HandleAnnouncement(const sockaddr_in& sender, const std::uint8_t* payload, std::size_t length);
    void HandleStateReply(const sockaddr_in& sender, const std::uint8_t* payload, std::size_t length);

    std::array<std::unique_ptr<tagWifiPrinter>, kTableSize> m_pTable;
    // Index of the host address used for discovery.
    std::int32_t m_nSelectedNet = 0;
};
