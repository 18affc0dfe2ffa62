#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "feed/feed_options.h"

namespace {

std::size_t count_occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

TEST(TrustedRoots, EveryEmbeddedCertificateParsesAsCa) {
    const std::string& pem = feed::builtin_trusted_roots();
    const std::size_t markers = count_occurrences(pem, "-----BEGIN CERTIFICATE-----");
    ASSERT_GT(markers, 0u);

    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), int(pem.size())), &BIO_free);
    std::size_t parsed = 0;
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        EXPECT_GT(X509_check_ca(cert), 0) << "certificate " << parsed << " is not a CA";
        X509_free(cert);
        ++parsed;
    }
    EXPECT_EQ(parsed, markers);
}

TEST(TrustedRoots, ConfiguredBundleIsWhatIsEmbedded) {
    const std::filesystem::path bundle = SCANNER_TRUSTED_ROOTS_BUNDLE;
    const std::string& pem = feed::builtin_trusted_roots();
    if (!std::filesystem::is_directory(bundle)) GTEST_SKIP() << "bundle is a single file";
    // The default, Debian's Mozilla set: one root a file, all of them embedded, nothing else.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(bundle)) {
        const auto ext = entry.path().extension();
        if (ext == ".crt" || ext == ".pem") ++files;
    }
    EXPECT_EQ(count_occurrences(pem, "-----BEGIN CERTIFICATE-----"), files);
    EXPECT_GT(files, 100u);
}

TEST(TrustedRoots, DefaultOptionsUseThemAndFiveSeconds) {
    const feed::FeedOptions options = feed::default_feed_options();
    EXPECT_EQ(options.trusted_roots_pem, feed::builtin_trusted_roots());
    EXPECT_EQ(options.reconnect_delay, std::chrono::seconds(5));
    EXPECT_EQ(feed::RECONNECT_DELAY, std::chrono::seconds(5));
}

}  // namespace
