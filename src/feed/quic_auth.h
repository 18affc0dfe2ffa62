#pragma once
// The authentication exchange at the start of a QUIC feed connection.

#include <string>
#include <string_view>

namespace feed {

// {"action":"auth","api_key":"<key>"} and a line feed: compact, members in this order, the key
// escaped as a JSON string (quotation mark, reverse solidus and control characters).
std::string quic_auth_request(std::string_view api_key);

// A reply means success when it contains the JSON string "ok" with its quotes, anywhere.
bool quic_reply_ok(std::string_view reply);

}  // namespace feed
