#include "feed/quic_url.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

namespace feed {
namespace {

namespace ip = boost::asio::ip;

constexpr std::string_view PREFIX = "quic://";

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The port of a socket-address literal: digits only, no sign.
std::optional<std::uint16_t> literal_port(std::string_view text) {
    if (!all_digits(text)) return std::nullopt;
    auto port = parse_port(text);
    if (!port) return std::nullopt;
    return port.value();
}

// "a.b.c.d:port" or "[v6]:port" / "[v6%scope]:port"; anything else is not a literal.
std::optional<ip::udp::endpoint> parse_socket_literal(std::string_view text) {
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find("]:");
        if (close == std::string_view::npos) return std::nullopt;
        std::string_view inside = text.substr(1, close - 1);
        const auto port = literal_port(text.substr(close + 2));
        if (!port) return std::nullopt;
        unsigned long scope = 0;
        if (const auto percent = inside.find('%'); percent != std::string_view::npos) {
            const std::string_view scope_text = inside.substr(percent + 1);
            if (!all_digits(scope_text) || scope_text.size() > 10) return std::nullopt;
            scope = std::stoul(std::string(scope_text));
            if (scope > 0xffffffffUL) return std::nullopt;
            inside = inside.substr(0, percent);
        }
        ip::address_v6::bytes_type bytes{};
        if (inet_pton(AF_INET6, std::string(inside).c_str(), bytes.data()) != 1) return std::nullopt;
        return ip::udp::endpoint(ip::address_v6(bytes, static_cast<ip::scope_id_type>(scope)), *port);
    }
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto port = literal_port(text.substr(colon + 1));
    if (!port) return std::nullopt;
    ip::address_v4::bytes_type bytes{};
    if (inet_pton(AF_INET, std::string(text.substr(0, colon)).c_str(), bytes.data()) != 1) return std::nullopt;
    return ip::udp::endpoint(ip::address_v4(bytes), *port);
}

std::string resolver_error_text(int code) {
    if (code == EAI_SYSTEM) return std::strerror(errno);
    return gai_strerror(code);
}

ip::udp::endpoint to_endpoint(const addrinfo& info, std::uint16_t port) {
    ip::udp::endpoint endpoint;
    std::memcpy(endpoint.data(), info.ai_addr, info.ai_addrlen);
    endpoint.resize(info.ai_addrlen);
    endpoint.port(port);
    return endpoint;
}

}  // namespace

util::Result<std::uint16_t> parse_port(std::string_view text) {
    if (text.empty()) return util::make_error("cannot parse integer from empty string");
    std::string_view digits = text;
    if (digits.front() == '+') {
        if (digits.size() == 1) return util::make_error("invalid digit found in string");
        digits.remove_prefix(1);
    }
    // Left to right, as a checked parser does: a bad digit or an overflow, whichever comes first.
    std::uint32_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return util::make_error("invalid digit found in string");
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) return util::make_error("number too large to fit in target type");
    }
    return static_cast<std::uint16_t>(value);
}

util::Result<QuicTarget> parse_quic_url(std::string_view text) {
    if (!text.starts_with(PREFIX)) return util::make_error("QUIC URL must start with quic://");
    const std::string_view rest = text.substr(PREFIX.size());

    if (auto literal = parse_socket_literal(rest)) {
        // The canonical address text, without any IPv6 scope.
        const auto address = literal->address();
        return QuicTarget{*literal, address.is_v6() ? ip::address_v6(address.to_v6().to_bytes()).to_string()
                                                    : address.to_string()};
    }

    const auto colon = rest.rfind(':');
    if (colon == std::string_view::npos) return util::make_error("QUIC URL must include port: " + std::string(rest));
    const std::string host(rest.substr(0, colon));
    const std::string_view port_text = rest.substr(colon + 1);
    auto port = parse_port(port_text);
    if (!port) return util::make_error("Invalid port '" + std::string(port_text) + "': " + port.error().description);

    if (host.find('\0') != std::string::npos) {
        return util::make_error("DNS resolution failed for '" + host + "': file name contained an unexpected NUL byte");
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (int rv = getaddrinfo(host.c_str(), nullptr, &hints, &found); rv != 0) {
        return util::make_error("DNS resolution failed for '" + host + "': " + resolver_error_text(rv));
    }
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, freeaddrinfo);
    for (const addrinfo* info = found; info != nullptr; info = info->ai_next) {
        if (info->ai_family == AF_INET || info->ai_family == AF_INET6) {
            return QuicTarget{to_endpoint(*info, port.value()), host};
        }
    }
    return util::make_error("No addresses found for '" + host + "'");
}

}  // namespace feed
