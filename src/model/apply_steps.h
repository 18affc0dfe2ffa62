#pragma once
// apply_message in its two halves: the work that needs no lock, and the moves under the lock.
// Apart so that each half can be measured on its own; apply_message runs both.

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "model/feed_message.h"
#include "model/scanner_state.h"

namespace model {

// A snapshot's rows already in the map that will replace `rows`.
struct StagedSnapshot {
    RowMap rows;
};

// An update's rows with their keys (copies of `sym`) already made.
struct StagedUpdate {
    std::vector<std::string> keys;
    std::vector<SymbolRow> rows;
};

using StagedMessage = std::variant<std::monostate, StagedSnapshot, StagedUpdate, AfterHoursGainers>;

// Prepares a decoded message outside the lock (a Ping stages as nothing). A snapshot's new map
// keeps the capacity of the current rows unless it needs far less; reading that capacity takes
// the lock for a moment. The caller must not hold the lock.
StagedMessage stage_message(SharedState& shared, WsMessage&& message);

// Takes the lock, moves the staged rows in, and leaves what they replaced in `staged`, so that
// the caller frees it after the lock is released. Whole or not at all: when memory runs out
// the state is unchanged and the exception reaches the caller. The caller must not hold the lock.
void commit_message(SharedState& shared, StagedMessage& staged);

}  // namespace model
