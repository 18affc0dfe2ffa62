/*
 * Plays one scripted QUIC session against a server on this machine and returns what the client
 * saw. run_quic_client runs its own io_context on the calling thread and blocks until that has no
 * work left. On it, talk connects, sends the authentication line, reads the framed messages, one
 * stream for each, and then may keep writing to see whether the connection lasts. A step that
 * fails ends the session early with its reason in `ended`, and what was gathered before stays in
 * the transcript.
 */
#include "quic_test_client.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "quic/connection.h"

namespace sim_test {
namespace {

namespace asio = boost::asio;
using quic::Connection;
using quic::StreamId;

// as_tuple returns the timer's error as a value, so a cancelled wait does not throw.
asio::awaitable<void> pause(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    (void)co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

// Reads one frame: a 4-byte big-endian length, then the text.
asio::awaitable<util::Result<std::string>> read_frame(Connection& connection) {
    auto stream = co_await connection.accept_uni_stream();
    if (!stream) co_return stream.error();
    auto length_bytes = co_await connection.read_exact(*stream, 4);
    if (!length_bytes) co_return length_bytes.error();
    std::size_t length = 0;
    // The bytes 00 00 01 2C give 300. Reading them as unsigned keeps values from 80 up from
    // turning negative.
    for (unsigned char byte : *length_bytes) length = (length << 8) | byte;
    // Not checked here, so that the stream is released after a failed read too; the caller gets
    // the error.
    auto text = co_await connection.read_exact(*stream, length);
    connection.release_stream(*stream);
    co_return text;
}

// Writes a byte every 100 ms until `deadline` or the connection's end; `running` falls when done.
asio::awaitable<void> keep_talking(Connection& connection, StreamId stream, std::chrono::steady_clock::time_point deadline,
                                   bool& running) {
    while (connection.is_open() && std::chrono::steady_clock::now() < deadline) {
        auto written = co_await connection.write_all(stream, " ");
        if (!written) break;
        co_await pause(std::chrono::milliseconds(100));
    }
    running = false;
}

asio::awaitable<void> talk(const QuicScript& script, QuicTranscript& out) {
    quic::ClientConfig config;
    config.local = asio::ip::udp::endpoint(asio::ip::address_v4::any(), 0);
    config.remote = asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), script.port);
    config.tls.alpn = {"quillmark-scanner"};
    // QUIC requires TLS 1.3 and forbids its middlebox compatibility mode, so other versions are
    // removed and that mode is switched off.
    config.tls.priority = "NORMAL:-VERS-ALL:+VERS-TLS1.3:%DISABLE_TLS13_COMPAT_MODE";
    config.tls.trusted_roots_pem = script.ca_pem;
    config.tls.server_name = "localhost";
    config.transport.idle_timeout = script.idle_timeout;
    auto executor = co_await asio::this_coro::executor;
    auto connection = co_await Connection::connect(executor, config);
    if (!connection) {
        out.ended = connection.error().description;
        co_return;
    }
    auto stream = co_await connection->open_bidi_stream();
    if (!stream) {
        out.ended = stream.error().description;
        co_return;
    }
    auto sent = co_await connection->write_all(*stream, "{\"action\":\"auth\",\"api_key\":\"\"}\n");
    auto reply = co_await connection->read_line(*stream, 4096);
    // The reply is a result around an optional, and both must hold something before **reply below.
    if (!sent || !reply || !reply.value()) {
        out.ended = "authentication failed";
        co_return;
    }
    out.reply = **reply;

    for (std::size_t i = 0; i < script.messages; ++i) {
        auto text = co_await read_frame(*connection);
        if (!text) {
            out.ended = text.error().description;
            co_return;
        }
        out.texts.push_back(std::move(text.value()));
    }
    if (script.talk_for.count() > 0) {
        // After 15 seconds the talking starts even if the condition never held.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (script.ready_to_talk && !script.ready_to_talk() && std::chrono::steady_clock::now() < give_up) {
            co_await pause(std::chrono::milliseconds(5));
        }
        bool talking = true;
        const auto deadline = std::chrono::steady_clock::now() + script.talk_for;
        // keep_talking refers to the connection and the flag in this coroutine's frame, so the
        // loop below must wait for it. Both run on one strand, so a plain bool is enough.
        asio::co_spawn(executor, keep_talking(*connection, *stream, deadline, talking), asio::detached);
        while (talking) co_await pause(std::chrono::milliseconds(10));
        out.open_after_talking = connection->is_open();
    }
    // Read before the client's own close; an empty text means that the connection was still open.
    out.ended = connection->is_open() ? "" : connection->close_reason();
    connection->close(0, "done");
}

}  // namespace

QuicTranscript run_quic_client(const QuicScript& script) {
    asio::io_context context;
    QuicTranscript out;
    // talk keeps references to both arguments, which stay alive because run() is called in this
    // same function.
    asio::co_spawn(asio::make_strand(context), talk(script, out), asio::detached);
    context.run();
    return out;
}

}  // namespace sim_test
