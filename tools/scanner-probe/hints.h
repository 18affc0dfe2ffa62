#pragma once
// What to try next after a failed attempt: a short hint chosen from the step and the cause.

#include <string>

#include "cli/args.h"
#include "feed/feed_cycle.h"

namespace probe {

// A hint for how the attempt ended, from its step and cause (never from its description's words)
// and the options it ran with; empty when there is nothing useful to add. A URL that does not
// parse gets a hint from the URL as given.
std::string hint_for(const feed::AttemptEnd& ended, const cli::Args& args);

}  // namespace probe
