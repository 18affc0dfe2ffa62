/*
 * Ends TCP connections gently and sets the socket options that detect dead or stalled peers. A
 * gentle close sends the end of the stream, then reads and discards input until the peer finishes
 * or a time limit passes. The pending read and the timer share ownership of the socket, and
 * whichever finishes first ends the other.
 */
#include "feed/tcp_linger.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <array>
#include <memory>

#include <boost/asio/steady_timer.hpp>

namespace feed {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// The socket is declared before the timer because the timer's constructor takes its executor from
// the socket member, not from the moved-from parameter.
struct Lingering {
    explicit Lingering(tcp::socket socket_) : socket(std::move(socket_)), timer(socket.get_executor()) {}
    tcp::socket socket;
    asio::steady_timer timer;
    std::array<char, 4096> sink{};
};

// Each handler holds the shared pointer, which keeps the buffer alive during the read. End of
// stream also arrives as an error, and cancelling the timer releases its reference.
void drain(const std::shared_ptr<Lingering>& lingering) {
    lingering->socket.async_read_some(asio::buffer(lingering->sink),
                                      [lingering](const boost::system::error_code& error, std::size_t) {
                                          if (!error) return drain(lingering);
                                          lingering->timer.cancel();
                                          boost::system::error_code ignored;
                                          lingering->socket.close(ignored);
                                      });
}

}  // namespace

// Takes the socket over and returns at once; the caller's object is left closed, so a second call
// does nothing.
void linger_close(tcp::socket& socket) {
    if (!socket.is_open()) return;
    auto lingering = std::make_shared<Lingering>(std::move(socket));
    boost::system::error_code ignored;
    lingering->socket.shutdown(tcp::socket::shutdown_send, ignored);
    lingering->timer.expires_after(TEARDOWN_BOUND);
    lingering->timer.async_wait([lingering](const boost::system::error_code& error) {
        // An error means drain cancelled the wait and closes the socket itself. Otherwise the
        // close here aborts the pending read, whose handler then lets go of the last reference.
        if (error) return;
        boost::system::error_code closing;
        lingering->socket.close(closing);
    });
    drain(lingering);
}

// With 30 s idle, a 10 s interval and 3 probes, a silent dead peer is noticed after about 60 s.
void enable_keep_alive(tcp::socket& socket, std::chrono::seconds idle, std::chrono::seconds interval, int probes) {
    boost::system::error_code ignored;
    socket.set_option(asio::socket_base::keep_alive(true), ignored);
    const int fd = socket.native_handle();
    const int idle_seconds = static_cast<int>(idle.count());
    const int interval_seconds = static_cast<int>(interval.count());
    // Best effort: a socket without them still works, only notices a dead peer later.
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle_seconds, sizeof idle_seconds);
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval_seconds, sizeof interval_seconds);
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

// Bounds how long sent data may stay unacknowledged before the kernel drops the connection; zero
// means the system default.
void limit_write_stall(tcp::socket& socket, std::chrono::milliseconds limit) {
    const unsigned int milliseconds = static_cast<unsigned int>(limit.count());
    // Best effort, like keep-alive: without it a stalled peer holds the connection longer.
    (void)::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_USER_TIMEOUT, &milliseconds, sizeof milliseconds);
}

}  // namespace feed
