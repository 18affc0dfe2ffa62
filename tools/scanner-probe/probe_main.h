#pragma once
// The whole probe: parse the words, run one attempt, print, and return the exit status.

#include <span>
#include <string_view>

namespace probe {

// `words` excludes the program name. The trusted roots are the client's, read as the client
// reads them: SSL_CERT_FILE's file when it is set, the built-in set otherwise, and neither for a
// plain ws:// URL.
int run_probe(std::span<const std::string_view> words);

}  // namespace probe
