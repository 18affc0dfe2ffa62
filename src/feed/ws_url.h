#pragma once
// Where a WebSocket URL leads: the parts the feed client needs to connect and shake hands.

#include <string>
#include <string_view>

#include "util/result.h"

namespace feed {

struct WsEndpoint {
    bool tls = false;          // "wss"
    std::string host;          // for resolution and certificate checks: decoded, IPv6 without brackets
    bool host_is_ip = false;   // an IPv4 or IPv6 literal (no SNI, IP-address check)
    std::string port;          // decimal, the URL's own port or 80 / 443
    std::string host_header;   // the handshake's Host: IPv6 in brackets, ":port" when the URL names one
    std::string target;        // path and query, "/" for an empty path
};

// Parses a "ws" or "wss" URL (scheme case-insensitive). Fails, saying which, for a text without
// a scheme, any other scheme, a text that is not a URL, a URL without a host, an IPvFuture host,
// a port outside 1..65535 or a host name holding control characters or spaces once decoded.
// Pure; thread-safe.
util::Result<WsEndpoint> parse_ws_url(std::string_view url);

}  // namespace feed
