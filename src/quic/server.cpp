/*
 * Reads datagrams from one UDP socket, hands each to the connection its destination ID names, and
 * creates a connection when a client's first packet matches none. Each wake-up feeds the datagrams
 * in first, then lets every touched connection act once and queues the newly established ones for
 * accept(). The routing table owns the connections, while they point back to the endpoint weakly.
 * Nothing is locked, so all calls must run on the one executor. Closing is final: it abandons the
 * connections, empties the table and wakes waiting accepts with an error.
 */
#include "quic/server.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <ngtcp2/ngtcp2.h>

#include "quic/core.h"
#include "quic/endpoint_core.h"

namespace quic {
namespace asio = boost::asio;
using boost::asio::ip::udp;

namespace detail {
namespace {

constexpr std::size_t MAX_READ_ROUNDS = 4;  // batches of datagrams read per wake-up

udp::endpoint to_endpoint(const sockaddr* address, socklen_t size) {
    udp::endpoint endpoint;
    std::memcpy(endpoint.data(), address, size);
    endpoint.resize(size);
    return endpoint;
}

}  // namespace

// The timer is set to the end of time, so it serves as a signal: waiters wake when it is
// cancelled. The socket parameter has been moved from by then, so local_ asks socket_, which is
// declared and thus initialized before it.
EndpointCore::EndpointCore(asio::any_io_executor executor, ServerConfig config, udp::socket socket)
    : executor_(executor),
      config_(std::move(config)),
      socket_(std::make_shared<udp::socket>(std::move(socket))),
      local_(socket_->local_endpoint()),
      signal_(executor, asio::steady_timer::time_point::max()) {}

// Arms a single wait, so on_readable must call this again. The weak pointer keeps a pending wait
// from holding the endpoint alive; it also means the object must already be owned by a shared_ptr.
void EndpointCore::start_reading() {
    if (closed_) return;
    socket_->async_wait(udp::socket::wait_read, [weak = weak_from_this()](const boost::system::error_code& error) {
        if (auto self = weak.lock()) self->on_readable(error);
    });
}

void EndpointCore::on_readable(const boost::system::error_code& error) {
    if (error || closed_) return;
    const int fd = socket_->native_handle();
    std::vector<std::shared_ptr<Core>> touched;
    // At most 4 rounds of 32, or 128 datagrams, are read per wake-up, so a busy socket cannot keep
    // the executor from its other work.
    for (std::size_t round = 0; round < MAX_READ_ROUNDS; ++round) {
        const int count = received_.receive(fd);
        if (count <= 0) break;
        for (int i = 0; i < count; ++i) {
            const auto n = static_cast<std::size_t>(i);
            if (!received_.truncated(n)) {
                dispatch(received_.from(n), received_.from_size(n), received_.data(n), received_.size(n), touched);
            }
        }
        // A batch that is not full means the socket was drained, which saves a further system
        // call.
        if (static_cast<std::size_t>(count) < DatagramBatch::SLOTS) break;
    }
    // A connection appears once per datagram it got; sorting brings the repeats together, so
    // after_input runs once for the whole input.
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    bool announced = false;
    for (auto& core : touched) {
        core->after_input();
        // The flag keeps an established connection from entering ready_ again on later wake-ups.
        if (!core->announced && core->state() == State::Established) {
            core->announced = true;
            ready_.push_back(core);
            announced = true;
        }
    }
    if (announced) signal_.cancel();
    start_reading();
}

void EndpointCore::dispatch(const sockaddr* from, socklen_t from_size, const std::uint8_t* data, std::size_t size,
                            std::vector<std::shared_ptr<Core>>& touched) {
    ngtcp2_version_cid ids{};
    // Unknown versions would need a version negotiation packet; such clients are ignored.
    if (ngtcp2_pkt_decode_version_cid(&ids, data, size, CID_LENGTH) != 0) return;
    const std::string key(reinterpret_cast<const char*>(ids.dcid), ids.dcidlen);
    if (auto found = routes_.find(key); found != routes_.end()) {
        // A copy of the pointer, because handling the datagram may make the connection forget its
        // routes, which would destroy the map entry and perhaps the last reference.
        auto core = found->second;
        core->on_datagram(from, from_size, data, size);
        touched.push_back(std::move(core));
        return;
    }
    ngtcp2_pkt_hd header{};
    if (ngtcp2_accept(&header, data, size) != 0) return;  // not a client's first packet
    auto core = std::make_shared<Core>(executor_, Role::Server);
    if (!core->init_server(config_, socket_, weak_from_this(), local_, to_endpoint(from, from_size), header)) {
        forget(core->registered_ids());
        return;
    }
    // ngtcp2_accept only parsed the header, so the new connection still has to process this same
    // datagram.
    core->on_datagram(from, from_size, data, size);
    touched.push_back(std::move(core));
}

void EndpointCore::add_route(const std::string& id, const std::weak_ptr<Core>& core) {
    if (auto owner = core.lock()) routes_[id] = std::move(owner);
}

void EndpointCore::forget(const std::vector<std::string>& ids) {
    // Erasing may drop the last reference to a connection: keep the list itself alive.
    const std::vector<std::string> copy = ids;
    for (const auto& id : copy) routes_.erase(id);
}

void EndpointCore::ended_in_handshake(const udp::endpoint& peer, const std::string& reason) {
    if (!config_.on_handshake_failure || closed_) return;
    // Posted: this may run inside the QUIC library's callbacks.
    asio::post(executor_, [weak = weak_from_this(), peer, reason] {
        // Checked again here, since the endpoint may have been closed or destroyed between posting
        // and running.
        if (auto self = weak.lock(); self && !self->closed_) self->config_.on_handshake_failure(peer, reason);
    });
}

// The queue is examined before each wait, so a signal sent while nobody was waiting loses nothing.
// One cancel wakes every waiter, and those that find the queue empty wait again.
asio::awaitable<util::Result<std::shared_ptr<Core>>> EndpointCore::accept() {
    auto self = shared_from_this();
    for (;;) {
        while (!ready_.empty()) {
            auto core = std::move(ready_.front());
            ready_.pop_front();
            // A connection may have closed between being queued and being accepted; it is dropped
            // here.
            if (core->state() != State::Closed) co_return core;
        }
        if (closed_) co_return util::make_error("endpoint closed");
        (void)co_await signal_.async_wait(asio::as_tuple(asio::use_awaitable));
    }
}

void EndpointCore::close() {
    if (closed_) return;
    // Set before the connections are abandoned, so that their ending is not reported as a
    // handshake failure.
    closed_ = true;
    std::vector<std::shared_ptr<Core>> cores;
    // One connection can stand under several IDs, hence the removal of repeats. The separate list
    // also allows abandon() to reach forget(), which erases from routes_.
    for (auto& [id, core] : routes_) cores.push_back(core);
    std::sort(cores.begin(), cores.end());
    cores.erase(std::unique(cores.begin(), cores.end()), cores.end());
    for (auto& core : cores) core->abandon();
    routes_.clear();
    ready_.clear();
    boost::system::error_code ignored;
    socket_->close(ignored);
    signal_.cancel();
}

}  // namespace detail

ServerEndpoint::~ServerEndpoint() { close(); }

// Credentials are checked before the socket is opened, so a bad certificate or key takes no port.
util::Result<ServerEndpoint> ServerEndpoint::bind(asio::any_io_executor executor, ServerConfig config) {
    if (auto checked = detail::check_server_credentials(config.tls); !checked) return checked.error();
    udp::socket socket(executor);
    boost::system::error_code error;
    socket.open(config.local.protocol(), error);
    if (!error) socket.bind(config.local, error);
    if (error) return util::make_error("binding UDP " + config.local.address().to_string() + ":" +
                                       std::to_string(config.local.port()) + " failed: " + error.message());
    ServerEndpoint endpoint;
    endpoint.core_ = std::make_shared<detail::EndpointCore>(executor, std::move(config), std::move(socket));
    // Not possible in the constructor, where weak_from_this() would still be empty.
    endpoint.core_->start_reading();
    return endpoint;
}

udp::endpoint ServerEndpoint::local_endpoint() const { return core_ ? core_->local_endpoint() : udp::endpoint{}; }

asio::awaitable<util::Result<Connection>> ServerEndpoint::accept() {
    if (!core_) co_return util::make_error("endpoint closed");
    auto core = co_await core_->accept();
    if (!core) co_return core.error();
    co_return Connection(std::move(core.value()));
}

void ServerEndpoint::close() {
    // A default-constructed or moved-from endpoint has no core, so closing or destroying it does
    // nothing.
    if (core_) core_->close();
}

}  // namespace quic
