#pragma once
// The API key in a WebSocket URL: appended as the client sends it, and hidden wherever a URL is
// printed.

#include <optional>
#include <string>
#include <string_view>

namespace feed {

// Percent-encodes every byte outside the unreserved set (A-Z a-z 0-9 - . _ ~).
std::string percent_encode(std::string_view text);

// The WebSocket URL: `url` unchanged without a key; with a key (even empty), the query
// parameter api_key appended after "&" when `url` has a "?" anywhere, else after "?".
std::string build_ws_url(std::string_view url, const std::optional<std::string>& api_key);

// `text` with the value of every api_key query parameter shown as *** (up to the next "&", "#",
// blank or quote), so that a URL or request line can be printed.
std::string hide_api_key_values(std::string_view text);

}  // namespace feed
