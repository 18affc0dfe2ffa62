#pragma once
// The root certificates that wss and QUIC servers are verified against: the set built into the
// program, or the PEM file that SSL_CERT_FILE names (the variable OpenSSL's own tools read), for
// a network whose TLS is inspected by a company root.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace feed {

inline constexpr const char* ROOTS_FILE_VARIABLE = "SSL_CERT_FILE";
// A roots file larger than this is refused unread: Debian's whole bundle is about 200 KB.
inline constexpr std::size_t MAX_ROOTS_FILE_SIZE = 16u * 1024 * 1024;

struct TrustedRoots {
    std::string pem;          // the certificates, each as a PEM block
    std::size_t count = 0;    // how many
    std::string origin;       // where they came from, for people: "built in (…)" or "SSL_CERT_FILE=…"
};

// The set generated at build time from the configured bundle.
const TrustedRoots& builtin_trusted_roots();

// The certificates of a PEM file: a regular file of at most MAX_ROOTS_FILE_SIZE bytes holding at
// least one certificate, every certificate block readable. Text around the blocks, and blocks of
// other kinds, are skipped. Never blocks on a FIFO or a device.
util::Result<TrustedRoots> read_trusted_roots_file(const std::string& path);

// The roots in effect for `variable_value`, the value of SSL_CERT_FILE or null when it is unset:
// the built-in set when unset, otherwise that file's certificates. Errors name the variable and
// the file.
util::Result<TrustedRoots> choose_trusted_roots(const char* variable_value);

// choose_trusted_roots for this process's environment.
util::Result<TrustedRoots> trusted_roots_from_environment();

// Whether a connection verifies its server and so needs the trusted roots: over QUIC, or to a
// WebSocket URL that is not plain ws://. A plain ws:// connection neither reads SSL_CERT_FILE,
// which a machine may set for every program, nor holds any roots. A URL that does not parse
// counts as verifying: the attempt reports the URL, after an unusable SSL_CERT_FILE.
bool verifies_server(bool quic, std::string_view ws_url);

// The subject of each certificate of a PEM text, in order (RFC 2253 form).
std::vector<std::string> certificate_subjects(std::string_view pem);

}  // namespace feed
