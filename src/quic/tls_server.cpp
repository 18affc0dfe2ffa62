// The server side of a QUIC TLS session.

#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include "quic/tls.h"

namespace quic::detail {

namespace {

// Allocates the server's credentials and loads its certificate chain and key into them.
util::Result<void> load_server_credentials(TlsState& tls, const ServerTlsSettings& settings) {
    // Stored in `tls` straight away, so the credentials are freed by its destructor even if
    // loading the pair fails.
    if (int rv = gnutls_certificate_allocate_credentials(&tls.credentials); rv != 0) {
        return tls_error("gnutls_certificate_allocate_credentials", rv);
    }
    const gnutls_datum_t certificate = datum(settings.certificate_pem);
    const gnutls_datum_t key = datum(settings.private_key_pem);
    // Only a negative value is an error, as GnuTLS may return a non-negative index on success. A
    // key that does not belong to the certificate is refused here too.
    if (int rv = gnutls_certificate_set_x509_key_mem(tls.credentials, &certificate, &key, GNUTLS_X509_FMT_PEM);
        rv < 0) {
        return tls_error("loading the server certificate and key", rv);
    }
    return {};
}

}  // namespace

// Credentials are loaded before the session exists, so a bad pair fails early. On error `tls`
// keeps what was allocated until it is destroyed.
util::Result<void> init_server_tls(TlsState& tls, const ServerTlsSettings& settings, ngtcp2_crypto_conn_ref* conn_ref,
                                   gnutls_handshake_hook_func hook) {
    if (auto loaded = load_server_credentials(tls, settings); !loaded) return loaded;
    // Without automatic tickets, GnuTLS sends a session ticket only when the server asks for one
    // explicitly.
    if (int rv = gnutls_init(&tls.session, GNUTLS_SERVER | GNUTLS_ENABLE_EARLY_DATA | GNUTLS_NO_AUTO_SEND_TICKET |
                                               GNUTLS_NO_END_OF_EARLY_DATA);
        rv != 0) {
        return tls_error("gnutls_init", rv);
    }
    if (auto set = set_priority(tls.session, settings.priority); !set) return set;
    gnutls_handshake_set_hook_function(tls.session, GNUTLS_HANDSHAKE_CLIENT_HELLO, GNUTLS_HOOK_POST, hook);
    if (ngtcp2_crypto_gnutls_configure_server_session(tls.session) != 0) {
        return util::make_error("ngtcp2_crypto_gnutls_configure_server_session failed");
    }
    // Both the ngtcp2 callbacks and `hook` receive just the session, so this pointer is their way
    // back to the connection.
    gnutls_session_set_ptr(tls.session, conn_ref);
    if (int rv = gnutls_credentials_set(tls.session, GNUTLS_CRD_CERTIFICATE, tls.credentials); rv != 0) {
        return tls_error("gnutls_credentials_set", rv);
    }
    // The server's order decides: with "a", "b" here and "b", "a" from the client, "a" is
    // selected. Without the mandatory flag, a handshake with no common protocol still goes on.
    const unsigned flags = (settings.require_alpn ? GNUTLS_ALPN_MANDATORY : 0) | GNUTLS_ALPN_SERVER_PRECEDENCE;
    return set_alpn(tls, settings.alpn, flags);
}

util::Result<void> check_server_credentials(const ServerTlsSettings& settings) {
    // A throwaway state: its session stays null, so the destructor frees only the credentials,
    // whether or not loading succeeded.
    TlsState tls;
    return load_server_credentials(tls, settings);
}

}  // namespace quic::detail
