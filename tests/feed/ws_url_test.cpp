/*
 * Checks how feed::parse_ws_url splits a WebSocket URL into the parts a connection needs, or
 * refuses it with a description. Accepted URLs are compared field by field with a GoodCase.
 * Refused ones go first through a list that asks only for failure, then through a shorter list
 * that pins the exact wording. Several cases differ only in spelling, to show which fields keep
 * the text as written and which are normalized.
 */
#include <gtest/gtest.h>

#include "feed/ws_url.h"

namespace {

struct GoodCase {
    const char* url;
    bool tls;
    // Percent escapes are decoded and the brackets of an IPv6 literal removed, but letter case is
    // kept.
    const char* host;
    bool host_is_ip;
    // Without digits in the URL, 80 for ws and 443 for wss; leading zeros go, so "00080" gives
    // "80".
    const char* port;
    // Keeps the spelling of the URL: brackets, escapes such as "%2d" and an explicit port, even a
    // default one. User info and a colon with no digits after it are dropped.
    const char* host_header;
    // Path and query with escapes untouched and the fragment cut off. An empty path becomes "/",
    // also in front of a query.
    const char* target;
};

class WsUrlAccepts : public testing::TestWithParam<GoodCase> {};

TEST_P(WsUrlAccepts, SplitsIntoEndpoint) {
    const GoodCase& c = GetParam();
    const auto endpoint = feed::parse_ws_url(c.url);
    // Must stop the test on failure, because the checks below dereference the endpoint.
    ASSERT_TRUE(endpoint.ok()) << endpoint.error().description;
    EXPECT_EQ(endpoint->tls, c.tls);
    EXPECT_EQ(endpoint->host, c.host);
    EXPECT_EQ(endpoint->host_is_ip, c.host_is_ip);
    EXPECT_EQ(endpoint->port, c.port);
    EXPECT_EQ(endpoint->host_header, c.host_header);
    EXPECT_EQ(endpoint->target, c.target);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WsUrlAccepts,
    testing::Values(
        GoodCase{"ws://example.com/api/ws/scanner", false, "example.com", false, "80", "example.com", "/api/ws/scanner"},
        GoodCase{"wss://example.com", true, "example.com", false, "443", "example.com", "/"},
        GoodCase{"wss://example.com?api_key=k", true, "example.com", false, "443", "example.com", "/?api_key=k"},
        GoodCase{"ws://example.com:8080/a/b?c=d&api_key=a%20b%26c", false, "example.com", false, "8080",
                 "example.com:8080", "/a/b?c=d&api_key=a%20b%26c"},
        GoodCase{"wss://example.com:443/x", true, "example.com", false, "443", "example.com:443", "/x"},
        GoodCase{"ws://example.com:443/x", false, "example.com", false, "443", "example.com:443", "/x"},
        GoodCase{"WSS://Example.COM/x", true, "Example.COM", false, "443", "Example.COM", "/x"},
        GoodCase{"ws://127.0.0.1:9001/p", false, "127.0.0.1", true, "9001", "127.0.0.1:9001", "/p"},
        GoodCase{"ws://[::1]:9001/p?q=1", false, "::1", true, "9001", "[::1]:9001", "/p?q=1"},
        GoodCase{"wss://[2001:db8::1]/", true, "2001:db8::1", true, "443", "[2001:db8::1]", "/"},
        GoodCase{"ws://h/p#fragment", false, "h", false, "80", "h", "/p"},
        GoodCase{"ws://user:secret@h/p", false, "h", false, "80", "h", "/p"},
        GoodCase{"ws://h:/p", false, "h", false, "80", "h", "/p"},
        GoodCase{"ws://h:00080/p", false, "h", false, "80", "h:00080", "/p"},
        GoodCase{"ws://www%2droot.example/", false, "www-root.example", false, "80", "www%2droot.example", "/"}));

class WsUrlRefuses : public testing::TestWithParam<const char*> {};

TEST_P(WsUrlRefuses, FailsTheAttempt) { EXPECT_FALSE(feed::parse_ws_url(GetParam()).ok()) << GetParam(); }

// Escapes don't get a bad host through: "a%20b" is refused just as a plain blank is.
INSTANTIATE_TEST_SUITE_P(Cases, WsUrlRefuses,
                         testing::Values("http://example.com/", "https://example.com/", "ftp://h/", "quic://h:4433",
                                         "wsx://h/", "ws:///path", "ws:/path", "ws:path", "wss://", "not a url", "",
                                         "ws://h p/", "ws://h:99999/", "ws://h:0/", "ws://h:8x/", "ws://h:x/p", "ws://h:1:2/", "ws://[v1.x]/",
                                         "ws://a%00b/", "ws://a%20b/", "ws://[::1/"));

// The refusal says what is wrong, in words a user can act on.
TEST(WsUrlRefuses, SaysWhatIsWrong) {
    // "localhost:8080" could be read as a scheme named "localhost", yet the user has to be told
    // that the scheme is missing.
    const std::pair<const char*, const char*> cases[] = {
        {"127.0.0.1:8081/api/ws/scanner", "no scheme: a WebSocket URL starts with ws:// or wss://"},
        {"localhost:8080", "no scheme: a WebSocket URL starts with ws:// or wss://"},
        {"scanner.example.net/api/ws/scanner", "no scheme: a WebSocket URL starts with ws:// or wss://"},
        {"", "no scheme: a WebSocket URL starts with ws:// or wss://"},
        {"http://h/p", "unsupported scheme: http"},
        {"ws:path", "bad authority or path"},
        {"wss://", "URL has no host"},
        {"ws://h:99999/", "bad port: 99999"},
    };
    for (const auto& [url, description] : cases) {
        const auto parsed = feed::parse_ws_url(url);
        ASSERT_FALSE(parsed.ok()) << url;
        EXPECT_EQ(parsed.error().description, description) << url;
    }
}

}  // namespace
