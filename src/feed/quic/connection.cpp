/*
 * Gives callers a movable handle to a QUIC connection whose state lives in a shared Core.
 * connect() opens the UDP socket, starts the core and waits out the handshake, so a Connection is
 * handed out only once that has succeeded. From then on stream calls are passed to the core, and
 * destroying the handle closes the connection. A handle without a core, such as one moved from,
 * answers with errors or empty values.
 */
#include "feed/quic/connection.h"

#include <boost/asio/ip/udp.hpp>

#include "feed/quic/core.h"

namespace feed::quic {
namespace asio = boost::asio;
using boost::asio::ip::udp;

namespace {

std::string endpoint_text(const udp::endpoint& endpoint) {
    const auto address = endpoint.address();
    const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return host + ":" + std::to_string(endpoint.port());
}

util::Result<udp::socket> open_socket(asio::any_io_executor executor, const ClientConfig& config) {
    // The families must match, as a socket bound to an IPv4 address cannot send to an IPv6 one;
    // checking first gives a message that names the cause.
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
    // A UDP connect sends nothing, so success here does not show that the server is there.
    if (error) return util::make_error("connecting to " + endpoint_text(config.remote) + " failed: " + error.message());
    // Bursts of small datagrams arrive faster than one wake-up drains them; ask for room.
    socket.set_option(asio::socket_base::receive_buffer_size(4 * 1024 * 1024), error);
    // A refused buffer size is not treated as an error: the socket is returned with the size the
    // system gives.
    return socket;
}

}  // namespace

Connection::Connection(std::shared_ptr<detail::Core> core) : core_(std::move(core)) {}
// Leaves the other handle's core_ null, so its destructor closes nothing.
Connection::Connection(Connection&&) noexcept = default;

Connection& Connection::operator=(Connection&& other) noexcept {
    // The connection held so far is closed before it is replaced; assigning a handle to itself
    // must not close it.
    if (this != &other) {
        if (core_) core_->close_application(0, "");
        core_ = std::move(other.core_);
    }
    return *this;
}

Connection::~Connection() {
    // Tell the peer at once rather than leave it to its idle timeout.
    if (core_) core_->close_application(0, "");
}

asio::awaitable<util::Result<Connection>> Connection::connect(asio::any_io_executor executor, ClientConfig config) {
    auto socket = open_socket(executor, config);
    if (!socket) co_return socket.error();
    auto core = std::make_shared<detail::Core>(executor, detail::Role::Client);
    if (auto init = core->init_client(config, std::move(socket.value())); !init) co_return init.error();
    // Reading is started before the first packet goes out, so the server's answer finds a reader.
    core->start_reading();
    core->flush();  // the first Initial packet
    while (core->state() == detail::State::Handshaking) co_await core->wait_for_event();
    // The loop also ends when the handshake fails. No Connection exists yet at this point, so no
    // destructor asks for a close.
    if (core->state() == detail::State::Closed) co_return util::make_error(core->close_reason());
    co_return Connection(std::move(core));
}

// An awaitable's body runs only once it is awaited, so the handle must still exist then.
asio::awaitable<util::Result<StreamId>> Connection::open_bidi_stream() {
    if (!core_) co_return util::make_error("no connection");
    co_return co_await core_->open_stream(true);
}

asio::awaitable<util::Result<StreamId>> Connection::open_uni_stream() {
    if (!core_) co_return util::make_error("no connection");
    co_return co_await core_->open_stream(false);
}

// The data is taken by value and moved on, so the caller's own buffer need not outlive the write.
asio::awaitable<util::Result<void>> Connection::write_all(StreamId stream, std::string data, bool fin) {
    if (!core_) co_return util::make_error("no connection");
    co_return co_await core_->write_all(stream, std::move(data), fin);
}

asio::awaitable<util::Result<std::string>> Connection::read_exact(StreamId stream, std::size_t size) {
    if (!core_) co_return util::make_error("no connection");
    co_return co_await core_->read_exact(stream, size);
}

// An error means the read failed; the feed takes an empty optional to mean a line longer than
// max_length.
asio::awaitable<util::Result<std::optional<std::string>>> Connection::read_line(StreamId stream,
                                                                               std::size_t max_length) {
    if (!core_) co_return util::make_error("no connection");
    co_return co_await core_->read_line(stream, max_length);
}

asio::awaitable<util::Result<StreamId>> Connection::accept_uni_stream() {
    if (!core_) co_return util::make_error("no connection");
    co_return co_await core_->accept_stream(false);
}

asio::awaitable<util::Result<StreamId>> Connection::accept_bidi_stream() {
    if (!core_) co_return util::make_error("no connection");
    co_return co_await core_->accept_stream(true);
}

void Connection::release_stream(StreamId stream) {
    if (core_) core_->release_stream(stream);
}

void Connection::close(std::uint64_t app_error_code, std::string_view reason) {
    if (core_) core_->close_application(app_error_code, reason);
}

void Connection::abandon() {
    if (core_) core_->abandon();
}

asio::awaitable<void> Connection::wait_closed() {
    if (!core_) co_return;
    // Holds the core itself, so the handle may be moved or destroyed while this waits.
    auto core = core_;
    while (core->state() != detail::State::Closed) co_await core->wait_for_event();
}

// Any state but Closed counts as open.
bool Connection::is_open() const { return core_ && core_->state() != detail::State::Closed; }
std::string Connection::close_reason() const { return core_ ? core_->close_reason() : "no connection"; }
std::string Connection::alpn() const { return core_ ? core_->alpn() : std::string(); }
std::string Connection::client_hello() const { return core_ ? core_->client_hello() : std::string(); }
std::size_t Connection::buffered_bytes() const { return core_ ? core_->buffered_bytes() : 0; }
std::size_t Connection::stream_count() const { return core_ ? core_->stream_count() : 0; }

}  // namespace feed::quic
