/*
 * Builds the default feed options, filling in the built-in trusted roots.
 */
#include "feed/feed_options.h"

namespace feed {

FeedOptions default_feed_options() {
    FeedOptions options;
    options.trusted_roots = builtin_trusted_roots();
    return options;
}

}  // namespace feed
