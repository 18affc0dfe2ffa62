#include "test_certs.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace feed_test {
namespace {

struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Free>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

Owned<EVP_PKEY> make_key() {
    Owned<EVP_PKEY> key(EVP_EC_gen("P-256"));
    check(key != nullptr, "EVP_EC_gen");
    return key;
}

std::string key_to_pem(EVP_PKEY* key) {
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "write key");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, std::size_t(size));
}

std::string cert_to_pem(X509* cert) {
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(bio.get(), cert) == 1, "write cert");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, std::size_t(size));
}

Owned<EVP_PKEY> key_from_pem(const std::string& pem) {
    Owned<BIO> bio(BIO_new_mem_buf(pem.data(), int(pem.size())));
    Owned<EVP_PKEY> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    check(key != nullptr, "read key");
    return key;
}

Owned<X509> cert_from_pem(const std::string& pem) {
    Owned<BIO> bio(BIO_new_mem_buf(pem.data(), int(pem.size())));
    Owned<X509> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    check(cert != nullptr, "read cert");
    return cert;
}

void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    Owned<X509_EXTENSION> extension(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
    check(extension != nullptr, "extension");
    check(X509_add_ext(cert, extension.get(), -1) == 1, "add extension");
}

Owned<X509> new_cert(EVP_PKEY* key, const std::string& common_name, std::chrono::hours not_before,
                     std::chrono::hours not_after) {
    Owned<X509> cert(X509_new());
    check(X509_set_version(cert.get(), 2) == 1, "version");
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "serial");
    serial[0] &= 0x7F;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
    BN_free(number);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), long(not_before.count()) * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), long(not_after.count()) * 3600);
    check(X509_set_pubkey(cert.get(), key) == 1, "pubkey");
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                               -1, -1, 0);
    return cert;
}

}  // namespace

KeyAndCert make_ca(const std::string& common_name) {
    auto key = make_key();
    auto cert = new_cert(key.get(), common_name, std::chrono::hours(-24), std::chrono::hours(24 * 365));
    check(X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get())) == 1, "issuer");
    add_extension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign CA");
    return {key_to_pem(key.get()), cert_to_pem(cert.get())};
}

KeyAndCert make_server_cert(const LeafSpec& leaf, const KeyAndCert* issuer) {
    auto key = make_key();
    const std::string common_name = leaf.dns_names.empty() ? "test server" : leaf.dns_names.front();
    auto cert = new_cert(key.get(), common_name, leaf.not_before, leaf.not_after);

    Owned<X509> issuer_cert;
    Owned<EVP_PKEY> issuer_key;
    if (issuer) {
        issuer_cert = cert_from_pem(issuer->cert_pem);
        issuer_key = key_from_pem(issuer->key_pem);
    }
    X509* signer_cert = issuer ? issuer_cert.get() : cert.get();
    EVP_PKEY* signer_key = issuer ? issuer_key.get() : key.get();
    check(X509_set_issuer_name(cert.get(), X509_get_subject_name(signer_cert)) == 1, "issuer");

    std::string names;
    for (const auto& dns : leaf.dns_names) names += (names.empty() ? "" : ",") + ("DNS:" + dns);
    for (const auto& ip : leaf.ip_addresses) names += (names.empty() ? "" : ",") + ("IP:" + ip);
    add_extension(cert.get(), signer_cert, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), signer_cert, NID_key_usage, "critical,digitalSignature");
    add_extension(cert.get(), signer_cert, NID_ext_key_usage, "serverAuth");
    if (!names.empty()) add_extension(cert.get(), signer_cert, NID_subject_alt_name, names);
    check(X509_sign(cert.get(), signer_key, EVP_sha256()) > 0, "sign server cert");
    return {key_to_pem(key.get()), cert_to_pem(cert.get())};
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "feed-test-XXXXXX").string();
    check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::write(const std::string& name, const std::string& text) const {
    const auto file = path_ / name;
    std::ofstream out(file, std::ios::binary);
    out << text;
    check(bool(out), "write file");
    return file;
}

}  // namespace feed_test
