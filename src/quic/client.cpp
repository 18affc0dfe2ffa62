// The client role: a connected UDP socket and the handshake.

#include <boost/asio/ip/udp.hpp>

#include "quic/connection.h"
#include "quic/core.h"

namespace quic {
namespace asio = boost::asio;
using boost::asio::ip::udp;

namespace {

std::string endpoint_text(const udp::endpoint& endpoint) {
    const auto address = endpoint.address();
    const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return host + ":" + std::to_string(endpoint.port());
}

// Both endpoints must be of one family, because the socket is opened for the local one and could
// not connect to the other. An error from open() skips bind() and is reported by the same return
// as a failed bind.
util::Result<udp::socket> open_socket(asio::any_io_executor executor, const ClientConfig& config) {
    if (config.remote.protocol() != config.local.protocol()) {
        return util::make_error("invalid remote address " + endpoint_text(config.remote) + " for a local " +
                                (config.local.address().is_v4() ? "IPv4" : "IPv6") + " socket");
    }
    udp::socket socket(executor);
    boost::system::error_code error;
    socket.open(config.local.protocol(), error);
    if (!error) socket.bind(config.local, error);
    if (error) return util::make_error("binding UDP " + endpoint_text(config.local) + " failed: " + error.message());
    // Connected, so the kernel reports an unreachable port and filters other senders.
    socket.connect(config.remote, error);
    if (error) return util::make_error("connecting to " + endpoint_text(config.remote) + " failed: " + error.message());
    // Bursts of small datagrams arrive faster than one wake-up drains them; ask for room.
    socket.set_option(asio::socket_base::receive_buffer_size(4 * 1024 * 1024), error);
    // A refused buffer size does not fail the call: that last error is left unread and the socket
    // works with the size it has.
    return socket;
}

}  // namespace

// Runs the core until it leaves Handshaking, either as Established or as Closed. Setup errors
// carry a text alone; a handshake that ended also passes on the core's ending and certificate
// problem, so that the caller can tell the cases apart.
asio::awaitable<util::Result<Connection, ConnectFailure>> Connection::connect(asio::any_io_executor executor,
                                                                              ClientConfig config) {
    auto socket = open_socket(executor, config);
    if (!socket) co_return ConnectFailure{socket.error().description};
    auto core = std::make_shared<detail::Core>(executor, detail::Role::Client);
    if (auto init = core->init_client(config, std::move(socket.value())); !init) {
        co_return ConnectFailure{init.error().description};
    }
    core->start_reading();
    core->flush();  // the first Initial packet
    while (core->state() == detail::State::Handshaking) co_await core->wait_for_event();
    if (core->state() == detail::State::Closed) {
        co_return ConnectFailure{core->close_reason(), core->ending(), core->certificate_problem()};
    }
    co_return Connection(std::move(core));
}

}  // namespace quic
