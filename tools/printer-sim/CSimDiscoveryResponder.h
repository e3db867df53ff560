#pragma once

#include "tools/printer-sim/CSimWifiServer.h"

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

// The discovery and connect service of a simulated Wi-Fi printer, on UDP 127.0.0.1 (an
// ephemeral port unless one is given), for the printer that server serves. A discovery request gets an announcement;
// a connect request with the right password makes the printer connect to the host's listener by
// TCP and hand that connection to server (ServeConnection); a wrong password or a configured
// refusal gets a state reply. What it sends, and its knobs, are described in SimReplyFormats.h.
// It answers only addresses in 127.0.0.0/8.
class CSimDiscoveryResponder {
public:
    // What the printer announces about itself.
    struct Announcement {
        std::uint32_t nSerialNumber = 0;
        std::uint32_t nKeyHigh = 0;
        std::int32_t nSystemType = 0;
        std::uint8_t byLock = 0;
        std::uint8_t byHaveHost = 0;
        // At most 16 UTF-16 units are sent.
        std::u16string strName;
    };

    // How the printer answers a connect request with the right password.
    enum class ConnectAnswer { kConnect, kRefuse, kSilent };

    // Announces the serial number of server's printer, its model code as type and no name.
    // nPort 0 takes an ephemeral port; a port that cannot be bound leaves the responder without
    // a socket (Address() then carries port 0).
    explicit CSimDiscoveryResponder(CSimWifiServer& server, std::uint16_t nPort = 0);
    CSimDiscoveryResponder(const CSimDiscoveryResponder&) = delete;
    CSimDiscoveryResponder& operator=(const CSimDiscoveryResponder&) = delete;
    ~CSimDiscoveryResponder();

    // Where the host sends its requests: 127.0.0.1 and the responder's port.
    sockaddr_in Address() const;

    void SetAnnouncement(const Announcement& announcement);
    // The printer's password; a connect request must carry its first 8 bytes, zero-padded.
    void SetPassword(const std::string& strPassword);
    // Refuses every connect request with the right password with nState (273 to 275).
    void RefuseConnect(std::uint16_t nState);
    // Answers no connect request with the right password.
    void StaySilentOnConnect();
    // Announces only from the nRound-th discovery request on (1: every one).
    void AnswerFromRound(int nRound);
    // Puts nBytes of junk (no F0 F0 among them) before every frame it sends.
    void PutJunkBeforeFrames(std::size_t nBytes);
    // Sends from a second socket of another port, which takes requests too.
    void AnswerFromOtherPort();
    // Opens its connections back to the host from address (127.0.0.2, say) instead of
    // 127.0.0.1.
    void ConnectFrom(in_addr address);

    int DiscoverRequests() const;
    int ConnectRequests() const;
    // The host identifier (first four bytes, little-endian) and host name of the last connect
    // request.
    std::uint32_t HostId() const;
    std::string HostName() const;

    // Returns once every datagram that has reached the responder is answered (at most a few
    // seconds), so that a test that paces its clock on it sees each answer in the round it
    // belongs to.
    void WaitIdle() const;

private:
    void Run();
    void HandleDatagram(int hSocket, const std::uint8_t* data, std::size_t n);
    void Send(int hSocket, std::uint16_t nType, const std::uint8_t* payload, std::size_t nPayload,
              const sockaddr_in& to);
    void ConnectBack(const sockaddr_in& listener);

    CSimWifiServer& m_server;
    int m_hSocket = -1;
    int m_hOtherSocket = -1;
    int m_wake[2] = {-1, -1};
    std::uint16_t m_nPort = 0;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    Announcement m_announcement;
    std::string m_strPassword;
    ConnectAnswer m_connectAnswer = ConnectAnswer::kConnect;
    std::uint16_t m_nRefusal = 0;
    int m_nFirstRound = 1;
    std::size_t m_nJunk = 0;
    bool m_bOtherPort = false;
    in_addr m_connectFrom{};
    int m_nDiscovers = 0;
    int m_nConnects = 0;
    std::uint32_t m_nHostId = 0;
    std::string m_strHostName;
    bool m_bBusy = false;
};
