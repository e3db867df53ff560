/*
 * Serves a printer core over TCP on the loopback interface, one client at a time, from its own
 * thread. Received bytes gather in a buffer until a whole frame is there; its command goes to the
 * core and the replies go back to the client. Other threads reach the server through fields under
 * m_mutex and a pipe that wakes its poll. Scripted faults wait in a queue and a reply takes the
 * one at the front, while counted faults first wait in m_armed until their command has come often
 * enough. A newly accepted or offered socket replaces the current client.
 */
#include "tools/printer-sim/CSimWifiServer.h"

#include "printerlink/ByteOrder.h"
#include "printerlink/PrinterCommand.h"
#include "printerlink/WifiFrameHeader.h"
#include "tools/printer-sim/SimReplyFormats.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <span>
#include <utility>

namespace {

void SetNoDelay(int hSocket)
{
    // Without this, TCP may hold back a small packet until the previous one is acknowledged, which
    // would blur the pauses of split replies.
    const int one = 1;
    setsockopt(hSocket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

sockaddr_in Loopback(std::uint16_t nPort)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(nPort);
    return addr;
}

// Sends all bytes; false when the connection failed.
bool SendAll(int hSocket, const std::uint8_t* pData, std::size_t nLength)
{
    while (nLength > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
        // would by default end the process.
        const ssize_t n = send(hSocket, pData, nLength, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // send may take fewer bytes than asked, so the loop goes on with the rest.
        pData += n;
        nLength -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

CSimWifiServer::CSimWifiServer(std::shared_ptr<CPrinterSimCore> pCore) : m_pCore(std::move(pCore))
{
    m_hListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the system pick a free port, which getsockname reads back below.
    sockaddr_in addr = Loopback(0);
    socklen_t nAddr = sizeof addr;
    if (m_hListen >= 0 && bind(m_hListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        listen(m_hListen, 4) == 0 && getsockname(m_hListen, reinterpret_cast<sockaddr*>(&addr), &nAddr) == 0)
        m_nPort = ntohs(addr.sin_port);
    if (pipe2(m_wake, O_CLOEXEC) != 0)
        m_wake[0] = m_wake[1] = -1;
    // Started last, once the port and the pipe that Run uses are set. If either failed there is no
    // thread, and the destructor skips the join.
    if (m_nPort != 0 && m_wake[0] >= 0)
        m_thread = std::thread([this] { Run(); });
}

CSimWifiServer::~CSimWifiServer()
{
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            // Set before the wake-up: a thread woken earlier would find the flag still false, go
            // back to poll and leave join waiting.
            m_bStop = true;
        }
        Wake();
        m_thread.join();
    }
    // Closed after the join, because the thread polls these descriptors. m_hOffered is a socket
    // that was handed over but not picked up.
    for (int hSocket : {m_hListen, m_wake[0], m_wake[1], m_hOffered})
        if (hSocket >= 0)
            close(hSocket);
    for (int hSocket : m_hostSockets)
        close(hSocket);
}

int CSimWifiServer::Connect()
{
    if (m_nPort == 0)
        return -1;
    const int hSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (hSocket < 0)
        return -1;
    const sockaddr_in addr = Loopback(m_nPort);
    if (connect(hSocket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        close(hSocket);
        return -1;
    }
    SetNoDelay(hSocket);
    std::lock_guard lock(m_mutex);
    // The descriptor is also kept here and closed by the destructor.
    m_hostSockets.push_back(hSocket);
    return hSocket;
}

void CSimWifiServer::ServeConnection(int hSocket)
{
    SetNoDelay(hSocket);
    {
        std::lock_guard lock(m_mutex);
        // An earlier offer that the thread has not taken yet is closed and replaced. Once taken,
        // m_hOffered is -1 and Run owns the socket.
        if (m_hOffered >= 0)
            close(m_hOffered);
        m_hOffered = hSocket;
    }
    Wake();
}

void CSimWifiServer::Wake()
{
    const std::uint8_t wake = 1;
    while (write(m_wake[1], &wake, 1) < 0 && errno == EINTR) {
    }
}

void CSimWifiServer::SplitNextReply(std::size_t nFirstBytes, std::chrono::milliseconds pause)
{
    std::lock_guard lock(m_mutex);
    m_faults.push_back({FaultKind::kSplit, nFirstBytes, pause});
}

void CSimWifiServer::DropNextReply()
{
    std::lock_guard lock(m_mutex);
    m_faults.push_back({FaultKind::kDrop});
}

void CSimWifiServer::CloseOnNextReply()
{
    std::lock_guard lock(m_mutex);
    m_faults.push_back({FaultKind::kClose});
}

void CSimWifiServer::CloseOnNextReplyAfter(std::uint8_t nCommand, int nCount)
{
    ArmAfter({FaultKind::kClose}, nCommand, nCount);
}

void CSimWifiServer::DropNextReplyAfter(std::uint8_t nCommand, int nCount)
{
    ArmAfter({FaultKind::kDrop}, nCommand, nCount);
}

void CSimWifiServer::SplitNextReplyAfter(std::uint8_t nCommand, int nCount, std::size_t nFirstBytes,
                                         std::chrono::milliseconds pause)
{
    ArmAfter({FaultKind::kSplit, nFirstBytes, pause}, nCommand, nCount);
}

void CSimWifiServer::ArmAfter(const Fault& fault, std::uint8_t nCommand, int nCount)
{
    std::lock_guard lock(m_mutex);
    // The count runs in HandleFrames, which moves the fault to m_faults when it is used up.
    m_armed.push_back({fault, nCommand, nCount});
}

std::vector<std::int32_t> CSimWifiServer::PacketCounters() const
{
    std::lock_guard lock(m_mutex);
    return m_packetCounters;
}

int CSimWifiServer::FramesReceived() const
{
    std::lock_guard lock(m_mutex);
    return m_nFrames;
}

void CSimWifiServer::Run()
{
    int hClient = -1;
    std::vector<std::uint8_t> buffer;
    auto drop = [&] {
        if (hClient >= 0)
            close(hClient);
        hClient = -1;
        // Half a frame from the old client must not be joined to the first bytes of the next one.
        buffer.clear();
        m_bConnected.store(false);
    };
    auto serve = [&](int hNew) {
        drop();
        hClient = hNew;
        ++m_nConnections;
        m_bConnected.store(true);
    };
    for (;;) {
        pollfd fds[3] = {{m_wake[0], POLLIN, 0}, {m_hListen, POLLIN, 0}, {hClient, POLLIN, 0}};
        // Without a client the third entry is left out and its revents stays 0.
        if (poll(fds, hClient >= 0 ? 3 : 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents) {
            std::uint8_t drain[64];
            // The bytes carry no meaning and several wake-ups may be drained at once; the fields
            // read under the mutex tell what was wanted.
            while (read(m_wake[0], drain, sizeof drain) < 0 && errno == EINTR) {
            }
            std::lock_guard lock(m_mutex);
            if (m_bStop)
                break;
            if (m_hOffered >= 0) {
                // The exchange clears the offer while the lock is held, so the socket has one
                // owner. serve does not lock m_mutex, which is already held here.
                serve(std::exchange(m_hOffered, -1));
                // fds[2] was filled for the client that serve has just closed, so poll again
                // before reading.
                continue;
            }
        }
        if (fds[1].revents & POLLIN) {
            const int hNew = accept4(m_hListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (hNew >= 0) {
                serve(hNew);
                SetNoDelay(hClient);
            }
            continue;
        }
        // Any event counts, not just POLLIN: on a hang-up or error recv returns 0 or less, and the
        // client is dropped below.
        if (hClient < 0 || !fds[2].revents)
            continue;
        std::uint8_t chunk[4096];
        const ssize_t n = recv(hClient, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            drop();
            continue;
        }
        buffer.insert(buffer.end(), chunk, chunk + n);
        if (!HandleFrames(hClient, buffer))
            drop();
    }
    drop();
}

bool CSimWifiServer::HandleFrames(int hClient, std::vector<std::uint8_t>& buffer)
{
    while (buffer.size() >= WifiFrameHeader::kSize) {
        WifiFrameHeader header;
        // With an unreadable header the start of the next frame is unknown, so false makes Run
        // close the connection.
        if (!header.Load(buffer.data()))
            return false;
        const std::size_t nFrame = WifiFrameHeader::kSize + header.nLength;
        // The partial frame stays in the buffer and is tried again when more bytes arrive.
        if (buffer.size() < nFrame)
            return true;
        // Copied out before the erase, because the command span below points into this copy.
        std::vector<std::uint8_t> payload(buffer.begin() + WifiFrameHeader::kSize,
                                          buffer.begin() + static_cast<long>(nFrame));
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<long>(nFrame));
        {
            std::lock_guard lock(m_mutex);
            ++m_nFrames;
        }

        std::span<const std::uint8_t> command(payload);
        if (header.nType == WifiFrameHeader::kTypeProgram) {
            if (payload.size() < sizeof(std::int32_t))
                continue;
            // A program frame ends in a 4-byte counter: of a 10-byte payload the first 6 bytes are
            // the command and the counter is read from offset 6.
            command = command.first(payload.size() - sizeof(std::int32_t));
            {
                std::lock_guard lock(m_mutex);
                m_packetCounters.push_back(ReadInt32LE(payload.data() + command.size()));
            }
            m_pCore->SetVariable(SimReplyFormats::kWifiPacketsVariable,
                                 m_pCore->GetVariable(SimReplyFormats::kWifiPacketsVariable) + 1);
        } else if (header.nType != WifiFrameHeader::kTypeCommand || payload.empty()) {
            continue;
        }

        std::uint8_t nCommand = command[0];
        // The unshifted code serves the fault matching and the acknowledgement choice; the core
        // still gets the bytes as they arrived. CMD_CONNECT is taken as unshifted in either mode.
        if (m_pCore->ExpectsShiftedCommands() && nCommand != CMD_CONNECT)
            nCommand = static_cast<std::uint8_t>(nCommand - kCommandShift);
        {
            std::lock_guard lock(m_mutex);
            // Runs before the command is handled, so the fault can hit this command's own reply.
            // With a count of 2 the first matching command lowers it to 1 and the second queues
            // the fault; a count of 0 or less fires on the first match.
            for (auto armed = m_armed.begin(); armed != m_armed.end();) {
                if (armed->nCommand == nCommand && --armed->nCount <= 0) {
                    m_faults.push_back(armed->fault);
                    armed = m_armed.erase(armed);
                } else {
                    ++armed;
                }
            }
        }
        // The core is called without m_mutex held, so other threads can queue faults or read
        // counters meanwhile. A false return also gives up the remaining replies and buffered
        // frames.
        for (const CPrinterSimCore::Reply& reply : m_pCore->HandleCommand(command))
            if (!SendReply(hClient, nCommand, reply))
                return false;
    }
    return true;
}

bool CSimWifiServer::SendReply(int hClient, std::uint8_t nCommand, const CPrinterSimCore::Reply& reply)
{
    std::vector<std::uint8_t> wire = reply;
    if (!SimReplyFormats::EndsWithAcknowledgement(nCommand))
        wire.push_back(SimReplyFormats::kAcknowledgement);

    // The default is a split at the full length, which sends the reply in one piece.
    Fault fault{FaultKind::kSplit, wire.size()};
    {
        std::lock_guard lock(m_mutex);
        if (!m_faults.empty()) {
            fault = m_faults.front();
            // One fault is used per reply, so a command with several replies can use up several.
            // If a command has no reply, the fault waits for a later one.
            m_faults.pop_front();
        }
    }
    switch (fault.kind) {
    case FaultKind::kDrop:
        // The connection stays open and the command has taken effect; the host just gets no
        // answer.
        return true;
    case FaultKind::kClose:
        return false;
    case FaultKind::kSplit:
        break;
    }
    // A split point past the end is capped, and the reply then goes out whole without the pause.
    // With 5 of 12 bytes first, the other 7 follow after it.
    const std::size_t nFirst = std::min(fault.nFirstBytes, wire.size());
    if (!SendAll(hClient, wire.data(), nFirst))
        return false;
    if (nFirst == wire.size())
        return true;
    // Sleeps on the server thread, so no other frame or connection is handled during the pause,
    // and the destructor waits for it.
    std::this_thread::sleep_for(fault.pause);
    return SendAll(hClient, wire.data() + nFirst, wire.size() - nFirst);
}
