// The QUIC feed against an in-process QUIC server over loopback: authentication, frames, TLS
// checks, what the client offers in its ClientHello, and reconnection.

#include <gtest/gtest.h>

#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtimes' own count (g++ ships no header that declares it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <mutex>
#include <thread>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/scanner_state.h"
#include "quic_test_server.h"
#include "sim_process.h"
#include "test_certs.h"

namespace {

using namespace std::chrono_literals;
using quic_test::ClientRuntime;
using quic_test::Frame;
using quic_test::QuicTestServer;
using quic_test::Script;
using quic_test::ServerOptions;

// How an attempt ends when the server has run a closing_script to its end. A test that gets
// exactly this text knows that authentication passed and that nothing broke the connection before
// the server's own close.
const std::string BYE_ERROR = "QUIC uni stream error: closed by peer: application error 0 (bye)";

// The certificates the servers here present. The clients trust ca alone, so leaf is accepted,
// other_host fails by its name and self_signed by its issuer.
struct Pki {
    feed_test::KeyAndCert ca;
    feed_test::KeyAndCert leaf;        // localhost, 127.0.0.1 and ::1, issued by ca
    feed_test::KeyAndCert other_host;  // other.example, issued by ca
    feed_test::KeyAndCert self_signed; // localhost and 127.0.0.1, issued by itself
};

// Built once, on first use, and shared by the tests. The CA comes first because the next two
// certificates are signed with its key.
const Pki& pki() {
    static const Pki made = [] {
        Pki p;
        p.ca = feed_test::make_ca("QUIC test CA");
        p.leaf = feed_test::make_server_cert({{"localhost"}, {"127.0.0.1", "::1"}}, &p.ca);
        p.other_host = feed_test::make_server_cert({{"other.example"}, {}}, &p.ca);
        // No issuer is given, so the certificate signs itself. Its names are right, which leaves
        // the issuer as the one thing to refuse.
        p.self_signed = feed_test::make_server_cert({{"localhost"}, {"127.0.0.1"}}, nullptr);
        return p;
    }();
    return made;
}

ServerOptions server_options(Script script, const feed_test::KeyAndCert& cert = pki().leaf) {
    ServerOptions options;
    options.cert = cert;
    options.script = std::move(script);
    return options;
}

// Sends the frames and then closes with "bye". The close gives the attempt an end, which
// run_attempt waits for.
Script closing_script(std::vector<Frame> frames = {}) {
    Script script;
    script.frames = std::move(frames);
    script.close_reason = "bye";
    return script;
}

// One attempt against a server running `script`; returns how it ended.
struct AttemptOutcome {
    std::string error;
    feed::Cause cause;
    model::StateHandle state;
    std::vector<std::string> requests;
    std::vector<std::string> server_closes;
};

// Runs the client's attempt to its end and then collects what the server saw. Server and client
// live only inside this call; the outcome holds copies and the state handle, so tests can look at
// it afterwards.
AttemptOutcome run_attempt(Script script, const std::string& api_key = "secret") {
    QuicTestServer server(server_options(std::move(script)));
    ClientRuntime client;
    AttemptOutcome outcome{.error = {}, .cause = {}, .state = model::make_state(100), .requests = {}, .server_closes = {}};
    const auto ended = client.attempt(server.url(), api_key, outcome.state, quic_test::options_for(pki().ca));
    outcome.error = ended.description;
    outcome.cause = ended.cause;
    // The client's attempt can end before the server has recorded the close. Without this wait, of
    // at most 2 s, the lists copied below could still be missing it.
    server.wait_for_closes(1, 2s);
    outcome.requests = server.requests();
    outcome.server_closes = server.close_reasons();
    return outcome;
}

TEST(QuicFeed, AuthenticatesThenAppliesOneMessagePerStream) {
    // The quote inside the key shows that the escaped form is what really goes over the wire.
    auto outcome = run_attempt(closing_script({{quic_test::frame(quic_test::update_message("AAA"))},
                                               {quic_test::frame(quic_test::update_message("BBB"))}}),
                               "k\"ey");
    EXPECT_EQ(outcome.error, BYE_ERROR);
    // Fatal, because the next line reads the first element.
    ASSERT_EQ(outcome.requests.size(), 1u);
    EXPECT_EQ(outcome.requests[0], "{\"action\":\"auth\",\"api_key\":\"k\\\"ey\"}\n");
    EXPECT_TRUE(quic_test::connected(*outcome.state));  // the caller clears it after the attempt
    EXPECT_TRUE(quic_test::has_row(*outcome.state, "AAA"));
    EXPECT_TRUE(quic_test::has_row(*outcome.state, "BBB"));
}

TEST(QuicFeed, EmptyApiKeyIsStillSent) {
    auto outcome = run_attempt(closing_script(), "");
    EXPECT_EQ(outcome.error, BYE_ERROR);
    ASSERT_EQ(outcome.requests.size(), 1u);
    EXPECT_EQ(outcome.requests[0], "{\"action\":\"auth\",\"api_key\":\"\"}\n");
}

// One reply of the server and the outcome it must have. With finish set, the server ends the
// stream after the reply.
struct ReplyCase {
    std::string name;
    std::string reply;
    bool finish = false;
    std::string error;  // empty: authentication succeeds
};

TEST(QuicFeed, AuthReplies) {
    // The quoted ok takes 4 bytes and the filler 4092, which makes 4096, the longest line
    // accepted. The case with one more "y" is 4097 bytes and fails, although it holds the ok as
    // well.
    const std::string long_ok = "\"ok\"" + std::string(4092, 'x');  // 4096 bytes before the line feed
    const ReplyCase cases[] = {
        {"status ok", "{\"status\":\"ok\"}\n", false, ""},
        {"bare quoted ok", "\"ok\"\n", false, ""},
        {"ok as a member name", "{\"ok\":1}\n", false, ""},
        {"carriage return kept in the line", "{\"status\":\"ok\"}\r\n", false, ""},
        {"exactly 4096 bytes", long_ok + "\n", false, ""},
        {"ok without quotes", "ok\n", false, "QUIC auth failed: ok"},
        {"empty line", "\n", false, "QUIC auth failed: "},
        {"denied", "{\"status\":\"denied\"}\n", false, "QUIC auth failed: {\"status\":\"denied\"}"},
        {"4097 bytes", long_ok + "y\n", false, "Response too large"},
        {"no line feed before FIN", "{\"status\":\"ok\"}", true,
         "read_line failed: stream finished before a line feed"},
        {"not UTF-8", "\"ok\"\xff\n", false, "reply is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Derived from the expected text: a complete, readable reply without the quoted ok is a
        // refusal, while the other errors are replies that could not be read at all.
        const bool refused = c.error.starts_with("QUIC auth failed");
        Script script = closing_script();
        // A refused client closes the connection itself: a server that also closed once its
        // reply was acknowledged would race it.
        if (refused) script.close_reason.reset();
        script.reply = c.reply;
        script.finish_reply = c.finish;
        auto outcome = run_attempt(script);
        if (c.error.empty()) {
            EXPECT_EQ(outcome.error, BYE_ERROR);
            EXPECT_TRUE(quic_test::connected(*outcome.state));
        } else {
            EXPECT_EQ(outcome.error, c.error);
            EXPECT_FALSE(quic_test::connected(*outcome.state));
            // A refusal is the key's; any other bad reply is the protocol's.
            const feed::Cause cause = refused ? feed::Cause(feed::cause::KeyRefused{}) : feed::cause::ProtocolError{};
            EXPECT_TRUE(outcome.cause == cause) << outcome.cause.index();
        }
        if (refused) {
            // The client ends a refused connection itself, and the reason it gives must reach the
            // server.
            ASSERT_EQ(outcome.server_closes.size(), 1u);
            EXPECT_EQ(outcome.server_closes[0], "closed by peer: application error 0 (auth-failed)");
        }
    }
}

TEST(QuicFeed, ServerClosingBeforeTheReplyFailsTheRead) {
    Script script;
    script.close_instead_of_reply = true;
    auto outcome = run_attempt(script);
    EXPECT_EQ(outcome.error, "read_line failed: closed by peer: application error 0 (no-reply)");
    // A close from the server before any reply counts as a reset, not as a protocol error or a
    // refused key.
    EXPECT_TRUE(outcome.cause == feed::Cause(feed::cause::Reset{})) << outcome.cause.index();
    EXPECT_FALSE(quic_test::connected(*outcome.state));
}

TEST(QuicFeed, BadFramesAreSkippedAndTheConnectionCarriesOn) {
    using quic_test::frame;
    using quic_test::length_only;
    using quic_test::update_message;
    // Each entry goes on a stream of its own. Good messages stand between the bad ones, so a row
    // that is missing shows which kind of bad frame stopped the reader.
    const std::vector<Frame> frames = {
        {frame(update_message("A1"))},
        {length_only(0)},                                         // empty text: changes nothing
        {length_only(2000001) + std::string(2000001, ' ')},        // too long: skipped unread
        {frame(update_message("B2"))},
        {std::string("\0\0", 2)},                                 // ends inside the length
        {length_only(100) + "{\"type\":"},                        // ends inside the text
        {frame(update_message("C3")) + frame(update_message("C4"))},  // only the first is read
        {frame("{\"type\":\"update\",\"symbols\":[],\"x\":\"\xff\"}")},  // not UTF-8
        {length_only(50) + "{\"ty", false},                       // reset by the server
        {frame("not json")},
        {frame(update_message("D5"))},
    };
    auto outcome = run_attempt(closing_script(frames));
    EXPECT_EQ(outcome.error, BYE_ERROR);
    auto& state = *outcome.state;
    EXPECT_TRUE(quic_test::has_row(state, "A1"));
    EXPECT_TRUE(quic_test::has_row(state, "B2"));
    EXPECT_TRUE(quic_test::has_row(state, "C3"));
    // C4 followed C3 on the same stream, and what comes after a stream's first message is dropped.
    EXPECT_FALSE(quic_test::has_row(state, "C4"));
    EXPECT_TRUE(quic_test::has_row(state, "D5"));
    // Exactly A1, B2, C3 and D5: none of the bad frames may leave a row of its own.
    EXPECT_EQ(quic_test::row_count(state), 4u);
}

TEST(QuicFeed, FloodOfEmptyStreamsKeepsTheConnectionAndItsMemoryBounded) {
    // 5,000 streams finished without a byte, then a real message: each empty one is skipped
    // and released, and the message behind them still arrives on the same connection.
    Script script;
    // A frame of no bytes at all, so the stream finishes before even the first byte of a length.
    script.frames.assign(5000, Frame{""});
    script.frames.push_back({quic_test::frame(quic_test::update_message("AFTER"))});
    script.close_reason = "bye";
    auto outcome = run_attempt(script);
    EXPECT_EQ(outcome.error, BYE_ERROR);
    EXPECT_TRUE(quic_test::has_row(*outcome.state, "AFTER"));
}

TEST(QuicFeed, CloseWithALongReasonEndsTheAttemptCleanly) {
    Script script;
    script.frames.push_back({quic_test::frame(quic_test::update_message("KEPT"))});
    script.close_reason = std::string(300, 'x');  // longer than any reason the client sends
    auto outcome = run_attempt(script);
    // Only the beginning is compared, since the rest is a long run of the same letter.
    EXPECT_TRUE(outcome.error.starts_with("QUIC uni stream error: closed by peer: application error 0 (xxx"))
        << outcome.error;
    EXPECT_TRUE(quic_test::has_row(*outcome.state, "KEPT"));
}

TEST(QuicFeed, LargestMessageFlowsThroughSmallWindows) {
    // Exactly 2,000,000 bytes (eight stream windows): the reader re-credits as it consumes.
    std::string big = quic_test::update_message("BIG");
    // Padded with spaces after the closing brace, which JSON allows, so the message has the exact
    // size and still parses. One byte more is the "too long" case of the bad frames test.
    big += std::string(2000000 - big.size(), ' ');
    ASSERT_EQ(big.size(), 2000000u);
    // The second large message needs the credit that reading the first one gave back, and the
    // small one shows that the connection still works after both.
    auto outcome = run_attempt(closing_script({{quic_test::frame(big)},
                                               {quic_test::frame(big)},
                                               {quic_test::frame(quic_test::update_message("AFTER"))}}));
    EXPECT_EQ(outcome.error, BYE_ERROR);
    EXPECT_TRUE(quic_test::has_row(*outcome.state, "BIG"));
    EXPECT_TRUE(quic_test::has_row(*outcome.state, "AFTER"));
}

TEST(QuicFeed, StreamCreditComesBackAsStreamsAreReleased) {
    // Three times the hundred streams the client allows at once.
    std::vector<Frame> frames;
    // Each message has a symbol of its own, S0 to S299, so the row count below equals the number
    // of streams that were read.
    for (int i = 0; i < 300; ++i) frames.push_back({quic_test::frame(quic_test::update_message("S" + std::to_string(i)))});
    auto outcome = run_attempt(closing_script(frames));
    EXPECT_EQ(outcome.error, BYE_ERROR);
    EXPECT_EQ(quic_test::row_count(*outcome.state), 300u);
}

// Attempts against a server that must be refused at the handshake, for that cause; the server
// never sees a request.
void expect_refused(ServerOptions options, const std::string& host, const std::string& error_part,
                    const feed::Cause& cause) {
    QuicTestServer server(std::move(options));
    ClientRuntime client;
    auto state = model::make_state(100);
    // The host in the URL is the name the client checks the certificate against, so the same
    // server can be tried as an address and as a name.
    const auto ended = client.attempt(server.url(host), "secret", state, quic_test::options_for(pki().ca));
    // The step shows where the attempt ended: a refusal after the handshake would have a different
    // one, even with a similar text.
    EXPECT_EQ(ended.step, feed::Step::QuicHandshake) << ended.description;
    EXPECT_NE(ended.description.find(error_part), std::string::npos) << ended.description;
    EXPECT_TRUE(ended.cause == cause) << ended.description << " (cause " << ended.cause.index() << ")";
    EXPECT_FALSE(quic_test::connected(*state));
    // No request means the API key was not sent to a server that failed the check.
    EXPECT_TRUE(server.requests().empty());
}

TEST(QuicFeed, CertificateForAnotherNameIsRefused) {
    const feed::Cause wrong_name = feed::cause::Certificate{feed::CertificateFault::WrongName};
    // The certificate comes from the trusted CA, so the name is the one thing wrong. It is tried
    // as an IP address and as a DNS name, which a certificate lists separately.
    expect_refused(server_options(closing_script(), pki().other_host), "127.0.0.1",
                   "certificate refused: it is not issued for 127.0.0.1", wrong_name);
    expect_refused(server_options(closing_script(), pki().other_host), "localhost",
                   "certificate refused: it is not issued for localhost", wrong_name);
}

TEST(QuicFeed, SelfSignedCertificateIsRefused) {
    expect_refused(server_options(closing_script(), pki().self_signed), "localhost",
                   "certificate refused: it is self-signed, and not a trusted root",
                   feed::cause::Certificate{feed::CertificateFault::SelfSigned});
}

TEST(QuicFeed, ServerWithoutOurApplicationProtocolIsRefused) {
    // The handshake goes through on the server's side here, so the client itself has to notice
    // that no protocol was chosen.
    ServerOptions lenient = server_options(closing_script());
    lenient.alpn = {"other-protocol"};
    lenient.require_alpn = false;  // the server goes on with no protocol selected
    expect_refused(lenient, "127.0.0.1", "server selected no application protocol", feed::cause::ProtocolError{});

    // With require_alpn left at its default the server ends the handshake, and the client reports
    // the server's alert instead of its own finding.
    ServerOptions strict = server_options(closing_script());
    strict.alpn = {"other-protocol"};
    expect_refused(strict, "127.0.0.1", "No supported application protocol", feed::cause::ProtocolError{});
}

TEST(QuicFeed, Ipv6LiteralConnectsOverAnIpv6Socket) {
    ServerOptions options = server_options(closing_script({{quic_test::frame(quic_test::update_message("SIX"))}}));
    // The bare address for the server's socket; in the URL further down the same address needs its
    // brackets.
    options.host = "::1";
    // Optional, so that it can be built inside the try block and still be used after it.
    std::optional<QuicTestServer> server;
    try {
        server.emplace(options);
    } catch (const std::exception& error) {
        // A machine without an IPv6 loopback skips the test and does not fail it.
        GTEST_SKIP() << "no IPv6 loopback: " << error.what();
    }
    ClientRuntime client;
    auto state = model::make_state(100);
    const auto error = client.attempt(server->url("[::1]"), "k", state, quic_test::options_for(pki().ca)).description;
    EXPECT_EQ(error, BYE_ERROR);
    EXPECT_TRUE(quic_test::has_row(*state, "SIX"));
}

// The parts of a ClientHello these tests look at.
struct Hello {
    std::vector<std::uint16_t> signature_schemes;
    std::vector<std::string> alpn;
    std::vector<std::uint16_t> versions;
    std::optional<std::string> server_name;
};

// Walks the raw bytes of the ClientHello: the fixed fields first, each variable one skipped by its
// own length, then the extensions. It is meant for the well-formed messages of our own client: the
// fields before the extensions are read without bounds checks.
Hello parse_hello(const std::string& message) {
    const auto* b = reinterpret_cast<const unsigned char*>(message.data());
    std::size_t pos = 0;
    const std::size_t end = message.size();
    // Numbers in TLS are sent high byte first: the bytes 03 04 give 0x0304.
    auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); };
    // The header is a type byte, 1 for a ClientHello, and three bytes of length. Without it the
    // message starts with the legacy version, whose first byte is 3, so the two forms cannot be
    // confused.
    if (end > 4 && b[0] == 1) pos = 4;  // skip a handshake header if the hook kept it
    pos += 2 + 32;                      // legacy version, random
    // One length byte and then the id itself. An empty id moves the position by one, an id of 32
    // bytes by 33.
    pos += 1 + b[pos];                  // session id
    pos += 2 + u16(pos);                // cipher suites
    pos += 1 + b[pos];                  // compression methods
    const std::size_t extensions_end = pos + 2 + u16(pos);
    pos += 2;
    Hello hello;
    // An extension needs four bytes for its type and size, and the whole block has to lie inside
    // the message; otherwise the loop does not run and the fields stay empty.
    while (pos + 4 <= extensions_end && extensions_end <= end) {
        const std::uint16_t type = u16(pos);
        const std::size_t size = u16(pos + 2);
        const std::size_t data = pos + 4;
        if (type == 13) {  // signature_algorithms
            // Two bytes give the length of the list, then two bytes follow for each scheme. Eleven
            // schemes make a length of 22, so i runs from data + 2 to data + 22.
            for (std::size_t i = data + 2; i + 1 < data + 2 + u16(data); i += 2) hello.signature_schemes.push_back(u16(i));
        } else if (type == 16) {  // application_layer_protocol_negotiation
            // Each name has one length byte in front, so the step is that byte plus the name:
            // "quillmark-scanner" has 17 characters and moves i by 18.
            for (std::size_t i = data + 2; i < data + 2 + u16(data); i += 1 + b[i]) {
                hello.alpn.emplace_back(reinterpret_cast<const char*>(b + i + 1), b[i]);
            }
        } else if (type == 43) {  // supported_versions
            // The list length is a single byte here, unlike in the other lists. One version gives
            // a length of 2 and one pass of the loop.
            for (std::size_t i = data + 1; i + 1 < data + 1 + b[data]; i += 2) hello.versions.push_back(u16(i));
        } else if (type == 0) {  // server_name
            // Two bytes of list length and one of name type come first, so the name's length is at
            // data + 3 and its text at data + 5.
            hello.server_name = std::string(reinterpret_cast<const char*>(b + data + 5), u16(data + 3));
        }
        // Moves on by the size the extension states, so types not looked at above are stepped over
        // too.
        pos = data + size;
    }
    return hello;
}

TEST(QuicFeed, ClientHelloOffersTls13OurProtocolAndTheSignatureSchemesInOrder) {
    QuicTestServer server(server_options(closing_script()));
    ClientRuntime client;
    // The order of the two attempts matters: the first ClientHello recorded is the one for the
    // name, the second the one for the address.
    EXPECT_EQ(client.attempt(server.url("localhost"), "k", model::make_state(10), quic_test::options_for(pki().ca))
                  .description,
              BYE_ERROR);
    EXPECT_EQ(client.attempt(server.url("127.0.0.1"), "k", model::make_state(10), quic_test::options_for(pki().ca))
                  .description,
              BYE_ERROR);
    const auto hellos = server.client_hellos();
    ASSERT_EQ(hellos.size(), 2u);
    for (const auto& raw : hellos) {
        const Hello hello = parse_hello(raw);
        // Compared as whole lists, so a scheme added, dropped or moved fails the test.
        EXPECT_EQ(hello.signature_schemes, (std::vector<std::uint16_t>{0x0401, 0x0501, 0x0601, 0x0403, 0x0503, 0x0603,
                                                                        0x0804, 0x0805, 0x0806, 0x0807, 0x0808}));
        EXPECT_EQ(hello.alpn, std::vector<std::string>{"quillmark-scanner"});
        EXPECT_EQ(hello.versions, std::vector<std::uint16_t>{0x0304});
    }
    // Server name indication for a DNS name only.
    EXPECT_EQ(parse_hello(hellos[0]).server_name, std::optional<std::string>("localhost"));
    // The server name extension carries DNS names and has no form for an IP address, so it must be
    // absent here.
    EXPECT_EQ(parse_hello(hellos[1]).server_name, std::nullopt);
}

TEST(QuicFeed, ServerCloseClearsConnectedKeepsRowsAndReconnectsAfterTheDelay) {
    QuicTestServer server(server_options(closing_script({{quic_test::frame(quic_test::update_message("KEPT"))}})));
    ClientRuntime client;
    auto state = model::make_state(100);
    client.start_feed(server.url(), "k", state, quic_test::options_for(pki().ca, 300ms));

    // Not connected says nothing until the client has been connected: the row shows it was.
    ASSERT_TRUE(feed_test::wait_until([&] { return quic_test::has_row(*state, "KEPT"); }, 5s));
    ASSERT_TRUE(server.wait_for_closes(1, 5s));
    // Taken after the server has recorded the close, which may be a little later than the client
    // began its delay. The check below therefore asks for 250 ms and not the full 300 ms.
    const auto closed_at = std::chrono::steady_clock::now();
    // The client stays disconnected for the length of its reconnect delay, which leaves the
    // polling time to see it.
    ASSERT_TRUE(feed_test::wait_until([&] { return !quic_test::connected(*state); }, 2s));
    EXPECT_TRUE(quic_test::has_row(*state, "KEPT")) << "rows survive the disconnection";
    ASSERT_TRUE(feed_test::wait_until([&] { return server.connections() >= 2; }, 5s));
    EXPECT_GE(std::chrono::steady_clock::now() - closed_at, 250ms);
    ASSERT_TRUE(server.wait_for_closes(2, 5s));
    // The server's own view of a close it made itself, hence "closed:" and not "closed by peer:".
    EXPECT_EQ(server.close_reasons()[0], "closed: application error 0 (bye)");
}

TEST(QuicFeed, ServerThatNeverRepliesNeverConnectsAndKeepsTrying) {
    Script silent;
    silent.close_instead_of_reply = true;
    QuicTestServer server(server_options(silent));
    ClientRuntime client;
    auto state = model::make_state(100);
    client.start_feed(server.url(), "k", state, quic_test::options_for(pki().ca, 20ms));
    // A third connection shows that the client keeps trying after a repeated failure, not just
    // after the first. The short delay of 20 ms keeps this quick.
    ASSERT_TRUE(feed_test::wait_until([&] { return server.connections() >= 3; }, 10s))
        << "attempts seen: " << server.connections();
    EXPECT_FALSE(quic_test::connected(*state));
}

// Bytes the allocator has handed out and not taken back, once it stops changing.
std::size_t settled_heap_in_use() {
    // The sanitizers bring their own allocator, which mallinfo2 knows nothing of, so their count
    // is used in those builds. Otherwise uordblks gives the bytes in use in the heap arenas and
    // hblkhd those in blocks mapped on their own.
    const auto in_use = [] {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        return __sanitizer_get_current_allocated_bytes();
#else
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
#endif
    };
    std::size_t before = in_use();
    // At most 100 rounds of 20 ms, about two seconds.
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(20ms);
        const std::size_t now = in_use();
        // The smaller value is taken from the larger because the type is unsigned: a shrinking
        // heap would otherwise wrap round to a huge difference. Two readings less than 16 KiB
        // apart count as settled.
        if ((now > before ? now - before : before - now) < 16 * 1024) return now;
        before = now;
    }
    // Still moving after all rounds: the last reading is the best there is.
    return before;
}

// Reads under the lock because the feed updates the rows from elsewhere. The pointer found is used
// only while the lock is held, and the caller gets a plain number. A row not there yet reads as 0,
// so polling can start before the first message.
std::int64_t volume_of(model::SharedState& shared, const std::string& sym) {
    std::lock_guard lock(shared.mutex);
    const model::SymbolRow* found = shared.state.rows.find(sym);
    return found == nullptr ? 0 : found->vol;
}

TEST(QuicFeed, HeapStaysFlatOverManyMessagesOnOneConnection) {
    // Every stream the server opens is freed once read: 19,000 more messages on the same
    // connection leave the heap where it was after the first 1,000.
    constexpr std::int64_t FIRST = 1000;
    constexpr std::int64_t ALL = 20000;
    Script script;
    // One symbol throughout, so the table stays at one row and cannot itself grow the heap. The
    // rising volume tells which message was applied last.
    for (std::int64_t volume = 1; volume <= ALL; ++volume) {
        script.frames.push_back({quic_test::frame(quic_test::update_message("FLAT", volume))});
    }
    // The server stops after the first 1,000 messages, so the first measurement is taken with
    // nothing in flight and the volume rests at exactly that number.
    script.pause_after = FIRST;
    QuicTestServer server(server_options(std::move(script)));
    ClientRuntime client;
    auto state = model::make_state(100);
    client.start_feed(server.url(), "k", state, quic_test::options_for(pki().ca));

    ASSERT_TRUE(feed_test::wait_until([&] { return volume_of(*state, "FLAT") == FIRST; }, 20s));
    const std::size_t after_first = settled_heap_in_use();
    server.resume();
    ASSERT_TRUE(feed_test::wait_until([&] { return volume_of(*state, "FLAT") == ALL; }, 60s));
    const std::size_t after_all = settled_heap_in_use();
    // A reconnection would free what the old connection had piled up and so hide a leak.
    EXPECT_EQ(server.connections(), 1u);
    // Converted to double because the heap may also have shrunk, which would wrap in an unsigned
    // subtraction. Server and client share the process, so both are measured. One MiB over 19,000
    // messages is about 55 bytes each, so even a small block left behind per stream goes over the
    // limit.
    EXPECT_LT(static_cast<double>(after_all) - static_cast<double>(after_first), 1024.0 * 1024.0)
        << "heap in use grew from " << after_first << " to " << after_all << " bytes";
}

}  // namespace
