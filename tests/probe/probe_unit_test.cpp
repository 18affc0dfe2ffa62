// scanner-probe's command line, its masking of the API key, its hints and its message summary.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hints.h"
#include "options.h"
#include "output.h"

namespace {

// One masking check: the text before and after, with the key that was in use. A key of nullopt
// means none was given, which differs from a key that was given but is empty; the table holds
// both.
struct MaskCase {
    std::string text;
    std::optional<std::string> key;
    std::string shown;
};

// Two kinds of masking are pinned. A known key is replaced wherever it stands, even in free text
// such as a server's reply, and in its percent-encoded form: key "a/b c" must also hide
// "a%2Fb%20c". The value of an api_key parameter is replaced even when no key is known, and only
// up to the next "&", so "&x=2#f" survives.
TEST(ProbeMask, HidesTheKeyEverywhere) {
    const std::vector<MaskCase> cases{
        {"wss://h/p?api_key=abc", "abc", "wss://h/p?api_key=***"},
        {"wss://h/p?x=1&api_key=a%2Fb%20c", "a/b c", "wss://h/p?x=1&api_key=***"},
        {"reply: invalid key abc", "abc", "reply: invalid key ***"},
        {"ws://h/p?api_key=typed&x=2#f", std::nullopt, "ws://h/p?api_key=***&x=2#f"},
        {"ws://h/p?api_key=", "", "ws://h/p?api_key=***"},
        {"nothing to hide", "zzz", "nothing to hide"},
    };
    for (const auto& c : cases) EXPECT_EQ(probe::mask_key(c.text, c.key), c.shown) << c.text;
}

// A command line without the program name, and the outcome expected for it. The views point at
// string literals, so they stay valid for the whole test.
struct ArgsCase {
    std::vector<std::string_view> args;
    int status;  // -1: parsed
};

// Besides the refusals, the table holds lines that must parse and the two, --help and -V, that end
// with status 0. The bounds differ: --seconds accepts 0 while --timeout does not. Both want a
// plain whole number, so "5s", "1.5" and "10s" are refused. A switch such as --json or --messages
// takes no value, and a second --record is an error instead of replacing the first.
TEST(ProbeArgs, RefusesBadCommandLinesWithStatus2) {
    const std::vector<ArgsCase> cases{
        {{}, -1},
        {{"--url", "ws://h/p", "--seconds=3", "--json", "--record", "f"}, -1},
        {{"--protocol", "quic", "--quic-url", "quic://h:1", "--api-key", "k"}, -1},
        {{"--timeout", "1", "--seconds", "0"}, -1},
        {{"--messages", "--json"}, -1},
        {{"--messages=yes"}, 2},
        {{"--help"}, 0},
        {{"-V"}, 0},
        {{"--seconds", "-1"}, 2},
        {{"--seconds", "5s"}, 2},
        {{"--seconds", "1.5"}, 2},
        {{"--timeout", "0"}, 2},
        {{"--timeout=10s"}, 2},
        {{"--protocol", "tcp"}, -1},  // as the client takes it: WebSocket, with a warning
        {{"--url"}, 2},
        {{"--bogus"}, 2},
        {{"--json=yes"}, 2},
        {{"--record", "a", "--record", "b"}, 2},
    };
    for (const auto& c : cases) {
        const auto parsed = probe::parse_probe_args(c.args);
        // The label for failures is the first two words at most. The empty command line is one of
        // the cases, so args[0] may be read only after the check for empty.
        const std::string shown = c.args.empty() ? "" : std::string(c.args[0]) + (c.args.size() > 1 ? " " + std::string(c.args[1]) : "");
        if (c.status < 0) {
            EXPECT_TRUE(std::holds_alternative<probe::ProbeOptions>(parsed)) << shown;
        } else {
            // This has to be an ASSERT: if the line had parsed after all, std::get on the next
            // line would throw. A failure here ends the test, so later cases do not run.
            ASSERT_TRUE(std::holds_alternative<cli::Exit>(parsed)) << shown;
            EXPECT_EQ(std::get<cli::Exit>(parsed).status, c.status) << shown;
        }
    }
}

TEST(ProbeArgs, DefaultsAreTheClients) {
    const auto parsed = probe::parse_probe_args({});
    // This reference points into parsed, which therefore has to stay a named variable for as long
    // as options is used.
    const auto& options = std::get<probe::ProbeOptions>(parsed);
    // Comparing with a default-constructed cli::Args ties the probe to the client's own defaults:
    // if those change, this line still holds without an edit, whereas the probe's own numbers
    // below are written out.
    EXPECT_EQ(options.client, cli::Args{});
    EXPECT_EQ(options.seconds, 5u);
    EXPECT_EQ(options.timeout, 10u);
    EXPECT_FALSE(options.messages) << "a summary, not a line for each message";
    EXPECT_TRUE(options.warnings.empty());
}

// Text without a newline comes back whole, because find then gives npos and substr takes
// everything up to the end.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// Takes its list by value, so the caller's list keeps its words: the shared QUIC command line of
// the hint test can be used with and without a key.
std::vector<std::string_view> plus_key(std::vector<std::string_view> words) {
    words.insert(words.end(), {"--api-key", "k"});
    return words;
}

// Whatever the client makes of a command line of its options, the probe makes the same: the same
// settings, or the same first line of the same refusal.
TEST(ProbeArgs, TakesTheClientsCommandLinesAsTheClientDoes) {
    // No expected outcome is written beside these lines, since the client's own parser supplies
    // it. They mix ordinary values with edges: an empty value, a repeated option, a signed number,
    // an option where a value belongs, and 18446744073709551616, which is 2^64 and so one more
    // than 64 unsigned bits can hold. Each line needs at least one word, because words[0] labels
    // the failures.
    const std::vector<std::vector<std::string_view>> lines{
        {"--max-rows", "30"},
        {"--max-rows=+20", "--protocol", "QUIC"},
        {"--protocol="},
        {"--api-key=", "--url", "ws://h/p?x=1"},
        {"--quic-url", "-", "--url", ""},
        {"--url", "a", "--url=b"},
        {"--max-rows", "-1"},
        {"--max-rows", "1e3"},
        {"--max-rows=18446744073709551616"},
        {"--api-key", "--url", "x"},
        {"-x"},
        {"extra"},
    };
    for (const auto& words : lines) {
        const auto client = cli::parse_args(words);
        const auto probed = probe::parse_probe_args(words);
        // The two results are different variant types, so only their indexes can be compared. That
        // works as long as both list the settings and cli::Exit in the same positions; a
        // reordering in one of them breaks this check. It must stop the test, as the std::get
        // calls below rely on both having taken the same branch.
        ASSERT_EQ(client.index(), probed.index()) << words[0];
        if (const auto* args = std::get_if<cli::Args>(&client)) {
            EXPECT_EQ(std::get<probe::ProbeOptions>(probed).client, *args) << words[0];
        } else {
            const auto& refused = std::get<cli::Exit>(client);
            const auto& probe_refused = std::get<cli::Exit>(probed);
            EXPECT_EQ(probe_refused.status, refused.status) << words[0];
            // Only the first line, the reason for the refusal, has to agree. What follows it may
            // differ, since the probe prints a usage text under its own name, checked next.
            EXPECT_EQ(first_line(probe_refused.stderr_text), first_line(refused.stderr_text)) << words[0];
            EXPECT_NE(probe_refused.stderr_text.find("Usage: scanner-probe [OPTIONS]"), std::string::npos);
        }
    }
}

// A command line that parses, and the exact warnings it must give, in order. An empty list means
// that it must parse without any.
struct SurpriseCase {
    std::vector<std::string_view> args;
    std::vector<std::string> warnings;
};

TEST(ProbeArgs, SaysWhereTheClientWouldQuietlySurprise) {
    // The protocol is matched exactly, case included, so "QUIC" and "Quic" both mean WebSocket and
    // are warned about, while "ws" passes silently. "Quic" with --quic-url gives two warnings, the
    // protocol's first. The warning about a second key needs a parameter named exactly api_key, so
    // my_api_key does not count, and it is left out under --protocol quic, where --url is not used
    // at all.
    const std::vector<SurpriseCase> cases{
        {{}, {}},
        {{"--protocol", "ws", "--url", "ws://h/p", "--api-key", "k"}, {}},
        {{"--protocol", "quic", "--quic-url", "quic://h:1"}, {}},
        {{"--max-rows", "30"}, {}},
        {{"--protocol", "QUIC"}, {"--protocol QUIC is not \"quic\": the client uses WebSocket"}},
        {{"--protocol", "udp"}, {"--protocol udp is not \"quic\": the client uses WebSocket"}},
        {{"--protocol="}, {"--protocol '' is not \"quic\": the client uses WebSocket"}},
        {{"--protocol", "quic", "--url", "ws://h/p"}, {"--url is not used with --protocol quic: the client uses --quic-url"}},
        {{"--quic-url", "quic://h:1"},
         {"--quic-url is not used without --protocol quic: the client uses WebSocket and --url"}},
        {{"--protocol", "Quic", "--quic-url", "quic://h:1"},
         {"--protocol Quic is not \"quic\": the client uses WebSocket",
          "--quic-url is not used without --protocol quic: the client uses WebSocket and --url"}},
        {{"--api-key="}, {"--api-key is empty (an unset variable?): the client sends an empty key"}},
        {{"--url", "ws://h/p?api_key=a", "--api-key", "b"},
         {"--url holds an api_key already and --api-key adds a second one: the service may read either"}},
        {{"--url", "ws://h/p?x=1&api_key=a", "--api-key", "b"},
         {"--url holds an api_key already and --api-key adds a second one: the service may read either"}},
        {{"--url", "ws://h/p?my_api_key=a", "--api-key", "b"}, {}},
        {{"--url", "ws://h/p?api_key=a"}, {}},
        {{"--protocol", "quic", "--api-key", "b", "--url", "ws://h/p?api_key=a"},
         {"--url is not used with --protocol quic: the client uses --quic-url"}},
    };
    for (const auto& c : cases) {
        const auto parsed = probe::parse_probe_args(c.args);
        ASSERT_TRUE(std::holds_alternative<probe::ProbeOptions>(parsed));
        // Whole lists are compared, so an extra warning, a missing one or a changed order fails as
        // well as different wording.
        EXPECT_EQ(std::get<probe::ProbeOptions>(parsed).warnings, c.warnings) << (c.args.empty() ? "" : c.args[0]);
    }
}

// A failed attempt, given as the step it reached and the cause, plus the command line behind it.
// The command line matters because the same failure can call for different advice.
struct HintCase {
    feed::Step step;
    feed::Cause cause;
    std::vector<std::string_view> args;
    std::string hint;  // the start of it; empty: none
};

TEST(ProbeHints, NameTheNextStepFromTheCause) {
    using feed::Step;
    using feed::CertificateFault;
    namespace cause = feed::cause;
    // Shared by the 401 and 403 cases: with a key the advice is to check it, without one to add
    // it.
    const std::vector<std::string_view> with_key{"--api-key", "k"};
    const std::vector<std::string_view> quic{"--protocol", "quic", "--quic-url", "quic://h:1"};
    const std::vector<HintCase> cases{
        {Step::Upgrade, cause::HttpStatus{401}, with_key, "check --api-key: the service refused the key"},
        {Step::Upgrade, cause::HttpStatus{403}, with_key, "check --api-key"},
        {Step::Upgrade, cause::HttpStatus{401}, {}, "the service wants a key: add --api-key"},
        {Step::Upgrade, cause::HttpStatus{403}, {}, "the service wants a key: add --api-key"},
        {Step::Upgrade, cause::HttpStatus{404}, {}, "the service expects the path /api/ws/scanner"},
        {Step::Upgrade, cause::HttpStatus{503}, {}, "the service is busy"},
        {Step::Upgrade, cause::HttpStatus{429}, {}, "the service is busy"},
        {Step::Upgrade, cause::HttpStatus{200}, {}, "the server answered, but not as the scanner service"},
        {Step::Upgrade, cause::TimedOut{}, {}, "the server took the connection but never answered the upgrade"},
        {Step::Upgrade, cause::Reset{}, {}, "the server closed the connection instead of answering the upgrade"},
        {Step::Upgrade, cause::ProtocolError{}, {}, "the server answered, but not as a WebSocket service"},
        {Step::Url, cause::Unspecified{}, {"--url", "127.0.0.1:8080"},
         "a URL needs ws:// or wss://, e.g. ws://127.0.0.1:8080/api/ws/scanner"},
        {Step::Url, cause::Unspecified{}, {"--url", "localhost:8080/feed"}, "a URL needs ws:// or wss://, e.g. ws://localhost:8080/feed"},
        {Step::Url, cause::Unspecified{}, {"--url", "quic://h:4433"}, "for QUIC use --protocol quic --quic-url quic://h:4433"},
        {Step::Url, cause::Unspecified{}, {"--url", "QUIC://h:4433"}, "for QUIC use --protocol quic"},
        {Step::Url, cause::Unspecified{}, {"--url", "http://h/p"}, "a WebSocket URL starts with ws://, not http://"},
        {Step::Url, cause::Unspecified{}, {"--url", "https://h/p"}, "a WebSocket URL starts with wss://, not https://"},
        {Step::Url, cause::Unspecified{}, {"--url", "ws://h:0/p"}, "a WebSocket URL looks like wss://HOST[:PORT]/api/ws/scanner"},
        {Step::Url, cause::Unspecified{}, {"--protocol", "quic", "--quic-url", "quic://h"},
         "a QUIC URL looks like quic://HOST:PORT, the port included"},
        {Step::Url, cause::Unspecified{}, {"--protocol", "quic", "--quic-url", "wss://h/p"},
         "--quic-url takes quic://HOST:PORT; a ws:// or wss:// URL goes to --url"},
        {Step::Resolve, cause::Unspecified{}, {}, "check the host name and DNS"},
        {Step::Resolve, cause::TimedOut{}, {}, "the system's resolver did not answer"},
        {Step::Connect, cause::Refused{}, {}, "nothing is listening there: check the port"},
        {Step::Connect, cause::TimedOut{}, {}, "nothing answered"},
        {Step::Connect, cause::Unreachable{}, {}, "no route to that address"},
        {Step::Connect, cause::Unspecified{}, {}, ""},
        {Step::Tls, cause::Certificate{CertificateFault::SelfSigned}, {},
         "if it is yours (a test certificate), trust it with SSL_CERT_FILE=cert.pem"},
        {Step::Tls, cause::Certificate{CertificateFault::Untrusted}, {},
         "behind a company's TLS inspection, set SSL_CERT_FILE"},
        {Step::Tls, cause::Certificate{CertificateFault::WrongName}, {}, "use a host name that the certificate was issued for"},
        {Step::Tls, cause::Certificate{CertificateFault::OutsideDates}, {}, "check this machine's clock"},
        {Step::Tls, cause::ProtocolError{}, {}, "the server may not speak TLS on this port"},
        {Step::Tls, cause::Reset{}, {}, "the server broke off TLS"},
        {Step::Tls, cause::TimedOut{}, {}, "the server took the connection but never answered TLS"},
        {Step::QuicHandshake, cause::Certificate{CertificateFault::SelfSigned}, quic,
         "if it is yours (a test certificate), trust it with SSL_CERT_FILE=cert.pem"},
        {Step::QuicHandshake, cause::Certificate{CertificateFault::Untrusted}, quic,
         "behind a company's TLS inspection, set SSL_CERT_FILE"},
        {Step::QuicHandshake, cause::Certificate{CertificateFault::WrongName}, quic,
         "use a host name that the certificate was issued for"},
        {Step::QuicHandshake, cause::ProtocolError{}, quic, "the server does not speak the scanner's QUIC protocol"},
        {Step::QuicHandshake, cause::TimedOut{}, quic, "no answer over UDP"},
        {Step::QuicHandshake, cause::Refused{}, quic, "nothing listens on that UDP port"},
        {Step::Auth, cause::KeyRefused{}, plus_key(quic), "check --api-key: the service refused the key"},
        {Step::Auth, cause::KeyRefused{}, quic, "the service wants a key: add --api-key"},
        {Step::Auth, cause::TimedOut{}, quic, "the server never answered the authentication"},
        {Step::Receive, cause::Unspecified{}, {}, "no message could be read: --record FILE"},
        {Step::Internal, cause::Unspecified{}, {}, ""},
    };
    // Words that the old hints looked for in descriptions: a hint must not change with them.
    const std::string misleading = "certificate verify failed: hostname mismatch, HTTP 401, Connection refused, "
                                   "no answer within 1 s, application protocol, unreachable";
    for (const auto& c : cases) {
        const auto parsed = probe::parse_probe_args(c.args);
        // The hints take the client's settings, not the probe's. This refers into parsed, so
        // parsed must outlive it; a command line in the table that did not parse would make
        // std::get throw.
        const auto& args = std::get<probe::ProbeOptions>(parsed).client;
        // The cause appears in the label as its index in the variant, counted from 0, because the
        // alternatives have no common text to print.
        const std::string shown = std::string(feed::step_name(c.step)) + " " + std::to_string(c.cause.index());
        const std::string hint = probe::hint_for(feed::AttemptEnd{c.step, "", c.cause}, args);
        // The empty hint needs its own branch: each string starts with the empty string, so the
        // prefix check below would pass whatever hint came back.
        if (c.hint.empty()) {
            EXPECT_EQ(hint, "") << shown;
        } else {
            // Searching backwards from position 0 can match only at the very start, so this is a
            // prefix test. The table can thus hold just the opening words of a long hint.
            EXPECT_EQ(hint.rfind(c.hint, 0), 0u) << shown << "\n  gave: " << hint;
        }
        // The same step and cause with a description full of tempting words must give an identical
        // hint, which shows that the choice rests on the typed cause and not on text from a
        // library or server.
        EXPECT_EQ(probe::hint_for(feed::AttemptEnd{c.step, misleading, c.cause}, args), hint) << shown;
    }
}

// wss and QUIC name each certificate fault alike, and so get the same hint.
TEST(ProbeHints, WssAndQuicGiveTheSameCertificateHint) {
    using feed::CertificateFault;
    // The settings are moved out of the temporary parse result into a variable of their own, so
    // nothing here refers to it once the statement ends.
    const auto ws = std::get<probe::ProbeOptions>(probe::parse_probe_args({})).client;
    const std::vector<std::string_view> quic_words{"--protocol", "quic"};
    const auto quic = std::get<probe::ProbeOptions>(probe::parse_probe_args(quic_words)).client;
    // Includes CertificateFault::Other, which the table of hints above does not cover. A new fault
    // has to be added to this list by hand.
    for (const auto fault : {CertificateFault::SelfSigned, CertificateFault::Untrusted, CertificateFault::WrongName,
                             CertificateFault::OutsideDates, CertificateFault::Other}) {
        const feed::Cause refused = feed::cause::Certificate{fault};
        EXPECT_EQ(probe::hint_for({feed::Step::Tls, "", refused}, ws),
                  probe::hint_for({feed::Step::QuicHandshake, "", refused}, quic));
        // The description of each fault must open with the same words, whichever fault it is.
        EXPECT_EQ(feed::certificate_refused(fault, "h", "library words").rfind("certificate refused: ", 0), 0u);
    }
}

// Kinds are listed in the order in which each type first arrived, not by name or count, so
// "update" stays second although more of it comes later.
TEST(ProbeMessages, TallyByTypeInOrderOfArrival) {
    probe::MessageTally tally;
    // The two entries with an empty type stand for messages that could not be decoded: they have a
    // size and an error text but no rows.
    const std::vector<probe::MessageFacts> arrived{
        {0.001, 5000, "snapshot", 40, ""},
        {0.2, 300, "update", 3, ""},
        {0.3, 7, "", 0, "not a feed message: first"},
        {0.4, 500, "update", 5, ""},
        {0.5, 9, "", 0, "not a feed message: second"},
        {0.6, 400, "afterhours", 4, ""},
    };
    for (const auto& facts : arrived) probe::tally(tally, facts);
    // Stops the test on a wrong count, because the checks below index four kinds and would
    // otherwise read past the end.
    ASSERT_EQ(tally.kinds.size(), 4u);
    const auto expect_kind = [](const probe::MessageTally::Kind& kind, const std::string& type, std::size_t messages,
                                std::size_t rows, std::size_t bytes, std::size_t smallest, std::size_t largest) {
        EXPECT_EQ(kind.type, type);
        EXPECT_EQ(kind.messages, messages) << type;
        EXPECT_EQ(kind.rows, rows) << type;
        EXPECT_EQ(kind.bytes, bytes) << type;
        EXPECT_EQ(kind.smallest, smallest) << type;
        EXPECT_EQ(kind.largest, largest) << type;
    };
    expect_kind(tally.kinds[0], "snapshot", 1, 40, 5000, 5000, 5000);
    // Two updates add up: 3 + 5 = 8 rows and 300 + 500 = 800 bytes, with 300 the smallest and 500
    // the largest.
    expect_kind(tally.kinds[1], "update", 2, 8, 800, 300, 500);
    // Undecodable messages share one kind with an empty type, so their bytes still count: 7 + 9 =
    // 16.
    expect_kind(tally.kinds[2], "", 2, 0, 16, 7, 9);
    expect_kind(tally.kinds[3], "afterhours", 1, 4, 400, 400, 400);
    // Six messages arrived and two of them could not be decoded, which leaves four. Of the two
    // errors only the earlier text is kept.
    EXPECT_EQ(tally.valid, 4u);
    EXPECT_EQ(tally.first_decode_error, "not a feed message: first");
    // Both are empty until a message sets them, so they are checked before being dereferenced
    // below.
    ASSERT_TRUE(tally.first && tally.last);
    EXPECT_EQ(tally.first->type, "snapshot");
    EXPECT_EQ(tally.last->type, "afterhours");
}

TEST(ProbeJson, DurationsArePlainDecimals) {
    // Values are rounded to three decimals, then trailing zeros go, and the point too if nothing
    // follows it: 3.0104 becomes 3.010 and then 3.01, and 0.0004 becomes 0. Large and tiny values
    // must not turn into exponent form, so 1e7 is written out in full. 2.5e-3 looks like a tie,
    // but the nearest double lies slightly above it, hence 0.003.
    const std::pair<double, std::string> cases[] = {{3.01, "3.01"},     {3.0104, "3.01"}, {12, "12"},   {0.5, "0.5"},
                                                    {0.0004, "0"},      {1e-9, "0"},      {1e7, "10000000"},
                                                    {0.0006, "0.001"},  {2.5e-3, "0.003"}};
    for (const auto& [value, shown] : cases) EXPECT_EQ(probe::plain_decimal(value, 3), shown) << value;
}

}  // namespace
