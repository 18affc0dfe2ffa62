// A peer that vanishes without a word (a laptop asleep, a VPN gone) is noticed through TCP
// keep-alive: `connected` goes false and the client reconnects once packets flow again. A live
// but silent server keeps the connection. The test makes the peer vanish for real: in a network
// namespace of its own (which needs root), nftables drops the server's packets. Keep-alive is
// shortened through the feed options so the test takes seconds, not a minute.

#include <gtest/gtest.h>

#include <sched.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "feed_runner.h"
#include "sim_process.h"

namespace {

using namespace std::chrono_literals;

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Moves this process into a network namespace of its own with loopback up and an empty nftables
// table; the reason when that is not possible here.
std::string enter_private_network() {
    if (::unshare(CLONE_NEWNET) != 0) {
        return std::string("no private network namespace (needs root): ") + std::strerror(errno);
    }
    if (!run("ip link set lo up")) return "could not bring loopback up in the private namespace (ip)";
    if (!run("nft add table inet deadlink") ||
        !run("nft add chain inet deadlink input '{ type filter hook input priority 0; }'")) {
        return "nftables is not available in the private namespace";
    }
    return {};
}

feed::FeedOptions quick_keep_alive() {
    feed::FeedOptions options = feed_test::test_options({}, 300ms);
    options.keep_alive_idle = std::chrono::seconds(1);
    options.keep_alive_interval = std::chrono::seconds(1);
    options.keep_alive_probes = 2;
    return options;
}

class DeadLink : public testing::Test {
protected:
    void SetUp() override {
        const std::string unavailable = enter_private_network();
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
    ASSERT_TRUE(run("nft add rule inet deadlink input tcp sport " + port + " drop"));
    EXPECT_TRUE(feed_test::wait_until([&] { return !feed.connected(); }, 15s)) << "the dead peer was not noticed";
    EXPECT_EQ(feed.last_end().step, feed::Step::Receive) << feed.last_end().description;
    EXPECT_EQ(feed.row_count(), 10u) << "the rows stay on screen";

    ASSERT_TRUE(run("nft flush chain inet deadlink input"));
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
