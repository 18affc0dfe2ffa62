/*
 * Runs a scripted QUIC server on its own thread and drives the real feed client against it. Each
 * accepted connection gets a coroutine that reads the request line, then stays silent, closes, or
 * sends the reply and the scripted frames. What it sees goes into lists under a mutex, which the
 * test thread reads as copies. The client side runs either one attempt to its end or the
 * continuous feed, and small helpers read the resulting state under its lock.
 */
#include "quic_test_server.h"

#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "feed/quic_protocol.h"
#include "feed/quic_feed.h"
#include "sim_process.h"

namespace quic_test {
namespace asio = boost::asio;
using quic::Connection;

// Just the header, so a test can announce a length without sending that many bytes.
std::string length_only(std::uint32_t length) { return feed::quic_frame_header(length); }

std::string frame(std::string_view text) { return feed::quic_frame(text); }

// The symbol is pasted in without escaping, so it must not contain quotes or backslashes. Only the
// symbol and volume vary; the other fields are fixed.
std::string update_message(const std::string& sym, std::int64_t volume) {
    return R"({"type":"update","symbols":[{"sym":")" + sym + R"(","last":10.5,"vol":)" + std::to_string(volume) +
           R"(,"hod":11.0,"hodc":1,"dvol":1000.0,"tc":5,"vpm":7}]})";
}

// Owned jointly by the server object and its coroutines. The mutex guards the connection count and
// the three lists; the script is filled in before the thread starts and only read afterwards, so
// it needs no lock.
struct QuicTestServer::Shared {
    explicit Shared(asio::any_io_executor executor_) : executor(std::move(executor_)) {}

    asio::any_io_executor executor;
    quic::ServerEndpoint endpoint;
    Script script;
    mutable std::mutex mutex;
    std::size_t connections = 0;
    std::vector<std::string> requests;
    std::vector<std::string> hellos;
    std::vector<std::string> closes;
    std::atomic<bool> resumed{false};

    // The member pointer selects the list to append to, which keeps the locking in one place.
    void record(std::vector<std::string> Shared::*list, std::string value) {
        std::lock_guard lock(mutex);
        (this->*list).push_back(std::move(value));
    }
};

namespace {

// Suspends only the calling coroutine; the thread goes on serving other connections.
asio::awaitable<void> pause(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

// `index` counts the connections from 0.
asio::awaitable<void> handle(std::shared_ptr<QuicTestServer::Shared> shared, Connection connection, std::size_t index) {
    const Script& script = shared->script;
    auto stream = co_await connection.accept_bidi_stream();
    if (stream) {
        auto line = co_await connection.read_line(*stream, 1 << 20);
        // A failed read and a stream that ended without a line are both recorded as the
        // placeholder. Otherwise the line feed is put back, so tests compare the full request.
        shared->record(&QuicTestServer::Shared::requests,
                       line && line.value() ? **line + "\n" : std::string("<no request line>"));
        // With unanswered_auths at 2, connections 0 and 1 get no answer and connection 2 is the
        // first to receive the reply.
        if (index < script.unanswered_auths) {
            // Silent: the connection stays until the client closes it or it idles out.
        } else if (script.close_instead_of_reply) {
            connection.close(0, "no-reply");
        } else {
            (void)co_await connection.write_all(*stream, script.reply, script.finish_reply);
            for (std::size_t sent = 0; sent < script.frames.size(); ++sent) {
                // With pause_after at 2, frames 0 and 1 go out and frame 2 waits for resume().
                // Zero means no pause.
                if (sent != 0 && sent == script.pause_after) {
                    while (!shared->resumed) co_await pause(std::chrono::milliseconds(2));
                }
                const Frame& frame = script.frames[sent];
                // Each scripted frame travels on a unidirectional stream of its own.
                auto uni = co_await connection.open_uni_stream();
                if (!uni) break;
                (void)co_await connection.write_all(*uni, frame.bytes, frame.fin);
                connection.release_stream(*uni);  // without a FIN this resets the stream
            }
            if (script.close_reason) {
                // Closing at once could drop bytes still buffered, so this waits for them to
                // drain, for at most 2000 pauses of 2 ms, about 4 seconds.
                for (int i = 0; i < 2000 && connection.is_open() && connection.buffered_bytes() > 0; ++i) {
                    co_await pause(std::chrono::milliseconds(2));
                }
                connection.close(0, *script.close_reason);
            }
        }
    }
    // Reached on every path, even when the client opened no stream, so each finished connection
    // adds one close reason.
    co_await connection.wait_closed();
    shared->record(&QuicTestServer::Shared::closes, connection.close_reason());
}

asio::awaitable<void> serve(std::shared_ptr<QuicTestServer::Shared> shared) {
    for (;;) {
        auto connection = co_await shared->endpoint.accept();
        if (!connection) co_return;
        std::size_t index = 0;
        {
            // The index and the hello are taken under one lock, so hellos[i] belongs to connection
            // i.
            std::lock_guard lock(shared->mutex);
            index = shared->connections++;
            shared->hellos.push_back(connection->client_hello());
        }
        // A coroutine per connection lets the loop keep accepting while an earlier connection is
        // silent or paused.
        asio::co_spawn(shared->executor, handle(shared, std::move(connection.value()), index), asio::detached);
    }
}

}  // namespace

// shared_ is built from context_, so context_ has to be declared before it in the class. Binding
// comes before the thread starts, so a failure throws with no thread to join and port_ is known
// once construction ends.
QuicTestServer::QuicTestServer(ServerOptions options)
    : shared_(std::make_shared<Shared>(asio::make_strand(context_))) {
    quic::ServerConfig config;
    config.local = asio::ip::udp::endpoint(asio::ip::make_address(options.host), 0);
    config.tls.certificate_pem = options.cert.cert_pem;
    config.tls.private_key_pem = options.cert.key_pem;
    config.tls.alpn = options.alpn;
    config.tls.require_alpn = options.require_alpn;
    // The client may open bidirectional streams, up to four, but no unidirectional ones; those
    // flow only from the server.
    config.transport.max_peer_bidi_streams = 4;
    config.transport.max_peer_uni_streams = 0;
    shared_->script = std::move(options.script);
    auto endpoint = quic::ServerEndpoint::bind(shared_->executor, std::move(config));
    if (!endpoint) throw std::runtime_error("test server: " + endpoint.error().description);
    shared_->endpoint = std::move(endpoint.value());
    port_ = shared_->endpoint.local_endpoint().port();
    // The accept loop is queued before run() starts, because run() returns immediately when there
    // is no work.
    asio::co_spawn(shared_->executor, serve(shared_), asio::detached);
    thread_ = std::thread([this] { context_.run(); });
}

// The endpoint is closed on the strand where the coroutines use it. The wait comes before stop(),
// which could otherwise leave the posted close unrun; the thread is joined last.
QuicTestServer::~QuicTestServer() {
    std::promise<void> closed;
    asio::post(shared_->executor, [this, &closed] {
        shared_->endpoint.close();
        closed.set_value();
    });
    closed.get_future().wait_for(std::chrono::seconds(5));
    context_.stop();
    thread_.join();
}

// The flag is never cleared, so later connections pass their pause point without waiting.
void QuicTestServer::resume() { shared_->resumed = true; }

std::string QuicTestServer::url(const std::string& host) const { return "quic://" + host + ":" + std::to_string(port_); }

std::size_t QuicTestServer::connections() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->connections;
}

std::vector<std::string> QuicTestServer::requests() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->requests;
}

std::vector<std::string> QuicTestServer::client_hellos() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->hellos;
}

std::vector<std::string> QuicTestServer::close_reasons() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->closes;
}

bool QuicTestServer::wait_for_closes(std::size_t count, std::chrono::milliseconds timeout) const {
    return feed_test::wait_until([&] { return close_reasons().size() >= count; }, timeout);
}

// Blocks the calling thread while the attempt runs on the feed executor. An escaped exception and
// a timeout both come back as Internal, told apart by their descriptions.
feed::AttemptEnd ClientRuntime::attempt(const std::string& url, const std::string& api_key, model::StateHandle state,
                                        feed::FeedOptions options, std::chrono::milliseconds timeout) {
    auto result = std::make_shared<std::promise<feed::AttemptEnd>>();
    auto future = result->get_future();
    auto run = [url, api_key, state, options = std::move(options)]() -> asio::awaitable<feed::AttemptEnd> {
        feed::Session session = feed::state_session(*state);
        feed::AttemptEnd ended = co_await feed::run_quic_attempt(url, api_key, options, session);
        co_return ended;
    };
    asio::co_spawn(runtime_.feed_executor(), run(),
                   [result](std::exception_ptr error, feed::AttemptEnd ended) {
                       result->set_value(error ? feed::AttemptEnd{feed::Step::Internal, "<exception escaped>"}
                                               : std::move(ended));
                   });
    if (future.wait_for(timeout) != std::future_status::ready) return {feed::Step::Internal, "<no end>"};
    return future.get();
}

// Returns immediately and reports no result; tests follow the feed through the shared state or the
// server's records.
void ClientRuntime::start_feed(const std::string& url, const std::string& api_key, model::StateHandle state,
                               feed::FeedOptions options) {
    asio::co_spawn(runtime_.feed_executor(), feed::run_quic_feed(url, api_key, std::move(state), std::move(options)),
                   asio::detached);
}

feed::FeedOptions options_for(const feed_test::KeyAndCert& ca, std::chrono::milliseconds delay) {
    feed::FeedOptions options;
    options.trusted_roots.pem = ca.cert_pem;
    options.reconnect_delay = delay;
    return options;
}

// The feed updates this state from its own executor, so this and the two helpers below take the
// lock for each read.
bool connected(model::SharedState& shared) {
    std::lock_guard lock(shared.mutex);
    return shared.state.connected;
}

std::size_t row_count(model::SharedState& shared) {
    std::lock_guard lock(shared.mutex);
    return shared.state.rows.size();
}

bool has_row(model::SharedState& shared, const std::string& sym) {
    std::lock_guard lock(shared.mutex);
    return shared.state.rows.contains(sym);
}

}  // namespace quic_test
