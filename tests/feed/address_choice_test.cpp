// Which address a connection uses when a name has several, in a network of the test's own:
// nftables drops what goes to a "dead" address, and a hosts file of the test's decides what a
// name resolves to and in which order (IPv6 first, as Debian's localhost). Needs root; skips
// otherwise.
//   WebSocket: Happy Eyeballs; the next address is tried 250 ms after the one before, or at once
//   when it failed, and the first to connect wins.
//   QUIC: the first IPv4 address, or the first IPv6 one when the name has no IPv4 address.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "feed/happy_eyeballs.h"
#include "feed/quic_url.h"
#include "feed_runner.h"
#include "private_network.h"
#include "quic_test_server.h"
#include "sim_process.h"

namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Assigned to loopback, so that it routes; every packet to it is dropped, so that a connection
// to it never answers.
const std::string DEAD_V6 = "2001:db8::10";

class AddressChoice : public testing::Test {
protected:
    void SetUp() override {
        std::string unavailable = feed_test::enter_private_network();
        if (unavailable.empty() &&
            (!feed_test::run_quietly("ip -6 addr add " + DEAD_V6 + "/128 dev lo nodad") ||
             !feed_test::run_quietly("nft add rule inet test output ip6 daddr " + DEAD_V6 + " drop"))) {
            unavailable = "no IPv6 in the private namespace";
        }
        if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    }

    void use_hosts(const std::string& text) {
        const std::string failed = feed_test::use_hosts_file(text);
        ASSERT_TRUE(failed.empty()) << failed;
    }
};

struct RaceCase {
    std::string name;
    std::vector<std::string> addresses;  // "live", "refused" or "dead"
    std::chrono::milliseconds attempt_delay = 250ms;
    std::chrono::milliseconds limit{0};
    std::optional<std::size_t> winner;
    bool ran_out = false;
    // When the last address started, since the first: at least and less than.
    std::chrono::milliseconds last_start_from{0};
    std::chrono::milliseconds last_start_before{200};
};

using feed::ConnectRace;

ConnectRace race_once(const std::vector<tcp::endpoint>& endpoints, std::chrono::milliseconds delay,
                      std::chrono::milliseconds limit, tcp::socket& socket, asio::io_context& context) {
    std::optional<ConnectRace> outcome;
    asio::co_spawn(context, feed::connect_happy_eyeballs(socket, endpoints, delay, limit),
                   [&](std::exception_ptr error, ConnectRace ended) {
                       if (!error) outcome = std::move(ended);
                   });
    context.run();
    if (!outcome) throw std::runtime_error("the race threw");
    return std::move(*outcome);
}

TEST_F(AddressChoice, RacesTheAddressesInTheResolversOrder) {
    asio::io_context listening;
    tcp::acceptor live(listening, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));  // the kernel accepts
    const std::uint16_t port = live.local_endpoint().port();
    const auto endpoint = [&](const std::string& kind) {
        if (kind == "live") return tcp::endpoint(asio::ip::make_address("127.0.0.1"), port);
        if (kind == "refused") return tcp::endpoint(asio::ip::make_address("127.0.0.2"), port);
        return tcp::endpoint(asio::ip::make_address(DEAD_V6), port);
    };
    std::vector<std::string> fifty_dead_then_live(50, "dead");
    fifty_dead_then_live.push_back("live");

    const std::vector<RaceCase> cases = {
        {"one live address", {"live"}, 250ms, 0ms, 0, false, 0ms, 1ms},
        {"a dead address in front waits 250 ms", {"dead", "live"}, 250ms, 0ms, 1, false, 240ms, 450ms},
        {"a refused address in front does not wait", {"refused", "live"}, 250ms, 0ms, 1, false, 0ms, 150ms},
        {"every address refused", {"refused", "refused"}, 250ms, 0ms, std::nullopt, false, 0ms, 150ms},
        {"only dead addresses run out of time", {"dead", "dead"}, 250ms, 600ms, std::nullopt, true, 240ms, 450ms},
        {"fifty dead addresses, then a live one", fifty_dead_then_live, 10ms, 0ms, 50, false, 490ms, 2000ms},
    };
    for (const RaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<tcp::endpoint> endpoints;
        for (const auto& kind : c.addresses) endpoints.push_back(endpoint(kind));
        asio::io_context context;
        tcp::socket socket(context);
        const auto began = std::chrono::steady_clock::now();
        const ConnectRace outcome = race_once(endpoints, c.attempt_delay, c.limit, socket, context);
        const auto took = std::chrono::steady_clock::now() - began;

        EXPECT_EQ(outcome.winner, c.winner);
        EXPECT_EQ(outcome.ran_out, c.ran_out);
        EXPECT_EQ(socket.is_open(), c.winner.has_value());
        if (c.winner) {
            EXPECT_EQ(socket.remote_endpoint(), endpoints[*c.winner]);
        }
        if (c.limit.count() > 0) {
            EXPECT_LT(took, c.limit + 300ms);
        }
        ASSERT_EQ(outcome.tries.size(), endpoints.size());
        const auto& last = outcome.tries.back();
        ASSERT_TRUE(last.started);
        EXPECT_GE(last.started_at, c.last_start_from);
        EXPECT_LT(last.started_at, c.last_start_before);
        for (std::size_t i = 0; i < outcome.tries.size(); ++i) {
            const auto& tried = outcome.tries[i];
            if (c.winner == i) {
                EXPECT_EQ(tried.outcome, "connected");
            } else if (c.addresses[i] == "refused") {
                EXPECT_EQ(tried.outcome, "Connection refused");
            } else if (c.addresses[i] == "dead") {
                EXPECT_EQ(tried.outcome, c.winner ? "closed: another address connected first" : "no answer");
            }
            EXPECT_NE(feed::describe_try(tried).find(feed::endpoint_text(tried.endpoint)), std::string::npos);
        }
    }
}

TEST_F(AddressChoice, WebSocketConnectsWithinASecondPastADeadIpv6Address) {
    use_hosts(DEAD_V6 + " dual.test\n127.0.0.1 dual.test\n");
    feed_test::SimProcess sim({"--symbols", "10"});
    const auto began = std::chrono::steady_clock::now();
    feed_test::FeedRunner feed(sim.url("ws", "dual.test"), feed_test::test_options());
    ASSERT_TRUE(feed_test::wait_until([&] { return feed.connected(); }, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
    EXPECT_EQ(feed.attempts(), 0u);
}

// A leaf for the names below, issued by a CA of its own.
struct QuicPki {
    feed_test::KeyAndCert ca = feed_test::make_ca("address test CA");
    feed_test::KeyAndCert leaf = feed_test::make_server_cert({{"dual.test", "six.test"}, {}}, &ca);
};

struct QuicCase {
    std::string name;
    std::string hosts;
    std::string listen;  // where the server listens
    std::string host;    // in the URL
};

TEST_F(AddressChoice, QuicTakesTheFirstIpv4AddressOrElseTheFirstIpv6One) {
    const QuicPki pki;
    const std::vector<QuicCase> cases = {
        {"IPv6 listed first, server on IPv4", "::1 dual.test\n127.0.0.1 dual.test\n", "127.0.0.1", "dual.test"},
        {"IPv6 only, server on IPv6", "::1 six.test\n", "::1", "six.test"},
    };
    for (const QuicCase& c : cases) {
        SCOPED_TRACE(c.name);
        use_hosts(c.hosts);
        quic_test::ServerOptions options;
        options.cert = pki.leaf;
        options.host = c.listen;
        options.script.frames = {{quic_test::frame(quic_test::update_message("HERE"))}};
        options.script.close_reason = "bye";
        quic_test::QuicTestServer server(options);
        quic_test::ClientRuntime client;
        auto state = model::make_state(10);
        const auto ended = client.attempt(server.url(c.host), "k", state, quic_test::options_for(pki.ca));
        EXPECT_EQ(ended.description, "QUIC uni stream error: closed by peer: application error 0 (bye)");
        EXPECT_TRUE(quic_test::has_row(*state, "HERE"));
    }
}

TEST_F(AddressChoice, QuicResolutionKeepsEveryAddressOfAHundredsLongList) {
    std::string hosts;
    for (int i = 1; i <= 300; ++i) hosts += "2001:db8::1:" + std::to_string(i) + " many.test\n";
    hosts += "192.0.2.7 many.test\n";
    use_hosts(hosts);
    const auto target = feed::parse_quic_url("quic://many.test:4433");
    ASSERT_TRUE(target) << target.error().description;
    EXPECT_EQ(target->resolved.size(), 301u);
    EXPECT_EQ(target->address, asio::ip::udp::endpoint(asio::ip::make_address("192.0.2.7"), 4433));
    EXPECT_EQ(target->server_name, "many.test");
}

}  // namespace
