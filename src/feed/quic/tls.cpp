/*
 * Sets up GnuTLS sessions for ngtcp2, for a client and for a server, and turns their failures into
 * text. Each init function fills a TlsState step by step: credentials, session, priorities,
 * ngtcp2's callbacks, then ALPN. It stops at the first error, and whatever was allocated by then
 * stays in the TlsState, whose destructor frees it. The callbacks find their connection through
 * conn_ref, which must therefore outlive the session's use.
 */
#include "feed/quic/tls.h"

#include <arpa/inet.h>

#include <ngtcp2/ngtcp2_crypto_gnutls.h>

namespace feed::quic::detail {
namespace {

util::Error tls_error(std::string_view what, int code) {
    return util::make_error(std::string(what) + ": " + gnutls_strerror(code));
}

// Borrows the string's memory, so the text must outlive the datum and stay unchanged. The cast is
// there because the datum's field is not const; GnuTLS only reads these inputs.
gnutls_datum_t datum(const std::string& text) {
    return gnutls_datum_t{reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
                          static_cast<unsigned>(text.size())};
}

util::Result<void> set_alpn(TlsState& tls, const std::vector<std::string>& alpn, unsigned flags) {
    // With no names GnuTLS is not called, and flags has no effect.
    if (alpn.empty()) return {};
    tls.alpn = alpn;
    std::vector<gnutls_datum_t> protocols;
    for (const auto& name : tls.alpn) protocols.push_back(datum(name));
    if (int rv = gnutls_alpn_set_protocols(tls.session, protocols.data(), static_cast<unsigned>(protocols.size()), flags);
        rv != 0) {
        return tls_error("gnutls_alpn_set_protocols", rv);
    }
    return {};
}

util::Result<void> set_priority(gnutls_session_t session, const std::string& priority) {
    const char* error_position = nullptr;
    if (int rv = gnutls_priority_set_direct(session, priority.c_str(), &error_position); rv != 0) {
        // error_position points into the priority string, so the message quotes it from the part
        // GnuTLS rejected to the end.
        std::string where = error_position != nullptr ? std::string(" at '") + error_position + "'" : "";
        return util::make_error(std::string("invalid TLS priority string") + where + ": " + gnutls_strerror(rv));
    }
    return {};
}

}  // namespace

TlsState::~TlsState() {
    // The session goes first: it refers to the credentials and holds no copy of them.
    if (session != nullptr) gnutls_deinit(session);
    if (credentials != nullptr) gnutls_certificate_free_credentials(credentials);
}

// GnuTLS keeps the pointer to settings.server_name for the certificate check and makes no copy, so
// that string must stay alive and unchanged until the handshake is over.
util::Result<void> init_client_tls(TlsState& tls, const ClientTlsSettings& settings, ngtcp2_crypto_conn_ref* conn_ref) {
    if (int rv = gnutls_certificate_allocate_credentials(&tls.credentials); rv != 0) {
        return tls_error("gnutls_certificate_allocate_credentials", rv);
    }
    const gnutls_datum_t roots = datum(settings.trusted_roots_pem);
    // Returns the number of certificates loaded; none would make every server untrusted.
    int loaded = gnutls_certificate_set_x509_trust_mem(tls.credentials, &roots, GNUTLS_X509_FMT_PEM);
    if (loaded < 0) return tls_error("loading the trusted roots", loaded);
    if (loaded == 0) return util::make_error("no trusted root certificates");

    // QUIC does not use TLS's EndOfEarlyData message, hence the last flag.
    if (int rv = gnutls_init(&tls.session, GNUTLS_CLIENT | GNUTLS_ENABLE_EARLY_DATA | GNUTLS_NO_END_OF_EARLY_DATA);
        rv != 0) {
        return tls_error("gnutls_init", rv);
    }
    if (auto set = set_priority(tls.session, settings.priority); !set) return set;
    if (ngtcp2_crypto_gnutls_configure_client_session(tls.session) != 0) {
        return util::make_error("ngtcp2_crypto_gnutls_configure_client_session failed");
    }
    gnutls_session_set_ptr(tls.session, conn_ref);
    if (int rv = gnutls_credentials_set(tls.session, GNUTLS_CRD_CERTIFICATE, tls.credentials); rv != 0) {
        return tls_error("gnutls_credentials_set", rv);
    }
    // Mandatory: when names are given, the handshake fails if the server agrees to none of them.
    if (auto set = set_alpn(tls, settings.alpn, GNUTLS_ALPN_MANDATORY); !set) return set;
    if (settings.server_name.empty()) return util::make_error("empty server name");
    if (!is_ip_literal(settings.server_name)) {
        if (int rv = gnutls_server_name_set(tls.session, GNUTLS_NAME_DNS, settings.server_name.data(),
                                            settings.server_name.size());
            rv != 0) {
            return tls_error("invalid server name '" + settings.server_name + "'", rv);
        }
    }
    // Chain against the trusted roots and the name (DNS or IP address) during the handshake.
    gnutls_session_set_verify_cert(tls.session, settings.server_name.c_str(), 0);
    return {};
}

// Allocates the server's credentials and loads its certificate chain and key into them.
util::Result<void> load_server_credentials(TlsState& tls, const ServerTlsSettings& settings) {
    if (int rv = gnutls_certificate_allocate_credentials(&tls.credentials); rv != 0) {
        return tls_error("gnutls_certificate_allocate_credentials", rv);
    }
    const gnutls_datum_t certificate = datum(settings.certificate_pem);
    const gnutls_datum_t key = datum(settings.private_key_pem);
    // Fails too when the key does not belong to the certificate, so check_server_credentials()
    // also finds a mismatched pair.
    if (int rv = gnutls_certificate_set_x509_key_mem(tls.credentials, &certificate, &key, GNUTLS_X509_FMT_PEM);
        rv < 0) {
        return tls_error("loading the server certificate and key", rv);
    }
    return {};
}

util::Result<void> init_server_tls(TlsState& tls, const ServerTlsSettings& settings, ngtcp2_crypto_conn_ref* conn_ref,
                                   gnutls_handshake_hook_func hook) {
    if (auto loaded = load_server_credentials(tls, settings); !loaded) return loaded;
    if (int rv = gnutls_init(&tls.session, GNUTLS_SERVER | GNUTLS_ENABLE_EARLY_DATA | GNUTLS_NO_AUTO_SEND_TICKET |
                                               GNUTLS_NO_END_OF_EARLY_DATA);
        rv != 0) {
        return tls_error("gnutls_init", rv);
    }
    if (auto set = set_priority(tls.session, settings.priority); !set) return set;
    // POST runs the hook after GnuTLS has processed the ClientHello, when the client's offers are
    // known.
    gnutls_handshake_set_hook_function(tls.session, GNUTLS_HANDSHAKE_CLIENT_HELLO, GNUTLS_HOOK_POST, hook);
    if (ngtcp2_crypto_gnutls_configure_server_session(tls.session) != 0) {
        return util::make_error("ngtcp2_crypto_gnutls_configure_server_session failed");
    }
    gnutls_session_set_ptr(tls.session, conn_ref);
    if (int rv = gnutls_credentials_set(tls.session, GNUTLS_CRD_CERTIFICATE, tls.credentials); rv != 0) {
        return tls_error("gnutls_credentials_set", rv);
    }
    // The server's order decides: with {a, b} in the settings and a client offering {b, a}, a is
    // chosen.
    const unsigned flags = (settings.require_alpn ? GNUTLS_ALPN_MANDATORY : 0) | GNUTLS_ALPN_SERVER_PRECEDENCE;
    return set_alpn(tls, settings.alpn, flags);
}

util::Result<void> check_server_credentials(const ServerTlsSettings& settings) {
    // No session is made; the credentials are freed on return.
    TlsState tls;
    return load_server_credentials(tls, settings);
}

std::optional<std::string> selected_alpn(gnutls_session_t session) {
    gnutls_datum_t protocol{};
    if (gnutls_alpn_get_selected_protocol(session, &protocol) != 0) return std::nullopt;
    // The bytes belong to the session, so they are copied out.
    return std::string(reinterpret_cast<const char*>(protocol.data), protocol.size);
}

// The verification status comes before the alert because it can say what was wrong with the
// certificate. An alert of zero counts as none, and one that GnuTLS has no name for is shown by
// its number.
std::string describe_tls_failure(gnutls_session_t session, std::uint8_t alert) {
    if (session != nullptr) {
        if (unsigned status = gnutls_session_get_verify_cert_status(session); status != 0) {
            gnutls_datum_t text{};
            std::string description = "certificate verification failed";
            if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0) == 0) {
                description += ": ";
                description.append(reinterpret_cast<const char*>(text.data), text.size);
                // Allocated by the print call and ours to free once copied.
                gnutls_free(text.data);
            }
            return description;
        }
    }
    if (alert != 0) {
        const char* name = gnutls_alert_get_name(static_cast<gnutls_alert_description_t>(alert));
        return std::string("TLS handshake failed: ") + (name != nullptr ? name : "alert " + std::to_string(alert));
    }
    return "TLS handshake failed";
}

bool is_ip_literal(std::string_view name) {
    // inet_pton needs a terminated string, which a view does not promise; 16 bytes hold an address
    // of either family. "::1" passes, "[::1]" and "localhost" do not.
    std::string text(name);
    unsigned char buffer[16];
    return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

}  // namespace feed::quic::detail
