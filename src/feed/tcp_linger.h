#pragma once
// TCP socket settings of the WebSocket connection: closing without waiting for the peer, noticing
// a peer that vanished, and one that stopped reading.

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

// Data this side sent that stays unacknowledged, or unsent because the peer's window stays shut
// (a server that never reads our pongs), for `limit` ends the connection: the kernel resets it
// and the pending read fails. Set once connected; the connect itself is left to the kernel.
// The kernel then also ends a connection whose keep-alive probes go unanswered once `limit` has
// passed since the peer was last heard, if that comes before the probe count runs out.
void limit_write_stall(boost::asio::ip::tcp::socket& socket, std::chrono::milliseconds limit);

}  // namespace feed
