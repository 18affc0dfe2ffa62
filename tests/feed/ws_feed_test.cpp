// The WebSocket feed client against scanner-sim over loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "feed/feed_options.h"
#include "feed_runner.h"
#include "feed/api_key_url.h"
#include "sim_process.h"
#include "test_certs.h"

namespace {

using namespace std::chrono_literals;
using feed_test::FeedRunner;
using feed_test::SimProcess;
using feed_test::test_options;
using feed_test::SOON;
using feed_test::wait_until;

// Names are joined by commas in the order the simulator reports them. ConnectsAndKeepsTheStateFed
// compares the whole request line with this text, so an added, missing or reordered header fails
// that test.
const char* const STANDARD_HEADERS = "headers=Host,Upgrade,Connection,Sec-WebSocket-Key,Sec-WebSocket-Version";

// Creating an IPv6 socket can succeed on a host that has no ::1 address, so the answer comes from
// an actual bind to it. A false result makes the TLS test skip its ::1 case instead of failing.
bool ipv6_loopback_available() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0) return false;
    // Value-initialising leaves the port at 0, so the kernel picks a free one and the bind cannot
    // fail because some fixed port is taken.
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    // The outcome is kept in a variable so that the descriptor is closed whether or not the bind
    // worked.
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// A port nobody listens on (free a moment ago).
std::uint16_t free_port() {
    // Binding to port 0 makes the kernel choose a port, getsockname() reads back which one, and
    // closing the socket releases it. Nothing reserves the port afterwards, so the caller should
    // use it soon.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // getsockname() reads this as the capacity of the buffer before it writes the real length
    // back, so it has to be set before the call.
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    // The port is held in network byte order. Port 8080 is 0x1F90, stored as the bytes 1F 90; a
    // little-endian machine would read them as 0x901F without the conversion.
    return ntohs(address.sin_port);
}

// Scans the live rows under the shared mutex, which is held until the function returns so that the
// list is not read while the running feed changes it. Callers must not already hold that mutex.
bool has_row_with_prefix(FeedRunner& feed, const std::string& prefix) {
    std::lock_guard lock(feed.shared().mutex);
    for (const model::SymbolRow& row : feed.shared().state.rows) {
        // Searching backwards from position 0 can match at position 0 alone, which makes this a
        // starts-with test. "BADX" matches the prefix "BAD", "XBAD" does not, and an empty prefix
        // matches any row.
        if (row.sym.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

// ---- plain ws ----------------------------------------------------------------------------------

TEST(WsFeed, ConnectsAndKeepsTheStateFed) {
    SimProcess sim({"--symbols", "200", "--rate", "50", "--rows", "10", "--afterhours-interval", "0.1"});
    FeedRunner feed(sim.url(), test_options());

    // Both conditions sit in one predicate so that they have to hold at the same moment, not one
    // after the other.
    ASSERT_TRUE(wait_until([&] { return feed.connected() && feed.row_count() == 200; }, SOON));
    EXPECT_TRUE(wait_until([&] { return feed.ah_row_count() > 0; }, SOON));
    // The baseline is taken once all 200 rows are present, so the growth awaited next has to come
    // from later messages and not from the rows first filling in.
    const long long volume = feed.total_volume();
    EXPECT_TRUE(wait_until([&] { return feed.total_volume() > volume; }, SOON)) << "updates are applied";

    // The opening handshake: path and query as given, Host with the port, only the standard headers.
    ASSERT_TRUE(sim.wait_for_events("request", 1, SOON));
    const auto requests = sim.events("request");
    // An ASSERT and not an EXPECT, because the next statement indexes the first element. Exactly
    // one request also shows that the client has not reconnected so far.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].text, "request 1 /api/ws/scanner host=127.0.0.1:" + std::to_string(sim.port()) + " " +
                                    STANDARD_HEADERS);
    ASSERT_TRUE(sim.wait_for_events("open", 1, SOON));
    // Waiting for the log line comes first because the simulator's output reaches the test
    // separately from the feed data. A second open here would mean that the connection was dropped
    // and replaced while the rows still looked right.
    EXPECT_EQ(sim.events("open").size(), 1u);
    EXPECT_TRUE(feed.connected());
}

TEST(WsFeed, BinaryMessagesApplyLikeText) {
    SimProcess sim({"--binary", "--symbols", "100", "--rate", "50", "--afterhours-interval", "0.1"});
    FeedRunner feed(sim.url(), test_options());

    // Ordinary rows and after-hours rows are both awaited, so both kinds of content have to get
    // through as binary messages.
    ASSERT_TRUE(wait_until([&] { return feed.row_count() == 100 && feed.ah_row_count() > 0; }, SOON));
    const long long volume = feed.total_volume();
    EXPECT_TRUE(wait_until([&] { return feed.total_volume() > volume; }, SOON));
    ASSERT_TRUE(sim.wait_for_events("open", 1, SOON));
    EXPECT_EQ(sim.events("open").size(), 1u);
}

TEST(WsFeed, BinaryMessageWithInvalidUtf8IsSkippedAndTheNextApplies) {
    SimProcess sim({"--invalid-utf8", "--symbols", "50"});
    FeedRunner feed(sim.url(), test_options());

    // The good row is awaited first because it comes from the message after the invalid one. Once
    // it is there, the invalid message has been dealt with, and the missing BADUTF row means it
    // was skipped rather than still on its way.
    ASSERT_TRUE(wait_until([&] { return feed.has_row("GOODUTF"); }, SOON));
    EXPECT_FALSE(feed.has_row("BADUTF"));
    // The 50 simulated symbols plus GOODUTF. A row taken from the invalid message under some other
    // name would make it 52.
    EXPECT_EQ(feed.row_count(), 51u);
    EXPECT_TRUE(feed.connected());
    ASSERT_TRUE(sim.wait_for_events("open", 1, SOON));
    EXPECT_EQ(sim.events("open").size(), 1u);
}

TEST(WsFeed, MalformedMessagesAreDroppedAndTheConnectionStays) {
    SimProcess sim({"--malformed", "--symbols", "50", "--rate", "200", "--rows", "5"});
    FeedRunner feed(sim.url(), test_options());

    ASSERT_TRUE(wait_until([&] { return feed.row_count() == 50; }, SOON));
    // Updates between the malformed messages keep arriving: the volume grows twice over.
    for (int round = 0; round < 2; ++round) {
        // Each round takes a fresh baseline, so each needs at least one update applied after the
        // previous round ended. A single baseline for both rounds could be satisfied by one
        // update.
        const long long volume = feed.total_volume();
        ASSERT_TRUE(wait_until([&] { return feed.total_volume() > volume; }, SOON));
    }
    // More updates, and with them more than a whole cycle of the malformed texts.
    for (int round = 0; round < 3; ++round) {
        const long long volume = feed.total_volume();
        ASSERT_TRUE(wait_until([&] { return feed.total_volume() > volume; }, SOON));
    }
    EXPECT_FALSE(has_row_with_prefix(feed, "BAD"));
    // Complements the prefix check: a malformed message that added a row under a name not starting
    // with BAD, or removed one, would change the count from 50.
    EXPECT_EQ(feed.row_count(), 50u);
    EXPECT_TRUE(feed.connected());
    ASSERT_TRUE(sim.wait_for_events("open", 1, SOON));
    EXPECT_EQ(sim.events("open").size(), 1u);
}

TEST(WsFeed, PingPayloadReachesTheStateAndThePongKeepsTheConnection) {
    SimProcess sim({"--ping-payload", "--symbols", "50", "--rate", "50"});
    FeedRunner feed(sim.url(), test_options());

    // The PING row stands for the ping's payload having been applied as a feed message. The volume
    // check after it shows that ordinary updates go on arriving once the ping has been handled.
    ASSERT_TRUE(wait_until([&] { return feed.has_row("PING"); }, SOON));
    const long long volume = feed.total_volume();
    EXPECT_TRUE(wait_until([&] { return feed.total_volume() > volume; }, SOON));
    EXPECT_TRUE(feed.connected());
    ASSERT_TRUE(sim.wait_for_events("open", 1, SOON));
    EXPECT_EQ(sim.events("open").size(), 1u);
}

// The bounds on opening (here 200 ms each) end with the upgrade: an open connection on which
// nothing arrives stays up well past them. (That no time-out of its own ends a silent
// connection over keep-alive rounds is dead_link_test's LiveButSilentServerKeepsTheConnection.)
TEST(WsFeed, SilentOpenConnectionOutlivesTheOpeningBounds) {
    SimProcess sim({"--stall"});
    // Both bounds are shortened so that the one-second sleep below outlasts them clearly. With
    // longer bounds the test would pass even if they stayed armed after the upgrade.
    feed::FeedOptions options = test_options();
    options.opening_limit = 200ms;
    options.step_limit = 200ms;
    FeedRunner feed(sim.url(), options);

    ASSERT_TRUE(wait_until([&] { return feed.connected(); }, SOON));
    // Nothing is to happen: five times either bound.
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(feed.connected()) << feed.last_end().description;
    // Attempts are counted when they end, so zero means that the first connection is still the
    // current one. The connected flag alone could also be true after a quick reconnect.
    EXPECT_EQ(feed.attempts(), 0u) << feed.last_end().description;
    // Confirms the premise of the test: no snapshot came, so the connection was not kept up by
    // incoming feed data.
    EXPECT_EQ(feed.row_count(), 0u);
    ASSERT_TRUE(sim.wait_for_events("open", 1, SOON));
    EXPECT_EQ(sim.events("open").size(), 1u);
}

// ---- message size limit ------------------------------------------------------------------------

TEST(WsFeed, MessageOfExactly64MiBIsApplied) {
    // 64u << 20 is 67,108,864 bytes, the largest size that must still be accepted. Together with
    // the next test, which sends one byte more, it pins the limit as inclusive.
    SimProcess sim({"--huge", "--huge-bytes", std::to_string(64u << 20), "--symbols", "20"});
    FeedRunner feed(sim.url(), test_options());

    // A message this large has to be produced, sent and parsed, so it gets a full minute instead
    // of the usual bound.
    ASSERT_TRUE(wait_until([&] { return feed.has_row("HUGE"); }, 60s));
    ASSERT_TRUE(sim.wait_for_events("open", 1, SOON));
    EXPECT_EQ(sim.events("open").size(), 1u);
}

TEST(WsFeed, MessageOver64MiBEndsTheConnectionAndTheClientReconnects) {
    // 67,108,865 bytes, the smallest size that must be rejected.
    SimProcess sim({"--huge", "--huge-bytes", std::to_string((64u << 20) + 1), "--symbols", "20"});
    FeedRunner feed(sim.url(), test_options({}, 100ms));

    // The second open proves both halves of the test's name: the first connection ended, and the
    // client came back by itself. The 100 ms delay keeps that wait short.
    ASSERT_TRUE(sim.wait_for_events("open", 2, 60s));
    EXPECT_FALSE(feed.has_row("HUGE"));
    EXPECT_EQ(feed.row_count(), 20u) << "the snapshot before it stays";
}

// ---- reconnection --------------------------------------------------------------------------------

TEST(WsFeed, ServerCloseKeepsRowsAndReconnectsAfterTheDelay) {
    SimProcess sim({"--close-after-messages", "1", "--symbols", "100"});
    FeedRunner feed(sim.url(), test_options({}, 400ms));

    // Not connected says nothing until the client has been connected: the rows show it was.
    ASSERT_TRUE(wait_until([&] { return feed.row_count() == 100; }, SOON));
    // The simulator's own record of the close is awaited before the client's flag, so the flag is
    // read as the result of that close.
    ASSERT_TRUE(sim.wait_for_events("closed", 1, SOON));
    ASSERT_TRUE(wait_until([&] { return !feed.connected(); }, SOON));
    EXPECT_EQ(feed.row_count(), 100u) << "rows survive the disconnection";
    // Waiting for two tcp events is what makes the index 1 below valid.
    ASSERT_TRUE(sim.wait_for_events("tcp", 2, SOON));

    const auto closed = sim.events("closed").front().at;
    // The TCP connection is timed, not the finished WebSocket upgrade, so handshake time does not
    // blur the measured delay.
    const auto reconnected = sim.events("tcp")[1].at;
    // The bound lies 100 ms under the configured 400 ms because both times are recorded on the
    // simulator's side while the delay runs in the client. The upper bound is loose to allow for a
    // busy machine.
    EXPECT_GE(reconnected - closed, 300ms);
    EXPECT_LE(reconnected - closed, 3s);
    EXPECT_TRUE(sim.wait_for_events("open", 2, SOON));
}

// The simulator sends as fast as the client reads, so messages are still on their way to the
// state when the server closes; each one raises volumes, so a lost or reordered message shows
// as a different total than the market's.
TEST(WsFeed, EveryMessageBeforeTheServerCloseIsAppliedInOrder) {
    SimProcess sim({"--rate", "0", "--symbols", "300", "--rows", "50", "--close-after-messages", "3000",
                    "--afterhours-interval", "100000"});
    // The one-hour delay keeps the client from reconnecting during the test. A second connection
    // would deliver new data and change the total that is compared at the end.
    FeedRunner feed(sim.url(), test_options({}, 1h));

    ASSERT_TRUE(sim.wait_for_events("closed", 1, 60s));
    // The total below is read once, without waiting, so the test also requires that the client has
    // applied everything it received by the time it reports itself disconnected.
    ASSERT_TRUE(wait_until([&] { return !feed.connected(); }, SOON));
    const std::string closed = sim.events("closed").front().text;
    const auto at = closed.find("volume=");
    ASSERT_NE(at, std::string::npos) << closed;
    // "volume=" is seven characters long, hence the offset. From "volume=1234 ..." the substring
    // starts at "1234", and stoll stops at the first character that is not part of the number.
    EXPECT_EQ(feed.total_volume(), std::stoll(closed.substr(at + 7)));
}

// The test holds the state's lock while the last updates and the close arrive, so that they
// are read well before they can be applied.
TEST(WsFeed, MessagesReadBeforeTheServerCloseAreStillApplied) {
    SimProcess sim({"--rate", "4", "--symbols", "50", "--close-after-messages", "4", "--afterhours-interval", "100000"});
    FeedRunner feed(sim.url(), test_options({}, 1h));
    // The client must first be seen connected with its rows. Otherwise the later wait for "not
    // connected" could be met by the state before the first connection.
    ASSERT_TRUE(wait_until([&] { return feed.connected() && feed.row_count() == 50; }, SOON));
    ASSERT_TRUE(sim.wait_for_events("closed", 1, SOON));
    ASSERT_TRUE(wait_until([&] { return !feed.connected(); }, SOON));
    const std::string closed = sim.events("closed").front().text;
    EXPECT_EQ(feed.total_volume(), std::stoll(closed.substr(closed.find("volume=") + 7)));
}

TEST(WsFeed, CloseRightAfterHandshakeIsRetriedAtTheDelayForever) {
    SimProcess sim({"--close-after-handshake"});
    FeedRunner feed(sim.url(), test_options({}, 100ms));

    ASSERT_TRUE(sim.wait_for_events("open", 4, SOON));
    const auto opens = sim.events("open");
    // Compares each open with the one before it, so at least four opens give at least three gaps.
    // The 80 ms bound leaves 20 ms of tolerance under the 100 ms delay, and a client that retried
    // at once after a successful upgrade would fail it.
    for (std::size_t i = 1; i < opens.size(); ++i) EXPECT_GE(opens[i].at - opens[i - 1].at, 80ms);
    EXPECT_EQ(feed.row_count(), 0u);
    // However often the server closes, the client's task must keep running and not treat a
    // repeated close as final.
    EXPECT_FALSE(feed.finished());
}

TEST(WsFeed, RefusedConnectionsAreRetriedUntilTheServerAppears) {
    // The port has to be known before any server exists, since the client is started first and the
    // simulator is later told to listen on the same one.
    const std::uint16_t port = free_port();
    FeedRunner feed("ws://127.0.0.1:" + std::to_string(port) + "/api/ws/scanner", test_options({}, 50ms));
    ASSERT_TRUE(wait_until([&] { return feed.attempts() >= 3; }, SOON));
    EXPECT_FALSE(feed.connected());
    // Step and cause are checked separately: the attempt must have got past the URL and failed
    // while connecting, and the reason must be a refusal rather than, say, a time-out.
    EXPECT_EQ(feed.last_end().step, feed::Step::Connect) << feed.last_end().description;
    EXPECT_TRUE(feed.last_end().cause == feed::Cause(feed::cause::Refused{})) << feed.last_end().description;

    // The same FeedRunner is still retrying every 50 ms, so it must find the new server without
    // being restarted.
    SimProcess sim({"--port", std::to_string(port), "--symbols", "10"});
    EXPECT_TRUE(wait_until([&] { return feed.connected() && feed.row_count() == 10; }, SOON));
}

// The URL is built by a function because the simulator's port is known only once it runs, long
// after the parameter table is created. The entries are lambdas without captures, which convert to
// this plain function pointer.
struct BadUrl {
    const char* name;
    std::string (*make)(std::uint16_t port);
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter;
// without it the struct would be printed as raw bytes.
void PrintTo(const BadUrl& c, std::ostream* os) { *os << c.name; }

class WsFeedBadUrl : public testing::TestWithParam<BadUrl> {};

TEST_P(WsFeedBadUrl, NeverConnectsAndKeepsRunning) {
    // A real server runs although no connection is expected. Most of the URLs carry its port, so a
    // client that tolerated a bad one could reach it and leave a tcp event.
    SimProcess sim({"--symbols", "10"});
    FeedRunner feed(GetParam().make(sim.port()), test_options({}, 20ms));
    ASSERT_TRUE(wait_until([&] { return feed.attempts() >= 3; }, SOON));
    EXPECT_FALSE(feed.connected());
    // The attempt has to fail while the URL is examined. A failure at the connect step would mean
    // that the URL had been accepted.
    EXPECT_EQ(feed.last_end().step, feed::Step::Url) << feed.last_end().description;
    EXPECT_FALSE(feed.finished());
    EXPECT_TRUE(sim.events("tcp").empty()) << "nothing reached the server";
}

// The generator at the end turns each name into part of the test's name, so names must be unique
// and made of letters and digits. NoHost ignores the port because its URL has nowhere to reach.
INSTANTIATE_TEST_SUITE_P(
    Cases, WsFeedBadUrl,
    testing::Values(
        BadUrl{"HttpScheme", [](std::uint16_t p) { return "http://127.0.0.1:" + std::to_string(p) + "/api/ws/scanner"; }},
        BadUrl{"QuicScheme", [](std::uint16_t p) { return "quic://127.0.0.1:" + std::to_string(p); }},
        BadUrl{"NoHost", [](std::uint16_t) { return std::string("ws:///api/ws/scanner"); }},
        BadUrl{"NotAUrl", [](std::uint16_t p) { return "ws://127.0.0.1:" + std::to_string(p) + "/a b"; }},
        BadUrl{"NoScheme", [](std::uint16_t p) { return "127.0.0.1:" + std::to_string(p) + "/api/ws/scanner"; }}),
    [](const testing::TestParamInfo<BadUrl>& param_info) { return param_info.param.name; });

// ---- API key -------------------------------------------------------------------------------------

TEST(WsFeed, ApiKeyReachesTheServerPercentEncoded) {
    // Each special character would damage the query if sent raw: "&" starts another parameter, "+"
    // is often decoded as a space, a space ends the request target, and "é" is not ASCII.
    const std::string key = "my key&more=1+2/é";
    SimProcess sim({"--api-key", key, "--symbols", "10"});
    FeedRunner feed(feed::build_ws_url(sim.url(), key), test_options());

    ASSERT_TRUE(wait_until([&] { return feed.connected() && feed.row_count() == 10; }, SOON));
    ASSERT_TRUE(sim.wait_for_events("request", 1, SOON));
    const auto requests = sim.events("request");
    ASSERT_EQ(requests.size(), 1u);
    // The simulator let the client in only because the percent-decoded value equals the key; the
    // encoding byte by byte is api_key_url_test's. Its log shows the value as ***.
    EXPECT_NE(requests[0].text.find(" /api/ws/scanner?api_key=*** "), std::string::npos) << requests[0].text;
    // The key begins with "my", so finding that in the line would mean that part of the key was
    // logged in clear.
    EXPECT_EQ(requests[0].text.find("my"), std::string::npos) << requests[0].text;
}

TEST(WsFeed, WrongApiKeyIsRefusedEveryAttempt) {
    SimProcess sim({"--api-key", "right", "--symbols", "10"});
    FeedRunner feed(feed::build_ws_url(sim.url(), std::string("wrong")), test_options());

    // Three refusals show that an HTTP error reply does not stop the retries. The refused upgrade
    // must count neither as an open on the server nor as connected in the client.
    ASSERT_TRUE(sim.wait_for_events("refused", 3, SOON));
    EXPECT_EQ(sim.events("refused")[0].text, "refused 1 401");
    EXPECT_TRUE(sim.events("open").empty());
    EXPECT_FALSE(feed.connected());
}

// ---- wss -----------------------------------------------------------------------------------------

struct Pki {
    // Two separate authorities: the test client is given this one as its trusted root, while the
    // other signs certificates that are sound in themselves but must be rejected.
    feed_test::KeyAndCert ca = feed_test::make_ca("scanner test CA");
    feed_test::KeyAndCert other_ca = feed_test::make_ca("another CA");
    feed_test::TempDir dir;

    // Creates a certificate, writes it and its key to the temporary directory and returns the
    // matching simulator options. A null issuer yields a self-signed certificate. The name forms
    // the file names, so different certificates need different names.
    std::vector<std::string> server_args(const std::string& name, const feed_test::LeafSpec& leaf,
                                         const feed_test::KeyAndCert* issuer) const {
        const auto made = feed_test::make_server_cert(leaf, issuer);
        return {"--cert", dir.write(name + ".crt", made.cert_pem).string(), "--key",
                dir.write(name + ".key", made.key_pem).string()};
    }
};

// Built on first use and then shared by all cases. The client's root and the server's issuer must
// come from the same instance, since a newly made CA would have another key and the chain would
// not verify. It also keeps the temporary directory in existence while simulators use its files.
const Pki& pki() {
    static const Pki instance;
    return instance;
}

enum class Cert { Good, SelfSigned, Expired, NotYetValid, OtherHost, DnsOnly, IpOnly, OtherCa };
enum class Roots { TestCa, Builtin };

// The table below fills this by position, so a field inserted in the middle shifts the values
// after it. An empty sim_tls_version leaves the simulator's default in place, and fault is read
// just when connects is false.
struct TlsCase {
    const char* name;
    Cert cert;
    std::string url_host;    // as written in the URL
    std::string listen_host; // the simulator's address
    Roots roots;
    bool connects;
    std::string sim_tls_version = "";
    feed::CertificateFault fault = feed::CertificateFault::Other;  // why it does not connect
};

std::vector<std::string> server_args(Cert cert) {
    // The default certificate covers the name and both loopback addresses, so a case that uses
    // these lists unchanged cannot fail over the host name.
    const std::vector<std::string> dns = {"localhost"};
    const std::vector<std::string> ips = {"127.0.0.1", "::1"};
    const auto& p = pki();
    switch (cert) {
        case Cert::Good: return p.server_args("good", {dns, ips}, &p.ca);
        case Cert::SelfSigned: return p.server_args("self", {dns, ips}, nullptr);
        // The two durations are offsets from now: validity began 48 hours ago and ended one hour
        // ago. The next case uses +24 and +48 hours, so its validity has not begun.
        case Cert::Expired: return p.server_args("expired", {dns, ips, std::chrono::hours(-48), std::chrono::hours(-1)}, &p.ca);
        case Cert::NotYetValid:
            return p.server_args("future", {dns, ips, std::chrono::hours(24), std::chrono::hours(48)}, &p.ca);
        case Cert::OtherHost: return p.server_args("other", {{"other.example"}, {"192.0.2.1"}}, &p.ca);
        case Cert::DnsOnly: return p.server_args("dns", {dns, {}}, &p.ca);
        // Empty DNS list, addresses only. With DnsOnly it checks that a name is matched against
        // DNS entries and an address against address entries, with neither standing in for the
        // other.
        case Cert::IpOnly: return p.server_args("ip", {{}, ips}, &p.ca);
        case Cert::OtherCa: return p.server_args("otherca", {dns, ips}, &p.other_ca);
    }
    // Reached only if the value is none of the enumerators. The switch has no default, which lets
    // the compiler warn when a new enumerator is not handled.
    return {};
}

void PrintTo(const TlsCase& c, std::ostream* os) { *os << c.name; }

class WsFeedTls : public testing::TestWithParam<TlsCase> {};

TEST_P(WsFeedTls, VerifiesChainAndName) {
    const TlsCase& c = GetParam();
    if (c.listen_host == "::1" && !ipv6_loopback_available()) GTEST_SKIP() << "no IPv6 loopback";

    auto args = server_args(c.cert);
    // The listening address is given separately from the host in the URL, because the client
    // verifies the certificate against the URL: "localhost" may be served from 127.0.0.1.
    args.insert(args.end(), {"--host", c.listen_host, "--symbols", "30"});
    if (!c.sim_tls_version.empty()) args.insert(args.end(), {"--tls-version", c.sim_tls_version});
    SimProcess sim(args);
    const std::string roots = c.roots == Roots::TestCa ? pki().ca.cert_pem : feed::builtin_trusted_roots().pem;
    // The short delay lets the failing cases gather their three handshake failures quickly.
    FeedRunner feed(sim.url("wss", c.url_host), test_options(roots, 50ms));

    if (c.connects) {
        ASSERT_TRUE(wait_until([&] { return feed.connected() && feed.row_count() == 30; }, SOON));
        // The simulator's log line may reach the test after the rows do.
        ASSERT_TRUE(sim.wait_for_events("tls", 1, SOON));
        const auto tls = sim.events("tls");
        ASSERT_FALSE(tls.empty());
        // SNI for a DNS name only.
        const bool dns_name = c.url_host == "localhost";
        // "localhost" is the one DNS name among the URL hosts; the others are address literals,
        // which TLS does not allow in SNI, so the simulator must report "-" for them.
        EXPECT_NE(tls[0].text.find(dns_name ? " sni=localhost" : " sni=-"), std::string::npos) << tls[0].text;
        if (!c.sim_tls_version.empty()) {
            // For "1.2" this looks for "version=TLSv1.2", which proves that the requested version
            // was really negotiated.
            EXPECT_NE(tls[0].text.find("version=TLSv" + c.sim_tls_version), std::string::npos) << tls[0].text;
        }
        ASSERT_TRUE(sim.wait_for_events("request", 1, SOON));
        const auto requests = sim.events("request");
        ASSERT_EQ(requests.size(), 1u);
        // The surrounding spaces make the match cover the whole field. For the IPv6 case the Host
        // value must keep the brackets from the URL, as in "[::1]:" followed by the port.
        EXPECT_NE(requests[0].text.find(" host=" + c.url_host + ":" + std::to_string(sim.port()) + " "),
                  std::string::npos)
            << requests[0].text;
    } else {
        // Attempts keep reaching the server, and every one fails in the TLS handshake, for the
        // certificate's fault.
        ASSERT_TRUE(sim.wait_for_events("tls-failed", 3, SOON));
        // No HTTP request may be sent once verification fails, because it could carry the API key
        // to a server that has not proved its identity.
        EXPECT_TRUE(sim.events("request").empty());
        EXPECT_FALSE(feed.connected());
        EXPECT_EQ(feed.row_count(), 0u);
        // Taken once, so that the step, cause and description belong to the same attempt; the
        // client goes on retrying while the checks run.
        const feed::AttemptEnd ended = feed.last_end();
        EXPECT_EQ(ended.step, feed::Step::Tls) << ended.description;
        EXPECT_TRUE(ended.cause == feed::Cause(feed::cause::Certificate{c.fault})) << ended.description;
    }
}

// Each failing case departs from the good setup in one respect, so the expected fault has a single
// cause. BuiltinRootsDoNotTrustTestCa, for example, uses the good certificate and changes nothing
// but the client's roots. OtherHost appears twice, to cover a mismatch for a name and for an
// address.
INSTANTIATE_TEST_SUITE_P(
    Cases, WsFeedTls,
    testing::Values(TlsCase{"DnsName", Cert::Good, "localhost", "127.0.0.1", Roots::TestCa, true},
                    TlsCase{"Ipv4Literal", Cert::Good, "127.0.0.1", "127.0.0.1", Roots::TestCa, true},
                    TlsCase{"Ipv6Literal", Cert::Good, "[::1]", "::1", Roots::TestCa, true},
                    TlsCase{"Tls12Server", Cert::Good, "localhost", "127.0.0.1", Roots::TestCa, true, "1.2"},
                    TlsCase{"Tls13Server", Cert::Good, "localhost", "127.0.0.1", Roots::TestCa, true, "1.3"},
                    TlsCase{"SelfSigned", Cert::SelfSigned, "localhost", "127.0.0.1", Roots::TestCa, false, "",
                            feed::CertificateFault::SelfSigned},
                    TlsCase{"Expired", Cert::Expired, "localhost", "127.0.0.1", Roots::TestCa, false, "",
                            feed::CertificateFault::OutsideDates},
                    TlsCase{"NotYetValid", Cert::NotYetValid, "127.0.0.1", "127.0.0.1", Roots::TestCa, false, "",
                            feed::CertificateFault::OutsideDates},
                    TlsCase{"OtherHostName", Cert::OtherHost, "localhost", "127.0.0.1", Roots::TestCa, false, "",
                            feed::CertificateFault::WrongName},
                    TlsCase{"OtherHostIp", Cert::OtherHost, "127.0.0.1", "127.0.0.1", Roots::TestCa, false, "",
                            feed::CertificateFault::WrongName},
                    TlsCase{"IpLiteralAgainstDnsOnlyCert", Cert::DnsOnly, "127.0.0.1", "127.0.0.1", Roots::TestCa,
                            false, "", feed::CertificateFault::WrongName},
                    TlsCase{"DnsNameAgainstIpOnlyCert", Cert::IpOnly, "localhost", "127.0.0.1", Roots::TestCa, false,
                            "", feed::CertificateFault::WrongName},
                    TlsCase{"IssuedByUntrustedCa", Cert::OtherCa, "localhost", "127.0.0.1", Roots::TestCa, false, "",
                            feed::CertificateFault::Untrusted},
                    TlsCase{"BuiltinRootsDoNotTrustTestCa", Cert::Good, "localhost", "127.0.0.1", Roots::Builtin,
                            false, "", feed::CertificateFault::Untrusted}),
    [](const testing::TestParamInfo<TlsCase>& param_info) { return param_info.param.name; });

}  // namespace
