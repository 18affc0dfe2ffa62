// A peer that vanishes without a word (a laptop asleep, a VPN gone) is noticed through TCP
// keep-alive: `connected` goes false and the client reconnects once packets flow again. A live
// but silent server keeps the connection. The test makes the peer vanish for real: in a network
// namespace of its own (which needs root), nftables drops the server's packets. Keep-alive is
// shortened through the feed options so the test takes seconds, not a minute.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "feed_runner.h"
#include "private_network.h"
#include "sim_process.h"

namespace {

using namespace std::chrono_literals;

feed::FeedOptions quick_keep_alive() {
    feed::FeedOptions options = feed_test::test_options({}, 300ms);
    options.keep_alive_idle = std::chrono::seconds(1);
    options.keep_alive_interval = std::chrono::seconds(1);
    options.keep_alive_probes = 2;
    // The bound on unacknowledged writes also bounds unanswered keep-alive probes: as short.
    options.write_progress_limit = std::chrono::seconds(2);
    return options;
}

class DeadLink : public testing::Test {
protected:
    void SetUp() override {
        const std::string unavailable = feed_test::enter_private_network();
        if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    }
};

TEST_F(DeadLink, VanishedPeerIsNoticedAndTheClientReconnectsWhenItIsBack) {
    feed_test::SimProcess sim({"--symbols", "10", "--rate", "2", "--rows", "1"});
    feed_test::FeedRunner feed(sim.url(), quick_keep_alive());
    ASSERT_TRUE(feed_test::wait_until([&] { return feed.connected() && feed.row_count() == 10; }, 10s));

    // The server's packets stop reaching the client: nothing arrives, keep-alive probes go
    // unanswered.
    const std::string port = std::to_string(sim.port());
    ASSERT_TRUE(feed_test::run_quietly("nft add rule inet test input tcp sport " + port + " drop"));
    EXPECT_TRUE(feed_test::wait_until([&] { return !feed.connected(); }, 15s)) << "the dead peer was not noticed";
    EXPECT_EQ(feed.last_end().step, feed::Step::Receive) << feed.last_end().description;
    EXPECT_EQ(feed.row_count(), 10u) << "the rows stay on screen";

    ASSERT_TRUE(feed_test::run_quietly("nft flush chain inet test input"));
    EXPECT_TRUE(feed_test::wait_until([&] { return feed.connected(); }, 15s)) << "no reconnect once packets flow";
}

TEST_F(DeadLink, LiveButSilentServerKeepsTheConnection) {
    feed_test::SimProcess sim({"--stall"});
    feed_test::FeedRunner feed(sim.url(), quick_keep_alive());
    ASSERT_TRUE(feed_test::wait_until([&] { return feed.connected(); }, 10s));
    // Several keep-alive rounds (1 s idle, 2 probes 1 s apart), all answered by the peer's kernel.
    std::this_thread::sleep_for(5s);
    EXPECT_TRUE(feed.connected());
    EXPECT_EQ(feed.attempts(), 0u);
}

}  // namespace
