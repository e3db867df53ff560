#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A small HTTP/1.1 server on 127.0.0.1 with an ephemeral port that answers scripted responses,
// for tests of HTTP clients. Each connection carries one request and is closed after the answer.
// Requests for targets without a script get 404. The server listens from construction on and
// stops (closing every connection, stalled ones included) when destroyed.
class LoopbackHttpServer {
public:
    struct Response {
        int status = 200;
        std::string contentType = "application/octet-stream";
        std::string body;
        // Further header lines, such as {"Location", "/next"}.
        std::vector<std::pair<std::string, std::string>> headers;
        // false: no Content-Length; the body ends where the connection is closed.
        bool sendLength = true;
        // Number of body bytes sent before the connection is closed (or stalls); the announced
        // length stays the whole body's. Default: all of it.
        std::size_t bodyBytesSent = static_cast<std::size_t>(-1);
        // Keep the connection open after the bytes sent, sending nothing more, until the server stops.
        bool stall = false;
        // Not 0: the body is sent one byte at a time with this pause before each byte.
        std::chrono::milliseconds dripPause{0};
    };

    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::uint16_t Port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by target (a path with optional query).
    std::string Url(const std::string& target = "") const;

    // Answers requests whose target (path and query, exactly as sent) equals target.
    void Serve(const std::string& target, Response response);
    void ServeJson(const std::string& target, const std::string& json);
    void ServeBytes(const std::string& target, const std::string& bytes);
    void ServeStatus(const std::string& target, int status);
    void ServeRedirect(const std::string& target, const std::string& location, int status = 302);

    // Targets of the requests received so far, in order of arrival.
    std::vector<std::string> Requests() const;

    // While held, requests are received and recorded but answered only once ReleaseAnswers is
    // called (or the server stops).
    void HoldAnswers();
    void ReleaseAnswers();

private:
    void AcceptLoop();
    void HandleConnection(int fd);
    bool WaitReadable(int fd) const;
    // Waits for pause; false when the server stops meanwhile.
    bool Pause(std::chrono::milliseconds pause) const;
    // False when the peer is gone.
    bool SendAll(int fd, const char* data, std::size_t size) const;

    int m_listenFd = -1;
    int m_stopPipe[2] = {-1, -1};
    std::uint16_t m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_held = false;
    bool m_stopping = false;
    std::map<std::string, Response> m_routes;
    std::vector<std::string> m_requests;
    std::vector<std::thread> m_connections;
    std::thread m_acceptThread;
};
