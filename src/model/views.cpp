// The eight ranked views over `rows` and the after-hours view over `ah_rows`.

#include "model/views.h"

#include <algorithm>
#include <cmath>

namespace model {
namespace {

bool keep_all(const SymbolRow&) { return true; }
bool gained(const SymbolRow& row) { return row.chg && *row.chg > 0.0; }
bool lost(const SymbolRow& row) { return row.chg && *row.chg < 0.0; }
bool made_new_high(const SymbolRow& row) { return row.hodc != 0; }

// The two conditions every regular view shares, besides its own filter.
bool kept_by(const TabSpec& tab, std::string_view query, const SymbolRow& row) {
    return tab.filter(row) && row.last > 0.0 && matches_search(query, row.sym, row.name);
}

// Absent counts as 0. A NaN (the decoder never makes one) counts as 0 too, so that the
// order stays a strict weak order whatever the rows hold.
double number_key(const std::optional<double>& value, bool by_magnitude) {
    double x = value.value_or(0.0);
    if (std::isnan(x)) x = 0.0;
    return by_magnitude ? std::fabs(x) : x;
}

// A kept row with its sort key and its position in the map's iteration order. The position
// breaks ties, which gives the order a stable sort of the kept rows would give.
template <class Key>
struct Ranked {
    Key key;
    std::size_t pos;
    const SymbolRow* row;
};

template <bool Ascending>
struct Before {
    template <class Key>
    bool operator()(const Ranked<Key>& a, const Ranked<Key>& b) const {
        if (Ascending ? a.key < b.key : b.key < a.key) return true;
        if (Ascending ? b.key < a.key : a.key < b.key) return false;
        return a.pos < b.pos;
    }
};

// Only the best `limit` rows are put in full order: selection first, then a sort of those.
template <bool Ascending, class Key>
void order_best(std::vector<Ranked<Key>>& kept, std::size_t limit) {
    if (limit < kept.size()) {
        std::nth_element(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(limit), kept.end(),
                         Before<Ascending>{});
        kept.resize(limit);
    }
    std::sort(kept.begin(), kept.end(), Before<Ascending>{});
}

template <class KeyOf>
std::vector<const SymbolRow*> rank(const ScannerState& state, const TabSpec& tab, std::string_view query,
                                   KeyOf key_of) {
    using Key = decltype(key_of(std::declval<const SymbolRow&>()));
    std::vector<Ranked<Key>> kept;
    std::size_t pos = 0;
    for (const auto& entry : state.rows) {
        const SymbolRow& row = entry.second;
        if (kept_by(tab, query, row)) kept.push_back(Ranked<Key>{key_of(row), pos, &row});
        ++pos;
    }
    const std::size_t limit = std::min(state.max_rows, kept.size());
    if (tab.ascending) {
        order_best<true>(kept, limit);
    } else {
        order_best<false>(kept, limit);
    }
    std::vector<const SymbolRow*> result;
    result.reserve(kept.size());
    for (const Ranked<Key>& r : kept) result.push_back(r.row);
    return result;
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

std::vector<const SymbolRow*> visible_rows(const ScannerState& state) {
    if (state.tab >= TAB_SPECS.size() || state.max_rows == 0) return {};
    const TabSpec& tab = TAB_SPECS[state.tab];
    const std::string query = to_upper(state.search);
    const bool magnitude = tab.by_magnitude;
    switch (tab.sort_key) {
    case SortKey::Vol:
        return rank(state, tab, query, [](const SymbolRow& r) { return r.vol; });
    case SortKey::Chg:
        return rank(state, tab, query, [magnitude](const SymbolRow& r) { return number_key(r.chg, magnitude); });
    case SortKey::Gap:
        return rank(state, tab, query, [magnitude](const SymbolRow& r) { return number_key(r.gap, magnitude); });
    case SortKey::Tc:
        return rank(state, tab, query, [](const SymbolRow& r) { return r.tc; });
    case SortKey::Hodc:
        return rank(state, tab, query, [](const SymbolRow& r) { return r.hodc; });
    case SortKey::Vpm:
        return rank(state, tab, query, [](const SymbolRow& r) { return r.vpm; });
    case SortKey::Sym:
        return rank(state, tab, query, [](const SymbolRow& r) { return std::string_view(r.sym); });
    }
    return {};
}

std::vector<const AhRow*> visible_ah_rows(const ScannerState& state) {
    const std::string query = to_upper(state.search);
    std::vector<const AhRow*> result;
    for (const AhRow& row : state.ah_rows) {
        if (matches_search(query, row.sym, row.name)) result.push_back(&row);
    }
    return result;
}

std::size_t visible_count(const ScannerState& state) {
    const std::string query = to_upper(state.search);
    std::size_t count = 0;
    if (state.tab == AFTER_HOURS_TAB) {
        for (const AhRow& row : state.ah_rows) count += matches_search(query, row.sym, row.name) ? 1 : 0;
        return count;
    }
    if (state.tab >= TAB_SPECS.size()) return 0;
    const TabSpec& tab = TAB_SPECS[state.tab];
    for (const auto& entry : state.rows) count += kept_by(tab, query, entry.second) ? 1 : 0;
    return std::min(count, state.max_rows);
}

}  // namespace model
