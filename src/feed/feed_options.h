#pragma once
// What both feed clients are given besides their URL and the state.

#include <chrono>
#include <string>

#include "feed/trusted_roots.h"

namespace feed {

inline constexpr std::chrono::seconds RECONNECT_DELAY{5};
// Opening a connection once TCP is up: TLS, the upgrade, the QUIC handshake and the auth reply
// together (as long as Beast suggests for a client's handshake).
inline constexpr std::chrono::seconds OPENING_LIMIT{30};
// What this side writes on an open connection (a pong, a close) may make no progress this long.
inline constexpr std::chrono::seconds WRITE_PROGRESS_LIMIT{30};
// Happy Eyeballs: the next address is tried when the one before has not connected this long.
inline constexpr std::chrono::milliseconds CONNECTION_ATTEMPT_DELAY{250};

struct FeedOptions {
    // The built-in set unless SSL_CERT_FILE or a test gives others.
    TrustedRoots trusted_roots;
    // Wait between attempts; tests shorten it.
    std::chrono::milliseconds reconnect_delay = RECONNECT_DELAY;
    std::chrono::milliseconds opening_limit = OPENING_LIMIT;
    // When not zero, each step of opening on its own, name resolution and TCP included, fails
    // after this long with "no answer within …" (the probe's bound, for a user at the prompt).
    std::chrono::milliseconds step_limit{0};
    std::chrono::milliseconds write_progress_limit = WRITE_PROGRESS_LIMIT;
    std::chrono::milliseconds connection_attempt_delay = CONNECTION_ATTEMPT_DELAY;
    // TCP keep-alive of the WebSocket connection: a peer that is gone (not merely quiet) is
    // noticed after idle + interval * probes; tests shorten it.
    std::chrono::seconds keep_alive_idle{30};
    std::chrono::seconds keep_alive_interval{10};
    int keep_alive_probes = 3;
};

// The built-in roots and the constants above.
FeedOptions default_feed_options();

}  // namespace feed
