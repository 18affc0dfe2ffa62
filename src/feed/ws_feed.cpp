#include "feed/ws_feed.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <string_view>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "feed/utf8.h"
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
// Capacity kept between messages; more is given back after a long message.
constexpr std::size_t KEPT_CAPACITY = 1u * 1024 * 1024;

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// Whether `connected` is currently true because of this task, so that an attempt ended by an
// exception can still write it back to false.
struct Liveness {
    bool live = false;
};

void apply_if_utf8(model::SharedState& shared, std::string_view payload) {
    if (is_valid_utf8(payload)) model::apply_message(shared, payload);
}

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

// Handshake, then hands every message to the state until the stream ends or fails.
// Message memory is grown here, in the task's own frame, so that a failed allocation is an
// exception of this attempt rather than of the runtime's worker thread.
template <class NextLayer>
asio::awaitable<void> run_session(websocket::stream<NextLayer>& ws, const WsEndpoint& endpoint,
                                  model::SharedState& shared, Liveness& liveness) {
    ws.read_message_max(MAX_MESSAGE_SIZE);
    // Ping, pong and close payloads arrive here, inside the read; nothing may throw out of it.
    bool control_failed = false;
    ws.control_callback([&shared, &control_failed](websocket::frame_type, beast::string_view payload) {
        try {
            apply_if_utf8(shared, std::string_view(payload.data(), payload.size()));
        } catch (...) {
            control_failed = true;
        }
    });

    auto [handshake_error] = co_await ws.async_handshake(endpoint.host_header, endpoint.target, use_tuple);
    if (handshake_error) co_return;

    model::set_connected(shared, true);
    liveness.live = true;

    // Capped so that a message at the limit never doubles the buffer past it.
    beast::flat_buffer message(MAX_MESSAGE_SIZE + READ_CHUNK);
    for (;;) {
        auto [read_error, count] = co_await ws.async_read_some(message.prepare(READ_CHUNK), use_tuple);
        message.commit(count);
        if (read_error || control_failed) break;
        if (!ws.is_message_done()) continue;

        const std::string_view text(static_cast<const char*>(message.data().data()), message.size());
        // Beast has already checked a text message's UTF-8; a binary one is checked here.
        if (ws.got_text()) {
            model::apply_message(shared, text);
        } else {
            apply_if_utf8(shared, text);
        }
        message.consume(message.size());
        if (message.capacity() > KEPT_CAPACITY) message.shrink_to_fit();
    }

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
        websocket::stream<tcp::socket> ws(executor);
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
