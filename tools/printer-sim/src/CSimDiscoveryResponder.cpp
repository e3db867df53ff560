/*
 * Plays a printer's discovery side on loopback UDP: a thread polls two sockets and answers a
 * discover request with an announcement, and a connect request with a state frame, a TCP
 * connection back to the host, or silence. Run reads datagrams and passes them to HandleDatagram,
 * which calls Send or ConnectBack. The setters shape later answers and the getters report what
 * came in, sharing their members with the thread under m_mutex. Call WaitIdle before reading the
 * counters, so that datagrams already queued have been handled.
 */
#include "tools/printer-sim/CSimDiscoveryResponder.h"

#include "printerlink/ByteOrder.h"
#include "printerlink/WifiFrameHeader.h"
#include "tools/printer-sim/SimReplyFormats.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

// Port 0 lets the kernel choose a free port, which getsockname reads back into address, so *pPort
// gets the real number. Failure gives -1 with nothing left open; on success the caller owns the
// descriptor.
int OpenLoopbackUdp(std::uint16_t nPort, std::uint16_t* pPort)
{
    const int hSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (hSocket < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(nPort);
    socklen_t nAddress = sizeof address;
    if (bind(hSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(hSocket, reinterpret_cast<sockaddr*>(&address), &nAddress) != 0) {
        close(hSocket);
        return -1;
    }
    if (pPort != nullptr)
        *pPort = ntohs(address.sin_port);
    return hSocket;
}

bool IsLoopback(in_addr address)
{
    return (ntohl(address.s_addr) >> 24) == 127;
}

// A failed ioctl, such as on a descriptor of -1, counts as nothing pending, which keeps WaitIdle
// from waiting on a socket that did not open.
int PendingBytes(int hSocket)
{
    int nPending = 0;
    return ioctl(hSocket, FIONREAD, &nPending) == 0 ? nPending : 0;
}

} // namespace

CSimDiscoveryResponder::CSimDiscoveryResponder(CSimWifiServer& server, std::uint16_t nPort) : m_server(server)
{
    const PrinterSimConfig& printer = server.Core().Config();
    m_announcement.nSerialNumber = static_cast<std::uint32_t>(printer.nSerialNumber);
    m_announcement.nSystemType = printer.nModelCode;
    m_connectFrom.s_addr = htonl(INADDR_LOOPBACK);
    m_hSocket = OpenLoopbackUdp(nPort, &m_nPort);
    m_hOtherSocket = OpenLoopbackUdp(0, nullptr);
    if (pipe2(m_wake, O_CLOEXEC) != 0)
        m_wake[0] = m_wake[1] = -1;
    // The thread starts last, after the members set above, and only if both sockets and the pipe
    // are open; otherwise no request is answered.
    if (m_hSocket >= 0 && m_hOtherSocket >= 0 && m_wake[0] >= 0)
        m_thread = std::thread([this] { Run(); });
}

CSimDiscoveryResponder::~CSimDiscoveryResponder()
{
    if (m_thread.joinable()) {
        const std::uint8_t stop = 1;
        // A byte in the pipe ends the poll in Run, which has no timeout; the join then waits for a
        // datagram in progress. The descriptors are closed after that, so the thread cannot use a
        // closed or reused number.
        while (write(m_wake[1], &stop, 1) < 0 && errno == EINTR) {
        }
        m_thread.join();
    }
    for (int hSocket : {m_hSocket, m_hOtherSocket, m_wake[0], m_wake[1]})
        if (hSocket >= 0)
            close(hSocket);
}

sockaddr_in CSimDiscoveryResponder::Address() const
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(m_nPort);
    return address;
}

void CSimDiscoveryResponder::SetAnnouncement(const Announcement& announcement)
{
    std::lock_guard lock(m_mutex);
    m_announcement = announcement;
}

void CSimDiscoveryResponder::SetPassword(const std::string& strPassword)
{
    std::lock_guard lock(m_mutex);
    m_strPassword = strPassword;
}

// Takes effect after the password check, so a wrong password is still reported as a password error
// and not as nState.
void CSimDiscoveryResponder::RefuseConnect(std::uint16_t nState)
{
    std::lock_guard lock(m_mutex);
    m_connectAnswer = ConnectAnswer::kRefuse;
    m_nRefusal = nState;
}

void CSimDiscoveryResponder::StaySilentOnConnect()
{
    std::lock_guard lock(m_mutex);
    m_connectAnswer = ConnectAnswer::kSilent;
}

// Requests are counted from the first one received: with nRound 3, the first two are counted but
// left unanswered, and the third gets an announcement.
void CSimDiscoveryResponder::AnswerFromRound(int nRound)
{
    std::lock_guard lock(m_mutex);
    m_nFirstRound = nRound;
}

void CSimDiscoveryResponder::PutJunkBeforeFrames(std::size_t nBytes)
{
    std::lock_guard lock(m_mutex);
    m_nJunk = nBytes;
}

void CSimDiscoveryResponder::AnswerFromOtherPort()
{
    std::lock_guard lock(m_mutex);
    m_bOtherPort = true;
}

void CSimDiscoveryResponder::ConnectFrom(in_addr address)
{
    std::lock_guard lock(m_mutex);
    m_connectFrom = address;
}

int CSimDiscoveryResponder::DiscoverRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_nDiscovers;
}

int CSimDiscoveryResponder::ConnectRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_nConnects;
}

std::uint32_t CSimDiscoveryResponder::HostId() const
{
    std::lock_guard lock(m_mutex);
    return m_nHostId;
}

std::string CSimDiscoveryResponder::HostName() const
{
    std::lock_guard lock(m_mutex);
    return m_strHostName;
}

// Gives up after five seconds without telling the caller, so a return does not prove that the
// responder is idle.
void CSimDiscoveryResponder::WaitIdle() const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(m_mutex);
            if (!m_bBusy && PendingBytes(m_hSocket) == 0 && PendingBytes(m_hOtherSocket) == 0)
                return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

void CSimDiscoveryResponder::Run()
{
    for (;;) {
        pollfd fds[3] = {{m_wake[0], POLLIN, 0}, {m_hSocket, POLLIN, 0}, {m_hOtherSocket, POLLIN, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents)
            return;
        for (int i = 1; i < 3; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            std::uint8_t buffer[2048];
            ssize_t n = 0;
            {
                // Busy is set together with the read, so WaitIdle never sees a datagram that is
                // neither waiting nor being answered.
                std::lock_guard lock(m_mutex);
                // MSG_DONTWAIT keeps recv from blocking with the mutex held if the datagram that
                // poll reported is gone by now, as can happen on Linux with a bad checksum.
                n = recv(fds[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
                m_bBusy = n > 0;
            }
            // Called without the lock, because HandleDatagram takes it itself; m_bBusy stays set
            // until the answer is out.
            if (n > 0)
                HandleDatagram(fds[i].fd, buffer, static_cast<std::size_t>(n));
            std::lock_guard lock(m_mutex);
            m_bBusy = false;
        }
    }
}

void CSimDiscoveryResponder::HandleDatagram(int hSocket, const std::uint8_t* data, std::size_t n)
{
    WifiFrameHeader header;
    // The order matters: the first test guarantees a whole header for Load and keeps the
    // subtraction from wrapping. Bytes beyond the stated payload length are ignored.
    if (n < WifiFrameHeader::kSize || !header.Load(data) || header.nLength > n - WifiFrameHeader::kSize)
        return;
    const std::uint8_t* payload = data + WifiFrameHeader::kSize;
    if (header.nLength < SimReplyFormats::kDiscoverPayloadSize)
        return;
    // Both requests begin with the host's listener address and its UDP receive port.
    sockaddr_in listener{};
    std::memcpy(&listener, payload, sizeof listener);
    // Reply frames go to the listener's address at the separate UDP port, while ConnectBack uses
    // the listener as it is. The two differ in the port alone, so one loopback test covers both.
    sockaddr_in replyTo = listener;
    std::memcpy(&replyTo.sin_port, payload + sizeof listener, sizeof replyTo.sin_port);
    if (!IsLoopback(listener.sin_addr))
        return;

    std::unique_lock lock(m_mutex);
    const int hReply = m_bOtherPort ? m_hOtherSocket : hSocket;
    if (header.nType == SimReplyFormats::kDiscoverType &&
        header.nLength == SimReplyFormats::kDiscoverPayloadSize) {
        if (++m_nDiscovers < m_nFirstRound)
            return;
        std::uint8_t announce[SimReplyFormats::kAnnouncePayloadSize] = {};
        le::Put(announce, m_announcement.nSerialNumber);
        le::Put(announce + 4, m_announcement.nKeyHigh);
        le::Put(announce + 8, m_announcement.nSystemType);
        announce[12] = m_announcement.byLock;
        announce[14] = m_announcement.byHaveHost;
        // Up to 16 characters fit, each widened to two bytes, so the third one starts 4 bytes into
        // the name field. Unused places keep the zeros from the initializer.
        const std::size_t nName = std::min<std::size_t>(m_announcement.strName.size(), 16);
        for (std::size_t i = 0; i < nName; ++i)
            le::Put(announce + SimReplyFormats::kAnnounceNameOffset + 2 * i,
                    static_cast<std::uint16_t>(m_announcement.strName[i]));
        // Send locks m_mutex itself, so the lock is released once the announcement has been copied
        // into the local buffer.
        lock.unlock();
        Send(hReply, SimReplyFormats::kAnnounceType, announce, sizeof announce, replyTo);
        return;
    }
    if (header.nType != SimReplyFormats::kConnectType ||
        header.nLength != SimReplyFormats::kConnectPayloadSize)
        return;
    ++m_nConnects;
    m_nHostId = le::Get<std::uint32_t>(payload + SimReplyFormats::kConnectHostIdOffset);
    const char* name = reinterpret_cast<const char*>(payload + SimReplyFormats::kConnectHostNameOffset);
    // strnlen bounds the read, so a name that fills the whole field without a terminating zero is
    // taken in full.
    m_strHostName.assign(name, strnlen(name, SimReplyFormats::kConnectHostNameSize));
    // The expected password is padded with zeros or cut to the field size and then compared over
    // the whole field, so bytes after a shorter password must be zero in the request too.
    std::uint8_t password[SimReplyFormats::kConnectPasswordSize] = {};
    std::memcpy(password, m_strPassword.data(), std::min(m_strPassword.size(), sizeof password));
    std::uint16_t nState = 0;
    if (std::memcmp(password, payload + SimReplyFormats::kConnectPasswordOffset, sizeof password) != 0)
        nState = SimReplyFormats::kStatePasswordError;
    else if (m_connectAnswer == ConnectAnswer::kRefuse)
        nState = m_nRefusal;
    // Copied under the lock, because a setter may change the member as soon as the lock is
    // released for Send or ConnectBack.
    const ConnectAnswer answer = m_connectAnswer;
    lock.unlock();
    // With a refusal state of 0 neither branch applies, and the host hears nothing, just as with
    // kSilent.
    if (nState != 0) {
        std::uint8_t state[2];
        le::Put(state, nState);
        Send(hReply, SimReplyFormats::kStateType, state, sizeof state, replyTo);
    } else if (answer == ConnectAnswer::kConnect) {
        ConnectBack(listener);
    }
}

// Builds the datagram as junk, header, payload: with m_nJunk at 3, the header starts at byte 3.
// The header's length counts the payload alone, not the junk.
void CSimDiscoveryResponder::Send(int hSocket, std::uint16_t nType, const std::uint8_t* payload,
                                  std::size_t nPayload, const sockaddr_in& to)
{
    std::size_t nJunk = 0;
    {
        std::lock_guard lock(m_mutex);
        nJunk = m_nJunk;
    }
    std::vector<std::uint8_t> datagram(nJunk, SimReplyFormats::kJunkByte);
    WifiFrameHeader header;
    header.nType = nType;
    header.nLength = static_cast<std::uint16_t>(nPayload);
    datagram.resize(nJunk + WifiFrameHeader::kSize);
    header.Store(datagram.data() + nJunk);
    datagram.insert(datagram.end(), payload, payload + nPayload);
    sendto(hSocket, datagram.data(), datagram.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
           sizeof to);
}

// Runs on the responder's thread, so further datagrams wait in their sockets until ServeConnection
// returns.
void CSimDiscoveryResponder::ConnectBack(const sockaddr_in& listener)
{
    sockaddr_in from{};
    from.sin_family = AF_INET;
    {
        std::lock_guard lock(m_mutex);
        from.sin_addr = m_connectFrom;
    }
    const int hSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (hSocket < 0)
        return;
    // Binding before connecting fixes the source address that the host sees; the port in from is
    // 0, which leaves its choice to the kernel.
    if (bind(hSocket, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        connect(hSocket, reinterpret_cast<const sockaddr*>(&listener), sizeof listener) != 0) {
        close(hSocket);
        return;
    }
    m_server.ServeConnection(hSocket);
}
