#include "feed/ws_feed.h"

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffered_read_stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "feed/own_strand.h"
#include "util/utf8.h"
#include "feed/ws_url.h"

namespace feed {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// Largest message accepted; a longer one fails the connection. Beast has no separate limit
// per frame, so a single frame may be as long as a whole message.
constexpr std::size_t MAX_MESSAGE_SIZE = 64u * 1024 * 1024;
// Bytes asked for per read; the buffer grows geometrically for long messages.
constexpr std::size_t READ_CHUNK = 64u * 1024;

// Bytes taken from a plain socket at once: when the server is ahead, one read takes several
// messages, where Beast alone reads each frame header and payload separately.
constexpr std::size_t SOCKET_READ_SIZE = 64u * 1024;

// Messages read ahead of the one being applied (each under 1 MiB, see below).
constexpr std::size_t HANDOFF_CAPACITY = 16;
// A message longer than this is applied before the next one is read.
constexpr std::size_t LONG_MESSAGE_SIZE = 1u * 1024 * 1024;

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// A plain TCP socket read through a buffer. A type of our own, so that Beast finds the teardown
// after a closing handshake for it below (only the asynchronous one is used).
struct BufferedSocket : beast::buffered_read_stream<tcp::socket, beast::flat_buffer> {
    using buffered_read_stream::buffered_read_stream;
};

template <class TeardownHandler>
void async_teardown(beast::role_type role, BufferedSocket& socket, TeardownHandler&& handler) {
    websocket::async_teardown(role, socket.next_layer(), std::forward<TeardownHandler>(handler));
}

// Whether `connected` is currently true because of this task, so that an attempt ended by an
// exception can still write it back to false.
struct Liveness {
    bool live = false;
};

// Resolves the host and connects to each address in turn; false when none accepts.
asio::awaitable<bool> connect_tcp(tcp::socket& socket, const WsEndpoint& endpoint) {
    tcp::resolver resolver(socket.get_executor());
    auto flags = endpoint.host_is_ip ? tcp::resolver::numeric_host : tcp::resolver::flags();
    auto [resolve_error, addresses] = co_await resolver.async_resolve(endpoint.host, endpoint.port,
                                                                      flags | tcp::resolver::numeric_service, use_tuple);
    if (resolve_error || addresses.empty()) co_return false;
    auto [connect_error, used] = co_await asio::async_connect(socket, addresses, use_tuple);
    (void)used;
    co_return !connect_error;
}

// TLS 1.2 or 1.3, the peer verified against the given roots only (never the OS store).
bool configure_tls_context(ssl::context& context, const std::string& roots_pem) {
    SSL_CTX* native = context.native_handle();
    // Set both bounds: the system openssl.cnf may have changed the defaults.
    if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1) return false;
    if (SSL_CTX_set_max_proto_version(native, TLS1_3_VERSION) != 1) return false;
    boost::system::error_code error;
    context.set_verify_mode(ssl::verify_peer, error);
    if (error) return false;
    context.add_certificate_authority(asio::buffer(roots_pem), error);
    return !error;
}

// The server name the certificate must match; SNI only for DNS names.
bool configure_tls_peer(SSL* ssl_handle, const WsEndpoint& endpoint) {
    if (endpoint.host_is_ip) {
        return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_handle), endpoint.host.c_str()) == 1;
    }
    SSL_set_hostflags(ssl_handle, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    return SSL_set1_host(ssl_handle, endpoint.host.c_str()) == 1 &&
           SSL_set_tlsext_host_name(ssl_handle, endpoint.host.c_str()) == 1;
}

// A received message on its way from the reader to the applier.
struct Received {
    beast::flat_buffer bytes;
    bool utf8_checked = false;  // Beast checks a text message; the rest is checked when applied
    bool wants_ack = false;     // the reader waits until this one is applied
    bool last = false;          // no message follows: the applier ends

    std::string_view text() const { return {static_cast<const char*>(bytes.data().data()), bytes.size()}; }
};

Received copy_of(beast::string_view payload) {
    Received received;
    received.bytes.commit(asio::buffer_copy(received.bytes.prepare(payload.size()), asio::buffer(payload)));
    return received;
}

// From the reader to the applier: a few messages may wait, so that the reader keeps reading
// while a worker thread wakes up to apply them; a long message is applied before the reader
// goes on, so that no more than one of them is held at a time.
struct Handoff {
    explicit Handoff(const asio::any_io_executor& executor)
        : messages(executor, HANDOFF_CAPACITY), applied(executor, 1) {}

    asio::experimental::concurrent_channel<void(boost::system::error_code, Received)> messages;
    asio::experimental::concurrent_channel<void(boost::system::error_code)> applied;
};

// Drops whatever waits in the handoff and ends the waits on both sides.
void close(Handoff& handoff) {
    handoff.messages.close();
    handoff.applied.close();
}

// Closes the handoff however the applier ends, so that the reader never waits for it in vain.
class CloseOnExit {
public:
    explicit CloseOnExit(Handoff& handoff) : handoff_(handoff) {}
    ~CloseOnExit() { close(handoff_); }
    CloseOnExit(const CloseOnExit&) = delete;
    CloseOnExit& operator=(const CloseOnExit&) = delete;

private:
    Handoff& handoff_;
};

// Applies what the reader hands over, in order, until the last message or a closed handoff.
asio::awaitable<void> apply_received(Handoff& handoff, model::SharedState& shared) {
    CloseOnExit close_on_exit(handoff);
    for (;;) {
        auto [error, received] = co_await handoff.messages.async_receive(use_tuple);
        if (error || received.last) co_return;
        if (received.utf8_checked || is_valid_utf8(received.text())) model::apply_message(shared, received.text());
        // Only one message waits for this at a time, and the channel holds one: never blocks.
        if (received.wants_ack) handoff.applied.try_send(boost::system::error_code{});
    }
}

// False when the applier is gone.
asio::awaitable<bool> hand_over(Handoff& handoff, Received received) {
    const bool wants_ack = received.wants_ack;
    auto [send_error] = co_await handoff.messages.async_send(boost::system::error_code{}, std::move(received), use_tuple);
    if (send_error) co_return false;
    if (!wants_ack) co_return true;
    auto [ack_error] = co_await handoff.applied.async_receive(use_tuple);
    co_return !ack_error;
}

// Reads messages until the stream ends or fails and hands each over after the control-frame
// payloads read before it, in the order they arrived.
// Message memory is grown here, in the task's own frame, so that a failed allocation is an
// exception of this attempt rather than of the runtime's worker thread.
template <class NextLayer>
asio::awaitable<void> read_messages(websocket::stream<NextLayer>& ws, Handoff& handoff) {
    // Ping, pong and close payloads arrive inside the read, where nothing may throw.
    std::vector<Received> control;
    bool control_failed = false;
    ws.control_callback([&control, &control_failed](websocket::frame_type, beast::string_view payload) {
        try {
            control.push_back(copy_of(payload));
        } catch (...) {
            control_failed = true;
        }
    });
    struct ForgetCallback {
        websocket::stream<NextLayer>& ws;
        ~ForgetCallback() { ws.control_callback(); }
    } forget_callback{ws};

    const auto fresh = [] { return Received{beast::flat_buffer(MAX_MESSAGE_SIZE + READ_CHUNK)}; };
    // Capped so that a message at the limit never doubles the buffer past it.
    Received received = fresh();
    for (;;) {
        auto [read_error, count] = co_await ws.async_read_some(received.bytes.prepare(READ_CHUNK), use_tuple);
        received.bytes.commit(count);
        if (control_failed) co_return;
        for (Received& payload : control) {
            const bool handed = co_await hand_over(handoff, std::move(payload));
            if (!handed) co_return;
        }
        control.clear();
        if (read_error) co_return;
        if (!ws.is_message_done()) continue;

        received.utf8_checked = ws.got_text();
        received.wants_ack = received.bytes.size() > LONG_MESSAGE_SIZE;
        const bool handed = co_await hand_over(handoff, std::move(received));
        if (!handed) co_return;
        received = fresh();
    }
}

// Reads until the stream ends, then lets the applier finish what waits (closing the
// handoff would drop it).
template <class NextLayer>
asio::awaitable<void> read_then_end(websocket::stream<NextLayer>& ws, Handoff& handoff) {
    co_await read_messages(ws, handoff);
    Received end;
    end.last = true;
    auto [send_error] = co_await handoff.messages.async_send(boost::system::error_code{}, std::move(end), use_tuple);
    (void)send_error;  // the applier is gone already
}

// Handshake, then reads messages while the previous one is applied on another strand, so
// that reading and decoding run side by side on the runtime's worker threads.
template <class NextLayer>
asio::awaitable<void> run_session(websocket::stream<NextLayer>& ws, const WsEndpoint& endpoint,
                                  model::SharedState& shared, Liveness& liveness) {
    ws.read_message_max(MAX_MESSAGE_SIZE);
    auto [handshake_error] = co_await ws.async_handshake(endpoint.host_header, endpoint.target, use_tuple);
    if (handshake_error) co_return;

    model::set_connected(shared, true);
    liveness.live = true;

    // The applier runs on a strand of its own. It is never cancelled (cancelling a task spawned
    // onto another executor is unsafe in this Asio version): the closed handoff ends it, and
    // this frame, which owns the handoff, waits for it before going.
    const auto executor = co_await asio::this_coro::executor;
    Handoff handoff(executor);
    asio::experimental::concurrent_channel<void(boost::system::error_code)> applier_done(executor, 1);
    asio::co_spawn(own_strand(executor), apply_received(handoff, shared),
                   [&applier_done](std::exception_ptr) { applier_done.try_send(boost::system::error_code{}); });
    std::exception_ptr failure;
    try {
        co_await read_then_end(ws, handoff);
    } catch (...) {
        failure = std::current_exception();
        close(handoff);  // nothing more comes
    }
    auto [done_error] = co_await applier_done.async_receive(use_tuple);
    (void)done_error;
    if (failure) std::rethrow_exception(failure);

    model::set_connected(shared, false);
    liveness.live = false;
}

// One connection attempt: returns when it failed or its connection ended.
asio::awaitable<void> run_attempt(const std::string& url, model::SharedState& shared, const FeedOptions& options,
                                  Liveness& liveness) {
    auto endpoint = parse_ws_url(url);
    if (!endpoint) co_return;
    auto executor = co_await asio::this_coro::executor;

    if (!endpoint->tls) {
        websocket::stream<BufferedSocket> ws(executor);
        // Beast reads no more than the buffer's free capacity (at least 512 bytes).
        ws.next_layer().capacity(SOCKET_READ_SIZE);
        ws.next_layer().buffer().reserve(SOCKET_READ_SIZE);
        if (!co_await connect_tcp(beast::get_lowest_layer(ws), *endpoint)) co_return;
        co_await run_session(ws, *endpoint, shared, liveness);
        co_return;
    }

    // The root set is built afresh for each attempt and dropped with it.
    ssl::context context(ssl::context::tls_client);
    if (!configure_tls_context(context, options.trusted_roots_pem)) co_return;
    websocket::stream<ssl::stream<tcp::socket>> ws(executor, context);
    if (!configure_tls_peer(ws.next_layer().native_handle(), *endpoint)) co_return;
    if (!co_await connect_tcp(beast::get_lowest_layer(ws), *endpoint)) co_return;
    auto [tls_error] = co_await ws.next_layer().async_handshake(ssl::stream_base::client, use_tuple);
    if (tls_error) co_return;
    co_await run_session(ws, *endpoint, shared, liveness);
}

}  // namespace

asio::awaitable<void> run_ws_feed(std::string url, model::StateHandle state, FeedOptions options) {
    // Cancelled operations report an error code instead of throwing; an explicit cancellation
    // of this task (never done by the program) ends it below.
    co_await asio::this_coro::throw_if_cancelled(false);
    auto executor = co_await asio::this_coro::executor;

    for (;;) {
        // No co_await may stand in a handler, so a failure is recorded and handled after it.
        Liveness liveness;
        bool threw = false;
        try {
            model::set_connected(*state, false);
            co_await run_attempt(url, *state, options, liveness);
        } catch (...) {
            threw = true;
        }
        if (threw && liveness.live) {
            try {
                model::set_connected(*state, false);
            } catch (...) {
                // Nothing else can be done about the flag; the next attempt writes it again.
            }
        }

        if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) co_return;
        try {
            asio::steady_timer timer(executor, options.reconnect_delay);
            auto [wait_error] = co_await timer.async_wait(use_tuple);
            (void)wait_error;
        } catch (...) {
            // A timer that cannot be armed is not a reason to stop; the next attempt follows.
        }
    }
}

}  // namespace feed
