#pragma once
// The locked half of apply_message, apart so that its cost can be measured on its own.

#include <chrono>

#include "model/feed_message.h"
#include "model/scanner_state.h"

namespace model {

// Applies an already decoded message: takes the lock for a Snapshot, Update or
// AfterHoursGainers (never for a Ping) and moves the rows in. The caller must not hold the lock.
void apply_decoded(SharedState& shared, WsMessage&& message);

// How long the calling thread's last apply_message or apply_decoded held the lock
// (zero when it did not take it). For benchmarks; costs two clock reads per message.
std::chrono::steady_clock::duration last_lock_hold();

}  // namespace model
