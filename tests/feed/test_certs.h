#pragma once
// Certificates made on the fly for the TLS tests: a test CA and server certificates.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace feed_test {

struct KeyAndCert {
    std::string key_pem;
    std::string cert_pem;
};

struct LeafSpec {
    std::vector<std::string> dns_names;
    std::vector<std::string> ip_addresses;
    // Validity relative to now.
    std::chrono::hours not_before{-24};
    std::chrono::hours not_after{24 * 30};
};

// A self-signed CA certificate (EC P-256).
KeyAndCert make_ca(const std::string& common_name);

// A server certificate issued by `issuer`, or self-signed when `issuer` is null.
KeyAndCert make_server_cert(const LeafSpec& leaf, const KeyAndCert* issuer);

// A fresh temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Writes `text` into a file of that name in the folder and returns its path.
    std::filesystem::path write(const std::string& name, const std::string& text) const;

private:
    std::filesystem::path path_;
};

}  // namespace feed_test
