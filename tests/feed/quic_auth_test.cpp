// The authentication request's JSON and the reply rule.

#include <gtest/gtest.h>

#include "feed/quic_auth.h"

namespace {

TEST(QuicAuth, RequestIsCompactJsonWithTheKeyEscaped) {
    // Pairs of a key and its expected JSON. In the raw strings a backslash stands for itself, so
    // the two characters \b are expected where the key holds one backspace byte. Keys with an
    // explicit length may hold a zero byte, which would otherwise end the literal early.
    const std::pair<std::string, std::string> cases[] = {
        {"", R"({"action":"auth","api_key":""})"},
        {"abc123", R"({"action":"auth","api_key":"abc123"})"},
        {"q\"b\\s/", R"({"action":"auth","api_key":"q\"b\\s/"})"},
        {std::string("\b\f\n\r\t\x01\x1f\x7f", 8), R"({"action":"auth","api_key":"\b\f\n\r\t\u0001\u001f)" "\x7f\"}"},
        {std::string("a\0b", 3), R"({"action":"auth","api_key":"a\u0000b"})"},
        {"clé→", R"({"action":"auth","api_key":"clé→"})"},
    };
    for (const auto& [key, json] : cases) {
        SCOPED_TRACE(json);
        // The line feed ends the request and is not part of the JSON.
        EXPECT_EQ(feed::quic_auth_request(key), json + "\n");
    }
}

TEST(QuicAuth, ReplyIsOkWhenItHoldsTheQuotedOk) {
    EXPECT_TRUE(feed::quic_reply_ok(R"({"status":"ok"})"));
    EXPECT_TRUE(feed::quic_reply_ok(R"("ok")"));
    EXPECT_TRUE(feed::quic_reply_ok(R"({"ok":false})"));  // anywhere, even as a member name
    // The quotes belong to what is searched for, and so does the lower case.
    EXPECT_FALSE(feed::quic_reply_ok("ok"));
    EXPECT_FALSE(feed::quic_reply_ok(""));
    EXPECT_FALSE(feed::quic_reply_ok(R"({"status":"OK"})"));
    EXPECT_FALSE(feed::quic_reply_ok(R"({"status":"error"})"));
}

}  // namespace
