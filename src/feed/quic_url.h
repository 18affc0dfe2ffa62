#pragma once
// The QUIC endpoint URL: "quic://" host ":" port.

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/ip/udp.hpp>

#include "util/result.h"

namespace feed {

struct QuicTarget {
    boost::asio::ip::udp::endpoint address;
    // Verified against the certificate; sent as SNI when it is a DNS name.
    std::string server_name;
};

// Parses the URL and resolves its host. An IP socket-address literal ("1.2.3.4:5",
// "[::1]:5") is used as is, its server name the address in canonical text; otherwise the
// rest is split at its last colon, the host resolved with the system resolver (a blocking
// call) and the first address taken, the server name being the host as written.
// Thread-safe; blocks the calling thread while the resolver works.
util::Result<QuicTarget> parse_quic_url(std::string_view text);

// A port as the URL gives it: decimal digits after at most one '+', from 0 to 65535. The
// error is the reason alone ("invalid digit found in string" and the like).
util::Result<std::uint16_t> parse_port(std::string_view text);

}  // namespace feed
