#pragma once
// The QUIC endpoint URL: "quic://" host ":" port.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/udp.hpp>

#include "util/result.h"

namespace feed {

struct QuicTarget {
    // The one address used: the first IPv4 address the resolver gave, or its first IPv6 address
    // when it gave no IPv4 one (the local socket then is IPv6).
    boost::asio::ip::udp::endpoint address;
    // Verified against the certificate; sent as SNI when it is a DNS name.
    std::string server_name;
    // Every address the resolver gave, in its order (the literal alone for a literal).
    std::vector<boost::asio::ip::udp::endpoint> resolved;
};

// The URL's parts, before any name is resolved.
struct QuicUrl {
    // Set when the rest after "quic://" is an IP socket-address literal.
    std::optional<boost::asio::ip::udp::endpoint> literal;
    std::string host;  // as written (no brackets for a literal)
    std::uint16_t port = 0;
};

// Pure and thread-safe: fails with "QUIC URL must start with quic://", "QUIC URL must include
// port: {rest}" or "Invalid port '{port text}': {reason}".
util::Result<QuicUrl> parse_quic_url_text(std::string_view text);

// Resolves the host of a parsed URL (a literal needs none): blocks the calling thread while the
// system resolver works. Fails with "DNS resolution failed for '{host}': {reason}" or "No
// addresses found for '{host}'".
util::Result<QuicTarget> resolve_quic_url(const QuicUrl& url);

// Parses the URL and resolves its host. An IP socket-address literal ("1.2.3.4:5",
// "[::1]:5") is used as is, its server name the address in canonical text; otherwise the
// rest is split at its last colon, the host resolved with the system resolver (a blocking
// call) and the address chosen as QuicTarget says, the server name being the host as written.
// Thread-safe; blocks the calling thread while the resolver works.
util::Result<QuicTarget> parse_quic_url(std::string_view text);


}  // namespace feed
