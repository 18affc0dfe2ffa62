#pragma once
// GnuTLS sessions set up for QUIC (internal to the QUIC layer).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include "quic/ending.h"
#include "quic/settings.h"
#include "util/result.h"

namespace quic::detail {

// Owns the credentials and the session; frees both.
struct TlsState {
    TlsState() = default;
    TlsState(const TlsState&) = delete;
    TlsState& operator=(const TlsState&) = delete;
    ~TlsState();

    gnutls_certificate_credentials_t credentials = nullptr;
    gnutls_session_t session = nullptr;
    std::vector<std::string> alpn;  // kept alive for gnutls_alpn_set_protocols
};

// Client session: trusted roots, priority, ALPN offer, SNI for DNS names, chain and name
// verified during the handshake. `conn_ref` becomes the session pointer.
util::Result<void> init_client_tls(TlsState& tls, const ClientTlsSettings& settings, ngtcp2_crypto_conn_ref* conn_ref);

// Server session with `hook` called after the ClientHello has been processed.
util::Result<void> init_server_tls(TlsState& tls, const ServerTlsSettings& settings, ngtcp2_crypto_conn_ref* conn_ref,
                                   gnutls_handshake_hook_func hook);

// Loads the certificate and key once, to report a bad pair before any client comes.
util::Result<void> check_server_credentials(const ServerTlsSettings& settings);

// The application protocol the handshake selected, if any.
std::optional<std::string> selected_alpn(gnutls_session_t session);

// Why a handshake failed, from the certificate verification status or the TLS alert.
std::string describe_tls_failure(gnutls_session_t session, std::uint8_t alert);

// What the certificate verification status names, None when it passed (or did not run).
CertificateProblem certificate_problem(gnutls_session_t session);

// Shared by both sides' set-up.
util::Error tls_error(std::string_view what, int code);
gnutls_datum_t datum(const std::string& text);  // refers to `text`, which must outlive it
util::Result<void> set_alpn(TlsState& tls, const std::vector<std::string>& alpn, unsigned flags);
util::Result<void> set_priority(gnutls_session_t session, const std::string& priority);

// True for an IPv4 or IPv6 address literal (these get no SNI).
bool is_ip_literal(std::string_view name);

}  // namespace quic::detail
