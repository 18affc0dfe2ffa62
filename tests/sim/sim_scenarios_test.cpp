// scanner-sim's connection scenarios, seen by small test clients and by the feed client:
// a refused upgrade, a close with a given code, a peer that goes dead without closing, and a
// snapshot longer than the client takes in one message.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "feed/quic_protocol.h"
#include "feed_runner.h"
#include "quic_test_client.h"
#include "sim_pki.h"
#include "sim_process.h"
#include "ws_test_client.h"

namespace {

using namespace std::chrono_literals;
using feed_test::FeedRunner;
using feed_test::SimProcess;
using feed_test::test_options;
using feed_test::SOON;
using feed_test::wait_until;

// ---- refused upgrade ---------------------------------------------------------------------------

struct Refusal {
    unsigned status;
    std::string retry_after;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.status; }

class SimRefusesUpgrade : public testing::TestWithParam<Refusal> {};

TEST_P(SimRefusesUpgrade, WithTheStatusAndTheClientNeverConnects) {
    const std::string status = std::to_string(GetParam().status);
    SimProcess sim({"--refuse-upgrade", status, "--symbols", "10"});

    sim_test::WsScript script;
    script.port = sim.port();
    const auto transcript = sim_test::run_ws_client(script);
    EXPECT_EQ(transcript.status, GetParam().status) << transcript.ended;
    EXPECT_EQ(transcript.retry_after, GetParam().retry_after);

    FeedRunner feed(sim.url(), test_options({}, 50ms));
    ASSERT_TRUE(sim.wait_for_events("refused", 3, SOON)) << "every attempt is refused, and retried";
    for (const auto& refused : sim.events("refused")) EXPECT_TRUE(refused.text.ends_with(" " + status)) << refused.text;
    EXPECT_TRUE(sim.events("open").empty());
    EXPECT_FALSE(feed.connected());
    EXPECT_EQ(feed.row_count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Statuses, SimRefusesUpgrade,
                         testing::Values(Refusal{401, ""}, Refusal{403, ""}, Refusal{429, "30"}, Refusal{503, "30"},
                                         Refusal{499, ""}),
                         [](const testing::TestParamInfo<Refusal>& param_info) {
                             return "Status" + std::to_string(param_info.param.status);
                         });

// ---- close codes -------------------------------------------------------------------------------

struct Closing {
    const char* name;
    std::vector<std::string> args;
    std::size_t messages_before;  // the close comes after these
    std::uint16_t code;
};

void PrintTo(const Closing& c, std::ostream* os) { *os << c.name; }

class SimClosesWithCode : public testing::TestWithParam<Closing> {};

TEST_P(SimClosesWithCode, AndTheClientLetsGoAndRetries) {
    auto args = GetParam().args;
    args.insert(args.end(), {"--symbols", "10", "--rate", "50"});
    SimProcess sim(args);

    sim_test::WsScript script;
    script.port = sim.port();
    script.messages = GetParam().messages_before + 1;  // the last read meets the close
    const auto transcript = sim_test::run_ws_client(script);
    EXPECT_EQ(transcript.texts.size(), GetParam().messages_before);
    ASSERT_TRUE(transcript.close_code) << transcript.ended;
    EXPECT_EQ(*transcript.close_code, GetParam().code);

    // The feed client: connected while the connection lasts, false after the close, and a new
    // attempt after its delay.
    FeedRunner feed(sim.url(), test_options({}, 300ms));
    ASSERT_TRUE(sim.wait_for_events("closed", 2, SOON));
    EXPECT_TRUE(wait_until([&] { return !feed.connected(); }, SOON));
    EXPECT_TRUE(sim.wait_for_events("open", 3, SOON)) << "the client tries again";
}

INSTANTIATE_TEST_SUITE_P(
    Codes, SimClosesWithCode,
    testing::Values(Closing{"GoingAwayAfterTwo", {"--close-code", "1001", "--close-after-messages", "2"}, 2, 1001},
                    Closing{"ServerErrorAfterTwo", {"--close-code", "1011", "--close-after-messages", "2"}, 2, 1011},
                    Closing{"ServerErrorRightAway", {"--close-code", "1011", "--close-after-handshake"}, 0, 1011},
                    Closing{"PrivateCode", {"--close-code", "4000", "--close-after-messages", "1"}, 1, 4000},
                    Closing{"NormalByDefault", {"--close-after-messages", "1"}, 1, 1000}),
    [](const testing::TestParamInfo<Closing>& param_info) { return param_info.param.name; });

// ---- a peer gone dead --------------------------------------------------------------------------

struct Silence {
    const char* name;
    std::vector<std::string> args;
    std::size_t messages;    // read before the ping
    bool dead;               // gone dead (else only quiet)
};

void PrintTo(const Silence& c, std::ostream* os) { *os << c.name; }

class SimGoesDeadOverWebSocket : public testing::TestWithParam<Silence> {};

// A dead peer answers nothing, not even a ping, yet never closes; a quiet one still answers.
TEST_P(SimGoesDeadOverWebSocket, NeitherAnswersNorCloses) {
    auto args = GetParam().args;
    args.insert(args.end(), {"--symbols", "10", "--rate", "50"});
    SimProcess sim(args);

    sim_test::WsScript script;
    script.port = sim.port();
    script.messages = GetParam().messages;
    script.ping_after = true;
    const bool dead = GetParam().dead;
    script.ready_to_ping = [&sim, dead] { return !dead || !sim.events("dead").empty(); };
    script.read_limit = 700ms;
    const auto transcript = sim_test::run_ws_client(script);
    EXPECT_EQ(transcript.texts.size(), GetParam().messages);
    EXPECT_TRUE(transcript.timed_out) << "neither closed nor reset: " << transcript.ended;
    EXPECT_FALSE(transcript.close_code);
    EXPECT_EQ(transcript.pong, !GetParam().dead);
    if (GetParam().dead) {
        ASSERT_TRUE(sim.wait_for_events("dead", 1, SOON));
        EXPECT_EQ(sim.events("dead").front().text, "dead 1 messages=" + std::to_string(GetParam().messages));
        EXPECT_TRUE(sim.events("closed").empty()) << "the socket stays open even after the client left";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SimGoesDeadOverWebSocket,
                         testing::Values(Silence{"DeadAfterTwo", {"--go-dead-after", "2"}, 2, true},
                                         Silence{"DeadRightAway", {"--go-dead-after", "0"}, 0, true},
                                         Silence{"QuietButAlive", {"--stall"}, 0, false}),
                         [](const testing::TestParamInfo<Silence>& param_info) { return param_info.param.name; });

TEST(SimGoesDeadOverWebSocket, OverTlsToo) {
    const auto& pki = sim_test::sim_pki();
    SimProcess sim({"--go-dead-after", "1", "--cert", pki.cert_file, "--key", pki.key_file, "--symbols", "10"});
    sim_test::WsScript script;
    script.port = sim.port();
    script.ca_pem = pki.ca.cert_pem;
    script.messages = 1;
    script.ping_after = true;
    script.ready_to_ping = [&sim] { return !sim.events("dead").empty(); };
    script.read_limit = 700ms;
    const auto transcript = sim_test::run_ws_client(script);
    EXPECT_EQ(transcript.texts.size(), 1u);
    EXPECT_TRUE(transcript.timed_out) << transcript.ended;
    EXPECT_FALSE(transcript.pong);
    ASSERT_TRUE(sim.wait_for_events("dead", 1, SOON));
    EXPECT_TRUE(sim.events("closed").empty());
}

class SimGoesDeadOverQuic : public testing::TestWithParam<Silence> {};

// The client keeps writing on its authentication stream with a 500 ms idle timeout: a live
// server's acknowledgements keep the connection up, a dead one's silence ends it.
TEST_P(SimGoesDeadOverQuic, StopsAnsweringPackets) {
    const auto& pki = sim_test::sim_pki();
    auto args = GetParam().args;
    // The snapshot and one after-hours list, then nothing for a long while.
    args.insert(args.end(), {"--cert", pki.cert_file, "--key", pki.key_file, "--quic-port", "0", "--symbols", "10",
                             "--rate", "0.01", "--afterhours-interval", "1000"});
    SimProcess sim(args);
    ASSERT_TRUE(sim.wait_for_events("listening", 1, SOON));
    const std::string listening = sim.events("listening").front().text;

    sim_test::QuicScript script;
    script.port = static_cast<std::uint16_t>(std::stoul(listening.substr(listening.rfind(':') + 1)));
    script.ca_pem = pki.ca.cert_pem;
    script.messages = GetParam().messages;
    script.idle_timeout = 500ms;
    // Long enough for the idle timeout even when a loaded machine stretches the round trips.
    script.talk_for = 4s;
    const bool dead = GetParam().dead;
    script.ready_to_talk = [&sim, dead] { return !dead || !sim.events("quic-dead").empty(); };
    const auto transcript = sim_test::run_quic_client(script);
    EXPECT_EQ(transcript.texts.size(), GetParam().messages);
    EXPECT_EQ(transcript.open_after_talking, !dead) << transcript.ended;
    if (dead) {
        EXPECT_EQ(transcript.ended, "idle timeout") << "no close from the server";
        ASSERT_FALSE(sim.events("quic-dead").empty());
        EXPECT_EQ(sim.events("quic-dead").front().text,
                  "quic-dead 1 messages=" + std::to_string(GetParam().messages));
        EXPECT_TRUE(sim.events("quic-closed").empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SimGoesDeadOverQuic,
                         testing::Values(Silence{"DeadAfterTwo", {"--go-dead-after", "2"}, 2, true},
                                         Silence{"DeadRightAfterAuthentication", {"--go-dead-after", "0"}, 0, true},
                                         Silence{"QuietButAlive", {}, 2, false}),
                         [](const testing::TestParamInfo<Silence>& param_info) { return param_info.param.name; });

// ---- a long snapshot ----------------------------------------------------------------------------

// The symbols of a message's rows, in order.
std::vector<std::string> symbols_of(const std::string& text) {
    static const std::string KEY = "{\"sym\":\"";
    std::vector<std::string> symbols;
    for (auto at = text.find(KEY); at != std::string::npos; at = text.find(KEY, at + 1)) {
        const auto start = at + KEY.size();
        symbols.push_back(text.substr(start, text.find('"', start) - start));
    }
    return symbols;
}

// 12,000 symbols make a snapshot of about 2.9 MB, past the two million bytes that a QUIC
// client takes in one message: it comes as a snapshot and updates, each short enough, that
// hold every symbol once. The market's own updates have one row here.
TEST(SimLongSnapshot, ComesInMessagesTheClientTakes) {
    constexpr std::size_t SYMBOLS = 12000;
    const auto& pki = sim_test::sim_pki();
    SimProcess sim({"--cert", pki.cert_file, "--key", pki.key_file, "--quic-port", "0", "--symbols",
                    std::to_string(SYMBOLS), "--rows", "1", "--rate", "1", "--afterhours-interval", "1000"});
    ASSERT_TRUE(sim.wait_for_events("listening", 1, SOON));
    const std::string listening = sim.events("listening").front().text;

    sim_test::QuicScript script;
    script.port = static_cast<std::uint16_t>(std::stoul(listening.substr(listening.rfind(':') + 1)));
    script.ca_pem = pki.ca.cert_pem;
    script.messages = 12;  // the parts, the after-hours list and the market's updates
    const auto transcript = sim_test::run_quic_client(script);
    ASSERT_EQ(transcript.texts.size(), 12u) << transcript.ended;
    EXPECT_TRUE(transcript.texts[0].starts_with("{\"type\":\"snapshot\""));
    std::vector<std::string> in_order;
    for (const std::string& text : transcript.texts) {
        EXPECT_LE(text.size(), feed::MAX_MESSAGE_LEN);
        // Not the after-hours list, nor the market's one-row updates.
        const bool rows = text.starts_with("{\"type\":\"snapshot\"") || text.starts_with("{\"type\":\"update\"");
        const std::vector<std::string> symbols = symbols_of(text);
        if (rows && symbols.size() > 1) in_order.insert(in_order.end(), symbols.begin(), symbols.end());
    }
    EXPECT_EQ(in_order.size(), SYMBOLS);
    EXPECT_EQ(std::set<std::string>(in_order.begin(), in_order.end()).size(), SYMBOLS);
}

}  // namespace
