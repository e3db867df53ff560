#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

// A connected TCP pair on 127.0.0.1: host() is the end handed to the printer link, peer()
// the end a test plays the printer on.
class LoopbackPair {
public:
    LoopbackPair()
    {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("loopback listener");
        m_host = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(m_host, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("loopback connect");
        m_peer = accept(listener, nullptr, nullptr);
        close(listener);
        const int one = 1;
        setsockopt(m_peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // A transport fault must fail the test, not hang it.
        const timeval limit{5, 0};
        setsockopt(m_peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(m_host, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    LoopbackPair(const LoopbackPair&) = delete;
    LoopbackPair& operator=(const LoopbackPair&) = delete;
    ~LoopbackPair()
    {
        ClosePeer();
        close(m_host);
    }

    int host() const { return m_host; }
    int peer() const { return m_peer; }
    void ClosePeer()
    {
        if (m_peer >= 0)
            close(m_peer);
        m_peer = -1;
    }

    // Reads exactly n bytes on the peer's side (empty on end of stream).
    std::vector<std::uint8_t> PeerRead(std::size_t n) const
    {
        std::vector<std::uint8_t> data(n);
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = recv(m_peer, data.data() + got, n - got, 0);
            if (r <= 0)
                return {};
            got += static_cast<std::size_t>(r);
        }
        return data;
    }
    void PeerWrite(const std::vector<std::uint8_t>& data) const
    {
        if (send(m_peer, data.data(), data.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(data.size()))
            throw std::runtime_error("peer write");
    }
    // Whether bytes wait on the peer's side.
    bool PeerHasData() const
    {
        pollfd pfd{m_peer, POLLIN, 0};
        return poll(&pfd, 1, 0) == 1;
    }

private:
    int m_host = -1;
    int m_peer = -1;
};
