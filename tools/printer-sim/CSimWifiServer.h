#pragma once

#include "tools/printer-sim/CPrinterSimCore.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The loopback TCP side of a simulated Wi-Fi printer. It listens on 127.0.0.1 (an ephemeral
// port), serves one connection at a time on its own thread, takes the framed commands apart,
// passes each to its simulator core and sends the core's replies back, each followed by the
// acknowledgement byte (see SimReplyFormats.h for the details). A new connection replaces the
// previous one, as a printer that reconnects, whether the host opened it (Connect) or the
// printer did (ServeConnection).
//
// Faults for the tests apply, in the order given, to the next commands that have a reply.
class CSimWifiServer {
public:
    explicit CSimWifiServer(std::shared_ptr<CPrinterSimCore> pCore);
    CSimWifiServer(const CSimWifiServer&) = delete;
    CSimWifiServer& operator=(const CSimWifiServer&) = delete;
    // Stops the thread and closes every socket it made, the host ends from Connect included.
    ~CSimWifiServer();

    // Opens a host socket connected to the printer, standing in for the connection the printer
    // makes back to the host; the server owns it and closes it when it ends. -1 on failure.
    int Connect();
    // Serves hSocket, a connection the printer opened to the host, in place of the current one;
    // the server owns it from now on.
    void ServeConnection(int hSocket);
    std::uint16_t Port() const { return m_nPort; }
    CPrinterSimCore& Core() { return *m_pCore; }

    // The reply goes out in two writes, the first of nFirstBytes, with a pause between them.
    void SplitNextReply(std::size_t nFirstBytes, std::chrono::milliseconds pause);
    // The command is carried out but its reply is never sent.
    void DropNextReply();
    // The connection is closed instead of the reply being sent.
    void CloseOnNextReply();
    // As CloseOnNextReply, armed once the nCount-th next command nCommand (unshifted) has come:
    // a link lost in the middle of a job, after a given page commit, say.
    void CloseOnNextReplyAfter(std::uint8_t nCommand, int nCount);
    // As DropNextReply and SplitNextReply, armed the same way.
    void DropNextReplyAfter(std::uint8_t nCommand, int nCount);
    void SplitNextReplyAfter(std::uint8_t nCommand, int nCount, std::size_t nFirstBytes,
                             std::chrono::milliseconds pause);

    // Packet counters of the program-data frames received, in order.
    std::vector<std::int32_t> PacketCounters() const;
    int FramesReceived() const;
    // Connections served so far, and whether one is served now (it ends when either side closes
    // it or a newer one replaces it).
    int Connections() const { return m_nConnections.load(); }
    bool Connected() const { return m_bConnected.load(); }

private:
    enum class FaultKind { kSplit, kDrop, kClose };
    struct Fault {
        FaultKind kind;
        std::size_t nFirstBytes = 0;
        std::chrono::milliseconds pause{0};
    };

    void ArmAfter(const Fault& fault, std::uint8_t nCommand, int nCount);
    void Run();
    void Wake();
    void Serve(int hClient);
    // Handles the complete frames at the front of buffer; false when the connection must end.
    bool HandleFrames(int hClient, std::vector<std::uint8_t>& buffer);
    bool SendReply(int hClient, std::uint8_t nCommand, const CPrinterSimCore::Reply& reply);

    std::shared_ptr<CPrinterSimCore> m_pCore;
    int m_hListen = -1;
    int m_wake[2] = {-1, -1};
    std::uint16_t m_nPort = 0;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    std::deque<Fault> m_faults;
    // Faults waiting for their command; each joins m_faults when its count reaches 0.
    struct ArmedFault {
        Fault fault;
        std::uint8_t nCommand;
        int nCount;
    };
    std::vector<ArmedFault> m_armed;
    std::vector<std::int32_t> m_packetCounters;
    int m_nFrames = 0;
    std::vector<int> m_hostSockets;
    bool m_bStop = false;
    int m_hOffered = -1;
    std::atomic<int> m_nConnections{0};
    std::atomic<bool> m_bConnected{false};
};
