#include "feed/feed_options.h"

#include <cstddef>

namespace feed {
namespace detail {
// Generated at build time from the configured PEM bundle (cmake/EmbedRoots.cmake).
extern const unsigned char TRUSTED_ROOTS_PEM[];
extern const std::size_t TRUSTED_ROOTS_PEM_SIZE;
}  // namespace detail

const std::string& builtin_trusted_roots() {
    static const std::string roots(reinterpret_cast<const char*>(detail::TRUSTED_ROOTS_PEM),
                                   detail::TRUSTED_ROOTS_PEM_SIZE);
    return roots;
}

FeedOptions default_feed_options() {
    FeedOptions options;
    options.trusted_roots_pem = builtin_trusted_roots();
    return options;
}

}  // namespace feed
