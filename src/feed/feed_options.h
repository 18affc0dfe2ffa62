#pragma once
// What both feed clients are given besides their URL and the state.

#include <chrono>
#include <string>

namespace feed {

inline constexpr std::chrono::seconds RECONNECT_DELAY{5};

struct FeedOptions {
    // PEM text of the trusted root certificates (the built-in set unless a test passes its own).
    std::string trusted_roots_pem;
    // Wait between attempts; tests shorten it.
    std::chrono::milliseconds reconnect_delay = RECONNECT_DELAY;
    // TCP keep-alive of the WebSocket connection: a peer that is gone (not merely quiet) is
    // noticed after idle + interval * probes; tests shorten it.
    std::chrono::seconds keep_alive_idle{30};
    std::chrono::seconds keep_alive_interval{10};
    int keep_alive_probes = 3;
};

// The built-in root set, generated at build time from the configured PEM bundle.
const std::string& builtin_trusted_roots();

FeedOptions default_feed_options();

}  // namespace feed
