#pragma once
// Connecting to one of several addresses of a name without waiting on a dead one (Happy
// Eyeballs, RFC 8305 section 5), in the order the resolver gave: the first address is tried;
// whenever the newest try has neither connected nor failed after `attempt_delay`, or every try
// so far has failed, the next address is tried beside it. The first to connect is kept and the
// others are closed at once.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace feed {

struct AddressTry {
    boost::asio::ip::tcp::endpoint endpoint;
    bool started = false;
    std::chrono::microseconds started_at{0};  // since the first try started
    std::chrono::microseconds took{0};        // until it connected, failed or was closed
    std::string outcome;                      // "connected", "Connection refused", …
};

struct ConnectRace {
    std::optional<std::size_t> winner;   // index into tries
    std::vector<AddressTry> tries;       // one for each address, in the resolver's order
    boost::system::error_code last_error;  // of the last try that failed, when none connected
    bool ran_out = false;                // `limit` passed before any connected
};

// Connects `socket` (closed, on the caller's executor) to the first address that accepts. With
// a nonzero `limit`, gives up once it has passed. Runs on the caller's executor, which must not
// run two of its handlers at once (a strand, or a context with one thread).
boost::asio::awaitable<ConnectRace> connect_happy_eyeballs(boost::asio::ip::tcp::socket& socket,
                                                           const std::vector<boost::asio::ip::tcp::endpoint>& endpoints,
                                                           std::chrono::milliseconds attempt_delay,
                                                           std::chrono::milliseconds limit);

// "[::1]:443" or "127.0.0.1:443".
std::string endpoint_text(const boost::asio::ip::tcp::endpoint& endpoint);

// One line for a person: "127.0.0.1:80 +250.1 ms: connected after 0.2 ms".
std::string describe_try(const AddressTry& attempt);

}  // namespace feed
