// The printer link's reply readers through the Wi-Fi transport. A peer on the other end of a
// socket pair answers every frame the link sends with the next piece of the input (a 16-bit
// little-endian length, then that many bytes) and closes its end once the input is used up,
// while the link connects, reads the description, the status, SD blocks, motor positions,
// system variables and the cartridge record, and compares packet counts.

#include "printerlink/CKSWifi.h"
#include "printerlink/CPrinterLink.h"
#include "printerlink/WifiApi.h"
#include "support/FuzzPrinterReaders.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

class ReplyPeer {
public:
    ReplyPeer(const std::uint8_t* pData, std::size_t nSize) : m_reply(pData, pData + nSize)
    {
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, m_sockets) == 0) {
            m_thread = std::thread([this] { Answer(); });
        }
    }
    ~ReplyPeer()
    {
        if (m_thread.joinable()) {
            shutdown(m_sockets[0], SHUT_RDWR);
            m_thread.join();
            close(m_sockets[0]);
            close(m_sockets[1]);
        }
    }
    ReplyPeer(const ReplyPeer&) = delete;
    ReplyPeer& operator=(const ReplyPeer&) = delete;

    int HostSocket() const { return m_thread.joinable() ? m_sockets[0] : -1; }

private:
    void Answer()
    {
        std::vector<char> frame(CKSWifi::kMaxCommand + 64);
        std::size_t nPos = 0;
        // The fuzzer's timer signal interrupts blocking calls on any thread (its handler does not
        // restart them): an interrupted call is made again.
        for (;;) {
            const ssize_t nGot = recv(m_sockets[1], frame.data(), frame.size(), 0);
            if (nGot < 0 && errno == EINTR)
                continue;
            if (nGot <= 0 || nPos + 2 > m_reply.size())
                break;
            std::size_t nLength = m_reply[nPos] | (m_reply[nPos + 1] << 8);
            nPos += 2;
            nLength = std::min(nLength, m_reply.size() - nPos);
            ssize_t nSent = 0;
            while (nLength > 0 && (nSent = send(m_sockets[1], m_reply.data() + nPos, nLength, MSG_NOSIGNAL)) < 0 &&
                   errno == EINTR) {
            }
            if (nSent < 0)
                break;
            nPos += nLength;
        }
        shutdown(m_sockets[1], SHUT_RDWR);
    }

    std::vector<std::uint8_t> m_reply;
    int m_sockets[2] = {-1, -1};
    std::thread m_thread;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    using namespace std::chrono_literals;
    ReplyPeer peer(pData, nSize);
    CKSWifi& wifi = CKSWifi::Instance();
    // A reply without its final 0x06 waits out the limit: kept short so such inputs stay cheap.
    wifi.SetWaitLimit(5ms);
    wifi.ResetPacketCounter();
    CPrinterLink::Process().SetNewFirmware(false);
    SetWifiSockin(peer.HostSocket());
    SetWifiMode(1);

    CallPrinterReaders();
    VerifyWifiPackageCount();

    SetWifiMode(0);
    SetWifiSockin(-1);
    return 0;
}
