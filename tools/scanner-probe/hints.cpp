#include "hints.h"

#include <cctype>
#include <string_view>

namespace probe {
namespace {

bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

bool starts_with_scheme(const std::string& url, std::string_view scheme) {
    if (url.size() < scheme.size() + 3) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    }
    return url.compare(scheme.size(), 3, "://") == 0;
}

// The step ran out of time (the attempt's own words for it).
bool no_answer(const std::string& description) { return has(description, "no answer within"); }

// A refused certificate: the name, the dates, or (most often) a root this side does not trust.
std::string certificate_hint(const std::string& description) {
    if (has(description, "mismatch") || has(description, "does not match")) {
        return "the certificate is not for this host name: use a name it was issued for";
    }
    if (has(description, "expired") || has(description, "not yet valid") || has(description, "not activated")) {
        return "the certificate is outside its validity dates: check this machine's clock";
    }
    return "the certificate does not lead to a trusted root: behind a company's TLS inspection, set "
           "SSL_CERT_FILE to a PEM file holding the company's root; --roots lists the roots in use";
}

std::string ws_url_hint(const std::string& url) {
    if (starts_with_scheme(url, "quic")) return "for QUIC use --protocol quic --quic-url " + url;
    if (starts_with_scheme(url, "http")) return "a WebSocket URL starts with ws://, not http://";
    if (starts_with_scheme(url, "https")) return "a WebSocket URL starts with wss://, not https://";
    if (!has(url, "://")) {
        const std::string path = has(url, "/") ? "" : "/api/ws/scanner";
        return "a URL needs ws:// or wss://, e.g. ws://" + url + path;
    }
    return "a WebSocket URL looks like wss://HOST[:PORT]/api/ws/scanner";
}

std::string quic_url_hint(const std::string& url) {
    if (starts_with_scheme(url, "ws") || starts_with_scheme(url, "wss")) {
        return "--quic-url takes quic://HOST:PORT; a ws:// or wss:// URL goes to --url";
    }
    return "a QUIC URL looks like quic://HOST:PORT, the port included";
}

std::string upgrade_hint(const std::string& description) {
    if (no_answer(description)) return "the server took the connection but never answered the upgrade: is this the service's port?";
    if (has(description, "HTTP 401") || has(description, "HTTP 403")) return "check --api-key";
    if (has(description, "HTTP 404")) return "the service expects the path /api/ws/scanner";
    if (has(description, "HTTP 429") || has(description, "HTTP 503")) return "the service is busy: try again later";
    if (has(description, "HTTP ")) return "the server answered, but not as the scanner service: check the URL's path";
    return "";
}

}  // namespace

std::string hint_for(feed::Step step, const std::string& description, const cli::Args& args) {
    const bool quic = cli::uses_quic(args);
    switch (step) {
        case feed::Step::Url: return quic ? quic_url_hint(args.quic_url) : ws_url_hint(args.url);
        case feed::Step::Resolve:
            if (no_answer(description)) return "the system's resolver did not answer: check DNS";
            return "check the host name and DNS";
        case feed::Step::Connect:
            if (has(description, "Connection refused")) {
                return "nothing is listening there: check the port and whether the service runs";
            }
            if (no_answer(description)) return "nothing answered: check the address and the port, or a firewall drops it";
            if (has(description, "unreachable") || has(description, "No route")) return "no route to that address: check the network";
            return "";
        case feed::Step::Tls:
            if (has(description, "certificate verify failed")) return certificate_hint(description);
            if (no_answer(description)) return "the server took the connection but never answered TLS: is this a wss port?";
            return "the server may not speak TLS on this port: a plain service takes ws://";
        case feed::Step::Upgrade: return upgrade_hint(description);
        case feed::Step::QuicHandshake:
            if (has(description, "certificate")) return certificate_hint(description);
            if (has(description, "application protocol")) return "the server does not speak the scanner's QUIC protocol";
            if (no_answer(description) || has(description, "timed out") || has(description, "idle timeout")) {
                return "no answer over UDP: if --protocol ws connects, a firewall on the way likely blocks UDP";
            }
            return "";
        case feed::Step::Auth:
            if (no_answer(description)) return "the server never answered the authentication";
            return "check --api-key";
        case feed::Step::Receive:
            return "no message could be read: --record FILE keeps what arrives, for a look or a bug report";
        case feed::Step::Internal: return "";
    }
    return "";
}

}  // namespace probe
