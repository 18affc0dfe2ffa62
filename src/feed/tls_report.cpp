/*
 * Puts the state of an OpenSSL handle after a handshake into words for a diagnosis, and sorts
 * verification results into the kinds of certificate fault. tls_report only reads the handle, so
 * it serves a failed handshake as well as a finished one, but the handle must still exist.
 */
#include "feed/tls_report.h"

#include <memory>
#include <string>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/x509.h>

#include "feed/memory_bio.h"

namespace feed {
namespace {

// Gives "?" when printing fails. With the RFC 2253 flag the print call returns the length written,
// so the test is for a negative value: an empty name gives 0 and is no failure.
std::string name_text(const X509_NAME* name) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio || X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253) < 0) return "?";
    return memory_bio_text(bio.get());
}

std::string time_text(const ASN1_TIME* time) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio || ASN1_TIME_print(bio.get(), time) != 1) return "?";
    return memory_bio_text(bio.get());
}

}  // namespace

// X509_V_OK would fall through to Other, so a caller has to test for it first, as tls_failure
// does.
CertificateFault certificate_fault(long verify_result) {
    switch (verify_result) {
        // Here the server's own certificate is self-signed; a self-signed one higher in the chain
        // is a root outside the trusted set, hence Untrusted below.
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT: return CertificateFault::SelfSigned;
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_UNTRUSTED: return CertificateFault::Untrusted;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH: return CertificateFault::WrongName;
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID: return CertificateFault::OutsideDates;
        default: return CertificateFault::Other;
    }
}

StepReport tls_report(SSL* ssl_handle, bool ok) {
    // Independent of `ok`: a handshake broken off for another reason can give a failed step beside
    // "verify: ok".
    const long verdict = SSL_get_verify_result(ssl_handle);
    StepReport report{Step::Tls, ok, std::string("verify: ") + X509_verify_cert_error_string(verdict), {}};
    report.details.emplace_back("version", SSL_get_version(ssl_handle));
    const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl_handle);
    report.details.emplace_back("cipher", cipher ? SSL_CIPHER_get_name(cipher) : "(none)");
    const char* sni = SSL_get_servername(ssl_handle, TLSEXT_NAMETYPE_host_name);
    report.details.emplace_back("sni", sni ? sni : "(none: IP address)");
    // The chain as the peer sent it, leaf first (kept even when verification failed).
    if (STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl_handle)) {
        // The chain and its certificates still belong to the handle, so nothing is freed here.
        for (int index = 0; index < sk_X509_num(chain); ++index) {
            X509* cert = sk_X509_value(chain, index);
            const std::string prefix = "cert " + std::to_string(index) + " ";
            report.details.emplace_back(prefix + "subject", name_text(X509_get_subject_name(cert)));
            report.details.emplace_back(prefix + "issuer", name_text(X509_get_issuer_name(cert)));
            report.details.emplace_back(prefix + "valid",
                                        time_text(X509_get0_notBefore(cert)) + " to " + time_text(X509_get0_notAfter(cert)));
        }
    }
    report.details.emplace_back("verify", X509_verify_cert_error_string(verdict));
    return report;
}

}  // namespace feed
