// The QUIC feed's protocol: the authentication request's JSON, the reply rule and the frame header.

#include <gtest/gtest.h>

#include "feed/quic_protocol.h"

namespace {

TEST(QuicAuth, RequestIsCompactJsonWithTheKeyEscaped) {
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
        // The request ends in a line feed that the expected text leaves out, and the parser is
        // given the line without it.
        EXPECT_EQ(feed::quic_auth_request(key), json + "\n");
        // The simulator reads back exactly the key that was sent.
        EXPECT_EQ(feed::parse_quic_auth_request(json), key);
    }
}

TEST(QuicAuth, ServerReadsTheKeyFromAnyObjectOfThatKind) {
    EXPECT_EQ(feed::parse_quic_auth_request(R"({ "api_key" : "k", "action" : "auth", "v" : 2 })"), "k");
}

// The last line lacks its closing brace, so a readable api_key in broken JSON still yields
// nothing.
TEST(QuicAuth, RequestsOfAnotherShapeCarryNoKey) {
    for (const char* line : {"", "{}", "[]", R"({"action":"auth"})", R"({"action":"login","api_key":"k"})",
                             R"({"action":"auth","api_key":7})", R"({"action":"auth","api_key":"k")"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(feed::parse_quic_auth_request(line), std::nullopt);
    }
}

TEST(QuicFrame, LengthIsFourBytesBigEndian) {
    EXPECT_EQ(feed::quic_frame_header(0), std::string(4, '\0'));
    // 2000001 is 0x1e8481, so the bytes are 00 1e 84 81, highest first.
    EXPECT_EQ(feed::quic_frame_header(2000001), std::string("\x00\x1e\x84\x81", 4));
    // The literal is split after \x03 because a, b and c are hex digits and would be read into the
    // escape. Seven bytes are four of header plus three of payload.
    EXPECT_EQ(feed::quic_frame("abc"), std::string("\0\0\0\x03" "abc", 7));
    for (const std::uint32_t length : {0u, 1u, 255u, 256u, 2000000u, 0xffffffffu}) {
        EXPECT_EQ(feed::quic_frame_length(feed::quic_frame_header(length)), length);
    }
}

// The reply is searched for the four characters "ok" with their quotes, in lower case, and is not
// parsed as JSON.
TEST(QuicAuth, ReplyIsOkWhenItHoldsTheQuotedOk) {
    EXPECT_TRUE(feed::quic_reply_ok(R"({"status":"ok"})"));
    EXPECT_TRUE(feed::quic_reply_ok(R"("ok")"));
    EXPECT_TRUE(feed::quic_reply_ok(R"({"ok":false})"));  // anywhere, even as a member name
    EXPECT_FALSE(feed::quic_reply_ok("ok"));
    EXPECT_FALSE(feed::quic_reply_ok(""));
    EXPECT_FALSE(feed::quic_reply_ok(R"({"status":"OK"})"));
    EXPECT_FALSE(feed::quic_reply_ok(R"({"status":"error"})"));
}

}  // namespace
