#include "printerlink/CKSWifi.h"

#include "printerlink/PrinterCommand.h"
#include "printerlink/WifiFrameHeader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

namespace {

using Clock = std::chrono::steady_clock;

// Longest single wait for the socket to become ready between two tries.
constexpr std::chrono::milliseconds kReadyPause{1};
// Header and packet counter of a program-data frame, which the record-byte count leaves out.
constexpr int kProgramFrameOverhead = 15;

// What one poll of the socket found.
enum class Ready { kYes, kNo, kLost };

Ready WaitReady(int hSocket, short events, std::chrono::milliseconds wait)
{
    pollfd pfd{hSocket, events, 0};
    const int n = poll(&pfd, 1, static_cast<int>(wait.count()));
    if (n < 0)
        return errno == EINTR ? Ready::kNo : Ready::kLost;
    if (n == 0)
        return Ready::kNo;
    if (pfd.revents & (events | POLLHUP))
        return (pfd.revents & events) ? Ready::kYes : Ready::kLost;
    return Ready::kLost;
}

// Sends what the socket takes at once without blocking; -1 when it is not writable now, -2
// when the connection failed. A closed peer must not raise SIGPIPE in the host.
long SocketSend(int hSocket, const std::uint8_t* data, std::size_t length)
{
    if (WaitReady(hSocket, POLLOUT, std::chrono::milliseconds(0)) != Ready::kYes)
        return -1;
    const ssize_t n = send(hSocket, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0)
        return n;
    return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? -1 : -2;
}

// Receives what has arrived without blocking; 0 when nothing has, -1 when the peer closed
// the connection or it failed.
long SocketReceive(int hSocket, std::uint8_t* buffer, std::size_t capacity)
{
    const ssize_t n = recv(hSocket, buffer, capacity, MSG_DONTWAIT);
    if (n > 0)
        return n;
    if (n == 0)
        return -1;
    return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
}

} // namespace

CKSWifi::CKSWifi()
{
    m_frame.reserve(WifiFrameHeader::kSize + kMaxCommand + sizeof(std::int32_t));
    m_receive.resize(kReceiveBufferSize);
}

CKSWifi::~CKSWifi() = default;

CKSWifi& CKSWifi::Instance()
{
    // Never destroyed: the process's command exchange keeps a pointer to it, and exports may be
    // called from threads that outlive static destruction.
    static CKSWifi* pWifi = new CKSWifi;
    return *pWifi;
}

void CKSWifi::SetWaitSeconds(int nSeconds)
{
    m_waitLimit = std::chrono::seconds(std::max(nSeconds, 0));
}

void CKSWifi::Forget(int hSocket)
{
    // A socket handed in meanwhile by another thread is kept.
    m_hSocket.compare_exchange_strong(hSocket, -1);
}

bool CKSWifi::TimedOut(Clock::time_point start) const
{
    return Clock::now() - start > m_waitLimit;
}

CKSWifi::SendResult CKSWifi::SendFrame(int hSocket, Clock::time_point start)
{
    // A frame that goes out only in part would shift every later frame on the stream, so the
    // rest is sent until the whole frame is out or the time limit passes.
    std::size_t sent = 0;
    while (sent < m_frame.size()) {
        const long n = SocketSend(hSocket, m_frame.data() + sent, m_frame.size() - sent);
        if (n == -2)
            return SendResult::kLost;
        if (n > 0)
            sent += static_cast<std::size_t>(n);
        if (sent == m_frame.size())
            break;
        if (TimedOut(start))
            return sent == 0 ? SendResult::kNothingSent : SendResult::kPartlySent;
        if (WaitReady(hSocket, POLLOUT, kReadyPause) == Ready::kLost)
            return SendResult::kLost;
    }
    return SendResult::kSent;
}

bool CKSWifi::ReceiveReply(int hSocket, int nMinReply, Clock::time_point start, int& nReceived)
{
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    nReceived = 0;
    const std::size_t minBytes = static_cast<std::size_t>(std::max(nMinReply, 0));
    std::size_t received = 0;
    Clock::time_point lastArrival = start;
    for (;;) {
        const long n = SocketReceive(hSocket, m_receive.data() + received, m_receive.size() - received);
        if (n < 0) {
            nReceived = static_cast<int>(received);
            return false;
        }
        const Clock::time_point now = Clock::now();
        if (n > 0)
            lastArrival = now;
        received += static_cast<std::size_t>(n);
        const bool endsWithAck = received > 0 && m_receive[received - 1] == kAck;
        if (endsWithAck && received > minBytes)
            break;
        // A shorter reply that ends with the acknowledgement and then stays silent is all the
        // printer sends: the caller judges it short at once instead of after the time limit.
        if (endsWithAck && now - lastArrival >= kShortReplyQuiet)
            break;
        if (received == m_receive.size() || TimedOut(start))
            break;
        auto wait = m_waitLimit - duration_cast<milliseconds>(now - start);
        if (endsWithAck)
            wait = std::min(wait, kShortReplyQuiet - duration_cast<milliseconds>(now - lastArrival));
        WaitReady(hSocket, POLLIN, std::clamp(wait, kReadyPause, m_waitLimit + kReadyPause));
    }
    nReceived = static_cast<int>(received);
    return true;
}

int CKSWifi::SendCommand(const std::uint8_t* command, std::uint8_t* reply, int length, int* pReplyLength,
                         bool bShift, int nMinReply)
{
    const int capacity = pReplyLength ? std::max(*pReplyLength, 0) : 0;
    if (pReplyLength)
        *pReplyLength = 0;
    if (!command || length < 1 || length > kMaxCommand)
        return 0;
    const int hSocket = m_hSocket.load();
    if (hSocket == -1)
        return -1;
    const Clock::time_point start = Clock::now();

    const std::uint8_t first = command[0];
    const std::uint8_t wireFirst = bShift ? static_cast<std::uint8_t>(first + kCommandShift) : first;
    if (wireFirst == CMD_PROGRAM) {
        if (length >= 2)
            m_nProgramRecordsSent += command[1];
        BuildWifiProgramFrame(command, static_cast<std::size_t>(length), m_nPacketCounter++, m_frame);
    } else {
        BuildWifiCommandFrame(command, static_cast<std::size_t>(length), m_frame);
        m_frame[WifiFrameHeader::kSize] = wireFirst;
    }

    const SendResult sent = SendFrame(hSocket, start);
    ++m_nSendCount;
    if (sent != SendResult::kSent) {
        // Nothing sent leaves the stream intact; anything else has broken the link.
        if (sent != SendResult::kNothingSent)
            Forget(hSocket);
        return 0;
    }

    if (first == CMD_PROGRAM) {
        ++m_nProgramFrames;
        m_nProgramBytes += static_cast<long long>(m_frame.size()) - kProgramFrameOverhead;
        return 1;
    }
    if (first == CMD_COMMIT)
        return 1;

    int received = 0;
    const bool connected = ReceiveReply(hSocket, nMinReply, start, received);
    const bool ended = received > 0 && m_receive[received - 1] == kAck;
    const int result = ended ? 1 : -1;
    if (!ended || !connected)
        Forget(hSocket);
    if (received == 0)
        return 0;
    const int stored = std::min(capacity, received);
    if (reply)
        std::memcpy(reply, m_receive.data(), static_cast<std::size_t>(stored));
    if (pReplyLength)
        *pReplyLength = stored;
    return result;
}
