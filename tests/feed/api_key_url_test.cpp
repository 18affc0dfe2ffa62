// The API key in the WebSocket URL: appended as the client sends it, hidden where it is printed.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "feed/api_key_url.h"

namespace {

TEST(BuildWsUrl, AppendsThePercentEncodedKeyAsQueryParameter) {
    struct Case {
        const char* url;
        std::optional<std::string> key;
        const char* expected;
    };
    // The cases fix the separator rule: a `?` anywhere in the URL means `&` comes next, even when
    // it is the last character or has a slash after it. No key leaves the URL as it was, while an
    // empty key still adds `api_key=`. Encoding goes byte by byte, so the two UTF-8 bytes of `é`
    // give `%C3%A9`.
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
    for (const auto& c : cases) EXPECT_EQ(feed::build_ws_url(c.url, c.key), c.expected) << c.url;
}

TEST(HideApiKeyValues, HidesEveryValueUpToItsEnd) {
    struct Case {
        const char* text;
        const char* shown;
    };
    // A value ends at `&`, a space, a double quote or the end of the text, and what follows is
    // kept. An empty value turns into `***` too, and `my_api_key=` is hidden because the name may
    // be the tail of a longer one.
    const Case cases[] = {
        {"GET /p?api_key=abc HTTP/1.1", "GET /p?api_key=*** HTTP/1.1"},
        {"/p?x=1&api_key=a%20b&y=2#f", "/p?x=1&api_key=***&y=2#f"},
        {"/p?api_key=one&api_key=two", "/p?api_key=***&api_key=***"},
        {"/p?api_key=", "/p?api_key=***"},
        {"\"url\":\"/p?api_key=k\"", "\"url\":\"/p?api_key=***\""},
        {"/p?my_api_key=k", "/p?my_api_key=***"},
        {"no key here", "no key here"},
    };
    for (const auto& c : cases) EXPECT_EQ(feed::hide_api_key_values(c.text), c.shown) << c.text;
}

}  // namespace
