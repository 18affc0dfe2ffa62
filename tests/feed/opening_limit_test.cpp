// A stuck handshake, or a server that never reads, must not end the reconnecting for good. The
// opening of a connection (TLS, the upgrade, the QUIC auth reply) has a time limit, and so does
// what the client itself writes; past either the attempt fails like any other and the next one
// follows. The tests shorten both limits through the feed options.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "feed_runner.h"
#include "quic_test_server.h"
#include "sim_process.h"
#include "test_certs.h"

namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// The QUIC and stuck handshake tests measure against this value, and the text "no answer within 1
// s" expected below spells it out, so change them together.
constexpr auto OPENING_LIMIT = 1s;
constexpr auto WRITE_LIMIT = 2s;

// With a reconnect delay of 200 ms, a stuck first attempt should cost about 1 s + 0.2 s before the
// second one starts.
feed::FeedOptions short_limits(std::string roots_pem = {}) {
    feed::FeedOptions options = feed_test::test_options(std::move(roots_pem), 200ms);
    options.opening_limit = OPENING_LIMIT;
    options.write_progress_limit = WRITE_LIMIT;
    return options;
}

// Listens on 127.0.0.1. The first `stalled` connections are accepted and left without a word,
// their TCP kept up; every later one is passed through to the target port.
class StallingProxy {
public:
    // Port 0 lets the kernel choose a free port, which `port()` reads back. The acceptor already
    // listens when its constructor returns, so a client may connect before the thread has run.
    StallingProxy(std::uint16_t target_port, std::size_t stalled)
        : acceptor_(context_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
          target_(asio::ip::make_address("127.0.0.1"), target_port),
          stalled_(stalled) {
        asio::co_spawn(context_, serve(), asio::detached);
        thread_ = std::thread([this] { context_.run(); });
    }
    // The accept loop never ends by itself, so `run()` has to be stopped before the join, and the
    // join has to come before any member that the coroutines use is destroyed.
    ~StallingProxy() {
        context_.stop();
        thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    std::size_t accepted() const { return accepted_.load(); }

private:
    // Copies one direction; a passed-through connection has two of these sharing both sockets.
    // When either side ends or fails, both sockets are closed, which makes the other direction's
    // pending read or write fail, so it ends as well.
    static asio::awaitable<void> pipe(std::shared_ptr<tcp::socket> from, std::shared_ptr<tcp::socket> to) {
        std::array<char, 16384> buffer;
        for (;;) {
            auto [read_error, count] = co_await from->async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
            if (read_error) break;
            auto [write_error, written] =
                co_await asio::async_write(*to, asio::buffer(buffer.data(), count), asio::as_tuple(asio::use_awaitable));
            if (write_error) break;
        }
        boost::system::error_code ignored;
        from->close(ignored);
        to->close(ignored);
    }

    asio::awaitable<void> serve() {
        for (;;) {
            auto client = std::make_shared<tcp::socket>(context_);
            co_await acceptor_.async_accept(*client, asio::use_awaitable);
            // Compares the count from before this connection: with `stalled_` 1 the first sees 0 <
            // 1 and is held, the second sees 1 < 1 and is passed on.
            if (accepted_++ < stalled_) {
                // Keeps the socket open. Without this reference it would close at `continue`, and
                // the client would see the connection end instead of silence.
                held_.push_back(client);
                continue;
            }
            auto server = std::make_shared<tcp::socket>(context_);
            auto [error] = co_await server->async_connect(target_, asio::as_tuple(asio::use_awaitable));
            if (error) continue;
            asio::co_spawn(context_, pipe(client, server), asio::detached);
            asio::co_spawn(context_, pipe(server, client), asio::detached);
        }
    }

    asio::io_context context_;
    tcp::acceptor acceptor_;
    tcp::endpoint target_;
    std::size_t stalled_;
    std::atomic<std::size_t> accepted_{0};
    std::vector<std::shared_ptr<tcp::socket>> held_;
    std::thread thread_;
};

// Completes the WebSocket upgrade of every connection; on the first it then sends pings without
// end and never reads again, as a server whose reader is stuck; later connections stay silent.
class PingFloodServer {
public:
    PingFloodServer() : acceptor_(context_) {
        acceptor_.open(tcp::v4());
        // A small receive window, so that the client's pongs fill it soon.
        acceptor_.set_option(asio::socket_base::receive_buffer_size(4096));
        // The buffer size has to be set before `listen()`, since accepted sockets take it over
        // from the listening one.
        acceptor_.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        acceptor_.listen();
        thread_ = std::thread([this] { serve(); });
    }
    // Shutting the sockets down wakes threads blocked in `accept` or `send`, which would not look
    // at `stopping_` otherwise. `thread_` is joined before `flooder_` is looked at, because
    // `serve()` is what assigns `flooder_`.
    ~PingFloodServer() {
        stopping_ = true;
        ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
        {
            std::lock_guard lock(mutex_);
            for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
        }
        thread_.join();
        if (flooder_.joinable()) flooder_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    std::size_t accepted() const { return accepted_.load(); }
    std::size_t pings_sent() const { return pings_.load(); }

private:
    void serve() {
        // Owns the streams until `serve()` returns; destroying one would close its connection, and
        // the client would see an end rather than a server that does not read.
        std::vector<std::unique_ptr<boost::beast::websocket::stream<tcp::socket>>> upgraded;
        while (!stopping_) {
            tcp::socket socket(context_);
            boost::system::error_code error;
            acceptor_.accept(socket, error);
            if (error) return;
            auto ws = std::make_unique<boost::beast::websocket::stream<tcp::socket>>(std::move(socket));
            ws->accept(error);
            if (error) continue;
            const int fd = ws->next_layer().native_handle();
            {
                std::lock_guard lock(mutex_);
                open_.push_back(fd);
            }
            // Only the first upgraded connection sees 0 here. Later ones just raise the count,
            // which the test waits on to see the new attempt.
            if (accepted_++ == 0) flooder_ = std::thread([this, fd] { flood(fd); });
            upgraded.push_back(std::move(ws));
        }
    }

    // Writes raw frames to the socket, past the WebSocket stream. A pong returns the ping's
    // payload masked, so each reply takes 2 + 4 + 125 = 131 bytes, and nobody reads them.
    void flood(int fd) {
        std::string ping = {'\x89', '\x7d'};  // a ping with 125 bytes of payload, unmasked
        ping.append(125, 'p');
        // `MSG_NOSIGNAL` makes a closed connection an error return instead of a signal that would
        // kill the test program. An error or a partial send ends the flood.
        while (!stopping_ && ::send(fd, ping.data(), ping.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(ping.size())) {
            ++pings_;
        }
    }

    asio::io_context context_;
    tcp::acceptor acceptor_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> accepted_{0};
    std::atomic<std::size_t> pings_{0};
    std::mutex mutex_;
    std::vector<int> open_;
    std::thread thread_;
    std::thread flooder_;
};

struct Pki {
    feed_test::TempDir dir;
    // Has to stay above `leaf`, which is signed with it while the members are initialised in
    // order.
    feed_test::KeyAndCert ca = feed_test::make_ca("opening test CA");
    feed_test::KeyAndCert leaf = feed_test::make_server_cert({{"localhost"}, {"127.0.0.1"}}, &ca);
    std::vector<std::string> sim_args() const {
        return {"--cert", dir.write("leaf.crt", leaf.cert_pem).string(), "--key", dir.write("leaf.key", leaf.key_pem).string()};
    }
};

// Made once, at first use, so that the servers' leaf and the root the clients trust come from the
// same CA.
const Pki& pki() {
    static const Pki* made = new Pki;
    return *made;
}

struct StuckCase {
    std::string name;
    bool tls;
    feed::Step step;
};

TEST(OpeningLimit, AStuckFirstHandshakeIsGivenUpAndTheNextAttemptConnects) {
    // The proxy is equally silent in both cases; the scheme decides where the client gets stuck.
    // Over `ws` it waits for the upgrade reply, over `wss` already for the TLS one.
    const std::vector<StuckCase> cases = {
        {"upgrade never answered", false, feed::Step::Upgrade},
        {"TLS handshake never answered", true, feed::Step::Tls},
    };
    for (const StuckCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--symbols", "5"};
        if (c.tls) {
            const std::vector<std::string> tls_args = pki().sim_args();
            args.insert(args.end(), tls_args.begin(), tls_args.end());
        }
        feed_test::SimProcess sim(args);
        StallingProxy proxy(sim.port(), 1);
        const std::string scheme = c.tls ? "wss" : "ws";
        const auto began = std::chrono::steady_clock::now();
        feed_test::FeedRunner feed(scheme + "://127.0.0.1:" + std::to_string(proxy.port()) + "/api/ws/scanner",
                                   short_limits(c.tls ? pki().ca.cert_pem : std::string()));
        ASSERT_TRUE(feed_test::wait_until([&] { return feed.connected() && feed.row_count() == 5; }, 10s));
        // One limit, one delay, and the second connection.
        EXPECT_GE(std::chrono::steady_clock::now() - began, OPENING_LIMIT);
        EXPECT_LT(std::chrono::steady_clock::now() - began, OPENING_LIMIT + 3s);
        // Only ended attempts are counted. The second is still connected, so the count is 1 while
        // the proxy has accepted 2, and `last_end()` is the stuck attempt's.
        EXPECT_EQ(feed.attempts(), 1u);
        const feed::AttemptEnd first = feed.last_end();
        EXPECT_EQ(first.step, c.step);
        EXPECT_NE(first.description.find("no answer within 1 s"), std::string::npos) << first.description;
        EXPECT_EQ(proxy.accepted(), 2u);
    }
}

TEST(OpeningLimit, AnUnansweredQuicAuthIsGivenUpAndTheNextAttemptConnects) {
    quic_test::ServerOptions options;
    options.cert = pki().leaf;
    options.script.unanswered_auths = 1;
    options.script.frames = {{quic_test::frame(quic_test::update_message("SECOND"))}};
    quic_test::QuicTestServer server(options);
    quic_test::ClientRuntime client;
    auto state = model::make_state(10);
    feed::FeedOptions feed_options = short_limits(pki().ca.cert_pem);
    const auto began = std::chrono::steady_clock::now();
    client.start_feed(server.url(), "k", state, feed_options);
    ASSERT_TRUE(feed_test::wait_until([&] { return quic_test::has_row(*state, "SECOND"); }, 10s));
    EXPECT_GE(std::chrono::steady_clock::now() - began, OPENING_LIMIT);
    EXPECT_EQ(server.connections(), 2u);
    // The close reaches the server in its own time, and `front()` below needs at least one entry.
    ASSERT_TRUE(server.wait_for_closes(1, 5s));
    EXPECT_NE(server.close_reasons().front().find("(done)"), std::string::npos) << server.close_reasons().front();
}

TEST(WriteLimit, AServerThatNeverReadsOurPongsIsLeftAndTheNextAttemptFollows) {
    PingFloodServer server;
    feed_test::FeedRunner feed("ws://127.0.0.1:" + std::to_string(server.port()) + "/api/ws/scanner", short_limits());
    ASSERT_TRUE(feed_test::wait_until([&] { return feed.connected(); }, 5s));
    const auto connected_at = std::chrono::steady_clock::now();
    // Waits up to 12 s although the next check allows only 7 s, so a late disconnect is reported
    // as too slow and a missing one as a timeout with the ping count.
    ASSERT_TRUE(feed_test::wait_until([&] { return !feed.connected(); }, WRITE_LIMIT + 10s))
        << server.pings_sent() << " pings sent";
    EXPECT_LT(std::chrono::steady_clock::now() - connected_at, WRITE_LIMIT + 5s);
    // The client fails in its receive step: what it cannot get written are its answers to pings,
    // while the connection is already open.
    EXPECT_EQ(feed.last_end().step, feed::Step::Receive) << feed.last_end().description;
    EXPECT_TRUE(feed_test::wait_until([&] { return server.accepted() >= 2; }, 5s)) << "no new attempt";
}

}  // namespace
