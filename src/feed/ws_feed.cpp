#include "feed/ws_feed.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/buffered_read_stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "feed/blocking_call.h"
#include "feed/happy_eyeballs.h"
#include "feed/opening_deadline.h"
#include "feed/tls_report.h"
#include "feed/tcp_linger.h"
#include "util/utf8.h"
#include "feed/ws_url.h"

namespace feed {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// Bytes asked for per read. Beast checks the UTF-8 of a text message read by read, eight bytes
// at a time while they are ASCII, then one code point at a time to the end of that read; reads
// of 16 KB (a whole update) keep the slow stretch short in a long message, where 64 KB reads made
// the check cost twice as much.
constexpr std::size_t READ_CHUNK = 16u * 1024;
// Bytes taken from a plain socket at once: when the server is ahead, one read takes several
// messages, where Beast alone reads each frame header and payload separately. At full speed,
// 256 KB took about 8 % less CPU per message than 64 KB; 1 MB took no less than 256 KB.
constexpr std::size_t SOCKET_READ_SIZE = 256u * 1024;
// A message buffer grown past this is given back after its message.
constexpr std::size_t KEPT_BUFFER_SIZE = 1u * 1024 * 1024;

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// A plain TCP socket read through a buffer, and a TLS stream: types of our own, so that Beast
// finds the teardown below for them.
struct BufferedSocket : beast::buffered_read_stream<tcp::socket, beast::flat_buffer> {
    using buffered_read_stream::buffered_read_stream;
};

struct TlsSocket : ssl::stream<tcp::socket> {
    using ssl::stream<tcp::socket>::stream;
};

// After a close frame went each way, or after this side failed the connection, Beast tears the
// connection down and its read completes only then. The attempt ends at once instead: the TCP
// socket lingers in the background, bounded, and the read completes now.
template <class Handler>
void teardown_now(tcp::socket& socket, Handler&& handler) {
    auto executor = socket.get_executor();
    linger_close(socket);
    asio::post(executor, beast::bind_front_handler(std::forward<Handler>(handler), boost::system::error_code{}));
}

template <class Handler>
void async_teardown(beast::role_type, BufferedSocket& socket, Handler&& handler) {
    teardown_now(socket.next_layer(), std::forward<Handler>(handler));
}

template <class Handler>
void async_teardown(beast::role_type, TlsSocket& socket, Handler&& handler) {
    teardown_now(socket.next_layer(), std::forward<Handler>(handler));
}

struct Resolved {
    boost::system::error_code error;
    std::vector<tcp::endpoint> endpoints;
};

// The system resolver, blocking; runs on a thread of its own.
Resolved resolve(const WsEndpoint& endpoint) {
    Resolved resolved;
    try {
        asio::io_context local;
        tcp::resolver resolver(local);
        auto flags = tcp::resolver::numeric_service;
        if (endpoint.host_is_ip) flags |= tcp::resolver::numeric_host;
        for (const auto& entry : resolver.resolve(endpoint.host, endpoint.port, flags, resolved.error)) {
            resolved.endpoints.push_back(entry.endpoint());
        }
    } catch (const std::exception&) {
        resolved.error = asio::error::no_memory;
    }
    return resolved;
}

StepReport resolved_report(const std::vector<tcp::endpoint>& endpoints) {
    StepReport report{Step::Resolve, true, std::to_string(endpoints.size()) + " address(es)", {}};
    for (const auto& entry : endpoints) report.details.emplace_back("address", endpoint_text(entry));
    return report;
}

// The upgrade's status line and, when refused, the response's headers.
StepReport upgrade_report(const websocket::response_type& response, bool ok) {
    StepReport report{Step::Upgrade, ok, "HTTP " + std::to_string(response.result_int()) + " " +
                                             std::string(response.reason()), {}};
    if (!ok) {
        for (const auto& field : response) {
            report.details.emplace_back(std::string(field.name_string()), std::string(field.value()));
        }
    }
    return report;
}

std::string host_and_port(const WsEndpoint& endpoint) {
    return (endpoint.host.find(':') != std::string::npos ? "[" + endpoint.host + "]" : endpoint.host) + ":" +
           endpoint.port;
}

// Why no address accepted the connection, from the last one's error.
Cause connect_cause(const boost::system::error_code& error) {
    if (error == asio::error::connection_refused) return cause::Refused{};
    if (error == asio::error::network_unreachable || error == asio::error::host_unreachable) return cause::Unreachable{};
    if (error == asio::error::timed_out) return cause::TimedOut{};
    if (error == asio::error::connection_reset) return cause::Reset{};
    return cause::Unspecified{};
}

// Why the TLS handshake or the upgrade broke off, other than by the certificate or the clock:
// the peer closed the connection, or answered outside the protocol.
Cause exchange_cause(const boost::system::error_code& error) {
    if (error == asio::error::eof || error == asio::error::connection_reset || error == asio::error::connection_aborted ||
        error == asio::error::broken_pipe || error == ssl::error::stream_truncated ||
        error == beast::http::error::end_of_stream) {
        return cause::Reset{};
    }
    if (error.category() == asio::error::get_ssl_category() ||
        error.category() == beast::http::make_error_code(beast::http::error::bad_version).category() ||
        error == websocket::condition::handshake_failed) {
        return cause::ProtocolError{};
    }
    return cause::Unspecified{};
}

// Every address tried, with its time and outcome.
StepReport connect_report(const ConnectRace& race) {
    StepReport report{Step::Connect, race.winner.has_value(),
                      race.winner ? "accepted by " + endpoint_text(race.tries[*race.winner].endpoint) : "no address accepted",
                      {}};
    for (const auto& attempt : race.tries) {
        if (attempt.started) report.details.emplace_back("tried", describe_try(attempt));
    }
    return report;
}

// Resolves the host and connects to the first address that accepts, trying the next ones beside
// it as the one before keeps silent.
asio::awaitable<std::optional<AttemptEnd>> connect_tcp(tcp::socket& socket, const WsEndpoint& endpoint,
                                                        const FeedOptions& options, const AttemptObserver* observer) {
    // Each co_await stands alone with named arguments: g++ 12 mishandles temporaries around it.
    auto lookup = [endpoint] { return resolve(endpoint); };
    std::optional<Resolved> resolved = co_await run_blocking_within(std::move(lookup), options.step_limit);
    if (!resolved) {
        co_return AttemptEnd{Step::Resolve, "resolving " + host_and_port(endpoint) + ": " +
                                                no_answer_within(options.step_limit), cause::TimedOut{}};
    }
    if (resolved->error) {
        co_return AttemptEnd{Step::Resolve, "resolving " + host_and_port(endpoint) + " failed: " +
                                                resolved->error.message()};
    }
    if (resolved->endpoints.empty()) co_return AttemptEnd{Step::Resolve, "no address for " + host_and_port(endpoint)};
    if (observer) report_step(observer, resolved_report(resolved->endpoints));
    ConnectRace race = co_await connect_happy_eyeballs(socket, resolved->endpoints, options.connection_attempt_delay,
                                                       options.step_limit);
    if (observer) report_step(observer, connect_report(race));
    if (race.ran_out) {
        co_return AttemptEnd{Step::Connect, "connecting to " + host_and_port(endpoint) + ": " +
                                                no_answer_within(options.step_limit), cause::TimedOut{}};
    }
    if (!race.winner) {
        co_return AttemptEnd{Step::Connect, "connecting to " + host_and_port(endpoint) + " failed: " +
                                                race.last_error.message(), connect_cause(race.last_error)};
    }
    enable_keep_alive(socket, options.keep_alive_idle, options.keep_alive_interval, options.keep_alive_probes);
    limit_write_stall(socket, options.write_progress_limit);
    co_return std::nullopt;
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

// Why a TLS handshake failed: the certificate's fault, worded as for QUIC, or the exchange's.
AttemptEnd tls_failure(SSL* ssl_handle, const WsEndpoint& endpoint, const boost::system::error_code& error) {
    const long verdict = SSL_get_verify_result(ssl_handle);
    if (verdict != X509_V_OK) {
        const CertificateFault fault = certificate_fault(verdict);
        return AttemptEnd{Step::Tls, certificate_refused(fault, endpoint.host, X509_verify_cert_error_string(verdict)),
                          cause::Certificate{fault}};
    }
    return AttemptEnd{Step::Tls, "TLS handshake failed: " + error.message(), exchange_cause(error)};
}

std::string describe_end(const boost::system::error_code& error, const websocket::close_reason& reason) {
    if (error == websocket::error::closed) {
        std::string text = "closed by the server (code " + std::to_string(reason.code);
        if (!reason.reason.empty()) text += ", \"" + std::string(reason.reason.c_str()) + "\"";
        return text + ")";
    }
    return "connection ended: " + error.message();
}

// Hands every message to the session until the connection ends. Ping, pong and close payloads
// are handed over as they arrive, inside the read that met them.
template <class NextLayer>
asio::awaitable<AttemptEnd> receive(websocket::stream<NextLayer>& ws, Session& session) {
    bool callback_failed = false;
    ws.control_callback([&session, &callback_failed](websocket::frame_type, beast::string_view payload) {
        try {
            const std::string_view text(payload.data(), payload.size());
            if (util::is_valid_utf8(text)) session.on_message(text);
        } catch (...) {
            callback_failed = true;  // nothing may throw inside the read
        }
    });
    struct ForgetCallback {
        websocket::stream<NextLayer>& ws;
        ~ForgetCallback() { ws.control_callback(); }
    } forget_callback{ws};

    // Grown here, in the attempt's own frame, so that a failed allocation ends this attempt.
    const auto fresh = [] { return beast::flat_buffer(MAX_WS_MESSAGE_SIZE + READ_CHUNK); };
    beast::flat_buffer buffer = fresh();
    for (;;) {
        auto [error, count] = co_await ws.async_read_some(buffer.prepare(READ_CHUNK), use_tuple);
        buffer.commit(count);
        if (callback_failed) co_return AttemptEnd{Step::Internal, "handing over a control frame's payload failed"};
        if (error) co_return AttemptEnd{Step::Receive, describe_end(error, ws.reason())};
        if (!ws.is_message_done()) continue;
        const std::string_view text(static_cast<const char*>(buffer.data().data()), buffer.size());
        // Beast has checked a text message; a binary one is checked here.
        if (ws.got_text() || util::is_valid_utf8(text)) session.on_message(text);
        if (buffer.capacity() > KEPT_BUFFER_SIZE) {
            buffer = fresh();
        } else {
            buffer.clear();
        }
    }
}

// The opening handshake, then messages until the connection ends. The upgrade counts toward the
// opening limit; running out closes the TCP socket under it.
template <class NextLayer>
asio::awaitable<AttemptEnd> upgrade_and_receive(websocket::stream<NextLayer>& ws, tcp::socket& socket,
                                                OpeningDeadline& deadline, const WsEndpoint& endpoint,
                                                Session& session, const AttemptObserver* observer) {
    ws.read_message_max(MAX_WS_MESSAGE_SIZE);
    websocket::response_type response;
    deadline.start([&socket] { boost::system::error_code ignored; socket.close(ignored); });
    auto [error] = co_await ws.async_handshake(response, endpoint.host_header, endpoint.target, use_tuple);
    deadline.finish();
    if (deadline.ran_out()) co_return AttemptEnd{Step::Upgrade, "upgrade: " + deadline.description(), cause::TimedOut{}};
    if (observer && response.result_int() != 0) report_step(observer, upgrade_report(response, !error));
    if (error) {
        const unsigned status = response.result_int();
        if (status != 0 && status != 101) {
            co_return AttemptEnd{Step::Upgrade, "upgrade refused: HTTP " + std::to_string(status) + " " +
                                                    std::string(response.reason()), cause::HttpStatus{status}};
        }
        co_return AttemptEnd{Step::Upgrade, "upgrade failed: " + error.message(), exchange_cause(error)};
    }
    session.on_connected();
    AttemptEnd ended = co_await receive(ws, session);
    co_return ended;
}

}  // namespace

asio::awaitable<AttemptEnd> run_ws_attempt(std::string url, FeedOptions options, Session& session,
                                           const AttemptObserver* observer) {
    auto endpoint = parse_ws_url(url);
    if (!endpoint) co_return AttemptEnd{Step::Url, endpoint.error().description};
    if (observer) {
        report_step(observer, StepReport{Step::Url, true, endpoint->tls ? "wss" : "ws",
                                         {{"host", endpoint->host}, {"port", endpoint->port}}});
    }
    auto executor = co_await asio::this_coro::executor;
    // Declared before the streams, so that it is gone before them.
    OpeningDeadline deadline(executor, options);

    if (!endpoint->tls) {
        websocket::stream<BufferedSocket> ws(executor);
        // Beast reads no more than the buffer's free capacity (at least 512 bytes).
        ws.next_layer().capacity(SOCKET_READ_SIZE);
        ws.next_layer().buffer().reserve(SOCKET_READ_SIZE);
        tcp::socket& socket = ws.next_layer().next_layer();
        std::optional<AttemptEnd> failed = co_await connect_tcp(socket, *endpoint, options, observer);
        if (failed) co_return std::move(*failed);
        AttemptEnd ended = co_await upgrade_and_receive(ws, socket, deadline, *endpoint, session, observer);
        co_return ended;
    }

    // The root set is built afresh for each attempt and dropped with it.
    ssl::context context(ssl::context::tls_client);
    if (!configure_tls_context(context, options.trusted_roots.pem)) {
        co_return AttemptEnd{Step::Tls, "the trusted root certificates could not be loaded"};
    }
    websocket::stream<TlsSocket> ws(executor, context);
    SSL* ssl_handle = ws.next_layer().native_handle();
    if (!configure_tls_peer(ssl_handle, *endpoint)) {
        co_return AttemptEnd{Step::Tls, "the server name '" + endpoint->host + "' cannot be checked"};
    }
    tcp::socket& socket = ws.next_layer().next_layer();
    std::optional<AttemptEnd> failed = co_await connect_tcp(socket, *endpoint, options, observer);
    if (failed) co_return std::move(*failed);
    deadline.start([&socket] { boost::system::error_code ignored; socket.close(ignored); });
    auto [tls_error] = co_await ws.next_layer().async_handshake(ssl::stream_base::client, use_tuple);
    deadline.finish();
    if (deadline.ran_out()) co_return AttemptEnd{Step::Tls, "TLS handshake: " + deadline.description(), cause::TimedOut{}};
    if (observer) report_step(observer, tls_report(ssl_handle, !tls_error));
    if (tls_error) co_return tls_failure(ssl_handle, *endpoint, tls_error);
    AttemptEnd ended = co_await upgrade_and_receive(ws, socket, deadline, *endpoint, session, observer);
    co_return ended;
}

asio::awaitable<void> run_ws_feed(std::string url, model::StateHandle state, FeedOptions options) {
    const std::chrono::milliseconds delay = options.reconnect_delay;
    Attempt attempt = [url = std::move(url), options = std::move(options)](Session& session) {
        return run_ws_attempt(url, options, session);
    };
    co_await run_feed_cycle(std::move(state), delay, std::move(attempt));
}

}  // namespace feed
