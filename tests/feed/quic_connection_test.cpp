// The QUIC connection layer on its own: both sides in one process over loopback.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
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

#include "feed/quic/connection.h"
#include "feed/quic/server.h"
#include "test_certs.h"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using feed::quic::Connection;

const feed_test::KeyAndCert& ca() {
    static const auto made = feed_test::make_ca("layer test CA");
    return made;
}

const feed_test::KeyAndCert& leaf() {
    static const auto made = feed_test::make_server_cert({{"localhost"}, {"127.0.0.1"}}, &ca());
    return made;
}

asio::awaitable<void> pause(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

// Waits (polling) until `done` holds or about two seconds pass.
asio::awaitable<bool> eventually(std::function<bool()> done) {
    for (int i = 0; i < 1000 && !done(); ++i) co_await pause(2ms);
    co_return done();
}

feed::quic::ClientConfig client_config(std::uint16_t port) {
    feed::quic::ClientConfig config;
    config.local = asio::ip::udp::endpoint(asio::ip::address_v4::any(), 0);
    config.remote = asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), port);
    config.tls.alpn = {"test-protocol"};
    config.tls.priority = "NORMAL:-VERS-ALL:+VERS-TLS1.3:%DISABLE_TLS13_COMPAT_MODE";
    config.tls.trusted_roots_pem = ca().cert_pem;
    config.tls.server_name = "localhost";
    return config;
}

feed::quic::ServerConfig server_config() {
    feed::quic::ServerConfig config;
    config.local = asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0);
    config.tls.certificate_pem = leaf().cert_pem;
    config.tls.private_key_pem = leaf().key_pem;
    config.tls.alpn = {"test-protocol"};
    config.transport.max_peer_bidi_streams = 4;
    return config;
}

using ServerBody = std::function<asio::awaitable<void>(Connection&)>;
using ClientBody = std::function<asio::awaitable<void>(Connection&)>;

// Set by a test body to stop the relay's losses before it closes: the connection layer sends
// its CONNECTION_CLOSE once and does not stay to repeat it, so losing that one datagram would
// leave the other side waiting for its idle timeout (30 s).
std::atomic<bool> relay_lossless{false};

// Forwards datagrams between a client and the server, dropping every `drop_every`-th one in
// each direction once `spare` datagrams have passed (so the handshake goes through quickly).
class LossyRelay {
public:
    LossyRelay(asio::any_io_executor executor, std::uint16_t server_port, int drop_every, int spare)
        : front_(executor, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
          back_(executor, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
          server_(asio::ip::make_address("127.0.0.1"), server_port),
          drop_every_(drop_every),
          spare_(spare) {
        asio::co_spawn(executor, forward_from_client(), asio::detached);
        asio::co_spawn(executor, forward_from_server(), asio::detached);
    }
    std::uint16_t port() const { return front_.local_endpoint().port(); }
    int dropped() const { return dropped_; }
    void stop() {
        boost::system::error_code ignored;
        front_.close(ignored);
        back_.close(ignored);
    }

private:
    bool pass() {
        ++seen_;
        if (seen_ > spare_ && seen_ % drop_every_ == 0 && !relay_lossless) {
            ++dropped_;
            return false;
        }
        return true;
    }
    asio::awaitable<void> forward_from_client() {
        std::vector<char> buffer(65536);
        for (;;) {
            auto [error, size] = co_await front_.async_receive_from(asio::buffer(buffer), client_,
                                                                    asio::as_tuple(asio::use_awaitable));
            if (error == asio::error::operation_aborted || !front_.is_open()) co_return;
            if (!error && pass()) back_.send_to(asio::buffer(buffer.data(), size), server_, 0, error);
        }
    }
    asio::awaitable<void> forward_from_server() {
        std::vector<char> buffer(65536);
        asio::ip::udp::endpoint from;
        for (;;) {
            auto [error, size] = co_await back_.async_receive_from(asio::buffer(buffer), from,
                                                                   asio::as_tuple(asio::use_awaitable));
            if (error == asio::error::operation_aborted || !back_.is_open()) co_return;
            if (!error && pass()) front_.send_to(asio::buffer(buffer.data(), size), client_, 0, error);
        }
    }

    asio::ip::udp::socket front_;
    asio::ip::udp::socket back_;
    asio::ip::udp::endpoint server_;
    asio::ip::udp::endpoint client_;
    int drop_every_;
    int spare_;
    int seen_ = 0;
    int dropped_ = 0;
};

// Runs one server connection and one client connection, each on a strand of its own, until
// both bodies end. Failures inside the bodies are reported by gtest assertions. With
// `drop_every`, the client talks to the server through a LossyRelay.
void run_pair(ServerBody server_body, ClientBody client_body, feed::quic::TransportSettings client_transport = {},
              int drop_every = 0) {
    asio::io_context context;
    auto server_strand = asio::make_strand(context);
    auto client_strand = asio::make_strand(context);
    auto endpoint = feed::quic::ServerEndpoint::bind(server_strand, server_config());
    ASSERT_TRUE(endpoint.ok()) << endpoint.error().description;
    std::uint16_t port = endpoint->local_endpoint().port();
    std::unique_ptr<LossyRelay> relay;
    relay_lossless = false;
    if (drop_every > 0) {
        relay = std::make_unique<LossyRelay>(asio::make_strand(context), port, drop_every, 10);
        port = relay->port();
    }
    std::promise<void> server_done;
    std::promise<void> client_done;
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
    asio::co_spawn(server_strand, server_run(), [&](std::exception_ptr) { server_done.set_value(); });
    asio::co_spawn(client_strand, client_run(), [&](std::exception_ptr) { client_done.set_value(); });
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) threads.emplace_back([&] { context.run(); });
    const bool ended = server_done.get_future().wait_for(20s) == std::future_status::ready &&
                       client_done.get_future().wait_for(20s) == std::future_status::ready;
    EXPECT_TRUE(ended) << "a side did not finish";
    if (relay) {
        EXPECT_GT(relay->dropped(), 0);
    }
    context.stop();
    for (auto& thread : threads) thread.join();
}

std::string length_prefix(std::size_t size) {
    return std::string{static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                       static_cast<char>(size)};
}

TEST(QuicConnection, ReleasedStreamsLeaveNoStateOnEitherSide) {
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
            EXPECT_TRUE(co_await eventually([&] { return server.stream_count() == 0; }));
            EXPECT_EQ(server.buffered_bytes(), 0u);
            co_await server.wait_closed();
        },
        [](Connection& client) -> asio::awaitable<void> {
            for (int i = 0; i < STREAMS; ++i) {
                auto stream = co_await client.accept_uni_stream();
                EXPECT_TRUE(stream.ok());
                if (!stream) co_return;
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
                std::string bytes(300'000, 'x');
                const auto written = co_await server.write_all(*stream, std::move(bytes), true);
                server.release_stream(*stream);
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
                if (text && *text == std::string(size, static_cast<char>('a' + i % 26))) ++intact;
                client.release_stream(*stream);
            }
            EXPECT_EQ(intact, 101);
            relay_lossless = true;
            client.close(0, "done");
        },
        {}, 7);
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
            auto open = co_await server.open_uni_stream();
            std::string three = "abc";
            (void)co_await server.write_all(*open, std::move(three), false);
            co_await pause(100ms);
            server.close(7, "enough");
        },
        [](Connection& client) -> asio::awaitable<void> {
            // No ASSERT_* inside coroutines: gtest's early return is not a co_return.
            std::vector<std::string> errors;
            for (std::size_t size : {4, 4, 4}) {
                auto stream = co_await client.accept_uni_stream();
                if (!stream) break;
                auto read = co_await client.read_exact(*stream, size);
                errors.push_back(read ? "read " + *read : read.error().description);
            }
            auto none = co_await client.accept_uni_stream();
            errors.push_back(none ? "another stream" : none.error().description);
            EXPECT_EQ(errors, (std::vector<std::string>{"stream finished after 2 of 4 bytes",
                                                         "stream reset by peer (error code 0)",
                                                         "closed by peer: application error 7 (enough)",
                                                         "closed by peer: application error 7 (enough)"}));
        });
}

TEST(QuicConnection, SilentPeerEndsByIdleTimeout) {
    feed::quic::TransportSettings quick;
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
    asio::ip::udp::socket silent(context, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    auto config = client_config(silent.local_endpoint().port());
    config.transport.handshake_timeout = 300ms;
    std::promise<std::string> outcome;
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
    EXPECT_EQ(future.get(), "handshake timed out");
    runner.join();
}

}  // namespace
