/*
 * Answers HTTP requests with scripted responses, using one thread that accepts and one thread for
 * each accepted connection. The Serve functions fill a route map that a connection reads once it
 * has the request's target, so scripts may be added while the server runs. One mutex guards the
 * routes, the recorded targets and the hold and stop flags. A pipe carries the stop signal: its
 * byte is written once and never read back, so the read end stays readable and wakes the accept
 * loop and the waiting connections alike.
 */
#include "tests/support/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace {

constexpr std::size_t kMaxRequestHead = 64 * 1024;

std::system_error SystemError(const char* what)
{
    return std::system_error(errno, std::generic_category(), what);
}

const char* ReasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer()
{
    if (pipe2(m_stopPipe, O_CLOEXEC) != 0)
        throw SystemError("pipe2");
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        throw SystemError("socket");
    const int on = 1;
    setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below reads back which one it was.
    address.sin_port = 0;
    if (bind(m_listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw SystemError("bind");
    if (listen(m_listenFd, 16) != 0)
        throw SystemError("listen");
    socklen_t length = sizeof address;
    if (getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw SystemError("getsockname");
    m_port = ntohs(address.sin_port);
    // Started last, since the loop and the connections it makes use the listening socket and the
    // pipe set up above.
    m_acceptThread = std::thread(&LoopbackHttpServer::AcceptLoop, this);
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    {
        // Set under the mutex so that a connection between testing its wait condition and going to
        // sleep cannot miss the notification.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_released.notify_all();
    const char stop = 1;
    while (write(m_stopPipe[1], &stop, 1) < 0 && errno == EINTR) {
    }
    m_acceptThread.join();
    // No new connection threads can appear once the accept loop has ended.
    for (std::thread& connection : m_connections)
        connection.join();
    close(m_listenFd);
    close(m_stopPipe[0]);
    close(m_stopPipe[1]);
}

std::string LoopbackHttpServer::Url(const std::string& target) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + target;
}

// A second call for the same target replaces the script. A request already past its lookup keeps
// the copy it took.
void LoopbackHttpServer::Serve(const std::string& target, Response response)
{
    std::lock_guard lock(m_mutex);
    m_routes[target] = std::move(response);
}

void LoopbackHttpServer::ServeJson(const std::string& target, const std::string& json)
{
    Response response;
    response.contentType = "application/json";
    response.body = json;
    Serve(target, std::move(response));
}

void LoopbackHttpServer::ServeBytes(const std::string& target, const std::string& bytes)
{
    Response response;
    response.body = bytes;
    Serve(target, std::move(response));
}

void LoopbackHttpServer::ServeStatus(const std::string& target, int status)
{
    Response response;
    response.status = status;
    response.contentType = "text/plain";
    response.body = ReasonPhrase(status);
    Serve(target, std::move(response));
}

void LoopbackHttpServer::ServeRedirect(const std::string& target, const std::string& location, int status)
{
    Response response;
    response.status = status;
    response.contentType = "text/plain";
    response.headers.emplace_back("Location", location);
    Serve(target, std::move(response));
}

std::vector<std::string> LoopbackHttpServer::Requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void LoopbackHttpServer::HoldAnswers()
{
    std::lock_guard lock(m_mutex);
    m_held = true;
}

void LoopbackHttpServer::ReleaseAnswers()
{
    {
        std::lock_guard lock(m_mutex);
        m_held = false;
    }
    m_released.notify_all();
}

// Polls the stop pipe with the remaining time as timeout, so a stop ends the pause at once. An
// interrupted poll goes round again with what is left: 50 ms broken off after 30 waits 20 more.
bool LoopbackHttpServer::Pause(std::chrono::milliseconds pause) const
{
    pollfd stop = {m_stopPipe[0], POLLIN, 0};
    const auto end = std::chrono::steady_clock::now() + pause;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return true;
        const int ready = poll(&stop, 1, static_cast<int>(left.count()));
        if (ready > 0)
            return false;
    }
}

// Blocks without a time limit until fd or the stop pipe has an event. The stop is tested first, so
// it wins when both are ready. An error or hang-up on fd also counts as readable, and the recv or
// accept that follows reports it.
bool LoopbackHttpServer::WaitReadable(int fd) const
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
    for (;;) {
        const int ready = poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || fds[1].revents != 0)
            return false;
        return fds[0].revents != 0;
    }
}

bool LoopbackHttpServer::SendAll(int fd, const char* data, std::size_t size) const
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would end the test program. send may take only part of the data, hence the loop.
        const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

void LoopbackHttpServer::AcceptLoop()
{
    while (WaitReadable(m_listenFd)) {
        const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lock(m_mutex);
        m_connections.emplace_back(&LoopbackHttpServer::HandleConnection, this, fd);
    }
}

void LoopbackHttpServer::HandleConnection(int fd)
{
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxRequestHead) {
        if (!WaitReadable(fd)) {
            close(fd);
            return;
        }
        char buffer[4096];
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            close(fd);
            return;
        }
        head.append(buffer, static_cast<std::size_t>(got));
    }

    // Request line: method, target, version.
    const std::size_t firstBlank = head.find(' ');
    // For "GET /a?x=1 HTTP/1.1" the blanks are at 3 and 10, so the target is the 6 characters from
    // 4 on, "/a?x=1". Without two blanks the target is empty and is still recorded.
    const std::size_t secondBlank =
        firstBlank == std::string::npos ? firstBlank : head.find(' ', firstBlank + 1);
    const std::string target = secondBlank == std::string::npos
                                   ? std::string()
                                   : head.substr(firstBlank + 1, secondBlank - firstBlank - 1);

    Response response;
    {
        std::unique_lock lock(m_mutex);
        // Recorded before the wait, so a test can see a held request arrive. The route is looked
        // up after it, so a script added during the hold still applies; taking a copy lets the
        // mutex go before sending.
        m_requests.push_back(target);
        m_released.wait(lock, [this] { return !m_held || m_stopping; });
        const auto route = m_routes.find(target);
        if (route != m_routes.end()) {
            response = route->second;
        } else {
            response.status = 404;
            response.contentType = "text/plain";
            response.body = ReasonPhrase(404);
        }
    }

    std::string out =
        "HTTP/1.1 " + std::to_string(response.status) + " " + ReasonPhrase(response.status) + "\r\n";
    out += "Content-Type: " + response.contentType + "\r\n";
    if (response.sendLength)
        out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    for (const auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += "Connection: close\r\n\r\n";
    // The length announced above is the full body's: a body of 10 bytes with bodyBytesSent 4
    // announces 10 and sends 4. substr cuts the default count down to the body's size.
    const std::string body = response.body.substr(0, response.bodyBytesSent);
    if (response.dripPause.count() == 0) {
        out += body;
        SendAll(fd, out.data(), out.size());
    } else {
        // Ends early when the client has gone.
        bool sending = SendAll(fd, out.data(), out.size());
        for (std::size_t i = 0; sending && i < body.size(); ++i)
            sending = Pause(response.dripPause) && SendAll(fd, body.data() + i, 1);
    }

    if (response.stall) {
        // Waits for the server to stop; the client sees an open connection that sends nothing.
        pollfd stop = {m_stopPipe[0], POLLIN, 0};
        while (poll(&stop, 1, -1) < 0 && errno == EINTR) {
        }
    }
    // Ends the sending side; for an answer without Content-Length this is how the client learns
    // that the body is complete.
    shutdown(fd, SHUT_WR);
    close(fd);
}
