// The QUIC URL: prefix, socket-address literals, host and port, and the exact failure texts.

#include <gtest/gtest.h>

#include "feed/quic_url.h"
#include "util/parse_integer.h"

namespace {

struct UrlCase {
    const char* url;
    const char* address;      // expected "address:port" text, or null when parsing fails
    const char* server_name;  // or the expected error text
};

const UrlCase URL_CASES[] = {
    {"quic://127.0.0.1:4433", "127.0.0.1:4433", "127.0.0.1"},
    {"quic://[::1]:4433", "[::1]:4433", "::1"},
    {"quic://[2001:DB8:0:0:0:0:0:1]:5", "[2001:db8::1]:5", "2001:db8::1"},
    {"quic://localhost:4433", "127.0.0.1:4433", "localhost"},
    {"quic://127.0.0.1:+4433", "127.0.0.1:4433", "127.0.0.1"},  // not a literal: resolved, name as written
    {"quic://localhost:0", "127.0.0.1:0", "localhost"},
    {"quic://localhost:65535", "127.0.0.1:65535", "localhost"},
    {"QUIC://localhost:4433", nullptr, "QUIC URL must start with quic://"},
    {"https://localhost:4433", nullptr, "QUIC URL must start with quic://"},
    {"", nullptr, "QUIC URL must start with quic://"},
    {"quic://localhost", nullptr, "QUIC URL must include port: localhost"},
    {"quic://", nullptr, "QUIC URL must include port: "},
    {"quic://localhost:4433/", nullptr, "Invalid port '4433/': invalid digit found in string"},
    {"quic://localhost:70000", nullptr, "Invalid port '70000': number too large to fit in target type"},
    {"quic://localhost:65536", nullptr, "Invalid port '65536': number too large to fit in target type"},
    {"quic://localhost:", nullptr, "Invalid port '': cannot parse integer from empty string"},
    {"quic://localhost:+", nullptr, "Invalid port '+': invalid digit found in string"},
    {"quic://localhost:-1", nullptr, "Invalid port '-1': invalid digit found in string"},
    {"quic://localhost:++1", nullptr, "Invalid port '++1': invalid digit found in string"},
    {"quic://localhost: 1", nullptr, "Invalid port ' 1': invalid digit found in string"},
    {"quic://[::1]:99999", nullptr, "Invalid port '99999': number too large to fit in target type"},
};

TEST(QuicUrl, ParsesOrFailsWithTheExactText) {
    for (const auto& c : URL_CASES) {
        SCOPED_TRACE(c.url);
        auto parsed = feed::parse_quic_url(c.url);
        if (c.address == nullptr) {
            ASSERT_FALSE(parsed.ok());
            EXPECT_EQ(parsed.error().description, c.server_name);
            continue;
        }
        ASSERT_TRUE(parsed.ok()) << parsed.error().description;
        const auto address = parsed->address.address();
        const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
        EXPECT_EQ(host + ":" + std::to_string(parsed->address.port()), c.address);
        EXPECT_EQ(parsed->server_name, c.server_name);
    }
}

TEST(QuicUrl, ResolverFailureNamesTheHost) {
    // The resolver's own text follows (it depends on the machine's resolver set-up).
    auto parsed = feed::parse_quic_url("quic://no-such-host.invalid:4433");
    ASSERT_FALSE(parsed.ok());
    EXPECT_TRUE(parsed.error().description.starts_with("DNS resolution failed for 'no-such-host.invalid': "))
        << parsed.error().description;
}

TEST(QuicUrl, PortParserFollowsTheCheckedIntegerRules) {
    // The first offending character wins: an overflow before a bad digit reports the overflow.
    EXPECT_EQ(util::parse_decimal("70000x", 65535).error().description, "number too large to fit in target type");
    EXPECT_EQ(util::parse_decimal("6553x", 65535).error().description, "invalid digit found in string");
    EXPECT_EQ(util::parse_decimal("+0065535", 65535).value(), 65535);
    EXPECT_EQ(util::parse_decimal("0", 65535).value(), 0);
}

}  // namespace
