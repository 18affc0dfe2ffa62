/*
 * Reads the client's built-in PEM text one certificate at a time and returns the subject names in
 * RFC 2253 form.
 */
#include "roots.h"

#include <memory>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "feed/feed_options.h"

namespace probe {

std::vector<std::string> builtin_root_subjects() {
    const std::string& pem = feed::builtin_trusted_roots();
    // The BIO reads the text in place, so pem has to outlive it.
    std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    std::vector<std::string> subjects;
    while (in) {
        std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr), &X509_free);
        // Null means the end of the text or a block that does not parse; the subjects read so far
        // are returned.
        if (!cert) break;
        std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
        X509_NAME_print_ex(out.get(), X509_get_subject_name(cert.get()), 0, XN_FLAG_RFC2253);
        char* data = nullptr;
        const long size = BIO_get_mem_data(out.get(), &data);
        // The data belongs to the BIO, so it is copied before the BIO is freed.
        subjects.emplace_back(data, size > 0 ? static_cast<std::size_t>(size) : 0);
    }
    return subjects;
}

}  // namespace probe
