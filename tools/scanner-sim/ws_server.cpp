/*
 * Serves the feed over WebSocket, plain or inside TLS. start_ws_server binds and spawns
 * accept_loop, which creates a Connection per socket and spawns serve; serve does any TLS
 * handshake, reads and judges the HTTP request, then either answers with a refusal or upgrades.
 * After the upgrade, read_client and write_feed run side by side on the shared Connection: the
 * reader clears `open` to stop the writer, and a writer that finishes early leaves the connection
 * to the reader. Messages go through send, which counts them and applies the limits. Nothing here
 * locks, so one thread must run the io_context.
 */
#include "ws_server.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/url/parse.hpp>
#include <openssl/ssl.h>

#include "feed/api_key_url.h"
#include "feed/ws_feed.h"
#include "output.h"

namespace sim {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Completions return their error code as the first tuple element instead of throwing, so each
// coroutine decides for itself how to end.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// State shared by the accept loop and the connections. start_ws_server initialises it by position,
// so adding or reordering fields means changing that initialiser too.
struct ServerContext {
    Market& market;
    const SimOptions& options;
    const Replay& replay;
    std::shared_ptr<ssl::context> tls;  // null for plain ws
    std::vector<std::string> pregenerated;  // replayed instead of fresh updates when not empty
    std::size_t next_id = 1;
    // Sockets of connections gone dead: open, never read or written, until the process ends.
    std::vector<tcp::socket> dead_sockets;
};

// One client connection; shared by its reader and writer coroutines, gone when both end.
// It keeps the server's context alive: the accept loop may be gone first at shutdown.
template <class NextLayer>
struct Connection {
    // The extra arguments build the layer under the WebSocket: a socket alone for plain ws, a
    // socket and the TLS context for wss.
    template <class... Args>
    explicit Connection(std::shared_ptr<ServerContext> server_, std::size_t id_, Args&&... args)
        : server_owner(std::move(server_)), server(*server_owner), id(id_), ws(std::forward<Args>(args)...) {}
    // Runs when the last coroutine holding the connection drops its pointer. The object exists
    // before any handshake, so refused and failed connections log a closed line too, with
    // messages=0.
    ~Connection() {
        if (server.options.log && !dead) {
            print_line("closed " + std::to_string(id) + " messages=" + std::to_string(messages) +
                       " rows=" + std::to_string(rows) +
                       " volume=" + std::to_string(server.market.total_volume()));
        }
    }

    // Must stay declared before `server`: members are initialised in declaration order, and the
    // reference is bound through this pointer.
    std::shared_ptr<ServerContext> server_owner;
    ServerContext& server;
    std::size_t id;
    websocket::stream<NextLayer> ws;
    std::size_t messages = 0;
    std::size_t rows = 0;
    // Cleared by read_client when reading ends; the sending loops test it on each pass.
    bool open = true;
    // Set by go_dead, and silences the closed line in the destructor.
    bool dead = false;
};

void log_event(const ServerContext& server, const std::string& line) {
    if (server.options.log) print_line(line);
}

// What the upgrade request asks for, and whether it may have it.
http::status judge_request(const ServerContext& server, const http::request<http::string_body>& request) {
    // The order of the tests decides the answer. A configured refusal applies only to upgrade
    // requests for the right path, and it wins over the key check. switching_protocols is the one
    // result that lets the client in.
    if (!websocket::is_upgrade(request)) return http::status::upgrade_required;
    const auto target = boost::urls::parse_origin_form(request.target());
    if (!target || target->encoded_path() != WS_PATH) return http::status::not_found;
    if (server.options.refuse_upgrade) return static_cast<http::status>(*server.options.refuse_upgrade);
    if (server.options.api_key) {
        boost::urls::encoding_opts decoding;
        // A plus sign in the key stays a plus sign: "a+b" is compared as "a+b", while "a%20b"
        // becomes "a b".
        decoding.space_as_plus = false;  // percent-decoding only
        const auto params = target->params(decoding);
        const auto found = params.find("api_key");
        // Refuses a missing parameter, one without an equals sign, and a different value; the
        // order matters because the iterator may only be dereferenced once it is known not to be
        // the end.
        if (found == params.end() || !(*found).has_value || (*found).value != *server.options.api_key) {
            return http::status::unauthorized;
        }
    }
    return http::status::switching_protocols;
}

// Of the headers, only Host is logged with its value; the rest appear as a comma-separated list of
// names.
std::string describe_request(std::size_t id, const http::request<http::string_body>& request) {
    // The key is a secret: a log is read and passed on.
    std::string line = "request " + std::to_string(id) + " " + feed::hide_api_key_values(request.target());
    line += " host=" + std::string(request[http::field::host]);
    line += " headers=";
    bool first = true;
    for (const auto& field : request) {
        if (!first) line += ',';
        first = false;
        line += std::string(field.name_string());
    }
    return line;
}

// Without a configured code the close frame carries 1000, normal closure.
websocket::close_reason close_reason(const SimOptions& options) {
    return websocket::close_reason(options.close_code.value_or(websocket::close_code::normal));
}

// Stops reading and writing for good but keeps the socket open, so that the client sees
// neither a close nor a reset: taking the descriptor out of the stream cancels the pending read.
template <class NextLayer>
void go_dead(Connection<NextLayer>& c) {
    // Set before anything that can fail, so the connection counts as dead even on the early
    // returns below.
    c.dead = true;
    log_event(c.server, "dead " + std::to_string(c.id) + " messages=" + std::to_string(c.messages));
    // Reaches the TCP socket beneath any TLS layer, so no TLS closing message is sent either.
    auto& socket = beast::get_lowest_layer(c.ws);
    boost::system::error_code error;
    // Read before the release, because afterwards the socket has no descriptor to ask, and assign
    // needs the protocol.
    const auto protocol = socket.local_endpoint(error).protocol();
    if (error) return;
    const auto descriptor = socket.release(error);
    if (error) return;
    // A fresh socket object takes over the descriptor. Storing it in the server's context keeps it
    // open after this Connection is destroyed, whose own socket would otherwise have closed it.
    tcp::socket kept(socket.get_executor());
    kept.assign(protocol, descriptor, error);
    if (!error) c.server.dead_sockets.push_back(std::move(kept));
}

// With a setting of 0 this is true before the first message, which is why write_feed asks with a
// count of 0; an unset option is never true.
bool dead_now(const SimOptions& options, std::size_t messages) {
    return options.go_dead_after && messages >= *options.go_dead_after;
}

// The text is written without a copy, so it must live until the write completes; a temporary
// created in the same co_await expression does. The stream allows one write at a time, which holds
// because only the writer coroutine calls this.
template <class NextLayer>
asio::awaitable<bool> send(Connection<NextLayer>& c, const std::string& text, std::size_t rows, bool binary) {
    // Set again for each message, because the mode sticks to the stream and the invalid UTF-8
    // scenario changes it for a single message.
    c.ws.binary(binary);
    auto [error, written] = co_await c.ws.async_write(asio::buffer(text), use_tuple);
    (void)written;
    if (error) co_return false;
    ++c.messages;
    c.rows += rows;
    // Zero means no limit. With a limit of 5, the fifth message is still sent and the close frame
    // follows it. This test comes before the go-dead one, so closing wins when both are reached
    // together.
    const std::size_t limit = c.server.options.close_after_messages;
    if (limit != 0 && c.messages >= limit) {
        co_await c.ws.async_close(close_reason(c.server.options), use_tuple);
        co_return false;
    }
    if (dead_now(c.server.options, c.messages)) {
        go_dead(c);
        co_return false;
    }
    co_return true;
}

// Sends each line of the messages file as one message, then the lines appended to it, until the
// connection ends. A line is sent once it is complete (ends with a line feed).
template <class NextLayer>
asio::awaitable<void> send_file_lines(std::shared_ptr<Connection<NextLayer>> c) {
    constexpr auto POLL_INTERVAL = std::chrono::milliseconds(20);
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // Bytes of the file taken so far. The file is reopened on each pass, so this is what prevents
    // lines from being sent twice.
    std::streamoff offset = 0;
    std::string pending;
    while (c->open) {
        // A file that does not exist yet is no error: the pass adds nothing and the next one tries
        // again.
        std::ifstream file(c->server.options.messages_file, std::ios::binary);
        if (file && file.seekg(offset)) {
            const std::string added{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
            offset += static_cast<std::streamoff>(added.size());
            pending += added;
        }
        // If the file holds "a", a line feed and "bc", then "a" is sent and "bc" stays pending;
        // once "d" and a line feed are appended, "bcd" goes out. An empty line is sent as an empty
        // message.
        for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            if (!co_await send(*c, pending.substr(0, end), 0, c->server.options.binary)) co_return;
            pending.erase(0, end + 1);
        }
        timer.expires_after(POLL_INTERVAL);
        auto [wait_error] = co_await timer.async_wait(use_tuple);
        if (wait_error) co_return;
    }
}

// The recording's messages, each at its time after the first (--replay).
template <class NextLayer>
asio::awaitable<void> replay_feed(std::shared_ptr<Connection<NextLayer>> c) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    const auto start = Clock::now();
    for (const auto& message : c->server.replay) {
        // Due times count from the fixed start, so slow writes do not shift later messages;
        // overdue ones skip the timer and go out back to back.
        if (Clock::now() < start + message.due) {
            timer.expires_at(start + message.due);
            auto [wait_error] = co_await timer.async_wait(use_tuple);
            if (wait_error) co_return;
        }
        if (!co_await send(*c, message.text, 0, c->server.options.binary)) co_return;
    }
    // Returning does not close the connection: read_client still holds it until the client leaves.
    log_event(c->server, "replayed " + std::to_string(c->id) + " messages=" + std::to_string(c->messages));
}

// Sends the snapshot, the scenario's extras, then updates and after-hours lists until the
// connection ends.
template <class NextLayer>
asio::awaitable<void> write_feed(std::shared_ptr<Connection<NextLayer>> c) {
    const SimOptions& options = c->server.options;
    Market& market = c->server.market;
    // These early exits are ordered, and each one rules out those below it: closing beats going
    // dead, which beats stalling, the messages file and the replay. The market is served only when
    // none applies.
    if (options.close_after_handshake) {
        co_await c->ws.async_close(close_reason(options), use_tuple);
        co_return;
    }
    if (dead_now(options, 0)) {
        go_dead(*c);
        co_return;
    }
    if (options.stall) co_return;  // the reader keeps the connection and answers control frames
    if (!options.messages_file.empty()) {
        co_await send_file_lines(c);
        co_return;
    }
    if (!c->server.replay.empty()) {
        co_await replay_feed(c);
        co_return;
    }

    for (const Market::Message& part : market.snapshot(feed::MAX_WS_MESSAGE_SIZE)) {
        if (!co_await send(*c, part.text, part.rows, options.binary)) co_return;
    }
    if (options.invalid_utf8) {
        // Goes out as a binary message whatever the configured mode is; the good message after it
        // uses the configured mode.
        if (!co_await send(*c, invalid_utf8_message(), 1, true)) co_return;
        if (!co_await send(*c, good_after_invalid_message(), 1, options.binary)) co_return;
    }
    if (options.ping_payload) {
        // A ping bypasses send, so it counts neither as a message nor towards the limits. The
        // client's pong is handled by read_client's pending read.
        auto [error] = co_await c->ws.async_ping(websocket::ping_data(ping_payload_message()), use_tuple);
        if (error) co_return;
    }
    if (options.huge) {
        if (!co_await send(*c, huge_message(options.huge_bytes), 1, options.binary)) co_return;
    }

    asio::steady_timer timer(co_await asio::this_coro::executor);
    // A rate of 20 gives a period of 50 ms; a rate of 0 gives a zero period, and the loop below
    // then skips the timer and sends as fast as the writes complete.
    const auto period = options.rate > 0 ? std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(1.0 / options.rate))
                                         : Clock::duration::zero();
    const auto ah_period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(options.afterhours_interval));
    auto next_update = Clock::now();
    auto next_afterhours = Clock::now();
    std::size_t malformed_index = 0;
    // Local to the connection, so each client gets the pregenerated updates from the first one on.
    std::size_t replayed = 0;
    while (c->open) {
        const auto now = Clock::now();
        // True on the first pass, so a list precedes the first update. The next one is scheduled
        // from the current time, so delayed lists are not made up for.
        if (now >= next_afterhours) {
            next_afterhours = now + ah_period;
            if (!co_await send(*c, market.afterhours(), 0, options.binary)) co_return;
        }
        if (period != Clock::duration::zero()) {
            // Steps along a fixed schedule instead of sleeping a whole period, so the time spent
            // sending does not lower the rate.
            next_update += period;
            // A client that fell far behind does not get a burst to catch up.
            if (next_update < now - std::chrono::seconds(1)) next_update = now;
            timer.expires_at(next_update);
            auto [wait_error] = co_await timer.async_wait(use_tuple);
            if (wait_error) co_return;
        }
        if (!c->server.pregenerated.empty()) {
            // Holding a reference across the co_await is fine because the list is not changed once
            // the server accepts connections.
            const auto& replay = c->server.pregenerated;
            if (!co_await send(*c, replay[replayed++ % replay.size()], options.rows, options.binary)) co_return;
        } else if (!co_await send(*c, market.update(options.rows), options.rows, options.binary)) {
            co_return;
        }
        // One bad message follows each update, cycling through the list. It passes through send,
        // so it counts towards the limits as well.
        if (options.malformed) {
            const auto& bad = malformed_messages();
            if (!co_await send(*c, bad[malformed_index++ % bad.size()], 0, options.binary)) co_return;
        }
    }
}

// Reads (and drops) whatever the client sends, so that its pongs and close frames are handled.
template <class NextLayer>
asio::awaitable<void> read_client(std::shared_ptr<Connection<NextLayer>> c) {
    beast::flat_buffer buffer;
    // The stream processes control frames only while a read is pending. This loop must therefore
    // keep running even when the writer sends nothing, or pings and close frames would go
    // unanswered.
    for (;;) {
        auto [error, count] = co_await c->ws.async_read(buffer, use_tuple);
        (void)count;
        if (error) break;
        // Without this the buffer would keep each message and grow for as long as the client
        // sends.
        buffer.consume(buffer.size());
    }
    // The writer notices at its next loop test, or earlier if a write fails.
    c->open = false;
}

template <class NextLayer>
asio::awaitable<void> shut_down(NextLayer& stream) {
    // Plain TCP closes only the sending side, so the client can read the response up to its end.
    // TLS has to send its own closing message, an operation a bare socket lacks, hence the
    // compile-time choice.
    if constexpr (std::is_same_v<NextLayer, tcp::socket>) {
        boost::system::error_code ignored;
        stream.shutdown(tcp::socket::shutdown_send, ignored);
    } else {
        co_await stream.async_shutdown(use_tuple);
    }
}

template <class NextLayer>
asio::awaitable<void> serve(std::shared_ptr<Connection<NextLayer>> c) {
    ServerContext& server = c->server;
    // The layer under the WebSocket: the TLS stream or the bare socket. The HTTP request is read
    // from it directly, since it has to be judged before any upgrade.
    auto& next = c->ws.next_layer();
    if constexpr (!std::is_same_v<NextLayer, tcp::socket>) {
        auto [tls_error] = co_await next.async_handshake(ssl::stream_base::server, use_tuple);
        if (tls_error) {
            log_event(server, "tls-failed " + std::to_string(c->id));
            co_return;
        }
        // Null when the client named no server, in which case a dash is logged.
        const char* sni = SSL_get_servername(next.native_handle(), TLSEXT_NAMETYPE_host_name);
        log_event(server, "tls " + std::to_string(c->id) + " version=" + SSL_get_version(next.native_handle()) +
                              " sni=" + (sni ? sni : "-"));
    }

    beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    // A request body over 4,096 bytes makes the read fail, and the connection then ends without a
    // response.
    parser.body_limit(4096);
    auto [read_error, read_count] = co_await http::async_read(next, buffer, parser, use_tuple);
    (void)read_count;
    if (read_error) co_return;
    auto request = parser.release();
    log_event(server, describe_request(c->id, request));

    const http::status verdict = judge_request(server, request);
    if (verdict != http::status::switching_protocols) {
        log_event(server, "refused " + std::to_string(c->id) + " " + std::to_string(unsigned(verdict)));
        http::response<http::string_body> response(verdict, request.version());
        response.set(http::field::connection, "close");
        response.set(http::field::content_type, "text/plain");
        // Only 429 and 503 tell the client when to come back, here after 30 seconds.
        if (verdict == http::status::too_many_requests || verdict == http::status::service_unavailable) {
            response.set(http::field::retry_after, "30");
        }
        // A status without a standard reason phrase (say 499) gets a plain one.
        const bool known = http::int_to_status(static_cast<unsigned>(verdict)) != http::status::unknown;
        const std::string reason = known ? std::string(http::obsolete_reason(verdict)) : "Refused";
        response.reason(reason);
        response.body() = reason + "\n";
        // Derives Content-Length from the body, so it has to run after the body is set.
        response.prepare_payload();
        auto [write_error, written] = co_await http::async_write(next, response, use_tuple);
        (void)written;
        if (!write_error) co_await shut_down(next);
        co_return;
    }

    // One frame per message, as most services send them.
    c->ws.auto_fragment(false);
    // A client message over 1 MiB fails the read, which ends read_client and with it the feed.
    c->ws.read_message_max(1024 * 1024);
    // The request was already taken off the stream, so it is passed in; otherwise the accept would
    // wait for a second one.
    auto [accept_error] = co_await c->ws.async_accept(request, use_tuple);
    if (accept_error) co_return;
    log_event(server, "open " + std::to_string(c->id));

    auto executor = co_await asio::this_coro::executor;
    // Started before the feed so that control frames are handled from the first message on. The
    // copied pointer lets either coroutine finish first without destroying the connection under
    // the other.
    asio::co_spawn(executor, read_client(c), asio::detached);
    co_await write_feed(c);
}

asio::awaitable<void> accept_loop(tcp::acceptor acceptor, std::shared_ptr<ServerContext> server) {
    auto executor = co_await asio::this_coro::executor;
    for (;;) {
        auto [error, socket] = co_await acceptor.async_accept(use_tuple);
        // Cancellation of the accept is the one error that ends the loop; the others lead to a
        // retry.
        if (error == asio::error::operation_aborted) co_return;
        if (error) {
            // Out of descriptors or similar: breathe, then carry on.
            asio::steady_timer pause(executor, std::chrono::milliseconds(50));
            co_await pause.async_wait(use_tuple);
            continue;
        }
        // Turns off Nagle's algorithm, so small messages leave at once instead of being held back
        // to be merged.
        socket.set_option(tcp::no_delay(true));
        const std::size_t id = server->next_id++;
        log_event(*server, "tcp " + std::to_string(id));
        if (server->tls) {
            // The TLS stream is built from the shared context, which stays alive because the
            // Connection holds the server.
            auto c = std::make_shared<Connection<ssl::stream<tcp::socket>>>(server, id, std::move(socket),
                                                                              *server->tls);
            asio::co_spawn(executor, serve(std::move(c)), asio::detached);
        } else {
            auto c = std::make_shared<Connection<tcp::socket>>(server, id, std::move(socket));
            asio::co_spawn(executor, serve(std::move(c)), asio::detached);
        }
    }
}

util::Result<std::shared_ptr<ssl::context>> make_tls_context(const SimOptions& options) {
    auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
    // "1.2" pins both bounds to TLS 1.2 and "1.3" pins both to TLS 1.3; any other value allows the
    // range from 1.2 to 1.3.
    const int lowest = options.tls_version == "1.3" ? TLS1_3_VERSION : TLS1_2_VERSION;
    const int highest = options.tls_version == "1.2" ? TLS1_2_VERSION : TLS1_3_VERSION;
    SSL_CTX_set_min_proto_version(context->native_handle(), lowest);
    SSL_CTX_set_max_proto_version(context->native_handle(), highest);
    boost::system::error_code error;
    context->use_certificate_chain_file(options.cert_file, error);
    if (error) return util::make_error("cannot use certificate " + options.cert_file + ": " + error.message());
    // Loaded after the certificate, so OpenSSL can check that the two belong together and a
    // mismatch is reported here instead of during a handshake.
    context->use_private_key_file(options.key_file, ssl::context::pem, error);
    if (error) return util::make_error("cannot use key " + options.key_file + ": " + error.message());
    return context;
}

}  // namespace

util::Result<tcp::endpoint> start_ws_server(asio::io_context& context, Market& market, const SimOptions& options,
                                            const Replay& replay) {
    boost::system::error_code error;
    const auto address = asio::ip::make_address(options.host, error);
    if (error) return util::make_error("bad address " + options.host + ": " + error.message());
    // Only loopback addresses are accepted, and the test comes before any socket is opened.
    if (!address.is_loopback()) return util::make_error("refusing to listen on " + options.host + ": not loopback");

    auto server = std::make_shared<ServerContext>(ServerContext{market, options, replay, nullptr, {}, 1, {}});
    // Generated up front, before a client can connect, so sessions only ever read the list.
    for (std::size_t i = 0; i < options.pregenerate; ++i) server->pregenerated.push_back(market.update(options.rows));
    if (!options.cert_file.empty()) {
        auto tls = make_tls_context(options);
        if (!tls) return tls.error();
        server->tls = std::move(*tls);
    }

    tcp::acceptor acceptor(context);
    const tcp::endpoint wanted(address, options.port);
    // Each step runs only if the previous ones succeeded, so `error` still holds the first failure
    // when the message is built.
    acceptor.open(wanted.protocol(), error);
    // Lets a restarted simulator bind its port again while old connections linger in TIME_WAIT.
    if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor.bind(wanted, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        const std::string shown = address.is_v6() ? "[" + options.host + "]" : options.host;
        std::string text = "cannot listen on " + shown + ":" + std::to_string(options.port) + ": " + error.message();
        if (error == asio::error::address_in_use) text += " (--port 0 picks a free port)";
        return util::make_error(std::move(text));
    }
    // Must be read before the acceptor is moved into the coroutine. For port 0 it holds the port
    // the system chose.
    const tcp::endpoint bound = acceptor.local_endpoint();
    asio::co_spawn(context, accept_loop(std::move(acceptor), std::move(server)), asio::detached);
    return bound;
}

}  // namespace sim
