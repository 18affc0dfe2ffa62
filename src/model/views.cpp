// The eight ranked views over `rows` and the after-hours view over `ah_rows`.

#include "model/views.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "model/search.h"

namespace model {
namespace {

using detail::RankedRow;

bool keep_all(const SymbolRow&) { return true; }
bool gained(const SymbolRow& row) { return row.chg && *row.chg > 0.0; }
bool lost(const SymbolRow& row) { return row.chg && *row.chg < 0.0; }
bool made_new_high(const SymbolRow& row) { return row.hodc != 0; }

// The two conditions every regular view shares, besides its own filter.
bool kept_by(const TabSpec& tab, std::string_view query, const SymbolRow& row, std::string& upper) {
    return tab.filter(row) && row.last > 0.0 && detail::matches_search_using(query, row.sym, row.name, upper);
}

// Sort keys mapped to unsigned integers in the same order, so that every view compares alike.
constexpr std::uint64_t SIGN_BIT = std::uint64_t{1} << 63;

std::uint64_t ordered(std::int64_t value) { return static_cast<std::uint64_t>(value) ^ SIGN_BIT; }
std::uint64_t ordered(std::uint32_t value) { return value; }

// Absent counts as 0. A NaN (the decoder never makes one) counts as 0 too, so that the order
// stays a strict weak order whatever the rows hold; -0 and +0 are one value.
std::uint64_t ordered(const std::optional<double>& value, bool by_magnitude) {
    double x = value.value_or(0.0);
    if (std::isnan(x) || x == 0.0) x = 0.0;
    if (by_magnitude) x = std::fabs(x);
    const auto bits = std::bit_cast<std::uint64_t>(x);
    return (bits & SIGN_BIT) != 0 ? ~bits : bits | SIGN_BIT;
}

// The first eight bytes of a symbol, big-endian, so that integer order is byte order as far
// as they go; symbols that share them are compared in full.
std::uint64_t symbol_prefix(std::string_view sym) {
    std::uint64_t prefix = 0;
    const std::size_t n = std::min<std::size_t>(sym.size(), 8);
    for (std::size_t i = 0; i < n; ++i) prefix |= std::uint64_t{static_cast<unsigned char>(sym[i])} << (56 - 8 * i);
    return prefix;
}

// The view's order on ranked rows: key, then iteration order, which gives what a stable
// sort of the kept rows would give.
struct ByKey {
    bool operator()(const RankedRow& a, const RankedRow& b) const {
        return a.key != b.key ? a.key < b.key : a.pos < b.pos;
    }
};

template <bool Ascending>
struct BySymbol {
    bool operator()(const RankedRow& a, const RankedRow& b) const {
        if (a.key != b.key) return Ascending ? a.key < b.key : a.key > b.key;
        const int order = a.row->sym.compare(b.row->sym);
        if (order != 0) return Ascending ? order < 0 : order > 0;
        return a.pos < b.pos;
    }
};

// One pass over the rows. When the limit is small beside the rows, only the best `limit` rows
// seen so far are kept, in a heap with the worst on top, so that most rows cost one comparison;
// otherwise every kept row is collected and the best `limit` selected before they are sorted.
template <class KeyOf, class Before>
void rank(const ScannerState& state, const TabSpec& tab, ViewScratch& scratch, KeyOf key_of, Before before) {
    std::vector<RankedRow>& ranked = scratch.ranked;
    ranked.clear();
    const std::size_t limit = state.max_rows;
    const bool bounded = limit < state.rows.size() / 8;
    std::size_t pos = 0;
    for (const SymbolRow& row : state.rows) {
        const std::size_t at = pos++;
        if (!kept_by(tab, scratch.query, row, scratch.upper)) continue;
        const RankedRow ranked_row{key_of(row), at, &row};
        if (!bounded) {
            ranked.push_back(ranked_row);
        } else if (ranked.size() < limit) {
            ranked.push_back(ranked_row);
            std::push_heap(ranked.begin(), ranked.end(), before);
        } else if (before(ranked_row, ranked.front())) {
            std::pop_heap(ranked.begin(), ranked.end(), before);
            ranked.back() = ranked_row;
            std::push_heap(ranked.begin(), ranked.end(), before);
        }
    }
    if (bounded) {
        std::sort_heap(ranked.begin(), ranked.end(), before);
    } else {
        if (limit < ranked.size()) {
            std::nth_element(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(limit), ranked.end(), before);
            ranked.resize(limit);
        }
        std::sort(ranked.begin(), ranked.end(), before);
    }
}

template <class KeyOf>
void rank_by(const ScannerState& state, const TabSpec& tab, ViewScratch& scratch, KeyOf key_of) {
    if (tab.ascending) {
        rank(state, tab, scratch, key_of, ByKey{});
    } else {
        rank(state, tab, scratch, [&key_of](const SymbolRow& row) { return ~key_of(row); }, ByKey{});
    }
}

void rank_view(const ScannerState& state, const TabSpec& tab, ViewScratch& scratch) {
    const bool magnitude = tab.by_magnitude;
    switch (tab.sort_key) {
    case SortKey::Vol:
        return rank_by(state, tab, scratch, [](const SymbolRow& r) { return ordered(r.vol); });
    case SortKey::Chg:
        return rank_by(state, tab, scratch, [magnitude](const SymbolRow& r) { return ordered(r.chg, magnitude); });
    case SortKey::Gap:
        return rank_by(state, tab, scratch, [magnitude](const SymbolRow& r) { return ordered(r.gap, magnitude); });
    case SortKey::Tc:
        return rank_by(state, tab, scratch, [](const SymbolRow& r) { return ordered(r.tc); });
    case SortKey::Hodc:
        return rank_by(state, tab, scratch, [](const SymbolRow& r) { return ordered(r.hodc); });
    case SortKey::Vpm:
        return rank_by(state, tab, scratch, [](const SymbolRow& r) { return ordered(r.vpm); });
    case SortKey::Sym: {
        const auto prefix = [](const SymbolRow& r) { return symbol_prefix(r.sym); };
        if (tab.ascending) return rank(state, tab, scratch, prefix, BySymbol<true>{});
        return rank(state, tab, scratch, prefix, BySymbol<false>{});
    }
    }
}

}  // namespace

constinit const std::array<TabSpec, 8> TAB_SPECS = {{
    {"1:Volume", keep_all, SortKey::Vol, false, false},
    {"2:Gainers", gained, SortKey::Chg, false, false},
    {"3:Losers", lost, SortKey::Chg, true, false},
    {"4:Gaps", keep_all, SortKey::Gap, false, true},
    {"5:Active", keep_all, SortKey::Tc, false, false},
    {"6:HOD", made_new_high, SortKey::Hodc, false, false},
    {"7:Vol/Min", keep_all, SortKey::Vpm, false, false},
    {"8:All", keep_all, SortKey::Sym, true, false},
}};

std::span<const SymbolRow* const> visible_rows(const ScannerState& state, ViewScratch& scratch) {
    scratch.rows.clear();
    if (state.tab >= TAB_SPECS.size() || state.max_rows == 0) return scratch.rows;
    detail::to_upper_into(state.search, scratch.query);
    rank_view(state, TAB_SPECS[state.tab], scratch);
    for (const RankedRow& ranked : scratch.ranked) scratch.rows.push_back(ranked.row);
    return scratch.rows;
}

std::vector<const SymbolRow*> visible_rows(const ScannerState& state) {
    ViewScratch scratch;
    visible_rows(state, scratch);
    return std::move(scratch.rows);
}

std::span<const AhRow* const> visible_ah_rows(const ScannerState& state, ViewScratch& scratch) {
    detail::to_upper_into(state.search, scratch.query);
    scratch.ah_rows.clear();
    for (const AhRow& row : state.ah_rows) {
        if (detail::matches_search_using(scratch.query, row.sym, row.name, scratch.upper)) scratch.ah_rows.push_back(&row);
    }
    return scratch.ah_rows;
}

std::vector<const AhRow*> visible_ah_rows(const ScannerState& state) {
    ViewScratch scratch;
    visible_ah_rows(state, scratch);
    return std::move(scratch.ah_rows);
}

std::size_t visible_count(const ScannerState& state) {
    std::string query, upper;
    detail::to_upper_into(state.search, query);
    std::size_t count = 0;
    if (state.tab == AFTER_HOURS_TAB) {
        for (const AhRow& row : state.ah_rows) count += detail::matches_search_using(query, row.sym, row.name, upper) ? 1 : 0;
        return count;
    }
    if (state.tab >= TAB_SPECS.size()) return 0;
    const TabSpec& tab = TAB_SPECS[state.tab];
    for (const SymbolRow& row : state.rows) count += kept_by(tab, query, row, upper) ? 1 : 0;
    return std::min(count, state.max_rows);
}

}  // namespace model
