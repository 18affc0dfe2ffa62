#include "model/scanner_state.h"

#include <malloc.h>

#include <algorithm>
#include <new>
#include <utility>

#include "model/apply_steps.h"

namespace model {
namespace {

// A snapshot that needs less than this share of the room the rows have lets the map shrink.
constexpr std::size_t SHRINK_DIVISOR = 4;

// After a message this long, or a snapshot that let a map of this many rows shrink, the memory
// freed goes back to the system: the allocator would keep it for the rest of the run.
constexpr std::size_t GIVE_BACK_TEXT_BYTES = std::size_t{8} << 20;
constexpr std::size_t GIVE_BACK_ROWS = 16384;

bool shrank_much(const StagedMessage& replaced, std::size_t rows_now) {
    const auto* snapshot = std::get_if<StagedSnapshot>(&replaced);
    if (snapshot == nullptr) return false;
    const std::size_t before = snapshot->rows.capacity();
    return before >= GIVE_BACK_ROWS && rows_now * SHRINK_DIVISOR < before;
}

std::size_t current_capacity(SharedState& shared) {
    std::lock_guard lock(shared.mutex);
    return shared.state.rows.capacity();
}

// Keys are copied, rows moved; a later row with the same symbol replaces an earlier one whole.
StagedSnapshot stage_snapshot(SharedState& shared, std::vector<SymbolRow>& list) {
    StagedSnapshot staged;
    // Keeping the room spares the next snapshot of the same size the growth; a much smaller one
    // gets its own, so that a burst of rows does not hold its memory for the rest of the run.
    const std::size_t kept = current_capacity(shared);
    staged.rows.reserve(list.size() * SHRINK_DIVISOR < kept ? list.size() : std::max(kept, list.size()));
    for (SymbolRow& row : list) {
        std::string key = row.sym;
        staged.rows.put(std::move(key), row);
    }
    return staged;
}

StagedUpdate stage_update(std::vector<SymbolRow>& list) {
    StagedUpdate staged;
    staged.keys.reserve(list.size());
    for (const SymbolRow& row : list) staged.keys.push_back(row.sym);
    staged.rows = std::move(list);
    return staged;
}

// Each row goes in under its key; what a row replaces is swapped out into the list, to be freed
// after the lock. All rows go in, or none when memory runs out.
void commit_update(RowMap& rows, StagedUpdate& staged) { rows.put_all(staged.keys, staged.rows); }

}  // namespace

StagedMessage stage_message(SharedState& shared, WsMessage&& message) {
    if (auto* snapshot = std::get_if<Snapshot>(&message)) return stage_snapshot(shared, snapshot->symbols);
    if (auto* update = std::get_if<Update>(&message)) return stage_update(update->symbols);
    if (auto* gainers = std::get_if<AfterHoursGainers>(&message)) return std::move(*gainers);
    return std::monostate{};
}

void commit_message(SharedState& shared, StagedMessage& staged) {
    if (std::holds_alternative<std::monostate>(staged)) return;  // a Ping takes no lock
    std::lock_guard lock(shared.mutex);
    ScannerState& state = shared.state;
    if (auto* snapshot = std::get_if<StagedSnapshot>(&staged)) {
        state.rows.swap(snapshot->rows);
    } else if (auto* update = std::get_if<StagedUpdate>(&staged)) {
        commit_update(state.rows, *update);
    } else if (auto* gainers = std::get_if<AfterHoursGainers>(&staged)) {
        state.ah_rows.swap(gainers->symbols);
    }
}

StateHandle make_state(std::size_t max_rows) { return std::make_shared<SharedState>(max_rows); }

void apply_message(SharedState& shared, std::string_view text) {
    bool give_back = text.size() >= GIVE_BACK_TEXT_BYTES;
    try {
        util::Result<WsMessage> decoded = decode_message(text);
        if (!decoded) return;
        StagedMessage staged = stage_message(shared, std::move(*decoded));
        std::size_t rows_now = 0;
        if (const auto* snapshot = std::get_if<StagedSnapshot>(&staged)) rows_now = snapshot->rows.size();
        commit_message(shared, staged);
        give_back = give_back || shrank_much(staged, rows_now);
        // `staged` now holds what the message replaced; it is freed here, after the lock.
    } catch (const std::bad_alloc&) {
        // Memory ran out for this message: it is dropped like any bad one. Any other exception is
        // a fault of the program and goes on, to the fatal path.
    }
    // Off the lock, and on the feed's thread, never the screen's.
    if (give_back) malloc_trim(0);
}

void set_connected(SharedState& shared, bool connected) {
    std::lock_guard lock(shared.mutex);
    shared.state.connected = connected;
}

}  // namespace model
