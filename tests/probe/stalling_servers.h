#pragma once
// Servers that stop answering at one step of opening a connection, over loopback, for the
// probe's time limits. Each runs until it is destroyed.

#include <cstdint>
#include <thread>

namespace probe_test {

// A TCP port whose accept queue is full (backlog 0 and one connection waiting in it): the
// kernel drops further connection requests, so connecting to it gets no answer at all.
class FullBacklogPort {
public:
    FullBacklogPort();
    ~FullBacklogPort();
    FullBacklogPort(const FullBacklogPort&) = delete;
    FullBacklogPort& operator=(const FullBacklogPort&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int listener_ = -1;
    int waiting_ = -1;
    std::uint16_t port_ = 0;
};

// Accepts every TCP connection and reads whatever comes, answering nothing: a TLS handshake or
// a WebSocket upgrade waits on it for ever.
class SilentTcpServer {
public:
    SilentTcpServer();
    ~SilentTcpServer();
    SilentTcpServer(const SilentTcpServer&) = delete;
    SilentTcpServer& operator=(const SilentTcpServer&) = delete;
    std::uint16_t port() const { return port_; }

private:
    void serve();
    int listener_ = -1;
    int stop_ = -1;  // an eventfd that ends serve()
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// A UDP port that takes every datagram and answers none: a QUIC handshake to it never completes.
class SilentUdpPort {
public:
    SilentUdpPort();
    ~SilentUdpPort();
    SilentUdpPort(const SilentUdpPort&) = delete;
    SilentUdpPort& operator=(const SilentUdpPort&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int socket_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace probe_test
