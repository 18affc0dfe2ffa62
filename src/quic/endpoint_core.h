#pragma once
// The state behind a ServerEndpoint: one UDP socket, connections routed by connection ID
// (internal to the QUIC layer). Runs on one executor together with all its connections.

#include <sys/socket.h>

#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "quic/core.h"
#include "quic/datagrams.h"
#include "quic/settings.h"
#include "util/result.h"

namespace quic::detail {


class EndpointCore final : public std::enable_shared_from_this<EndpointCore>, public RouteTable {
public:
    EndpointCore(boost::asio::any_io_executor executor, ServerConfig config, boost::asio::ip::udp::socket socket);

    void start_reading();
    boost::asio::awaitable<util::Result<std::shared_ptr<Core>>> accept();
    void close();
    boost::asio::ip::udp::endpoint local_endpoint() const { return local_; }

    // Called by connections (also from inside their ngtcp2 callbacks: bookkeeping only).
    void add_route(const std::string& id, const std::weak_ptr<Core>& core) override;
    void forget(const std::vector<std::string>& ids) override;
    void ended_in_handshake(const boost::asio::ip::udp::endpoint& peer, const std::string& reason) override;

private:
    void on_readable(const boost::system::error_code& error);
    void dispatch(const sockaddr* from, socklen_t from_size, const std::uint8_t* data, std::size_t size,
                  std::vector<std::shared_ptr<Core>>& touched);

    boost::asio::any_io_executor executor_;
    ServerConfig config_;
    std::shared_ptr<boost::asio::ip::udp::socket> socket_;
    boost::asio::ip::udp::endpoint local_;
    std::unordered_map<std::string, std::shared_ptr<Core>> routes_;
    std::deque<std::shared_ptr<Core>> ready_;
    boost::asio::steady_timer signal_;
    DatagramBatch received_;
    bool closed_ = false;
};

}  // namespace quic::detail
