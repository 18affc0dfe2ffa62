#pragma once
// The messages of a recording, as scanner-sim sends them to every connection.

#include <chrono>
#include <string>
#include <vector>

#include "util/result.h"

namespace sim {

struct ReplayMessage {
    // When to send it, counted from the connection's first message (the recording's gaps
    // divided by the speed).
    std::chrono::steady_clock::duration due{};
    std::string text;
};

// Empty: serve the market.
using Replay = std::vector<ReplayMessage>;

// Reads the recording at `path` for replay at `speed` (0: every message due at once). A file
// that is missing, unreadable, malformed or empty is an error that names it.
util::Result<Replay> load_replay(const std::string& path, double speed);

}  // namespace sim
