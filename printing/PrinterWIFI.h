#pragma once

#include "base/OnceSingleton.h"
#include "printing/WifiNetConfig.h"
#include "printing/tagWifiHostInfo.h"
#include "printing/tagWifiPrinter.h"

#include <netinet/in.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

// Finds Wi-Fi printers on the local network and asks a chosen one to connect to the host, over a
// small UDP protocol on port WIFI_PORT. Every datagram is one frame: the 9-byte WifiFrameHeader
// and its payload. The process's object is made on first use and never destroyed.
//
// Sockets are non-blocking: every send, read and accept is preceded by a poll with no time-out,
// and all waiting is on the printing clock (a discovery takes about 0.6 s, a connect attempt
// that gets no answer about 20.5 s).
//
// One caller at a time: each operation holds the object's lock, and a caller that runs a
// sequence (select an adapter, discover, connect, read the answered list) holds Lock() for the
// whole of it; a second caller waits.
class PrinterWIFI : public OnceSingleton<PrinterWIFI> {
public:
    static constexpr std::uint16_t WIFI_PORT = WifiNetConfig::kPrinterPort;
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

    // Discovery: rounds, the pause after each request, reading passes per round and the pause
    // after each pass.
    static constexpr int kDiscoverRounds = 4;
    static constexpr int kDiscoverRoundPauseMs = 100;
    static constexpr int kPassesPerRound = 5;
    static constexpr int kPassPauseMs = 10;
    // Connect: the pause after the request, then rounds of a reading pass, a pause and a look
    // at the listener.
    static constexpr int kConnectFirstPauseMs = 500;
    static constexpr int kConnectRounds = 20;
    static constexpr int kConnectRoundPauseMs = 1000;
    // How long an accepted connection lingers over unsent data when it is closed.
    static constexpr int kLingerSeconds = 1;

    using Guard = std::unique_lock<std::recursive_mutex>;

    // Opens the sockets with the process's configuration: the program's (the network, or the
    // loopback destination of the setting WifiNetConfig::kDestinationKey), or in a test program
    // the loopback one that ResetForTests leaves.
    PrinterWIFI();
    explicit PrinterWIFI(WifiNetConfig config);
    // Closes the three sockets and the connection accepted last.
    ~PrinterWIFI() override;
    PrinterWIFI(const PrinterWIFI&) = delete;
    PrinterWIFI& operator=(const PrinterWIFI&) = delete;

    // The process's object, made on first use.
    static PrinterWIFI* Instance();

    // The object's lock, for a caller's whole sequence of operations.
    [[nodiscard]] Guard Lock() { return Guard(m_mutex); }

    // Uses config from now on: closes the sockets and releases every record as SelectNetDevice
    // does (the adapter index is kept); the next discovery opens the sockets again.
    void SetNetConfig(WifiNetConfig config);
    WifiNetConfig NetConfig() const;

    // Number of entries in m_pAnswered.
    std::int32_t m_nCount = 0;
    // The printers that answered the last discovery, in table order. Valid until the next
    // discovery or SelectNetDevice.
    std::array<tagWifiPrinter*, kAnsweredSize> m_pAnswered{};
    // The host descriptor; the connect caller writes byHostID and szPassword before connecting.
    tagWifiHostInfo m_host;

    // Chooses the host address (network adapter) used from now on, closes the sockets, releases
    // every printer record and empties the answered list and the host descriptor. The sockets
    // are opened again, on the new address, by the next discovery.
    void SelectNetDevice(std::int32_t nIndex);

    // Opens what is closed, in order: the TCP listener (then the host descriptor), the socket
    // that sends discovery requests, the UDP receive socket. 0 when all are open; -1 when the
    // listener, the host descriptor or the sending socket failed, -2 when the receive socket
    // failed. A socket that cannot be made stays closed.
    std::int32_t OpenSockets();
    // Forgets the connected printer, clears the host name and closes the three sockets. The
    // connection accepted last stays open: the printer link may be using it.
    void CloseSockets();

    // Four rounds of a discovery request and reading passes; the number of printers that
    // answered (m_nCount). Without sockets it still runs its rounds and finds nothing.
    std::int32_t DiscoverPrinters();
    // Asks the answered printer whose serial number, as unsigned decimal text, equals strSerial
    // byte for byte to connect to the host, and waits for it. 1: connected; the accepted socket
    // is the target record's nSocket and ConnectedSerial() its serial. 0: no such printer (at
    // once, nothing sent) or no answer within the rounds. 272..275: refused with that state.
    // Accepting a connection closes the one accepted before: a new connection replaces the
    // old link, and the caller hands the new socket to the printer link at once.
    std::int32_t ConnectPrinter(std::string_view strSerial);
    // One reading pass: takes in the datagrams waiting, at most kDatagramsPerPass; never waits.
    void ReceiveReplies();

    // Serial number of the printer whose connection was accepted last; 0 when none. Safe from
    // any thread without the lock.
    std::uint32_t ConnectedSerial() const { return m_nConnectedSerial.load(); }

    // Test programs: closes the current object's sockets and its accepted connection, forgets
    // it, and has the next one made with a loopback configuration that sends nothing off the
    // host (WifiNetConfig::Loopback to 127.0.0.1, WIFI_PORT).
    static void ResetForTests();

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

    int CreateListenSocket() const;
    int CreateReceiveSocket() const;
    int CreateBroadcastSocket() const;
    // A datagram or a connection is waiting.
    static bool IsReadable(int hSocket);
    static bool IsWritable(int hSocket);
    // The bound port in network byte order; 0 when it cannot be read.
    static std::uint16_t GetSocketPort(int hSocket);
    // The host name into text; its length, or -1 when it cannot be read.
    static int GetHostNameText(std::string& text);
    // The number of host addresses; address gets the one with index nIndex when there is one.
    int GetHostIPv4(std::int32_t nIndex, in_addr* address) const;
    // addrHost and szHostName from the listener and the host; -1 (nothing changed) when the
    // listener's port or the host name cannot be read.
    int FillHostInfo();
    // Reads one datagram and takes it in; false when none was read.
    bool ReadDatagram(int hSocket);
    // Sends a datagram when the socket is writable now.
    static void SendDatagram(int hSocket, const std::uint8_t* data, std::size_t n, const sockaddr_in& to);
    // Accepts one waiting connection and keeps it when it comes from the target; 1 kept.
    bool AcceptFrom(tagWifiPrinter& target);
    void ReleaseTable();
    static void Sleep(int nMilliseconds);

    mutable std::recursive_mutex m_mutex;
    WifiNetConfig m_config;
    sockaddr_in m_addrBroadcast{};
    std::uint16_t m_nRecvPort = 0;
    int m_sockBroadcast = -1;
    int m_sockRecv = -1;
    int m_sockListen = -1;
    std::array<std::unique_ptr<tagWifiPrinter>, kTableSize> m_pTable;
    std::atomic<std::uint32_t> m_nConnectedSerial{0};
    // The connection accepted last, closed when a newer one is accepted.
    int m_hAccepted = -1;
    // Index of the host address used for discovery.
    std::int32_t m_nSelectedNet = 0;
};
