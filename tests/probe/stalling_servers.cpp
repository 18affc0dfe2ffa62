/*
 * Opens loopback sockets that leave a connecting peer without an answer, each on a port that the
 * kernel picks. The constructors bind through bound_socket, which hands the chosen port back, so
 * port() is valid as soon as the object exists. Two of the classes need no thread, because the
 * kernel alone produces the silence. The third runs a poll loop on its own thread, and its
 * destructor ends that loop through an eventfd before it closes the descriptors.
 */
#include "stalling_servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace probe_test {
namespace {

// Reads errno, so call it straight after the failing call, before anything else can change it.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A socket of `type` bound to 127.0.0.1 on a free port; the port is stored in `port`.
int bound_socket(int type, std::uint16_t& port) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) fail("socket");
    // Port 0 lets the kernel choose; getsockname below then reads back the choice.
    sockaddr_in address = loopback(0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("bind");
    socklen_t size = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) fail("getsockname");
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

FullBacklogPort::FullBacklogPort() {
    listener_ = bound_socket(SOCK_STREAM, port_);
    // On Linux a backlog of 0 still admits one connection, which the connect below uses up.
    if (::listen(listener_, 0) != 0) fail("listen");
    // Completed by the kernel and left in the queue, which is then full.
    waiting_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port_);
    if (::connect(waiting_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) fail("connect");
}

FullBacklogPort::~FullBacklogPort() {
    ::close(waiting_);
    ::close(listener_);
}

SilentTcpServer::SilentTcpServer() {
    listener_ = bound_socket(SOCK_STREAM, port_);
    if (::listen(listener_, 16) != 0) fail("listen");
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    if (stop_ < 0) fail("eventfd");
    // Started last, because serve() reads both descriptors at once.
    thread_ = std::thread([this] { serve(); });
}

SilentTcpServer::~SilentTcpServer() {
    const std::uint64_t one = 1;
    // Adding 1 to a fresh eventfd cannot fail.
    [[maybe_unused]] const ssize_t woken = ::write(stop_, &one, sizeof one);
    // The thread polls both descriptors, so they may be closed only after it has ended.
    thread_.join();
    ::close(stop_);
    ::close(listener_);
}

void SilentTcpServer::serve() {
    // Entries 0 and 1 stay fixed; clients follow from index 2.
    std::vector<pollfd> watched{{stop_, POLLIN, 0}, {listener_, POLLIN, 0}};
    for (;;) {
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (watched[0].revents != 0) break;
        if (watched[1].revents & POLLIN) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) watched.push_back({client, POLLIN, 0});
        }
        for (std::size_t i = 2; i < watched.size();) {
            char buffer[4096];
            // A client accepted in this round still has revents 0, so the blocking read is skipped
            // until poll reports it.
            if (watched[i].revents != 0 && ::read(watched[i].fd, buffer, sizeof buffer) <= 0) {
                ::close(watched[i].fd);
                watched.erase(watched.begin() + static_cast<std::ptrdiff_t>(i));
                // The next client has moved into slot i, so i stays.
                continue;
            }
            ++i;
        }
    }
    for (std::size_t i = 2; i < watched.size(); ++i) ::close(watched[i].fd);
}

// Nothing reads the socket, but while it is bound the kernel sends no "port unreachable" that
// would end the peer's wait early.
SilentUdpPort::SilentUdpPort() { socket_ = bound_socket(SOCK_DGRAM, port_); }

SilentUdpPort::~SilentUdpPort() { ::close(socket_); }

}  // namespace probe_test
