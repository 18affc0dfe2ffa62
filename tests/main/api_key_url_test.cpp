/*
 * Checks that app::build_ws_url adds the API key to a URL as a percent-encoded query parameter.
 */
#include <gtest/gtest.h>

#include "feed/api_key_url.h"

namespace {

TEST(BuildWsUrl, AppendsThePercentEncodedKeyAsQueryParameter) {
    struct Case {
        const char* url;
        // No key leaves the URL unchanged, whereas an empty key still adds "api_key=".
        std::optional<std::string> key;
        const char* expected;
    };
    // A "?" already in the URL, even at its end, makes the separator "&". Encoding goes byte by
    // byte: "é" becomes "%C3%A9".
    const Case cases[] = {
        {"wss://h/api/ws/scanner", std::nullopt, "wss://h/api/ws/scanner"},
        {"wss://h/api/ws/scanner", "abc123", "wss://h/api/ws/scanner?api_key=abc123"},
        {"wss://h/api/ws/scanner", "", "wss://h/api/ws/scanner?api_key="},
        {"wss://h/p?x=1", "k", "wss://h/p?x=1&api_key=k"},
        {"wss://h/p?", "k", "wss://h/p?&api_key=k"},
        {"wss://h/a?b/c", "k", "wss://h/a?b/c&api_key=k"},
        {"ws://h/", "a b&c", "ws://h/?api_key=a%20b%26c"},
        {"ws://h/", "-._~AZaz09", "ws://h/?api_key=-._~AZaz09"},
        {"ws://h/", "é/+=%", "ws://h/?api_key=%C3%A9%2F%2B%3D%25"},
        {"ws://h/", " key ", "ws://h/?api_key=%20key%20"},
    };
    for (const auto& c : cases) EXPECT_EQ(app::build_ws_url(c.url, c.key), c.expected) << c.url;
}

}  // namespace
