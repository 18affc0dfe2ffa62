#pragma once
// The one record shared by the feed task and the screen loop, behind one mutex.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "model/feed_message.h"
#include "model/row_map.h"

namespace model {

struct ScannerState {
    explicit ScannerState(std::size_t max_rows_) : max_rows(max_rows_) {}

    RowMap rows;  // by `sym`
    std::vector<AhRow> ah_rows;
    std::string search;
    bool search_mode = false;
    std::size_t tab = 0;
    std::size_t scroll = 0;
    std::size_t max_rows = 0;
    bool connected = false;
};

// The state with its mutex; every field is read and written only while `mutex` is held.
struct SharedState {
    explicit SharedState(std::size_t max_rows) : state(max_rows) {}

    std::mutex mutex;
    ScannerState state;
};

using StateHandle = std::shared_ptr<SharedState>;

StateHandle make_state(std::size_t max_rows);

// Decodes `text` outside the lock and applies it under the lock, whole or not at all.
// A text that does not decode, or for which memory runs out, is dropped silently; any other
// exception is a fault of the program and is not caught here.
// After a very long text, or a snapshot that shrank the rows a lot, it hands freed memory back
// to the system (after the lock, which makes this call take longer).
// The caller must not hold the lock.
void apply_message(SharedState& shared, std::string_view text);

// Writes the `connected` flag under the lock. The caller must not hold the lock.
void set_connected(SharedState& shared, bool connected);

}  // namespace model
