// libFuzzer target: decodes any input as a feed message with both decoders (which must agree
// wherever the DOM decoder gives a verdict), applies it to a fresh state and computes every view
// with a search text taken from the input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "model/decoders.h"
#include "model/feed_message.h"
#include "model/scanner_state.h"
#include "model/views.h"

namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same_bits(const std::optional<double>& a, const std::optional<double>& b) {
    return a.has_value() == b.has_value() && (!a || same_bits(*a, *b));
}

// Equal rows, doubles compared to the bit (a zero's sign included).
bool same_row(const model::SymbolRow& a, const model::SymbolRow& b) {
    return a == b && same_bits(a.last, b.last) && same_bits(a.chg, b.chg) && same_bits(a.rvol, b.rvol) &&
           same_bits(a.float_shares, b.float_shares) && same_bits(a.gap, b.gap) && same_bits(a.hod, b.hod) &&
           same_bits(a.dvol, b.dvol) && same_bits(a.mcap, b.mcap);
}
bool same_row(const model::AhRow& a, const model::AhRow& b) {
    return a == b && same_bits(a.last, b.last) && same_bits(a.prev, b.prev) && same_bits(a.chg, b.chg) &&
           same_bits(a.dvol, b.dvol);
}

template <class Row>
bool same_rows(const std::vector<Row>& a, const std::vector<Row>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same_row(a[i], b[i])) return false;
    }
    return true;
}

bool same_message(const model::WsMessage& a, const model::WsMessage& b) {
    if (a.index() != b.index()) return false;
    if (const auto* s = std::get_if<model::Snapshot>(&a)) return same_rows(s->symbols, std::get<model::Snapshot>(b).symbols);
    if (const auto* u = std::get_if<model::Update>(&a)) return same_rows(u->symbols, std::get<model::Update>(b).symbols);
    if (const auto* g = std::get_if<model::AfterHoursGainers>(&a)) {
        return same_rows(g->symbols, std::get<model::AfterHoursGainers>(b).symbols);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const util::Result<model::WsMessage> decoded = model::decode_message(text);
    if (const auto dom = model::detail::decode_with_dom(text)) {
        const util::Result<model::WsMessage> events = model::detail::decode_with_events(text);
        if (dom->ok() != events.ok()) std::abort();
        if (events.ok() && !same_message(**dom, *events)) std::abort();
    }

    model::StateHandle shared = model::make_state(size % 7);
    model::apply_message(*shared, text);
    model::ScannerState& state = shared->state;

    // A decoded message and its application agree.
    if (decoded.ok()) {
        if (const auto* snapshot = std::get_if<model::Snapshot>(&*decoded)) {
            if (snapshot->symbols.empty() != state.rows.empty()) std::abort();
        }
        if (const auto* gainers = std::get_if<model::AfterHoursGainers>(&*decoded)) {
            if (gainers->symbols.size() != state.ah_rows.size()) std::abort();
        }
    } else if (!state.rows.empty() || !state.ah_rows.empty()) {
        std::abort();  // a refused text changed the state
    }
    for (const model::SymbolRow& row : state.rows) {
        if (state.rows.find(row.sym) != &row) std::abort();
    }

    state.search.assign(text.substr(0, 6));  // any bytes, also invalid UTF-8
    for (std::size_t tab = 0; tab <= model::AFTER_HOURS_TAB; ++tab) {
        state.tab = tab;
        const std::size_t count = model::visible_count(state);
        const std::size_t shown = tab == model::AFTER_HOURS_TAB ? model::visible_ah_rows(state).size()
                                                                : model::visible_rows(state).size();
        if (count != shown) std::abort();
    }
    return 0;
}
