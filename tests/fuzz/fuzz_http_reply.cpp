// The main program's HTTP client (the service clients' GetURL and SendRequestToServer) on any
// bytes as the server's whole reply: status line, headers and body. A server on 127.0.0.1 sends
// the input to every connection and closes it. Redirects to the same server are followed as
// usual; every other host is reached only through the proxy the environment names, which is the
// same server, so no run leaves the loopback address. A failed request leaves the reply as it
// was, and a body never holds more than one reply's bytes (each malformed byte becoming U+FFFD).

#include "base/AppSemaphores.h"
#include "base/NetUtils.h"
#include "base/TextUtils.h"
#include "support/FuzzCheck.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

class ReplyServer {
public:
    ReplyServer(const std::uint8_t* pData, std::size_t nSize)
        : m_reply(reinterpret_cast<const char*>(pData), nSize)
    {
        m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t nLength = sizeof(address);
        FuzzCheck(m_listenFd >= 0 && pipe(m_stopPipe) == 0 &&
                      bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                      listen(m_listenFd, 8) == 0 &&
                      getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &nLength) == 0,
                  "the reply server listens");
        m_url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        m_thread = std::thread([this] { Serve(); });
    }
    ~ReplyServer()
    {
        const char stop = 0;
        if (write(m_stopPipe[1], &stop, 1) == 1)
            m_thread.join();
        close(m_listenFd);
        close(m_stopPipe[0]);
        close(m_stopPipe[1]);
    }
    ReplyServer(const ReplyServer&) = delete;
    ReplyServer& operator=(const ReplyServer&) = delete;

    const std::string& Url() const { return m_url; }

private:
    void Serve()
    {
        for (;;) {
            // The fuzzer's timer signal interrupts blocking calls on any thread (its handler does
            // not restart them): an interrupted call is made again.
            pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
            const int nReady = poll(fds, 2, -1);
            if (nReady < 0 && errno == EINTR)
                continue;
            if (nReady < 0 || fds[1].revents != 0)
                return;
            const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            // The request ends with an empty line; a GET has no body.
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
                pollfd in = {fd, POLLIN, 0};
                const int nIn = poll(&in, 1, 1000);
                if (nIn < 0 && errno == EINTR)
                    continue;
                if (nIn <= 0)
                    break;
                const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            for (std::size_t nDone = 0; nDone < m_reply.size();) {
                const ssize_t n = send(fd, m_reply.data() + nDone, m_reply.size() - nDone, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                nDone += static_cast<std::size_t>(n);
            }
            shutdown(fd, SHUT_RDWR);
            close(fd);
        }
    }

    std::string m_reply;
    int m_listenFd = -1;
    int m_stopPipe[2] = {-1, -1};
    std::string m_url;
    std::thread m_thread;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    using namespace std::chrono_literals;
    static const bool bLimited = [] {
        SetHttpTimeLimits({500ms, 200ms});
        return true;
    }();
    (void)bLimited;
    const ReplyServer server(pData, nSize);
    for (const char* szProxy : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
        setenv(szProxy, server.Url().c_str(), 1);

    std::string reply = "unchanged";
    if (GetURL((server.Url() + "/update/?os=linux64").c_str(), reply))
        FuzzCheck(reply.size() <= 3 * nSize, "the body holds no more than one reply");
    else
        FuzzCheck(reply == "unchanged", "a failed request leaves the reply");

    std::wstring wide = L"unchanged";
    if (!SendRequestToServer(FromUtf8(server.Url() + "/statistics").c_str(), wide))
        FuzzCheck(wide == L"unchanged", "a failed request leaves the reply");
    return 0;
}
