#pragma once
// A QUIC server endpoint: one UDP socket that accepts connections (for the simulator and tests).
//
// Threading: the endpoint and every connection it accepts live on one executor (a strand);
// call everything, destructors included, on it.

#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include "quic/connection.h"
#include "quic/settings.h"
#include "util/result.h"

namespace quic {

namespace detail {
class EndpointCore;
}

class ServerEndpoint {
public:
    ServerEndpoint() = default;
    ServerEndpoint(ServerEndpoint&&) noexcept = default;
    ServerEndpoint& operator=(ServerEndpoint&&) noexcept = default;
    // Closes the socket and drops every connection that is still open.
    ~ServerEndpoint();

    // Binds config.local and starts reading. The certificate and key are checked here.
    static util::Result<ServerEndpoint> bind(boost::asio::any_io_executor executor, ServerConfig config);

    boost::asio::ip::udp::endpoint local_endpoint() const;

    // The next connection whose handshake has completed; fails once the endpoint is closed.
    boost::asio::awaitable<util::Result<Connection>> accept();

    void close();

private:
    std::shared_ptr<detail::EndpointCore> core_;
};

}  // namespace quic
