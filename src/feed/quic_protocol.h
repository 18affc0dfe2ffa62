#pragma once
// What the QUIC feed's client and server agree on: the application protocol, the
// authentication exchange at the start of a connection, and the frame around each message.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace feed {

// The only application protocol offered and accepted.
inline constexpr std::string_view QUIC_ALPN = "quillmark-scanner";
// The most bytes of the authentication reply before its line feed.
inline constexpr std::size_t MAX_REPLY_LEN = 4096;
// The largest message a frame may announce (two million bytes, not 2 MiB).
inline constexpr std::uint32_t MAX_MESSAGE_LEN = 2000000;
// Bytes of the big-endian length in front of each message.
inline constexpr std::size_t FRAME_HEADER_LEN = 4;
// Application close code, with the reasons the client closes for.
inline constexpr std::uint64_t QUIC_CLOSE_CODE = 0;
inline constexpr std::string_view CLOSE_AUTH_FAILED = "auth-failed";
inline constexpr std::string_view CLOSE_DONE = "done";

// {"action":"auth","api_key":"<key>"} and a line feed: compact, members in this order, the key
// escaped as a JSON string (quotation mark, reverse solidus and control characters).
std::string quic_auth_request(std::string_view api_key);

// The key (possibly empty) of an authentication request as a server reads it: any JSON object
// whose "action" is the string "auth" and whose "api_key" is a string, members in any order,
// others and spacing allowed. Nothing for any other line.
std::optional<std::string> parse_quic_auth_request(std::string_view line);

// A reply means success when it contains the JSON string "ok" with its quotes, anywhere.
bool quic_reply_ok(std::string_view reply);

// The four header bytes announcing `length` bytes of text.
std::string quic_frame_header(std::uint32_t length);
// The header, then the text.
std::string quic_frame(std::string_view text);
// The length that a frame's four header bytes announce.
std::uint32_t quic_frame_length(std::string_view header);

}  // namespace feed
