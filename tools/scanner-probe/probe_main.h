#pragma once
// The whole probe: parse the words, run one attempt, print, and return the exit status.

#include <span>
#include <string_view>

#include "feed/feed_options.h"

namespace probe {

// `words` excludes the program name. `feed_options` carries the trusted roots: the built-in set
// for the installed program; tests pass their own CA.
int run_probe(std::span<const std::string_view> words, const feed::FeedOptions& feed_options);

}  // namespace probe
