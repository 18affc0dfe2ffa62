// scanner-sim --replay: every connection, over ws, wss and QUIC, gets the recording's texts
// exactly and in order, spaced as recorded and scaled by --speed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "quic_test_client.h"
#include "recording/recording.h"
#include "sim_pki.h"
#include "sim_process.h"
#include "ws_test_client.h"

namespace {

using namespace std::chrono_literals;
using feed_test::SOON;
using recording::RecordedMessage;
using recording::Transport;

const sim_test::SimPki& pki() { return sim_test::sim_pki(); }

// Feed messages and texts that are not, with escapes, non-ASCII and sizes from empty to large.
std::vector<RecordedMessage> awkward_recording() {
    // A valid feed message of a little over 300,000 bytes: this prefix leaves the pad string open,
    // the x's fill it, and the last piece closes the string, row, array and object.
    std::string big = R"({"type":"update","symbols":[{"sym":"BIG","last":1,"vol":1,"hod":1,"hodc":1,"dvol":1,"tc":1,"vpm":1,"pad":")";
    big.append(300'000, 'x');
    big += "\"}]}";
    const std::vector<std::string> texts = {
        R"({"type":"snapshot","symbols":[{"sym":"AAA","name":"Caf\u00e9 \"Quoted\" Inc.","last":1.5,"vol":10,"hod":1.6,"hodc":2,"dvol":15.0,"tc":3,"vpm":4}]})",
        "{\"type\":\"update\",\"symbols\":[{\"sym\":\"\xC3\x89T\xC3\x89\",\"name\":\"line\\nbreak\\t\\\\\",\"last\":2,\"vol\":1,\"hod\":2,\"hodc\":0,\"dvol\":2,\"tc\":1,\"vpm\":1}]}",
        R"({"type":"ping"})",
        "",
        "not JSON at all: \x01\x7f \xE2\x82\xAC",
        "  {\"type\":\"afterhours\",\"symbols\":[]}\n",
        big,
    };
    std::vector<RecordedMessage> messages;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Times run from 3.00 to 3.06 s and transports alternate, starting with Ws. The test
        // expects all seven texts on whichever connection it opens, so the recorded transport must
        // not filter them.
        messages.push_back({3.0 + 0.01 * static_cast<double>(i), i % 2 ? Transport::Quic : Transport::Ws, texts[i]});
    }
    return messages;
}

std::vector<std::string> texts_of(const std::vector<RecordedMessage>& messages) {
    std::vector<std::string> texts;
    for (const auto& message : messages) texts.push_back(message.text);
    return texts;
}

// Joins the lines just as format_line returns them, adding no separator. A message that cannot be
// formatted throws, so a test never runs on a shortened recording.
std::string write_recording(const feed_test::TempDir& dir, const std::vector<RecordedMessage>& messages) {
    std::string lines;
    for (const auto& message : messages) {
        auto line = recording::format_line(message);
        if (!line) throw std::runtime_error(line.error().description);
        lines += *line;
    }
    return dir.write("recording.jsonl", lines).string();
}

// The simulator replaying `messages`, with wss and QUIC when `secure`.
struct ReplaySim {
    ReplaySim(const std::vector<RecordedMessage>& messages, const std::string& speed, bool secure)
        : file(write_recording(dir, messages)), process(arguments(file, speed, secure)) {
        if (secure) {
            // quic_port can only be read once the simulator has reported its listening address, so
            // construction waits for that event and throws if it does not come.
            if (!process.wait_for_events("listening", 1, SOON)) throw std::runtime_error("no QUIC listening line");
            const std::string line = process.events("listening").front().text;
            // The port is whatever follows the last colon: a line ending in ":45123" gives 45123.
            quic_port = static_cast<std::uint16_t>(std::stoul(line.substr(line.rfind(':') + 1)));
        }
    }

    static std::vector<std::string> arguments(const std::string& file, const std::string& speed, bool secure) {
        std::vector<std::string> args{"--replay", file, "--speed", speed};
        // No fixed QUIC port is requested here; the constructor takes the real one from the
        // listening event.
        if (secure) args.insert(args.end(), {"--cert", pki().cert_file, "--key", pki().key_file, "--quic-port", "0"});
        return args;
    }

    // The order of these members matters. They are initialised as declared, so dir exists when the
    // recording is written and file is set when process starts; destruction runs in reverse, so
    // process goes before dir.
    feed_test::TempDir dir;
    std::string file;
    feed_test::SimProcess process;
    // Stays 0 unless the simulator was started with secure, which receive needs for Via::Quic.
    std::uint16_t quic_port = 0;
};

enum class Via { Ws, Wss, Quic };

struct ViaCase {
    const char* name;
    Via via;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in its messages
// instead of raw bytes.
void PrintTo(const ViaCase& c, std::ostream* os) { *os << c.name; }

// What a client connected over `via` receives: `count` texts.
std::vector<std::string> receive(const ReplaySim& sim, Via via, std::size_t count) {
    if (via == Via::Quic) {
        sim_test::QuicScript script;
        script.port = sim.quic_port;
        script.ca_pem = pki().ca.cert_pem;
        script.messages = count;
        const auto transcript = sim_test::run_quic_client(script);
        EXPECT_EQ(transcript.reply, "{\"status\":\"ok\"}");
        EXPECT_EQ(transcript.ended, "");
        return transcript.texts;
    }
    sim_test::WsScript script;
    script.port = sim.process.port();
    // Setting an authority is what makes run_ws_client use TLS; the port is the same for ws and
    // wss.
    if (via == Via::Wss) script.ca_pem = pki().ca.cert_pem;
    script.messages = count;
    const auto transcript = sim_test::run_ws_client(script);
    // 101 is the HTTP status of an accepted WebSocket upgrade.
    EXPECT_EQ(transcript.status, 101u) << transcript.ended;
    EXPECT_EQ(transcript.ended, "");
    return transcript.texts;
}

class SimReplay : public testing::TestWithParam<ViaCase> {};

TEST_P(SimReplay, EveryConnectionGetsTheSameTextsInOrder) {
    const auto messages = awkward_recording();
    // Speed 0 leaves out the recorded gaps, and both Wss and Quic need the certificate arguments.
    ReplaySim sim(messages, "0", GetParam().via != Via::Ws);
    const std::string replayed_event = GetParam().via == Via::Quic ? "quic-replayed" : "replayed";

    // Each connection from the start, including the second.
    for (std::size_t connection = 1; connection <= 2; ++connection) {
        SCOPED_TRACE("connection " + std::to_string(connection));
        EXPECT_EQ(receive(sim, GetParam().via, messages.size()), texts_of(messages));
        // Waiting for as many events as there have been connections makes the last event this
        // connection's own. For the second over ws it reads "replayed 2 messages=7".
        ASSERT_TRUE(sim.process.wait_for_events(replayed_event, connection, SOON));
        EXPECT_EQ(sim.process.events(replayed_event).back().text,
                  replayed_event + " " + std::to_string(connection) + " messages=" + std::to_string(messages.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, SimReplay,
                         testing::Values(ViaCase{"Ws", Via::Ws}, ViaCase{"Wss", Via::Wss}, ViaCase{"Quic", Via::Quic}),
                         [](const testing::TestParamInfo<ViaCase>& param_info) { return param_info.param.name; });

double seconds_between(sim_test::Clock::time_point from, sim_test::Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Recorded 0.6 s apart from a start at 10 s: at speed 2 they come 0.3 s apart, the first at once.
TEST(SimReplayTiming, GapsFollowTheRecordingDividedBySpeed) {
    // Covers a zero gap, two gaps of 0.6 s and a change of transport, which must not disturb the
    // spacing.
    const std::vector<RecordedMessage> messages = {{10.0, Transport::Ws, "a"},
                                                   {10.0, Transport::Ws, "b"},
                                                   {10.6, Transport::Ws, "c"},
                                                   {11.2, Transport::Quic, "d"}};
    ReplaySim sim(messages, "2", false);
    sim_test::WsScript script;
    script.port = sim.process.port();
    script.messages = messages.size();
    // Taken before connecting, so the 1 s bound below also includes the connection and upgrade.
    const auto started = sim_test::Clock::now();
    const auto transcript = sim_test::run_ws_client(script);
    // Fatal on purpose: the client adds a text and its arrival together, so four matching texts
    // guarantee that at[0] to at[3] exist.
    ASSERT_EQ(transcript.texts, texts_of(messages));
    const auto& at = transcript.arrivals;
    EXPECT_LT(seconds_between(started, at[0]), 1.0) << "the first message does not wait for its 10 s";
    // 0.6 s at speed 2 is 0.3 s; the bound allows 10 ms less, since a late first arrival shortens
    // the measured gap.
    EXPECT_GE(seconds_between(at[0], at[2]), 0.29);
    EXPECT_GE(seconds_between(at[2], at[3]), 0.29);
    // Unscaled, the last would come 1.2 s after the first.
    EXPECT_LT(seconds_between(at[0], at[3]), 1.1);
}

TEST(SimReplayTiming, SpeedZeroSendsEverythingAtOnce) {
    // At recorded pace the last text would take an hour; 0 cannot be a divisor, so it has to mean
    // no waiting.
    const std::vector<RecordedMessage> messages = {
        {0, Transport::Ws, "a"}, {100, Transport::Ws, "b"}, {3600, Transport::Ws, "c"}};
    ReplaySim sim(messages, "0", false);
    sim_test::WsScript script;
    script.port = sim.process.port();
    script.messages = messages.size();
    const auto transcript = sim_test::run_ws_client(script);
    EXPECT_EQ(transcript.texts, texts_of(messages)) << transcript.ended;
}

// After the last message the connection stays open and quiet, as a live service would.
TEST(SimReplayTiming, ConnectionStaysOpenAfterTheRecording) {
    const std::vector<RecordedMessage> messages = {{0, Transport::Ws, "only"}};
    ReplaySim sim(messages, "1", false);
    sim_test::WsScript script;
    script.port = sim.process.port();
    script.messages = 1;
    // After the one text the client pings and reads once more. That read picks up the pong and
    // then, with no further text, runs into the 500 ms limit.
    script.ping_after = true;
    script.read_limit = 500ms;
    const auto transcript = sim_test::run_ws_client(script);
    EXPECT_EQ(transcript.texts, std::vector<std::string>{"only"});
    EXPECT_TRUE(transcript.pong) << "still answering";
    // A close or a reset would have ended the read with another error and left timed_out false.
    EXPECT_TRUE(transcript.timed_out) << transcript.ended;
}

}  // namespace
