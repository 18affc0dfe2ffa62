#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "feed/feed_options.h"
#include "feed/trusted_roots.h"

namespace {

namespace fs = std::filesystem;

std::size_t count_occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

const std::string BEGIN = "-----BEGIN CERTIFICATE-----";

// The first `count` PEM blocks of the built-in set, as they stand there.
std::string first_builtin_blocks(std::size_t count) {
    const std::string& pem = feed::builtin_trusted_roots().pem;
    std::size_t end = 0;
    for (std::size_t i = 0; i < count; ++i) {
        end = pem.find("-----END CERTIFICATE-----", end);
        end += std::string("-----END CERTIFICATE-----\n").size();
    }
    return pem.substr(0, end);
}

TEST(TrustedRoots, EveryEmbeddedCertificateParsesAsCa) {
    const feed::TrustedRoots& roots = feed::builtin_trusted_roots();
    const std::size_t markers = count_occurrences(roots.pem, BEGIN);
    ASSERT_GT(markers, 0u);
    EXPECT_EQ(roots.count, markers);

    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(roots.pem.data(), int(roots.pem.size())), &BIO_free);
    std::size_t parsed = 0;
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        EXPECT_GT(X509_check_ca(cert), 0) << "certificate " << parsed << " is not a CA";
        X509_free(cert);
        ++parsed;
    }
    EXPECT_EQ(parsed, markers);
    EXPECT_EQ(feed::certificate_subjects(roots.pem).size(), markers);
    EXPECT_NE(roots.origin.find(SCANNER_TRUSTED_ROOTS_BUNDLE), std::string::npos) << roots.origin;
}

TEST(TrustedRoots, ConfiguredBundleIsWhatIsEmbedded) {
    const fs::path bundle = SCANNER_TRUSTED_ROOTS_BUNDLE;
    const std::string& pem = feed::builtin_trusted_roots().pem;
    if (!fs::is_directory(bundle)) GTEST_SKIP() << "bundle is a single file";
    // The default, Debian's Mozilla set: one root a file, all of them embedded, nothing else.
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(bundle)) {
        const auto ext = entry.path().extension();
        if (ext == ".crt" || ext == ".pem") ++files;
    }
    EXPECT_EQ(count_occurrences(pem, BEGIN), files);
    EXPECT_GT(files, 100u);
}

TEST(TrustedRoots, DefaultFeedOptionsHoldTheBuiltInSet) {
    EXPECT_EQ(feed::default_feed_options().trusted_roots.pem, feed::builtin_trusted_roots().pem);
}

TEST(FeedOptions, DefaultsAreTheClientsDelayAndLimits) {
    const feed::FeedOptions options = feed::default_feed_options();
    EXPECT_EQ(options.reconnect_delay, std::chrono::seconds(5));
    EXPECT_EQ(options.opening_limit, std::chrono::seconds(30));
    EXPECT_EQ(options.write_progress_limit, std::chrono::seconds(30));
    EXPECT_EQ(options.connection_attempt_delay, std::chrono::milliseconds(250));
    EXPECT_EQ(options.step_limit, std::chrono::milliseconds(0)) << "the client bounds no single step";
}

class RootsFile : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("roots-test-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path write(const std::string& name, const std::string& text) const {
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return dir_ / name;
    }
    fs::path dir_;
};

TEST_F(RootsFile, ABundleWithTextAndOtherBlocksAroundGivesItsCertificates) {
    const std::string three = first_builtin_blocks(3);
    const std::string text = "# company roots\n" + three + "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\ntrailing words\n";
    const fs::path file = write("bundle.pem", text);
    const auto roots = feed::read_trusted_roots_file(file.string());
    ASSERT_TRUE(roots) << roots.error().description;
    EXPECT_EQ(roots->count, 3u);
    EXPECT_EQ(feed::certificate_subjects(roots->pem), feed::certificate_subjects(three));
    EXPECT_EQ(roots->origin, "SSL_CERT_FILE=" + file.string() + " (3 certificate(s))");

    const auto chosen = feed::choose_trusted_roots(file.c_str());
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->pem, roots->pem);
}

TEST_F(RootsFile, UnusableFilesAreRefusedWithTheVariableTheFileAndWhy) {
    const std::string good = first_builtin_blocks(2);
    std::string broken = good;
    broken.replace(broken.rfind(BEGIN) + BEGIN.size() + 1, 8, "!!!!!!!!");  // the second block's base64
    std::string garbage(64 * 1024, '\0');
    std::mt19937 random(7);
    for (char& c : garbage) c = static_cast<char>(random());

    struct Case {
        std::string name;
        std::function<fs::path()> make;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"missing", [&] { return dir_ / "none.pem"; }, "cannot be opened: No such file or directory"},
        {"empty", [&] { return write("empty.pem", ""); }, "holds no certificate"},
        {"garbage", [&] { return write("garbage.pem", garbage); }, "holds no certificate"},
        {"a block that does not decode", [&] { return write("broken.pem", broken); }, "certificate 2 cannot be read"},
        {"a folder", [&] { fs::create_directory(dir_ / "folder"); return dir_ / "folder"; }, "is a folder"},
        {"a FIFO", [&] { ::mkfifo((dir_ / "fifo").c_str(), 0600); return dir_ / "fifo"; }, "is not a regular file"},
        {"larger than the bound", [&] {
             const fs::path huge = write("huge.pem", "");
             fs::resize_file(huge, feed::MAX_ROOTS_FILE_SIZE + 1);
             return huge;
         }, "is larger than 16 MiB"},
    };
    for (const Case& c : cases) {
        const fs::path file = c.make();
        const auto roots = feed::choose_trusted_roots(file.c_str());
        ASSERT_FALSE(roots) << c.name;
        const std::string& description = roots.error().description;
        EXPECT_TRUE(description.starts_with("SSL_CERT_FILE=" + file.string() + ": ")) << c.name << ": " << description;
        EXPECT_NE(description.find(c.reason), std::string::npos) << c.name << ": " << description;
    }
}

TEST(TrustedRootsChoice, UnsetMeansBuiltInAndEmptyIsRefused) {
    const auto unset = feed::choose_trusted_roots(nullptr);
    ASSERT_TRUE(unset);
    EXPECT_EQ(unset->pem, feed::builtin_trusted_roots().pem);
    EXPECT_TRUE(unset->origin.starts_with("built in (")) << unset->origin;

    const auto empty = feed::choose_trusted_roots("");
    ASSERT_FALSE(empty);
    EXPECT_NE(empty.error().description.find("SSL_CERT_FILE is set but empty"), std::string::npos);
}

}  // namespace
