/*
 * Turns the text of a ws or wss URL into the separate strings a connection needs: host, port, Host
 * header and request target. Boost.URL does the parsing, and the code adds the rules of WebSocket
 * URLs on top. The checks run in order, and the first that fails returns its own message, so an
 * endpoint is returned only once it is filled.
 */
#include "feed/ws_url.h"

#include <charconv>

#include <boost/url/parse.hpp>
#include <boost/url/scheme.hpp>
#include <boost/url/url_view.hpp>

namespace feed {

util::Result<WsEndpoint> parse_ws_url(std::string_view text) {
    namespace urls = boost::urls;
    const auto parsed = urls::parse_uri(text);
    // "127.0.0.1:8080/api/ws/scanner" does not parse, and "localhost:8080" parses with the scheme
    // "localhost": both lack the scheme in front.
    const bool ws_scheme =
        parsed && (parsed->scheme_id() == urls::scheme::ws || parsed->scheme_id() == urls::scheme::wss);
    // "ws:host" passes this test by its scheme and is refused below, where its path "host" lacks
    // the leading slash.
    if (text.find("://") == std::string_view::npos && !ws_scheme) {
        return util::make_error("no scheme: a WebSocket URL starts with ws:// or wss://");
    }
    if (!parsed) return util::make_error("not a URL: " + parsed.error().message());
    // A view into `text`: whatever the endpoint keeps is copied into its own strings.
    const urls::url_view url = *parsed;

    // Boost.URL 1.81 accepts "ws://h:8x/" as port "8" and path "x/"; after an authority the
    // path must be empty or start with "/".
    const std::string_view path = url.encoded_path();
    if (!path.empty() && path.front() != '/') return util::make_error("bad authority or path");

    WsEndpoint endpoint;
    switch (url.scheme_id()) {
        case urls::scheme::ws: endpoint.tls = false; break;
        case urls::scheme::wss: endpoint.tls = true; break;
        default: return util::make_error("unsupported scheme: " + std::string(url.scheme()));
    }

    switch (url.host_type()) {
        case urls::host_type::ipv4:
        case urls::host_type::ipv6:
            endpoint.host_is_ip = true;
            endpoint.host = url.host_address();
            break;
        case urls::host_type::name:
            endpoint.host = url.host_name();
            break;
        default: return util::make_error("URL has no usable host");
    }
    if (endpoint.host.empty()) return util::make_error("URL has no host");
    for (unsigned char c : endpoint.host) {
        // A decoded name goes to the resolver and to OpenSSL as a C string.
        if (c <= 0x20 || c == 0x7F) return util::make_error("host name holds a control character or space");
    }

    const std::string_view port = url.port();
    std::string host_header(url.encoded_host());
    if (url.has_port() && !port.empty()) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // "70000" fails the range test; a number too large for `unsigned` already sets `ec`.
        if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) {
            return util::make_error("bad port: " + std::string(port));
        }
        // Written anew from the number, so "0080" connects to "80", while the Host header keeps
        // the digits as given.
        endpoint.port = std::to_string(value);
        host_header += ':';
        host_header += port;
    } else {
        endpoint.port = endpoint.tls ? "443" : "80";
    }
    endpoint.host_header = std::move(host_header);

    endpoint.target = std::string(path);
    if (endpoint.target.empty()) endpoint.target = "/";
    if (url.has_query()) {
        endpoint.target += '?';
        endpoint.target += std::string_view(url.encoded_query());
    }
    return endpoint;
}

}  // namespace feed
