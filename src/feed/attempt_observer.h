#pragma once
// An optional witness of one attempt, for a diagnosis tool: each step that completed or failed,
// with the facts found on the way. The client passes none and pays nothing.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "feed/feed_cycle.h"

namespace feed {

struct StepReport {
    Step step = Step::Internal;
    bool ok = true;
    std::string summary;                                       // one line, no secrets
    std::vector<std::pair<std::string, std::string>> details;  // name, value; in order
};

struct AttemptObserver {
    std::function<void(const StepReport&)> on_step;
};

// Calls the observer when there is one.
inline void report_step(const AttemptObserver* observer, StepReport report) {
    if (observer && observer->on_step) observer->on_step(report);
}

}  // namespace feed
