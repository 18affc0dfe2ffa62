// The client side of a QUIC TLS session.

#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include "quic/tls.h"

namespace quic::detail {

// Each step returns on its first error and leaves what was already allocated in `tls`, whose
// destructor frees it. GnuTLS keeps the pointer to `settings.server_name` for verification, so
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
    // The ngtcp2 callbacks find the connection through this pointer, so `conn_ref` must outlive
    // the session's use.
    gnutls_session_set_ptr(tls.session, conn_ref);
    if (int rv = gnutls_credentials_set(tls.session, GNUTLS_CRD_CERTIFICATE, tls.credentials); rv != 0) {
        return tls_error("gnutls_credentials_set", rv);
    }
    // Mandatory makes the handshake fail when the server shares no protocol with a non-empty
    // offer.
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

}  // namespace quic::detail
