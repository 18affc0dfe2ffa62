#pragma once
// What a QUIC connection is built from: addresses, TLS and transport settings.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <boost/asio/ip/udp.hpp>

namespace quic {

using StreamId = std::int64_t;

// Limits this endpoint grants its peer. Unset flow-control limits would be zero in the QUIC
// library, so every one is given here.
struct TransportSettings {
    // Advertised idle timeout; the connection ends after this long without a packet.
    std::chrono::milliseconds idle_timeout{30'000};
    std::chrono::milliseconds handshake_timeout{10'000};
    // Streams the peer may have open at once; one is credited back whenever the program
    // releases a peer-opened stream.
    std::uint64_t max_peer_bidi_streams = 0;
    std::uint64_t max_peer_uni_streams = 100;
    // Receive window of every stream; re-credited as the program consumes bytes.
    std::uint64_t stream_window = 256 * 1024;
    // Receive window of the connection; 0 chooses one that covers every stream window at once,
    // so data buffered on waiting streams can never starve the stream being read.
    std::uint64_t connection_window = 0;
};

struct ClientTlsSettings {
    std::vector<std::string> alpn;  // offered in this order; the server must select one of them
    std::string priority;           // GnuTLS priority string
    std::string trusted_roots_pem;  // the chain must lead to one of these
    std::string server_name;        // verified against the certificate; SNI only for DNS names
};

struct ClientConfig {
    boost::asio::ip::udp::endpoint local;  // where to bind the UDP socket
    boost::asio::ip::udp::endpoint remote;
    ClientTlsSettings tls;
    TransportSettings transport;
};

inline constexpr const char* DEFAULT_SERVER_PRIORITY =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:%DISABLE_TLS13_COMPAT_MODE";

struct ServerTlsSettings {
    std::string certificate_pem;  // the chain, leaf first
    std::string private_key_pem;
    std::vector<std::string> alpn;  // acceptable protocols, in the server's order of preference
    // When false a client that offers none of `alpn` is served with no protocol selected
    // (only useful to test that clients refuse such a server).
    bool require_alpn = true;
    std::string priority = DEFAULT_SERVER_PRIORITY;
};

struct ServerConfig {
    boost::asio::ip::udp::endpoint local;
    ServerTlsSettings tls;
    TransportSettings transport;
    // Told, on the endpoint's executor, of each connection that ended before its handshake
    // completed (refused certificate, protocol, time-out), which accept() never hands out: for a log.
    std::function<void(const boost::asio::ip::udp::endpoint& peer, const std::string& reason)> on_handshake_failure;
};

}  // namespace quic
