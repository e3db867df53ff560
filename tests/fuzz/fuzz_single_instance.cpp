// The first instance's listener on any bytes as the message of a later instance: the input is
// sent over the instance socket, and the first instance raises its window for exactly "raise"
// and for nothing else.

#include "app/SingleInstance.h"
#include "support/FuzzCheck.h"
#include "support/FuzzFolder.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::atomic<int> g_nRaises{0};

// The first instance, listening in a folder of its own for the whole run.
const std::filesystem::path& SocketPath()
{
    static const FuzzFolder folder;
    static SingleInstance first(folder.Path(), [] { ++g_nRaises; }, [](std::vector<std::string>) {});
    static const bool bRuns = first.CheckSingleInstance() && first.Listening();
    FuzzCheck(bRuns, "the first instance listens");
    static const std::filesystem::path path = folder.Path() / SingleInstance::kSocketName;
    return path;
}

// Sends the bytes as one message and waits until the first instance has closed the connection,
// that is, has dealt with the message. Returns false when connecting and sending took so long
// (a loaded machine) that the listener may have stopped waiting before the message was whole.
// The fuzzer's own timer signal interrupts blocking calls (its handler does not restart them):
// an interrupted send or receive is made again, or the message would be cut short or judged
// before the listener had dealt with it.
bool SendMessage(const std::uint8_t* pData, std::size_t nSize)
{
    const auto start = std::chrono::steady_clock::now();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, SocketPath().c_str(), sizeof(address.sun_path) - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    FuzzCheck(fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0,
              "the instance socket accepts");
    for (std::size_t nDone = 0; nDone < nSize;) {
        const ssize_t n = send(fd, pData + nDone, nSize - nDone, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        nDone += static_cast<std::size_t>(n);
    }
    shutdown(fd, SHUT_WR);
    const bool bInTime = std::chrono::steady_clock::now() - start <
                         std::chrono::milliseconds(SingleInstance::kReceiveTimeoutMs / 2);
    char byte;
    for (;;) {
        const ssize_t n = recv(fd, &byte, 1, 0);
        if (n > 0 || (n < 0 && errno == EINTR))
            continue;
        break;
    }
    close(fd);
    return bInTime;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const int nBefore = g_nRaises;
    if (!SendMessage(pData, nSize))
        return 0;
    const std::string_view message(reinterpret_cast<const char*>(pData), nSize);
    const std::string_view raise(SingleInstance::kRaiseMessage);
    const bool bRaise = nSize <= SingleInstance::kMaxMessage &&
                        (message == raise || (message.substr(0, raise.size()) == raise && nSize > raise.size() &&
                                              message[raise.size()] == '\0'));
    FuzzCheck(g_nRaises == nBefore + (bRaise ? 1 : 0), "only \"raise\", alone or before its files, raises the window");
    return 0;
}
