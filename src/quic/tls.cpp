#include "quic/tls.h"

#include <boost/asio/ip/address.hpp>

namespace quic::detail {

util::Error tls_error(std::string_view what, int code) {
    return util::make_error(std::string(what) + ": " + gnutls_strerror(code));
}

gnutls_datum_t datum(const std::string& text) {
    return gnutls_datum_t{reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
                          static_cast<unsigned>(text.size())};
}

util::Result<void> set_alpn(TlsState& tls, const std::vector<std::string>& alpn, unsigned flags) {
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
        std::string where = error_position != nullptr ? std::string(" at '") + error_position + "'" : "";
        return util::make_error(std::string("invalid TLS priority string") + where + ": " + gnutls_strerror(rv));
    }
    return {};
}

TlsState::~TlsState() {
    if (session != nullptr) gnutls_deinit(session);
    if (credentials != nullptr) gnutls_certificate_free_credentials(credentials);
}

std::optional<std::string> selected_alpn(gnutls_session_t session) {
    gnutls_datum_t protocol{};
    if (gnutls_alpn_get_selected_protocol(session, &protocol) != 0) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(protocol.data), protocol.size);
}

std::string describe_tls_failure(gnutls_session_t session, std::uint8_t alert) {
    if (session != nullptr) {
        if (unsigned status = gnutls_session_get_verify_cert_status(session); status != 0) {
            gnutls_datum_t text{};
            std::string description = "certificate verification failed";
            if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0) == 0) {
                description += ": ";
                description.append(reinterpret_cast<const char*>(text.data), text.size);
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
    boost::system::error_code error;
    (void)boost::asio::ip::make_address(name, error);
    return !error;
}

}  // namespace quic::detail
