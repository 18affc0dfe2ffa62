/*
 * Forwards the public operations to a shared Core and answers by itself when there is none, as
 * after default construction or a move. Without a core the coroutines that return a result fail
 * with "no connection", the plain calls do nothing and the getters give fixed values. A core is
 * closed before it is let go, by the destructor and by move assignment alike, yet it may outlive
 * this object while it answers the peer in its closing period.
 */
#include "quic/connection.h"

#include "quic/core.h"

namespace quic {
namespace asio = boost::asio;

Connection::Connection(std::shared_ptr<detail::Core> core) : core_(std::move(core)) {}
Connection::Connection(Connection&&) noexcept = default;

// Closes the old connection before replacing its core, so its peer is told just as in the
// destructor. The self check keeps an object assigned to itself from closing its own live
// connection.
Connection& Connection::operator=(Connection&& other) noexcept {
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

asio::awaitable<util::Result<StreamId>> Connection::open_bidi_stream() {
    if (!core_) co_return util::make_error("no connection");
    co_return co_await core_->open_stream(true);
}

asio::awaitable<util::Result<StreamId>> Connection::open_uni_stream() {
    if (!core_) co_return util::make_error("no connection");
    co_return co_await core_->open_stream(false);
}

asio::awaitable<util::Result<void>> Connection::write_all(StreamId stream, std::string data, bool fin) {
    if (!core_) co_return util::make_error("no connection");
    co_return co_await core_->write_all(stream, std::move(data), fin);
}

asio::awaitable<util::Result<std::string>> Connection::read_exact(StreamId stream, std::size_t size) {
    if (!core_) co_return util::make_error("no connection");
    co_return co_await core_->read_exact(stream, size);
}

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
    // The local copy keeps the core alive, and the loop valid, if this object is moved from or
    // destroyed during a wait. The state is tested again after each wake-up because the signal
    // does not say what happened.
    auto core = core_;
    while (core->state() != detail::State::Closed) co_await core->wait_for_event();
}

bool Connection::is_open() const { return core_ && core_->state() != detail::State::Closed; }
bool Connection::in_closing_period() const { return core_ && core_->in_closing_period(); }
std::string Connection::close_reason() const { return core_ ? core_->close_reason() : "no connection"; }
// Without a core this gives ClosedHere rather than Open, to agree with is_open(), which is false
// then.
Ending Connection::ending() const { return core_ ? core_->ending() : Ending::ClosedHere; }
std::string Connection::alpn() const { return core_ ? core_->alpn() : std::string(); }
std::string Connection::client_hello() const { return core_ ? core_->client_hello() : std::string(); }
std::size_t Connection::buffered_bytes() const { return core_ ? core_->buffered_bytes() : 0; }
std::size_t Connection::stream_count() const { return core_ ? core_->stream_count() : 0; }

}  // namespace quic
