/*
 * Turns a QUIC URL into the socket address to connect to and the server name to go with it.
 * Parsing comes first and touches no network: it yields either an address literal or a host with a
 * port. Resolving then passes a literal straight through, or asks the system resolver and picks
 * one address from its list. Errors travel back as results with a readable text.
 */
#include "feed/quic_url.h"

#include <netdb.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include <boost/asio/ip/address.hpp>

#include "util/parse_integer.h"

namespace feed {
namespace {

namespace ip = boost::asio::ip;

constexpr std::string_view PREFIX = "quic://";

bool all_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The port of a socket-address literal: digits only, no sign.
std::optional<std::uint16_t> literal_port(std::string_view text) {
    if (!all_digits(text)) return std::nullopt;
    auto port = util::parse_decimal(text, 65535);
    if (!port) return std::nullopt;
    return static_cast<std::uint16_t>(*port);
}

// "a.b.c.d:port" or "[v6]:port" / "[v6%scope]:port" (a numeric scope); anything else is not a
// literal.
std::optional<ip::udp::endpoint> parse_socket_literal(std::string_view text) {
    boost::system::error_code error;
    if (!text.empty() && text.front() == '[') {
        // For "[::1]:5" the match is at index 4, so the inside is "::1" and the port text starts
        // at index 6.
        const auto close = text.find("]:");
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view inside = text.substr(1, close - 1);
        const auto port = literal_port(text.substr(close + 2));
        if (!port) return std::nullopt;
        if (const auto percent = inside.find('%'); percent != std::string_view::npos) {
            const std::string_view scope = inside.substr(percent + 1);
            // For link-local addresses make_address_v6 also takes interface names as the scope, so
            // the digits-only rule has to be applied before it.
            if (!all_digits(scope) || !util::parse_decimal(scope, 0xffffffffULL)) return std::nullopt;
        }
        const auto address = ip::make_address_v6(inside, error);
        if (error) return std::nullopt;
        return ip::udp::endpoint(address, *port);
    }
    // An unbracketed "::1:5" splits into "::1" and "5", fails as IPv4 and so is no literal; the
    // caller then treats "::1" as a host name.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto port = literal_port(text.substr(colon + 1));
    if (!port) return std::nullopt;
    const auto address = ip::make_address_v4(text.substr(0, colon), error);
    if (error) return std::nullopt;
    return ip::udp::endpoint(address, *port);
}

// EAI_SYSTEM only says that the reason is in errno, so this must run before another call
// overwrites errno.
std::string resolver_error_text(int code) {
    if (code == EAI_SYSTEM) return std::strerror(errno);
    return gai_strerror(code);
}

// Expects an IPv4 or IPv6 entry. The address is copied before the port is set, because the
// endpoint finds its port field by the address family; the lookup names no service, so the entry
// brings no useful port.
ip::udp::endpoint to_endpoint(const addrinfo& info, std::uint16_t port) {
    ip::udp::endpoint endpoint;
    std::memcpy(endpoint.data(), info.ai_addr, info.ai_addrlen);
    endpoint.resize(info.ai_addrlen);
    endpoint.port(port);
    return endpoint;
}

}  // namespace

util::Result<QuicUrl> parse_quic_url_text(std::string_view text) {
    if (!text.starts_with(PREFIX)) return util::make_error("QUIC URL must start with quic://");
    const std::string_view rest = text.substr(PREFIX.size());
    if (auto literal = parse_socket_literal(rest)) {
        // The canonical address text, without any IPv6 scope.
        const auto address = literal->address();
        // Rebuilding the address from its bytes drops the scope: "fe80::1%2" gives the host
        // "fe80::1", while the endpoint in the literal keeps scope 2 for connecting.
        std::string host = address.is_v6() ? ip::address_v6(address.to_v6().to_bytes()).to_string() : address.to_string();
        return QuicUrl{literal, std::move(host), literal->port()};
    }
    const auto colon = rest.rfind(':');
    if (colon == std::string_view::npos) return util::make_error("QUIC URL must include port: " + std::string(rest));
    const std::string_view port_text = rest.substr(colon + 1);
    auto port = util::parse_decimal(port_text, 65535);
    if (!port) return util::make_error("Invalid port '" + std::string(port_text) + "': " + port.error().description);
    return QuicUrl{std::nullopt, std::string(rest.substr(0, colon)), static_cast<std::uint16_t>(*port)};
}

util::Result<QuicTarget> resolve_quic_url(const QuicUrl& url) {
    if (url.literal) return QuicTarget{*url.literal, url.host, {*url.literal}};
    const std::string& host = url.host;
    // c_str() would end at the NUL, and the resolver would look up a shorter, different name.
    if (host.find('\0') != std::string::npos) {
        return util::make_error("DNS resolution failed for '" + host + "': file name contained an unexpected NUL byte");
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps the resolver from listing each address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (int rv = getaddrinfo(host.c_str(), nullptr, &hints, &found); rv != 0) {
        return util::make_error("DNS resolution failed for '" + host + "': " + resolver_error_text(rv));
    }
    // Frees the list on every return below. The endpoints are copies, so the target may outlive
    // it.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, freeaddrinfo);
    QuicTarget target{{}, host, {}};
    for (const addrinfo* info = found; info != nullptr; info = info->ai_next) {
        if (info->ai_family == AF_INET || info->ai_family == AF_INET6) target.resolved.push_back(to_endpoint(*info, url.port));
    }
    if (target.resolved.empty()) return util::make_error("No addresses found for '" + host + "'");
    // IPv4 first: a name that lists ::1 before 127.0.0.1, as Debian's localhost does, still
    // reaches a service that listens on IPv4 only.
    const auto v4 = std::find_if(target.resolved.begin(), target.resolved.end(),
                                 [](const auto& endpoint) { return endpoint.address().is_v4(); });
    target.address = v4 != target.resolved.end() ? *v4 : target.resolved.front();
    return target;
}

util::Result<QuicTarget> parse_quic_url(std::string_view text) {
    auto url = parse_quic_url_text(text);
    if (!url) return url.error();
    return resolve_quic_url(*url);
}

}  // namespace feed
