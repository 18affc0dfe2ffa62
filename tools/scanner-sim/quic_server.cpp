/*
 * Runs a QUIC endpoint that reads one authentication line on a bidirectional stream and then
 * pushes feed messages on unidirectional streams. start_quic_server binds and spawns accept_loop,
 * which spawns one serve coroutine per connection; serve runs authenticate, then write_feed, then
 * waits for the close. Feed messages pass through send, which counts them and applies the limits,
 * while the odd scenario streams go straight to send_raw and stay uncounted. A false result
 * travelling back up from these two is what stops a feed. The coroutines share QuicServer without
 * a lock because they run on one strand.
 */
#include "quic_server.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "feed/quic_protocol.h"
#include "quic/server.h"
#include "output.h"

namespace sim {
namespace {

namespace asio = boost::asio;
using quic::Connection;
using quic::StreamId;
using Clock = std::chrono::steady_clock;

constexpr std::size_t MAX_REQUEST_LEN = 64 * 1024;

// State shared by the accept loop and the sessions, which hold it through a shared_ptr, so it
// lives until the last of them ends. The references are not owned: the caller's objects must
// outlive the run.
struct QuicServer {
    QuicServer(Market& market_, const SimOptions& options_, const QuicOptions& quic_, const Replay& replay_,
               asio::any_io_executor strand_)
        : market(market_), options(options_), quic(quic_), replay(replay_), strand(std::move(strand_)) {}

    Market& market;
    const SimOptions& options;
    const QuicOptions& quic;
    const Replay& replay;
    asio::any_io_executor strand;
    // Default-constructed at first; start_quic_server moves the bound endpoint in before it spawns
    // accept_loop.
    quic::ServerEndpoint endpoint;
    std::vector<std::string> pregenerated;  // replayed instead of fresh updates when not empty
    // Touched only by accept_loop, so ids follow the order of acceptance, starting at 1.
    std::size_t next_id = 1;
};

// One connection's counters. The value lives in serve's coroutine frame, and the functions below
// it work on that copy by reference.
struct Session {
    std::size_t id = 0;
    // Raised only in send, after a successful write; the limits in the options are compared with
    // it.
    std::size_t messages = 0;
    std::size_t rows = 0;
    // Position in the shared pregenerated list, kept per session so that each connection starts at
    // its first entry.
    std::size_t replayed = 0;
    // Set by go_dead; serve then ends without a quic-closed line.
    bool dead = false;
};

void log_event(const QuicServer& server, const std::string& line) {
    if (server.options.log) print_line(line);
}

// One complete update message with a single row of fixed values. The symbol is pasted in
// unescaped, so it must not contain quotes or backslashes.
std::string marker_update(const std::string& sym) {
    return R"({"type":"update","symbols":[{"sym":")" + sym +
           R"(","last":1.5,"chg":1.0,"vol":1000,"hod":1.6,"hodc":1,"dvol":1500.0,"tc":3,"vpm":10}]})";
}

util::Result<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return util::make_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// {"action":"auth","api_key":"..."} with the expected key when one is configured.
bool request_granted(const QuicServer& server, const std::string& line) {
    // A line that does not parse is refused even when no key is configured; without a configured
    // key, one that parses is granted whatever key it carries.
    const auto key = feed::parse_quic_auth_request(line);
    return key && (!server.options.api_key || *key == *server.options.api_key);
}

// A zero or negative duration is allowed: the timer has then already expired and the wait
// completes at once. write_feed relies on this when it is behind schedule. The tuple form turns a
// cancelled wait into a value instead of an exception.
asio::awaitable<void> pause(Clock::duration duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    (void)co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

// Answers the authentication request; true when the feed may start.
asio::awaitable<bool> authenticate(QuicServer& server, Session& session, Connection& connection) {
    auto stream = co_await connection.accept_bidi_stream();
    if (!stream) co_return false;
    auto line = co_await connection.read_line(*stream, MAX_REQUEST_LEN);
    // The result wraps an optional, so both layers must hold something before **line may be read
    // below.
    if (!line || !line.value()) {
        log_event(server, "quic-auth " + std::to_string(session.id) + " bad-request");
        co_return false;
    }
    const bool granted = !server.quic.refuse_auth && request_granted(server, **line);
    std::string reply = granted ? "{\"status\":\"ok\"}" : "{\"status\":\"error\",\"message\":\"invalid api key\"}";
    bool finish = false;
    // Here the end of the stream, not a line feed, marks the end of the reply.
    if (server.quic.reply_without_newline) {
        finish = true;
    } else if (server.quic.long_reply) {
        // Pads the JSON with spaces to 4,097 bytes; the line feed then makes 4,098 bytes on the
        // stream.
        reply.resize(4097, ' ');
        reply += '\n';
    } else {
        reply += '\n';
    }
    (void)co_await connection.write_all(*stream, std::move(reply), finish);
    log_event(server, "quic-auth " + std::to_string(session.id) + (granted ? " ok" : " refused"));
    // Both odd replies return false even when the key was accepted, so no feed follows, although
    // the log line above may say ok.
    co_return granted && !server.quic.reply_without_newline && !server.quic.long_reply;
}

// Waits until the client has acknowledged everything sent (at most a few seconds).
asio::awaitable<void> settle(Connection& connection) {
    // Polls every 2 ms. The deadline keeps a peer that stops acknowledging from holding the
    // coroutine for good.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (connection.is_open() && connection.buffered_bytes() > 0 && Clock::now() < deadline) {
        co_await pause(std::chrono::milliseconds(2));
    }
}

// Once the client has everything sent so far, stops sending and answering packets without a
// close: the client sees a peer that vanished.
asio::awaitable<void> go_dead(const QuicServer& server, Session& session, Connection& connection) {
    // Settling has to come first: after abandon nothing is sent again, so data still buffered
    // would never reach the client.
    co_await settle(connection);
    session.dead = true;
    log_event(server, "quic-dead " + std::to_string(session.id) + " messages=" + std::to_string(session.messages));
    connection.abandon();
}

// Writes raw bytes on a stream of their own; false once the connection is over.
// (Each co_await stands alone in a statement, its arguments named: g++ 12 mishandles
// temporaries and conditions around co_await.)
asio::awaitable<bool> send_raw(Connection& connection, std::string bytes, bool finish = true) {
    auto stream = co_await connection.open_uni_stream();
    if (!stream) co_return false;
    auto written = co_await connection.write_all(*stream, std::move(bytes), finish);
    // Runs whether or not the write succeeded, as the result is only looked at afterwards.
    connection.release_stream(*stream);
    co_return written.ok();
}

// Sends one feed message; false once the connection is over or the message limit is reached.
asio::awaitable<bool> send(QuicServer& server, Session& session, Connection& connection, std::string text,
                           std::size_t rows) {
    std::string frame = feed::quic_frame(text);
    const bool sent = co_await send_raw(connection, std::move(frame));
    if (!sent) co_return false;
    ++session.messages;
    session.rows += rows;
    // Zero means no limit. With a limit of 3, the third message is written, settle waits for its
    // acknowledgement and only then does the connection close; closing at once could discard data
    // still in flight.
    const std::size_t limit = server.options.close_after_messages;
    if (limit != 0 && session.messages >= limit) {
        co_await settle(connection);
        connection.close(0, "bye");
        co_return false;
    }
    // Tested after the close limit, so when both are reached by the same message the connection
    // closes instead of going dead.
    if (server.options.go_dead_after && session.messages >= *server.options.go_dead_after) {
        co_await go_dead(server, session, connection);
        co_return false;
    }
    co_return true;
}

// The recording's messages, each at its time after the first (--replay).
asio::awaitable<void> replay_feed(QuicServer& server, Session& session, Connection& connection) {
    const auto start = Clock::now();
    for (const auto& message : server.replay) {
        // Waits are measured from the fixed start, so write times do not add up: if a message due
        // at 1 s takes 0.3 s to write, the one due at 2 s waits only 0.7 s. A message already
        // overdue is sent without a pause.
        const auto wait = start + message.due - Clock::now();
        if (wait > Clock::duration::zero()) {
            co_await pause(wait);
        }
        // Recorded texts are not examined for rows, so the row count stays 0 during a replay.
        const bool sent = co_await send(server, session, connection, message.text, 0);
        if (!sent) co_return;
    }
    log_event(server, "quic-replayed " + std::to_string(session.id) + " messages=" + std::to_string(session.messages));
}

// The scenario's odd streams after the snapshot, then a marker update (row QAFTER).
std::vector<std::string> scenario_streams(const QuicOptions& quic) {
    std::vector<std::string> streams;
    if (quic.empty_frame) streams.push_back(feed::quic_frame_header(0));
    if (quic.oversize_frame) {
        std::string huge = marker_update("QHUGE");
        // Trailing spaces keep the JSON well-formed, so the length is the only odd thing about
        // this frame.
        huge.resize(2000001, ' ');
        streams.push_back(feed::quic_frame(huge));
    }
    if (quic.short_streams) {
        // The explicit length is needed: as a plain C string the literal would end at its first
        // zero byte and give an empty stream.
        streams.emplace_back("\0\0", 2);
        const std::string text = marker_update("QSHORT");
        // Keeps the 4 header bytes and half of the text. A text of 100 bytes gives a stream of 54
        // bytes whose header still announces 100.
        streams.push_back(feed::quic_frame(text).substr(0, 4 + text.size() / 2));
    }
    if (quic.two_frames) streams.push_back(feed::quic_frame(marker_update("QFIRST")) + feed::quic_frame(marker_update("QSECOND")));
    return streams;
}

asio::awaitable<bool> send_scenarios(QuicServer& server, Session& session, Connection& connection) {
    std::vector<std::string> streams = scenario_streams(server.quic);
    if (streams.empty()) co_return true;
    // These streams are already framed, or broken on purpose, so they bypass send and count
    // neither as messages nor towards the limits; the marker below does count.
    for (auto& bytes : streams) {
        const bool sent = co_await send_raw(connection, std::move(bytes));
        if (!sent) co_return false;
    }
    std::string marker = marker_update("QAFTER");
    const bool sent = co_await send(server, session, connection, std::move(marker), 1);
    co_return sent;
}

// The snapshot, the scenario's extras, then updates and after-hours lists, as over WebSocket.
asio::awaitable<void> write_feed(QuicServer& server, Session& session, Connection& connection) {
    const SimOptions& options = server.options;
    // An unset option does not compare equal to 0. This case needs its own test because send
    // checks the option only after a message has gone out.
    if (options.go_dead_after == std::size_t{0}) {
        co_await go_dead(server, session, connection);
        co_return;
    }
    // A replay replaces the snapshot, the scenarios and the update loop together.
    if (!server.replay.empty()) {
        co_await replay_feed(server, session, connection);
        co_return;
    }
    Market& market = server.market;
    bool open = true;
    for (Market::Message& part : market.snapshot(feed::MAX_MESSAGE_LEN)) {
        open = co_await send(server, session, connection, std::move(part.text), part.rows);
        if (!open) break;
    }
    if (open) open = co_await send_scenarios(server, session, connection);
    // A rate of 4 gives a period of 250 ms. A rate of 0 gives a zero period, which means no
    // pacing: the loop then runs as fast as the writes complete.
    const auto period = options.rate > 0 ? std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(1.0 / options.rate))
                                         : Clock::duration::zero();
    const auto ah_period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.afterhours_interval));
    auto next_update = Clock::now();
    auto next_afterhours = Clock::now();
    while (open && connection.is_open()) {
        const auto now = Clock::now();
        // Due on the first pass, so a list precedes the first update. It is checked once per pass
        // and can therefore be late by about one update period.
        if (now >= next_afterhours) {
            next_afterhours = now + ah_period;
            std::string list = market.afterhours();
            open = co_await send(server, session, connection, std::move(list), 0);
            if (!open) break;
        }
        if (period != Clock::duration::zero()) {
            // Advances by the period rather than from the current time, so the work of a pass
            // shortens the next wait: at 10 updates per second, 30 ms of work leaves about 70 ms.
            next_update += period;
            // A client that fell far behind does not get a burst to catch up.
            if (next_update < now - std::chrono::seconds(1)) next_update = now;
            const auto wait = next_update - Clock::now();
            co_await pause(wait);
        }
        // The index wraps around: with 3 pregenerated updates a session sends entries 0, 1, 2, 0
        // and so on.
        std::string update = server.pregenerated.empty()
                                 ? market.update(options.rows)
                                 : server.pregenerated[session.replayed++ % server.pregenerated.size()];
        open = co_await send(server, session, connection, std::move(update), options.rows);
    }
}

// The parameters are taken by value because the coroutine is detached: its frame must own them
// after accept_loop has moved on.
asio::awaitable<void> serve(std::shared_ptr<QuicServer> server, Session session, Connection connection) {
    const bool granted = co_await authenticate(*server, session, connection);
    if (granted) co_await write_feed(*server, session, connection);
    // A refused client is not closed from this side; the coroutine stays here until the connection
    // ends.
    co_await connection.wait_closed();
    if (session.dead) co_return;
    log_event(*server, "quic-closed " + std::to_string(session.id) + " messages=" + std::to_string(session.messages) +
                           " rows=" + std::to_string(session.rows) + " reason=" + connection.close_reason());
}

asio::awaitable<void> accept_loop(std::shared_ptr<QuicServer> server) {
    for (;;) {
        auto connection = co_await server->endpoint.accept();
        if (!connection) co_return;
        Session session;
        session.id = server->next_id++;
        log_event(*server, "quic-open " + std::to_string(session.id) + " alpn=" +
                               (connection->alpn().empty() ? "-" : connection->alpn()));
        // Spawned rather than awaited, so the loop can accept the next client while this one is
        // served.
        asio::co_spawn(server->strand, serve(server, session, std::move(connection.value())), asio::detached);
    }
}

}  // namespace

util::Result<asio::ip::udp::endpoint> start_quic_server(asio::io_context& context, Market& market,
                                                        const SimOptions& options, const QuicOptions& quic,
                                                        const Replay& replay) {
    if (options.cert_file.empty()) return util::make_error("QUIC needs --cert and --key");
    boost::system::error_code error;
    const auto address = asio::ip::make_address(options.host, error);
    if (error) return util::make_error("bad address " + options.host + ": " + error.message());
    // The server listens on loopback addresses only; any other host is rejected before a file is
    // read or a socket is bound.
    if (!address.is_loopback()) return util::make_error("refusing to listen on " + options.host + ": not loopback");
    auto certificate = read_file(options.cert_file);
    if (!certificate) return certificate.error();
    auto key = read_file(options.key_file);
    if (!key) return key.error();

    quic::ServerConfig config;
    config.local = asio::ip::udp::endpoint(address, quic.port.value_or(0));
    config.tls.certificate_pem = std::move(certificate.value());
    config.tls.private_key_pem = std::move(key.value());
    // For the wrong_alpn scenario the server offers a name the client does not ask for, and
    // require_alpn is off so that the mismatch alone does not fail the handshake.
    config.tls.alpn = {quic.wrong_alpn ? "not-" + std::string(feed::QUIC_ALPN) : std::string(feed::QUIC_ALPN)};
    config.tls.require_alpn = !quic.wrong_alpn;
    config.transport.max_peer_bidi_streams = 4;  // the authentication stream
    // The client may open no unidirectional streams; those carry the feed, which flows only from
    // server to client.
    config.transport.max_peer_uni_streams = 0;
    if (options.log) {
        config.on_handshake_failure = [](const asio::ip::udp::endpoint& peer, const std::string& reason) {
            // Brackets keep an IPv6 address apart from its port, as in [::1]:5000.
            const std::string shown = peer.address().is_v6() ? "[" + peer.address().to_string() + "]"
                                                              : peer.address().to_string();
            print_line("quic-handshake-failed " + shown + ":" + std::to_string(peer.port()) + " reason=" + reason);
        };
    }

    auto server = std::make_shared<QuicServer>(market, options, quic, replay, asio::make_strand(context));
    // Filled before the accept loop exists, so no session sees the list change while it indexes
    // into it.
    for (std::size_t i = 0; i < options.pregenerate; ++i) server->pregenerated.push_back(market.update(options.rows));
    auto endpoint = quic::ServerEndpoint::bind(server->strand, std::move(config));
    if (!endpoint) return endpoint.error();
    server->endpoint = std::move(endpoint.value());
    // With port 0 the system picks the port, so the caller learns the real one from this value.
    const auto bound = server->endpoint.local_endpoint();
    asio::co_spawn(server->strand, accept_loop(server), asio::detached);
    return bound;
}

}  // namespace sim
