#pragma once
// What to try next after a failed attempt: a short hint for the step that failed.

#include <string>

#include "cli/args.h"
#include "feed/feed_cycle.h"

namespace probe {

// A hint for the step that failed, from its description and the options the attempt ran with;
// empty when there is nothing useful to add.
std::string hint_for(feed::Step step, const std::string& description, const cli::Args& args);

}  // namespace probe
