#include "ws_test_client.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <openssl/ssl.h>

namespace sim_test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
// Errors come back as values instead of exceptions, so each step can note its failure in the
// transcript.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// Plain TCP has nothing to negotiate; this overload lets talk treat both kinds of stream alike.
template <class Stream>
asio::awaitable<bool> secure(Stream&) {
    co_return true;
}

asio::awaitable<bool> secure(ssl::stream<beast::tcp_stream>& stream) {
    // The connection goes to an IP address, so the name to request and to verify in the
    // certificate must be given explicitly.
    SSL_set_tlsext_host_name(stream.native_handle(), "localhost");
    stream.set_verify_mode(ssl::verify_peer);
    stream.set_verify_callback(ssl::host_name_verification("localhost"));
    auto [error] = co_await stream.async_handshake(ssl::stream_base::client, use_tuple);
    co_return !error;
}

template <class Stream>
asio::awaitable<void> talk(websocket::stream<Stream>& ws, const WsScript& script, WsTranscript& out) {
    auto& socket = beast::get_lowest_layer(ws);
    // One deadline spans the TCP connect, TLS handshake and upgrade; read_one then sets a new one
    // for each read.
    socket.expires_after(script.read_limit);
    auto [connect_error] =
        co_await socket.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), script.port), use_tuple);
    if (connect_error) {
        out.ended = "connect: " + connect_error.message();
        co_return;
    }
    if (!co_await secure(ws.next_layer())) {
        out.ended = "TLS handshake failed";
        co_return;
    }
    // Beast calls this only while a read is in progress, so a pong goes unnoticed until read_one
    // runs.
    ws.control_callback([&out](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::pong) out.pong = true;
    });
    websocket::response_type response;
    const std::string host = (script.ca_pem.empty() ? "127.0.0.1:" : "localhost:") + std::to_string(script.port);
    const std::string target = "/api/ws/scanner" + (script.api_key.empty() ? "" : "?api_key=" + script.api_key);
    auto [handshake_error] = co_await ws.async_handshake(response, host, target, use_tuple);
    // Copied before the error check, because a refused upgrade is an error too and its status,
    // such as 503, is what the caller wants.
    out.status = response.result_int();
    out.retry_after = std::string(response[beast::http::field::retry_after]);
    if (handshake_error) {
        out.ended = "upgrade: " + handshake_error.message();
        co_return;
    }

    const auto read_one = [&]() -> asio::awaitable<bool> {
        beast::flat_buffer buffer;
        socket.expires_after(script.read_limit);
        auto [error, size] = co_await ws.async_read(buffer, use_tuple);
        (void)size;
        if (!error) {
            out.texts.push_back(beast::buffers_to_string(buffer.data()));
            out.arrivals.push_back(Clock::now());
            co_return true;
        }
        // A timeout sets only the flag and leaves ended empty; a close code is kept only when the
        // peer sent a close.
        if (error == beast::error::timeout) {
            out.timed_out = true;
        } else {
            out.ended = error.message();
            if (error == websocket::error::closed) out.close_code = ws.reason().code;
        }
        co_return false;
    };
    for (std::size_t i = 0; i < script.messages; ++i) {
        if (!co_await read_one()) co_return;
    }
    if (script.ping_after) {
        asio::steady_timer poll(co_await asio::this_coro::executor);
        const auto give_up = Clock::now() + std::chrono::seconds(15);
        // An empty ready_to_ping means ping at once; otherwise it is polled every 5 ms, and after
        // 15 s the ping goes out regardless.
        while (script.ready_to_ping && !script.ready_to_ping() && Clock::now() < give_up) {
            poll.expires_after(std::chrono::milliseconds(5));
            (void)co_await poll.async_wait(use_tuple);
        }
        auto [ping_error] = co_await ws.async_ping({}, use_tuple);
        if (ping_error) {
            out.ended = "ping: " + ping_error.message();
            co_return;
        }
        (void)co_await read_one();
    }
}

}  // namespace

WsTranscript run_ws_client(const WsScript& script) {
    asio::io_context context;
    WsTranscript out;
    if (script.ca_pem.empty()) {
        websocket::stream<beast::tcp_stream> ws(context);
        asio::co_spawn(context, talk(ws, script, out), asio::detached);
        // The coroutine holds references to ws, script and out, so the context must run to
        // completion while they are in scope.
        context.run();
    } else {
        ssl::context tls(ssl::context::tls_client);
        tls.add_certificate_authority(asio::buffer(script.ca_pem));
        websocket::stream<ssl::stream<beast::tcp_stream>> ws(context, tls);
        asio::co_spawn(context, talk(ws, script, out), asio::detached);
        context.run();
    }
    return out;
}

}  // namespace sim_test
