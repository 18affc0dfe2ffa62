// The probe with the trusted roots read from a file: probe_with_test_roots ROOTS.pem [probe options].
// For tests only; the installed program always uses the built-in set.

#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "feed/feed_options.h"
#include "probe_main.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::ifstream in(argv[1]);
    std::ostringstream roots;
    roots << in.rdbuf();
    feed::FeedOptions options = feed::default_feed_options();
    options.trusted_roots_pem = roots.str();
    const std::vector<std::string_view> words(argv + 2, argv + argc);
    return probe::run_probe(words, options);
}
