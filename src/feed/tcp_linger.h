#pragma once
// Closing a TCP connection without waiting for the peer.

#include <chrono>

#include <boost/asio/ip/tcp.hpp>

namespace feed {

// How long a closed connection waits for the peer's end before the socket is closed anyway.
inline constexpr std::chrono::seconds TEARDOWN_BOUND{2};

// Takes the socket over and returns at once. In the background: no more sending, then whatever
// the peer still sends is read and dropped until it closes its side or TEARDOWN_BOUND passes,
// then the socket is closed. Nothing waits for this; the runtime's shutdown ends it.
void linger_close(boost::asio::ip::tcp::socket& socket);

// TCP keep-alive with the given timing, so that a peer that vanished is noticed.
void enable_keep_alive(boost::asio::ip::tcp::socket& socket, std::chrono::seconds idle, std::chrono::seconds interval,
                       int probes);

}  // namespace feed
