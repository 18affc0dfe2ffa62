/*
 * Chooses one line of advice for a failed connection attempt. hint_for passes the cause to Advice,
 * whose overloads pick a text by the kind of cause and, where that is not enough, by the step at
 * which the attempt ended. The small functions above it refine single causes by looking at the
 * URL, the certificate fault, the HTTP status or whether a key was set. An empty string means
 * there is no advice. Nothing is stored or sent; the result depends on the arguments alone.
 */
#include "hints.h"

#include <cctype>
#include <string_view>
#include <variant>

namespace probe {
namespace {

using feed::Step;
namespace cause = feed::cause;

bool starts_with_scheme(const std::string& url, std::string_view scheme) {
    // The length test keeps the index below within the URL; the 3 is for "://".
    if (url.size() < scheme.size() + 3) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        // tolower is undefined for negative values, which a plain char can hold for bytes above
        // 7F; hence the cast.
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    }
    return url.compare(scheme.size(), 3, "://") == 0;
}

std::string ws_url_hint(const std::string& url) {
    if (starts_with_scheme(url, "quic")) return "for QUIC use --protocol quic --quic-url " + url;
    if (starts_with_scheme(url, "http")) return "a WebSocket URL starts with ws://, not http://";
    if (starts_with_scheme(url, "https")) return "a WebSocket URL starts with wss://, not https://";
    if (url.find("://") == std::string::npos) {
        const std::string path = url.find('/') != std::string::npos ? "" : "/api/ws/scanner";
        return "a URL needs ws:// or wss://, e.g. ws://" + url + path;
    }
    return "a WebSocket URL looks like wss://HOST[:PORT]/api/ws/scanner";
}

std::string quic_url_hint(const std::string& url) {
    // A WebSocket URL here most likely means that the two URL options were mixed up, so the hint
    // names the other one.
    if (starts_with_scheme(url, "ws") || starts_with_scheme(url, "wss")) {
        return "--quic-url takes quic://HOST:PORT; a ws:// or wss:// URL goes to --url";
    }
    return "a QUIC URL looks like quic://HOST:PORT, the port included";
}

std::string key_hint(const cli::Args& args) {
    // Whether a key was given decides, not what it holds: an empty key still counts as given and
    // gets the first text.
    return args.api_key ? "check --api-key: the service refused the key" : "the service wants a key: add --api-key";
}

std::string certificate_hint(feed::CertificateFault fault) {
    switch (fault) {
        case feed::CertificateFault::SelfSigned:
            return "if it is yours (a test certificate), trust it with SSL_CERT_FILE=cert.pem";
        case feed::CertificateFault::Untrusted:
            return "behind a company's TLS inspection, set SSL_CERT_FILE to a PEM file holding the company's "
                   "root; --roots lists the roots in use";
        case feed::CertificateFault::WrongName: return "use a host name that the certificate was issued for";
        case feed::CertificateFault::OutsideDates: return "check this machine's clock, or renew the certificate";
        case feed::CertificateFault::Other: return "the step's lines above say why; --roots lists the roots in use";
    }
    // Reached only for a value outside the cases above. The switch has no default, so a compiler
    // that warns about unhandled enumerators can point out a new fault.
    return "";
}

std::string status_hint(unsigned code, const cli::Args& args) {
    // Both statuses speak of access, so the advice turns to the key. Codes not named here, such as
    // 200 or 500, fall through to the last text.
    if (code == 401 || code == 403) return key_hint(args);
    if (code == 404) return "the service expects the path /api/ws/scanner";
    if (code == 429 || code == 503) return "the service is busy: try again later";
    return "the server answered, but not as the scanner service: check the URL's path";
}

// The advice for each cause, at the step where the attempt ended.
struct Advice {
    Step step;
    // Held by reference, which is enough because hint_for uses the object within a single
    // expression.
    const cli::Args& args;

    // Silence means something different at each step: before a connection it points to DNS, an
    // address or a firewall, after it to a port where some other service listens. Steps not listed
    // give no hint.
    std::string operator()(cause::TimedOut) const {
        switch (step) {
            case Step::Resolve: return "the system's resolver did not answer: check DNS";
            case Step::Connect: return "nothing answered: check the address and the port, or a firewall drops it";
            case Step::Tls: return "the server took the connection but never answered TLS: is this a wss port?";
            case Step::Upgrade:
                return "the server took the connection but never answered the upgrade: is this the service's port?";
            case Step::QuicHandshake:
                return "no answer over UDP: if --protocol ws connects, a firewall on the way likely blocks UDP";
            case Step::Auth: return "the server never answered the authentication";
            default: return "";
        }
    }
    std::string operator()(cause::Refused) const {
        // The QUIC handshake runs over UDP, so a refusal there concerns a UDP port and not the TCP
        // port of a WebSocket service.
        if (step == Step::QuicHandshake) {
            return "nothing listens on that UDP port: check the port and whether the service offers QUIC";
        }
        return "nothing is listening there: check the port and whether the service runs";
    }
    std::string operator()(cause::Unreachable) const { return "no route to that address: check the network"; }
    // A reset shows that something was there and hung up, so the advice is about what speaks on
    // that port. During authentication the key is the first suspect, and key_hint completes the
    // sentence.
    std::string operator()(cause::Reset) const {
        switch (step) {
            case Step::Tls: return "the server broke off TLS: it may not speak TLS on this port (a plain service takes ws://)";
            case Step::Upgrade: return "the server closed the connection instead of answering the upgrade: check the port";
            case Step::QuicHandshake: return "the server closed the connection during the handshake: check the port";
            case Step::Auth: return "the server ended the connection before its reply: " + key_hint(args);
            default: return "";
        }
    }
    std::string operator()(cause::Certificate refused) const { return certificate_hint(refused.fault); }
    std::string operator()(cause::HttpStatus status) const { return status_hint(status.code, args); }
    // Here the server did answer, but with bytes that do not fit the protocol of the step. The
    // texts therefore question the kind of service and not the network.
    std::string operator()(cause::ProtocolError) const {
        switch (step) {
            case Step::Tls: return "the server may not speak TLS on this port: a plain service takes ws://";
            case Step::Upgrade: return "the server answered, but not as a WebSocket service: check the URL's port";
            case Step::QuicHandshake: return "the server does not speak the scanner's QUIC protocol";
            case Step::Auth: return "the server's reply is not the scanner service's";
            default: return "";
        }
    }
    std::string operator()(cause::KeyRefused) const { return key_hint(args); }
    std::string operator()(cause::Unspecified) const {
        switch (step) {
            // The protocol picks which URL is examined, so the advice is about the one the attempt
            // used and not about an ignored option.
            case Step::Url: return cli::uses_quic(args) ? quic_url_hint(args.quic_url) : ws_url_hint(args.url);
            case Step::Resolve: return "check the host name and DNS";
            // The connection worked by this step, so the advice is to keep the raw messages for
            // study.
            case Step::Receive:
                return "no message could be read: --record FILE keeps what arrives, for a look or a bug report";
            default: return "";
        }
    }
};

}  // namespace

std::string hint_for(const feed::AttemptEnd& ended, const cli::Args& args) {
    // std::visit calls the overload for the cause held at the moment. A cause type that no
    // overload accepts fails to compile, so a new one has to be given its advice above.
    return std::visit(Advice{ended.step, args}, ended.cause);
}

}  // namespace probe
