/*
 * Provides the pieces both sides of a QUIC TLS set-up share, and reads the outcome of a handshake
 * back out of a GnuTLS session. The set-up helpers turn GnuTLS return codes into `util::Result`
 * errors, so a caller can stop at the first failure and leave the clean-up to the `TlsState`
 * destructor. After a handshake, the text for people and the `CertificateProblem` value both start
 * from the session's stored verification status, so they agree on whether the certificate failed.
 */
#include "quic/tls.h"

#include <boost/asio/ip/address.hpp>
#include <gnutls/x509.h>

namespace quic::detail {

util::Error tls_error(std::string_view what, int code) {
    return util::make_error(std::string(what) + ": " + gnutls_strerror(code));
}

gnutls_datum_t datum(const std::string& text) {
    return gnutls_datum_t{reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
                          static_cast<unsigned>(text.size())};
}

util::Result<void> set_alpn(TlsState& tls, const std::vector<std::string>& alpn, unsigned flags) {
    // An empty list succeeds without touching the session, so `flags` has no effect then, not even
    // a mandatory one.
    if (alpn.empty()) return {};
    // The datums built below point into these copies, not into the caller's strings, so the
    // assignment has to come before the loop.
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
        // `error_position` points into `priority` where parsing stopped, so the message quotes the
        // rest of the string from there.
        std::string where = error_position != nullptr ? std::string(" at '") + error_position + "'" : "";
        return util::make_error(std::string("invalid TLS priority string") + where + ": " + gnutls_strerror(rv));
    }
    return {};
}

TlsState::~TlsState() {
    // The session refers to the credentials without owning them, so it goes first. Either may
    // still be null when set-up stopped early.
    if (session != nullptr) gnutls_deinit(session);
    if (credentials != nullptr) gnutls_certificate_free_credentials(credentials);
}

std::optional<std::string> selected_alpn(gnutls_session_t session) {
    gnutls_datum_t protocol{};
    if (gnutls_alpn_get_selected_protocol(session, &protocol) != 0) return std::nullopt;
    // Copied because the bytes belong to the session and would dangle once it is freed.
    return std::string(reinterpret_cast<const char*>(protocol.data), protocol.size);
}

std::string describe_tls_failure(gnutls_session_t session, std::uint8_t alert) {
    if (session != nullptr) {
        // A failed verification is reported ahead of the alert, since it says more about the
        // cause.
        if (unsigned status = gnutls_session_get_verify_cert_status(session); status != 0) {
            gnutls_datum_t text{};
            std::string description = "certificate verification failed";
            if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0) == 0) {
                description += ": ";
                description.append(reinterpret_cast<const char*>(text.data), text.size);
                gnutls_free(text.data);
                // GnuTLS ends each sentence with a blank, the last one too.
                while (!description.empty() && description.back() == ' ') description.pop_back();
            }
            return description;
        }
    }
    if (alert != 0) {
        // A code GnuTLS has no name for is shown by number, such as "alert 200".
        const char* name = gnutls_alert_get_name(static_cast<gnutls_alert_description_t>(alert));
        return std::string("TLS handshake failed: ") + (name != nullptr ? name : "alert " + std::to_string(alert));
    }
    return "TLS handshake failed";
}

namespace {

// The peer's own certificate names itself as its issuer.
bool peer_is_self_issued(gnutls_session_t session) {
    unsigned count = 0;
    const gnutls_datum_t* chain = gnutls_certificate_get_peers(session, &count);
    if (chain == nullptr || count == 0) return false;
    gnutls_x509_crt_t leaf = nullptr;
    if (gnutls_x509_crt_init(&leaf) != 0) return false;
    // The import has to succeed before the certificate is compared with itself. The check matches
    // issuer and subject names and key identifiers; it does not verify the signature.
    const bool self_issued = gnutls_x509_crt_import(leaf, &chain[0], GNUTLS_X509_FMT_DER) == 0 &&
                             gnutls_x509_crt_check_issuer(leaf, leaf) == 1;
    gnutls_x509_crt_deinit(leaf);
    return self_issued;
}

}  // namespace

CertificateProblem certificate_problem(gnutls_session_t session) {
    if (session == nullptr) return CertificateProblem::None;
    const unsigned status = gnutls_session_get_verify_cert_status(session);
    if (status == 0) return CertificateProblem::None;
    // Several status bits can be set at once and the first match wins: a self-issued certificate
    // that has also expired gives `SelfSigned`, not `OutsideDates`.
    if ((status & (GNUTLS_CERT_SIGNER_NOT_FOUND | GNUTLS_CERT_SIGNER_NOT_CA)) != 0) {
        return peer_is_self_issued(session) ? CertificateProblem::SelfSigned : CertificateProblem::Untrusted;
    }
    if ((status & GNUTLS_CERT_UNEXPECTED_OWNER) != 0) return CertificateProblem::WrongName;
    if ((status & (GNUTLS_CERT_EXPIRED | GNUTLS_CERT_NOT_ACTIVATED)) != 0) return CertificateProblem::OutsideDates;
    return CertificateProblem::Other;
}

bool is_ip_literal(std::string_view name) {
    // With an error code, a name that is no address is reported here instead of thrown: "::1"
    // gives true, "example.com" false.
    boost::system::error_code error;
    (void)boost::asio::ip::make_address(name, error);
    return !error;
}

}  // namespace quic::detail
