// The QUIC connection layer on its own: both sides in one process over loopback.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "quic/connection.h"
#include "quic/server.h"
#include "test_certs.h"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using quic::Connection;

// Made on first use and kept for the whole run, so the root the client trusts is the same one that
// signed the server's certificate.
const feed_test::KeyAndCert& ca() {
    static const auto made = feed_test::make_ca("layer test CA");
    return made;
}

const feed_test::KeyAndCert& leaf() {
    static const auto made = feed_test::make_server_cert({{"localhost"}, {"127.0.0.1"}}, &ca());
    return made;
}

// Suspends the coroutine without blocking its thread: the timer runs on the coroutine's own
// executor, so other work on that strand goes on meanwhile.
asio::awaitable<void> pause(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

// Waits (polling) until `done` holds or about two seconds pass.
asio::awaitable<bool> eventually(std::function<bool()> done) {
    // A thousand rounds of 2 ms give the two seconds. The condition is asked once more after the
    // loop, so a change during the last pause still counts.
    for (int i = 0; i < 1000 && !done(); ++i) co_await pause(2ms);
    co_return done();
}

quic::ClientConfig client_config(std::uint16_t port) {
    quic::ClientConfig config;
    config.local = asio::ip::udp::endpoint(asio::ip::address_v4::any(), 0);
    config.remote = asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), port);
    config.tls.alpn = {"test-protocol"};
    // A GnuTLS priority string that leaves TLS 1.3 as the one version. The compatibility mode is
    // turned off because QUIC forbids it.
    config.tls.priority = "NORMAL:-VERS-ALL:+VERS-TLS1.3:%DISABLE_TLS13_COMPAT_MODE";
    config.tls.trusted_roots_pem = ca().cert_pem;
    // Has to be one of the names in leaf(), or the certificate check would end the handshake.
    config.tls.server_name = "localhost";
    return config;
}

quic::ServerConfig server_config() {
    quic::ServerConfig config;
    // Port 0 lets the system pick a free port; callers read it back from the bound endpoint.
    config.local = asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0);
    config.tls.certificate_pem = leaf().cert_pem;
    config.tls.private_key_pem = leaf().key_pem;
    config.tls.alpn = {"test-protocol"};
    config.transport.max_peer_bidi_streams = 4;
    return config;
}

using ServerBody = std::function<asio::awaitable<void>(Connection&)>;
using ClientBody = std::function<asio::awaitable<void>(Connection&)>;

// Forwards datagrams between a client and the server: optionally dropping every `drop_every`-th
// one in each direction once `spare` datagrams have passed (so the handshake goes through
// quickly), delaying each by `delay`, or dropping the next few from the client on request.
struct RelayPlan {
    // Zero means no periodic losses.
    int drop_every = 0;
    // Counted over both directions together. With drop_every 7 and spare 10, the datagram numbered
    // 7 still passes and the first ones lost are 14, 21 and 28.
    int spare = 10;
    std::chrono::milliseconds delay{0};
};

// The client talks to front_ and the server sees back_ as its peer. Both forwarding coroutines run
// on the executor given, which has to be a strand: they share the counters and client_ without a
// lock. The relay must outlive the threads that run the context, since the coroutines use its
// sockets by reference.
class Relay {
public:
    Relay(asio::any_io_executor executor, std::uint16_t server_port, RelayPlan plan)
        : executor_(executor),
          front_(executor, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
          back_(executor, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
          server_(asio::ip::make_address("127.0.0.1"), server_port),
          plan_(plan) {
        asio::co_spawn(executor, forward(front_, back_, true), asio::detached);
        asio::co_spawn(executor, forward(back_, front_, false), asio::detached);
    }
    std::uint16_t port() const { return front_.local_endpoint().port(); }
    int dropped() const { return dropped_; }
    // The client's next `count` datagrams go nowhere.
    std::atomic<int> drop_from_client{0};
    // Set by a test body to stop the periodic losses before it closes.
    std::atomic<bool> lossless{false};

private:
    // Decides the fate of one datagram. Drops asked for by a test come before the periodic ones,
    // and a datagram dropped that way still advances seen_, so it shifts nothing in the periodic
    // count.
    bool pass(bool from_client) {
        ++seen_;
        // Atomic, because a test body sets it from the client's strand while the relay runs on
        // another.
        if (from_client && drop_from_client > 0) {
            --drop_from_client;
            ++dropped_;
            return false;
        }
        if (plan_.drop_every > 0 && seen_ > plan_.spare && seen_ % plan_.drop_every == 0 && !lossless) {
            ++dropped_;
            return false;
        }
        return true;
    }
    asio::awaitable<void> forward(asio::ip::udp::socket& in, asio::ip::udp::socket& out, bool from_client) {
        // Large enough for the biggest UDP datagram, so nothing is cut short.
        std::vector<char> buffer(65536);
        asio::ip::udp::endpoint from;
        for (;;) {
            // The sender's address is kept in client_ when the datagram comes from the client,
            // because the other direction sends its replies there. The server's address is already
            // known, so it goes into a local that is not read.
            auto [error, size] = co_await in.async_receive_from(asio::buffer(buffer), from_client ? client_ : from,
                                                                asio::as_tuple(asio::use_awaitable));
            // A cancelled receive or a closed socket ends the loop; another error costs one round
            // and the relay goes on.
            if (error == asio::error::operation_aborted || !in.is_open()) co_return;
            if (error || !pass(from_client)) continue;
            // Copied out of the shared buffer, which the next receive overwrites while a delayed
            // send may still be waiting.
            auto bytes = std::make_shared<std::vector<char>>(buffer.begin(), buffer.begin() + static_cast<long>(size));
            const auto to = from_client ? server_ : client_;
            if (plan_.delay.count() == 0) {
                // The overload with an error code does not throw, so a failed send is just one
                // more lost datagram.
                out.send_to(asio::buffer(*bytes), to, 0, error);
                continue;
            }
            // Each datagram has a timer of its own and the loop does not wait for it, so delays
            // overlap instead of adding up. The handler holds the timer's shared pointer, which
            // keeps it alive until it fires.
            auto timer = std::make_shared<asio::steady_timer>(executor_, plan_.delay);
            timer->async_wait([timer, bytes, to, &out](const boost::system::error_code& waited) {
                boost::system::error_code ignored;
                if (!waited && out.is_open()) out.send_to(asio::buffer(*bytes), to, 0, ignored);
            });
        }
    }

    asio::any_io_executor executor_;
    asio::ip::udp::socket front_;
    asio::ip::udp::socket back_;
    asio::ip::udp::endpoint server_;
    // Empty until the client's first datagram arrives. The server has nothing to answer before
    // that one is forwarded.
    asio::ip::udp::endpoint client_;
    RelayPlan plan_;
    int seen_ = 0;
    int dropped_ = 0;
};

// The relay of the pair that is running, for bodies that steer it.
Relay* active_relay = nullptr;

// Runs one server connection and one client connection, each on a strand of its own, until
// both bodies end. Failures inside the bodies are reported by gtest assertions. With a relay
// plan, the client talks to the server through a Relay.
void run_pair(ServerBody server_body, ClientBody client_body, quic::TransportSettings client_transport = {},
              std::optional<RelayPlan> relay_plan = std::nullopt) {
    asio::io_context context;
    auto server_strand = asio::make_strand(context);
    auto client_strand = asio::make_strand(context);
    // Bound before either coroutine starts, so the port is known when the client's configuration
    // is made.
    auto endpoint = quic::ServerEndpoint::bind(server_strand, server_config());
    ASSERT_TRUE(endpoint.ok()) << endpoint.error().description;
    std::uint16_t port = endpoint->local_endpoint().port();
    std::unique_ptr<Relay> relay;
    if (relay_plan) {
        relay = std::make_unique<Relay>(asio::make_strand(context), port, *relay_plan);
        // From here on the client is given the relay's port in place of the server's.
        port = relay->port();
    }
    // Set before the threads start and cleared after they are joined, so the bodies can read it
    // without a lock. It is null when no plan was given.
    active_relay = relay.get();
    std::promise<void> server_done;
    std::promise<void> client_done;
    // Kept in a named local: the captures of a coroutine lambda live in the closure object, not in
    // the coroutine, so the closure has to outlast the suspended coroutine.
    auto server_run = [&]() -> asio::awaitable<void> {
        auto connection = co_await endpoint->accept();
        EXPECT_TRUE(connection.ok());
        if (connection) co_await server_body(connection.value());
        endpoint->close();
    };
    auto client_run = [&]() -> asio::awaitable<void> {
        auto config = client_config(port);
        config.transport = client_transport;
        auto connection = co_await Connection::connect(co_await asio::this_coro::executor, std::move(config));
        EXPECT_TRUE(connection.ok()) << connection.error().description;
        if (connection) co_await client_body(connection.value());
    };
    // The completion handler also runs when the coroutine ends by an exception, so the promise is
    // fulfilled and the wait below does not run to its limit.
    asio::co_spawn(server_strand, server_run(), [&](std::exception_ptr) { server_done.set_value(); });
    asio::co_spawn(client_strand, client_run(), [&](std::exception_ptr) { client_done.set_value(); });
    std::vector<std::thread> threads;
    // Two threads let the two strands really run at the same time, as two separate processes
    // would.
    for (int i = 0; i < 2; ++i) threads.emplace_back([&] { context.run(); });
    // If the server is not done within its 20 s, the client is not waited for at all. In the worst
    // case the two waits add up to 40 s.
    const bool ended = server_done.get_future().wait_for(20s) == std::future_status::ready &&
                       client_done.get_future().wait_for(20s) == std::future_status::ready;
    EXPECT_TRUE(ended) << "a side did not finish";
    if (relay) {
        // A relay that dropped nothing would leave the test proving nothing, so each plan passed
        // in must lead to at least one loss. A plan with just a delay would fail here.
        EXPECT_GT(relay->dropped(), 0);
    }
    // The relay's receive loops have no end of their own, so the context has to be stopped for
    // run() to return. The threads are joined before the locals they use go away.
    context.stop();
    for (auto& thread : threads) thread.join();
    active_relay = nullptr;
}

// Four bytes, highest first, each cast keeping the low eight bits: 5 becomes 00 00 00 05 and 300
// becomes 00 00 01 2c. The size has to fit in 32 bits.
std::string length_prefix(std::size_t size) {
    return std::string{static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                       static_cast<char>(size)};
}

TEST(QuicConnection, ReleasedStreamsLeaveNoStateOnEitherSide) {
    // A constant expression, which the lambdas below can use without capturing it.
    constexpr int STREAMS = 500;
    run_pair(
        [](Connection& server) -> asio::awaitable<void> {
            for (int i = 0; i < STREAMS; ++i) {
                auto stream = co_await server.open_uni_stream();
                EXPECT_TRUE(stream.ok());
                if (!stream) co_return;
                std::string bytes = length_prefix(5) + "hello";
                (void)co_await server.write_all(*stream, std::move(bytes), true);
                server.release_stream(*stream);
            }
            // Polled, because streams released last may still be waiting for the client's
            // acknowledgement when the loop ends.
            EXPECT_TRUE(co_await eventually([&] { return server.stream_count() == 0; }));
            EXPECT_EQ(server.buffered_bytes(), 0u);
            // Keeps the server's side up until the client has checked its own counts and closed;
            // returning earlier would close the endpoint under it.
            co_await server.wait_closed();
        },
        [](Connection& client) -> asio::awaitable<void> {
            for (int i = 0; i < STREAMS; ++i) {
                auto stream = co_await client.accept_uni_stream();
                EXPECT_TRUE(stream.ok());
                if (!stream) co_return;
                // Nine bytes are the four of the length and the five of "hello".
                auto text = co_await client.read_exact(*stream, 9);
                EXPECT_TRUE(text.ok());
                client.release_stream(*stream);
            }
            EXPECT_TRUE(co_await eventually([&] { return client.stream_count() == 0; }));
            EXPECT_EQ(client.buffered_bytes(), 0u);
            client.close(0, "done");
        });
}

TEST(QuicConnection, UnreadDataGivesItsCreditBack) {
    // 150 streams that each fill their 256 KiB window, read 4 bytes deep: together far more
    // than the connection window, so the unread bytes must be credited back.
    run_pair(
        [](Connection& server) -> asio::awaitable<void> {
            for (int i = 0; i < 150; ++i) {
                auto stream = co_await server.open_uni_stream();
                if (!stream) co_return;
                // More than one stream window of 262,144 bytes, so the write cannot complete on
                // the first credit alone.
                std::string bytes(300'000, 'x');
                const auto written = co_await server.write_all(*stream, std::move(bytes), true);
                server.release_stream(*stream);
                // A failed write ends the server's body, and the client then misses a stream and
                // reports its number.
                if (!written) co_return;
            }
            co_await server.wait_closed();
        },
        [](Connection& client) -> asio::awaitable<void> {
            for (int i = 0; i < 150; ++i) {
                auto stream = co_await client.accept_uni_stream();
                EXPECT_TRUE(stream.ok()) << "stream " << i;
                if (!stream) co_return;
                (void)co_await client.read_exact(*stream, 4);
                // All but 4 of the 300,000 bytes are unread at this point. Releasing the stream
                // has to hand back the connection credit they took, or later streams would stall.
                client.release_stream(*stream);
            }
            client.close(0, "done");
        });
}

TEST(QuicConnection, LostPacketsAreSentAgain) {
    // Every seventh datagram lost both ways: 100 small messages and one larger than a window.
    run_pair(
        [](Connection& server) -> asio::awaitable<void> {
            for (int i = 0; i <= 100; ++i) {
                auto stream = co_await server.open_uni_stream();
                if (!stream) co_return;
                // The letter changes from one message to the next, so bytes delivered to the wrong
                // stream would show. Message 0 is all 'a', message 27 all 'b', and the large
                // message 100 all 'w', since 100 % 26 is 22.
                std::string bytes(i == 100 ? 400'000 : 3'000, static_cast<char>('a' + i % 26));
                (void)co_await server.write_all(*stream, std::move(bytes), true);
                server.release_stream(*stream);
            }
            co_await server.wait_closed();
        },
        [](Connection& client) -> asio::awaitable<void> {
            int intact = 0;
            for (int i = 0; i <= 100; ++i) {
                auto stream = co_await client.accept_uni_stream();
                if (!stream) break;
                const std::size_t size = i == 100 ? 400'000 : 3'000;
                auto text = co_await client.read_exact(*stream, size);
                // Counts a message only when its full content matches, so bytes lost, repeated or
                // out of order after a retransmission lower the total.
                if (text && *text == std::string(size, static_cast<char>('a' + i % 26))) ++intact;
                client.release_stream(*stream);
            }
            EXPECT_EQ(intact, 101);
            // Losses stop before the close, so that the datagram that tells the server to finish
            // is not itself dropped.
            active_relay->lossless = true;
            client.close(0, "done");
        },
        {}, RelayPlan{.drop_every = 7});
}

TEST(QuicConnection, ReadsFailOnEarlyFinishResetAndClose) {
    run_pair(
        [](Connection& server) -> asio::awaitable<void> {
            auto finished = co_await server.open_uni_stream();
            std::string two = "ab";
            (void)co_await server.write_all(*finished, std::move(two), true);
            auto reset = co_await server.open_uni_stream();
            std::string one = "a";
            (void)co_await server.write_all(*reset, std::move(one), false);
            // Let the byte arrive first: a stream reset before any of its data arrived is never
            // handed out at all.
            co_await pause(50ms);
            server.release_stream(*reset);  // without a FIN: reset
            // This stream is neither finished nor reset, so the client is still waiting for a
            // fourth byte when the connection closes.
            auto open = co_await server.open_uni_stream();
            std::string three = "abc";
            (void)co_await server.write_all(*open, std::move(three), false);
            // Time for the three bytes to arrive and for the client to reach its third read before
            // the close.
            co_await pause(100ms);
            server.close(7, "enough");
        },
        [](Connection& client) -> asio::awaitable<void> {
            // No ASSERT_* inside coroutines: gtest's early return is not a co_return.
            std::vector<std::string> errors;
            // Each read asks for four bytes, more than its stream carries: two then a FIN, one
            // then a reset, three then the connection's close.
            for (std::size_t size : {4, 4, 4}) {
                auto stream = co_await client.accept_uni_stream();
                if (!stream) break;
                auto read = co_await client.read_exact(*stream, size);
                errors.push_back(read ? "read " + *read : read.error().description);
            }
            // Once the connection is closed, accepting fails with the same reason as the read that
            // was cut off.
            auto none = co_await client.accept_uni_stream();
            errors.push_back(none ? "another stream" : none.error().description);
            EXPECT_EQ(errors, (std::vector<std::string>{"stream finished after 2 of 4 bytes",
                                                         "stream reset by peer (error code 0)",
                                                         "closed by peer: application error 7 (enough)",
                                                         "closed by peer: application error 7 (enough)"}));
        });
}

TEST(QuicConnection, SilentPeerEndsByIdleTimeout) {
    quic::TransportSettings quick;
    // Set on the client alone. QUIC uses the smaller of the two sides' idle timeouts, so the
    // server's wait has to end as well, well inside the 20 s that run_pair allows.
    quick.idle_timeout = 300ms;
    run_pair(
        [](Connection& server) -> asio::awaitable<void> { co_await server.wait_closed(); },
        [](Connection& client) -> asio::awaitable<void> {
            auto stream = co_await client.accept_uni_stream();
            EXPECT_EQ(stream ? "a stream" : stream.error().description, "idle timeout");
        },
        quick);
}

TEST(QuicConnection, NoAnswerEndsTheHandshakeByItsTimeout) {
    asio::io_context context;
    // Bound but not read from. The port exists, so the system sends back no "port unreachable" and
    // the client meets plain silence.
    asio::ip::udp::socket silent(context, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    auto config = client_config(silent.local_endpoint().port());
    config.transport.handshake_timeout = 300ms;
    std::promise<std::string> outcome;
    // co_spawn is given the lambda itself, not a call of it, and keeps it as long as the coroutine
    // runs, so a temporary is enough here.
    asio::co_spawn(
        asio::make_strand(context),
        [&]() -> asio::awaitable<void> {
            auto connection = co_await Connection::connect(co_await asio::this_coro::executor, config);
            outcome.set_value(connection ? "connected" : connection.error().description);
        },
        asio::detached);
    std::thread runner([&] { context.run(); });
    auto future = outcome.get_future();
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(future.get(), "handshake timed out: no answer within 300 ms");
    // Joined without stopping the context: run() returns once no work is left, so a timer still
    // pending after the failed connect would hold the test here.
    runner.join();
}

TEST(QuicConnection, ALostCloseIsSentAgainWhenThePeerSpeaks) {
    // The client's only CONNECTION_CLOSE is dropped; the server, not knowing, sends a stream,
    // and the client in its closing period answers with the close again. Without that the
    // server would wait for its idle timeout (30 s).
    std::atomic<bool> client_closed{false};
    // The text is taken by value, so it is copied into the coroutine's frame and does not depend
    // on the caller's string across suspensions.
    const auto send = [](Connection& server, std::string text) -> asio::awaitable<void> {
        auto stream = co_await server.open_uni_stream();
        if (!stream) co_return;
        (void)co_await server.write_all(*stream, std::move(text), true);
        server.release_stream(*stream);
    };
    run_pair(
        [&](Connection& server) -> asio::awaitable<void> {
            co_await send(server, "hello");
            // The second stream must go out after the client has closed; sent earlier, it would
            // draw no repeated close.
            EXPECT_TRUE(co_await eventually([&] { return client_closed.load(); }));
            co_await send(server, "after the close");
            const auto start = std::chrono::steady_clock::now();
            co_await server.wait_closed();
            // Five seconds is far below the 30 s idle timeout, so passing shows that the repeated
            // close ended the wait.
            EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
            EXPECT_EQ(server.close_reason(), "closed by peer: application error 0 (done)");
        },
        [&](Connection& client) -> asio::awaitable<void> {
            // A stream from the server shows that its side of the handshake is done too.
            auto stream = co_await client.accept_uni_stream();
            EXPECT_TRUE(stream.ok());
            // Let the relay pass what the client sent before (its acknowledgements), so that the
            // datagram dropped is the close.
            co_await pause(50ms);
            // Set before the close, so the close is the next datagram the relay takes from the
            // client. This one drop also satisfies run_pair's check that something was lost.
            active_relay->drop_from_client = 1;
            client.close(0, "done");
            EXPECT_TRUE(client.in_closing_period());
            // Set last, because the server starts sending as soon as it sees it. It is atomic
            // since the two bodies run on different strands.
            client_closed = true;
        },
        {}, RelayPlan{});
}

TEST(QuicConnection, ShuttingDownDuringTheClosingPeriodDoesNotWaitForIt) {
    // 150 ms each way makes the closing period (three probe timeouts) last over a second.
    asio::io_context context;
    auto endpoint = quic::ServerEndpoint::bind(asio::make_strand(context), server_config());
    ASSERT_TRUE(endpoint.ok()) << endpoint.error().description;
    // Built directly and not through run_pair, which would fail a relay that only delays.
    Relay relay(asio::make_strand(context), endpoint->local_endpoint().port(), RelayPlan{.delay = 150ms});
    asio::co_spawn(
        asio::make_strand(context),
        [&]() -> asio::awaitable<void> {
            auto connection = co_await endpoint->accept();
            if (connection) co_await connection->wait_closed();
        },
        asio::detached);
    std::promise<bool> closing;
    asio::co_spawn(
        asio::make_strand(context),
        [&]() -> asio::awaitable<void> {
            auto connection = co_await Connection::connect(co_await asio::this_coro::executor, client_config(relay.port()));
            if (!connection) {
                // Reports the failed connection at once instead of letting the wait below run out.
                closing.set_value(false);
                co_return;
            }
            connection->close(0, "done");
            // Taken straight after the close, while the period has just begun; the coroutine then
            // ends and the period is still running.
            closing.set_value(connection->in_closing_period());
        },
        asio::detached);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) threads.emplace_back([&] { context.run(); });
    auto future = closing.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(future.get());

    // The clock starts once the closing period is known to be under way, so the time measured is
    // that of stopping and joining alone.
    const auto start = std::chrono::steady_clock::now();
    context.stop();
    for (auto& thread : threads) thread.join();
    // Waiting for the period would take over a second, so 300 ms tells the two apart clearly.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms);
}

}  // namespace
