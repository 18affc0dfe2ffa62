// scanner-sim's QUIC side, driven by the QUIC feed client: the normal feed and each scenario.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "model/scanner_state.h"
#include "quic_test_server.h"
#include "sim_process.h"
#include "test_certs.h"

namespace {

using namespace std::chrono_literals;

// The CA goes to the client as its trusted root, while the leaf certificate and key are written
// into dir, since the simulator takes them as file paths on its command line.
struct Certificates {
    feed_test::KeyAndCert ca;
    feed_test::TempDir dir;
    std::string cert_file;
    std::string key_file;
};

// Built on the first call and shared by the tests in this process. The object is never deleted, so
// its destructors don't run and the paths stay valid for each simulator started later.
const Certificates& certificates() {
    static const Certificates* made = [] {
        auto* c = new Certificates{feed_test::make_ca("sim test CA"), {}, {}, {}};
        const auto leaf = feed_test::make_server_cert({{"localhost"}, {"127.0.0.1"}}, &c->ca);
        c->cert_file = c->dir.write("cert.pem", leaf.cert_pem).string();
        c->key_file = c->dir.write("key.pem", leaf.key_pem).string();
        return c;
    }();
    return *made;
}

// Starts the simulator with QUIC on a free port and the test certificate.
struct QuicSim {
    explicit QuicSim(std::vector<std::string> args) : process(with_quic(std::move(args))) {
        if (!process.wait_for_events("listening", 1, 10s)) throw std::runtime_error("no QUIC listening line");
        const std::string line = process.events("listening").front().text;
        url = "quic://127.0.0.1:" + line.substr(line.rfind(':') + 1);
    }

    // Appends the common arguments after the test's own. The 40 symbols set here are the row count
    // that the market test expects.
    static std::vector<std::string> with_quic(std::vector<std::string> args) {
        args.insert(args.end(), {"--quic-port", "0", "--cert", certificates().cert_file, "--key",
                                 certificates().key_file, "--symbols", "40", "--afterhours-interval", "60"});
        return args;
    }

    // Gives an empty string when nothing matches, so a missing event shows up as a failed
    // comparison rather than a read from an empty vector.
    std::string last_event(const std::string& prefix) const {
        const auto found = process.events(prefix);
        return found.empty() ? std::string() : found.back().text;
    }

    feed_test::SimProcess process;
    std::string url;
};

// Runs a single connection attempt to its end and returns how it ended. The caller keeps the state
// handle, so the rows and the connected flag can be examined after the client runtime is gone.
std::string attempt(const QuicSim& sim, const std::string& key, const model::StateHandle& state) {
    quic_test::ClientRuntime client;
    feed::FeedOptions options;
    options.trusted_roots.pem = certificates().ca.cert_pem;
    return client.attempt(sim.url, key, state, options).description;
}

// A close by the simulator ends the attempt with a description, but the rows and the connected
// flag it left in the state are expected to remain.
TEST(QuicSim, ServesTheMarketAfterAuthenticationAndClosesAfterNMessages) {
    QuicSim sim({"--api-key", "secret", "--rate", "500", "--close-after-messages", "12"});
    auto state = model::make_state(100);
    EXPECT_EQ(attempt(sim, "secret", state), "QUIC uni stream error: closed by peer: application error 0 (bye)");
    EXPECT_TRUE(quic_test::connected(*state));
    EXPECT_EQ(quic_test::row_count(*state), 40u);  // the snapshot, updated since
    // The simulator is a separate process, so its closing line may come after the client's attempt
    // has returned; wait for it before reading the events.
    ASSERT_TRUE(sim.process.wait_for_events("quic-closed", 1, 5s));
    EXPECT_EQ(sim.last_event("quic-auth"), "quic-auth 1 ok");
    // The space after 12 matters: without it, messages=120 would match too.
    EXPECT_TRUE(sim.last_event("quic-closed").starts_with("quic-closed 1 messages=12 ")) << sim.last_event("quic-closed");
}

// Both ends are checked: the client reports the reply text it was refused with, and the simulator
// logs the auth-failed reason that the client closed with.
TEST(QuicSim, WrongKeyIsRefusedAndTheClientClosesWithAuthFailed) {
    QuicSim sim({"--api-key", "secret"});
    auto state = model::make_state(100);
    EXPECT_EQ(attempt(sim, "guess", state), "QUIC auth failed: {\"status\":\"error\",\"message\":\"invalid api key\"}");
    EXPECT_FALSE(quic_test::connected(*state));
    ASSERT_TRUE(sim.process.wait_for_events("quic-closed", 1, 5s));
    EXPECT_EQ(sim.last_event("quic-auth"), "quic-auth 1 refused");
    EXPECT_TRUE(sim.last_event("quic-closed").ends_with("reason=closed by peer: application error 0 (auth-failed)"))
        << sim.last_event("quic-closed");
}

// Every scenario gets a fresh simulator and a fresh state, so a connected flag cannot carry over
// from one case to the next.
TEST(QuicSim, ReplyScenarios) {
    const std::pair<std::string, std::string> cases[] = {
        {"--quic-refuse-auth", "QUIC auth failed: {\"status\":\"error\",\"message\":\"invalid api key\"}"},
        {"--quic-reply-no-newline", "read_line failed: stream finished before a line feed"},
        {"--quic-long-reply", "Response too large"},
        {"--quic-wrong-alpn", "server selected no application protocol"},
    };
    for (const auto& [scenario, error] : cases) {
        SCOPED_TRACE(scenario);
        QuicSim sim({scenario});
        auto state = model::make_state(100);
        EXPECT_EQ(attempt(sim, "k", state), error);
        EXPECT_FALSE(quic_test::connected(*state));
    }
}

// The four frame scenarios share one connection. Ending with the ordinary bye shows that no bad
// frame ended it early, and the row checks tell which symbols were taken in and which were
// dropped.
TEST(QuicSim, FrameScenariosSkipBadFramesAndCarryOn) {
    QuicSim sim({"--quic-empty-frame", "--quic-oversize-frame", "--quic-short-stream", "--quic-two-frames", "--rate",
                 "500", "--close-after-messages", "4"});
    auto state = model::make_state(100);
    EXPECT_EQ(attempt(sim, "k", state), "QUIC uni stream error: closed by peer: application error 0 (bye)");
    EXPECT_TRUE(quic_test::has_row(*state, "QFIRST"));
    EXPECT_TRUE(quic_test::has_row(*state, "QAFTER"));
    EXPECT_FALSE(quic_test::has_row(*state, "QSECOND"));
    EXPECT_FALSE(quic_test::has_row(*state, "QSHORT"));
    EXPECT_FALSE(quic_test::has_row(*state, "QHUGE"));
}

// Starts SimProcess directly, because QuicSim would add the certificate arguments whose absence is
// being tested.
TEST(QuicSim, QuicPortWithoutCertificateIsABadCommandLine) {
    EXPECT_THROW(feed_test::SimProcess({"--quic-port", "0"}), std::runtime_error);
}

}  // namespace
