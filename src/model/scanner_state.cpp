#include "model/scanner_state.h"

#include <exception>
#include <utility>

#include "model/apply_decoded.h"

namespace model {
namespace {

// Rows are moved in; only the key, a copy of `sym`, is new. A later row with the same
// symbol replaces an earlier one whole.
void put_rows(std::unordered_map<std::string, SymbolRow>& rows, std::vector<SymbolRow>& list) {
    for (SymbolRow& row : list) {
        std::string key = row.sym;
        rows.insert_or_assign(std::move(key), std::move(row));
    }
}

}  // namespace

StateHandle make_state(std::size_t max_rows) { return std::make_shared<SharedState>(max_rows); }

void apply_decoded(SharedState& shared, WsMessage&& message) {
    if (auto* snapshot = std::get_if<Snapshot>(&message)) {
        std::lock_guard lock(shared.mutex);
        shared.state.rows.clear();  // keeps the bucket array
        put_rows(shared.state.rows, snapshot->symbols);
    } else if (auto* update = std::get_if<Update>(&message)) {
        std::lock_guard lock(shared.mutex);
        put_rows(shared.state.rows, update->symbols);
    } else if (auto* gainers = std::get_if<AfterHoursGainers>(&message)) {
        std::lock_guard lock(shared.mutex);
        shared.state.ah_rows.swap(gainers->symbols);  // the old list is freed after the lock is released
    }
}

void apply_message(SharedState& shared, std::string_view text) {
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
