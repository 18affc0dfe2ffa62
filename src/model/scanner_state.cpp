#include "model/scanner_state.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "model/apply_decoded.h"

namespace model {
namespace {

using RowMap = decltype(ScannerState::rows);
using Clock = std::chrono::steady_clock;

thread_local Clock::duration lock_hold{};

// The state's lock, with the time it is held noted for last_lock_hold().
class TimedLock {
public:
    explicit TimedLock(std::mutex& mutex) : lock_(mutex), start_(Clock::now()) {}
    ~TimedLock() { lock_hold = Clock::now() - start_; }
    TimedLock(const TimedLock&) = delete;
    TimedLock& operator=(const TimedLock&) = delete;

private:
    std::lock_guard<std::mutex> lock_;
    Clock::time_point start_;
};

// Rows are moved in; only the key, a copy of `sym`, is new. A later row with the same
// symbol replaces an earlier one whole.
void put_rows(RowMap& rows, std::vector<SymbolRow>& list) {
    for (SymbolRow& row : list) {
        std::string key = row.sym;
        rows.insert_or_assign(std::move(key), std::move(row));
    }
}

// A snapshot's rows go into map nodes before the lock is taken (keys copied, rows moved,
// later duplicates replacing earlier ones). Under the lock the old entries are swapped out,
// the bucket count is kept, and the new nodes are relinked without allocating. The old rows
// are freed after the lock is released, so the lock is held only for the relinking.
void apply_snapshot(SharedState& shared, std::vector<SymbolRow>& list) {
    RowMap staged;
    staged.reserve(list.size());
    put_rows(staged, list);
    RowMap old;
    {
        TimedLock lock(shared.mutex);
        RowMap& rows = shared.state.rows;
        old.swap(rows);
        try {
            rows.rehash(std::max(old.bucket_count(), staged.bucket_count()));
        } catch (...) {
            rows.swap(old);  // out of memory: the message is dropped, the old rows stay
            throw;
        }
        rows.merge(staged);  // no allocation: the buckets suffice
    }
}

}  // namespace

StateHandle make_state(std::size_t max_rows) { return std::make_shared<SharedState>(max_rows); }

void apply_decoded(SharedState& shared, WsMessage&& message) {
    lock_hold = {};
    if (auto* snapshot = std::get_if<Snapshot>(&message)) {
        apply_snapshot(shared, snapshot->symbols);
    } else if (auto* update = std::get_if<Update>(&message)) {
        TimedLock lock(shared.mutex);
        put_rows(shared.state.rows, update->symbols);
    } else if (auto* gainers = std::get_if<AfterHoursGainers>(&message)) {
        TimedLock lock(shared.mutex);
        shared.state.ah_rows.swap(gainers->symbols);  // the old list is freed after the lock is released
    }
}

std::chrono::steady_clock::duration last_lock_hold() { return lock_hold; }

void apply_message(SharedState& shared, std::string_view text) {
    lock_hold = {};
    try {
        util::Result<WsMessage> decoded = decode_message(text);
        if (!decoded) return;
        apply_decoded(shared, std::move(*decoded));
    } catch (const std::exception&) {
        // Only memory exhaustion gets here; the message is dropped like any bad one.
    }
}

void set_connected(SharedState& shared, bool connected) {
    std::lock_guard lock(shared.mutex);
    shared.state.connected = connected;
}

}  // namespace model
