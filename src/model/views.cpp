// The ranked views of TAB_SPECS over `rows` and the after-hours view over `ah_rows`.

#include "model/views.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "model/search.h"

namespace model {
namespace {

using detail::RankedRow;

// The three conditions of a regular view, in their order: the tab's filter, a positive last
// price, the search. The first two read the row's scan fields.
struct Keep {
    const TabSpec& tab;
    std::string_view query;
    std::string& upper;
    RowFilter filter = tab.filter;  // held here, where the loop need not read it again

    bool operator()(const RowMap& rows, std::size_t place, const ScanFields& f) const {
        if (!passes(filter, f.has_chg ? std::optional(f.chg) : std::nullopt, f.hodc)) return false;
        if (!f.priced) return false;
        if (query.empty()) return true;
        const SymbolRow& row = rows.row(place);
        return detail::matches_search_using(query, row.sym, row.name, upper);
    }
};

// Sort keys mapped to unsigned integers in the same order, so that every view compares alike.
constexpr std::uint64_t SIGN_BIT = std::uint64_t{1} << 63;

std::uint64_t ordered(std::int64_t value) { return static_cast<std::uint64_t>(value) ^ SIGN_BIT; }
std::uint64_t ordered(std::uint32_t value) { return value; }

// Absent counts as 0 (the scan fields hold 0 for it). A NaN (the decoder never makes one)
// counts as 0 too, so that the order stays a strict weak order whatever the rows hold; -0 and
// +0 are one value.
std::uint64_t ordered(double x, bool by_magnitude) {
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
// Each order also says, from the keys alone, whether a row met later than `worst` may come
// before it: rows come in increasing place, so a later row never wins a tie on place.
struct ByKey {
    bool operator()(const RankedRow& a, const RankedRow& b) const {
        return a.key != b.key ? a.key < b.key : a.pos < b.pos;
    }
    static bool later_may_precede(std::uint64_t key, std::uint64_t worst) { return key < worst; }
};

template <bool Ascending>
struct BySymbol {
    bool operator()(const RankedRow& a, const RankedRow& b) const {
        if (a.key != b.key) return Ascending ? a.key < b.key : a.key > b.key;
        const int order = a.row->sym.compare(b.row->sym);
        if (order != 0) return Ascending ? order < 0 : order > 0;
        return a.pos < b.pos;
    }
    // Equal prefixes are told apart by the whole symbols.
    static bool later_may_precede(std::uint64_t key, std::uint64_t worst) {
        return Ascending ? key <= worst : key >= worst;
    }
};

// One pass over the rows. When the limit is small beside the rows, only the best `limit` rows
// seen so far are kept, in a heap with the worst on top, so that most rows cost one comparison,
// and they are sorted at the end; otherwise every kept row is collected and the best `limit`
// selected, and ordering is left to order_rows. `key_of(scan fields, place)` gives a row's key.
// `keep` is taken by value so that its fields stay in registers through the loop.
template <class KeyOf, class Before>
void rank(const ScannerState& state, const Keep keep, ViewScratch& scratch, KeyOf key_of, Before before) {
    std::vector<RankedRow>& ranked = scratch.ranked;
    ranked.clear();
    const RowMap& rows = state.rows;
    const std::span<const ScanFields> scan = rows.scan();
    const std::size_t limit = state.max_rows;
    const bool bounded = limit > 0 && limit < scan.size() / 8;
    if (!bounded) {
        for (std::size_t place = 0; place < scan.size(); ++place) {
            const ScanFields& f = scan[place];
            if (keep(rows, place, f)) ranked.push_back(RankedRow{key_of(f, place), place, &rows.row(place)});
        }
    } else {
        std::size_t place = 0;
        // Every kept row goes in until the heap holds `limit` rows.
        for (; place < scan.size() && ranked.size() < limit; ++place) {
            const ScanFields& f = scan[place];
            if (!keep(rows, place, f)) continue;
            ranked.push_back(RankedRow{key_of(f, place), place, &rows.row(place)});
            std::push_heap(ranked.begin(), ranked.end(), before);
        }
        // Then the worst kept key, held here, turns most rows away before the filters and the
        // search are asked, and without a look at the heap.
        std::uint64_t worst = ranked.empty() ? 0 : ranked.front().key;
        for (; place < scan.size(); ++place) {
            const ScanFields& f = scan[place];
            const std::uint64_t key = key_of(f, place);
            if (!Before::later_may_precede(key, worst) || !keep(rows, place, f)) continue;
            const RankedRow ranked_row{key, place, &rows.row(place)};
            if (!before(ranked_row, ranked.front())) continue;
            std::pop_heap(ranked.begin(), ranked.end(), before);
            ranked.back() = ranked_row;
            std::push_heap(ranked.begin(), ranked.end(), before);
            worst = ranked.front().key;
        }
    }
    if (bounded) {
        std::sort_heap(ranked.begin(), ranked.end(), before);
    } else if (limit < ranked.size()) {
        std::nth_element(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(limit), ranked.end(), before);
        ranked.resize(limit);
    }
    scratch.ordered = bounded || ranked.size() < 2;
}

template <class KeyOf>
void rank_by(const ScannerState& state, const Keep& keep, ViewScratch& scratch, KeyOf key_of) {
    scratch.order = detail::RankOrder::ByKey;
    if (keep.tab.ascending) {
        rank(state, keep, scratch, key_of, ByKey{});
    } else {
        const auto descending = [&key_of](const ScanFields& f, std::size_t place) { return ~key_of(f, place); };
        rank(state, keep, scratch, descending, ByKey{});
    }
}

void rank_view(const ScannerState& state, const Keep& keep, ViewScratch& scratch) {
    const bool magnitude = keep.tab.by_magnitude;
    const std::span<const OrderFields> more = state.rows.order_fields();
    switch (keep.tab.sort_key) {
    case SortKey::Vol:
        return rank_by(state, keep, scratch, [](const ScanFields& f, std::size_t) { return ordered(f.vol); });
    case SortKey::Chg:
        return rank_by(state, keep, scratch,
                       [magnitude](const ScanFields& f, std::size_t) { return ordered(f.chg, magnitude); });
    case SortKey::Gap:
        return rank_by(state, keep, scratch,
                       [magnitude, more](const ScanFields&, std::size_t place) { return ordered(more[place].gap, magnitude); });
    case SortKey::Tc:
        return rank_by(state, keep, scratch, [more](const ScanFields&, std::size_t place) { return ordered(more[place].tc); });
    case SortKey::Hodc:
        return rank_by(state, keep, scratch, [](const ScanFields& f, std::size_t) { return ordered(f.hodc); });
    case SortKey::Vpm:
        return rank_by(state, keep, scratch, [more](const ScanFields&, std::size_t place) { return ordered(more[place].vpm); });
    case SortKey::Sym: {
        const RowMap& rows = state.rows;
        const auto prefix = [&rows](const ScanFields&, std::size_t place) { return symbol_prefix(rows.row(place).sym); };
        if (keep.tab.ascending) {
            scratch.order = detail::RankOrder::BySymbolAscending;
            return rank(state, keep, scratch, prefix, BySymbol<true>{});
        }
        scratch.order = detail::RankOrder::BySymbolDescending;
        return rank(state, keep, scratch, prefix, BySymbol<false>{});
    }
    }
}

// Puts ranks [first, last) of the selected rows in order: the rows before `first` are set apart
// first, then only the next `last - first` of the rest are sorted.
template <class Before>
void order_range(std::vector<RankedRow>& ranked, std::size_t first, std::size_t last, Before before) {
    const auto begin = ranked.begin();
    if (first > 0) std::nth_element(begin, begin + static_cast<std::ptrdiff_t>(first), ranked.end(), before);
    if (last == ranked.size()) {
        std::sort(begin + static_cast<std::ptrdiff_t>(first), ranked.end(), before);
    } else {
        std::partial_sort(begin + static_cast<std::ptrdiff_t>(first), begin + static_cast<std::ptrdiff_t>(last),
                          ranked.end(), before);
    }
}

}  // namespace

std::size_t select_rows(const ScannerState& state, ViewScratch& scratch) {
    scratch.ranked.clear();
    scratch.ordered = true;
    if (is_after_hours(state.tab) || state.max_rows == 0) return 0;
    detail::to_upper_into(state.search, scratch.query);
    const TabSpec& tab = TAB_SPECS[state.tab];
    rank_view(state, Keep{tab, scratch.query, scratch.upper}, scratch);
    return scratch.ranked.size();
}

std::span<const SymbolRow* const> order_rows(ViewScratch& scratch, std::size_t first, std::size_t last) {
    std::vector<RankedRow>& ranked = scratch.ranked;
    last = std::min(last, ranked.size());
    first = std::min(first, last);
    if (!scratch.ordered && first < last) {
        switch (scratch.order) {
        case detail::RankOrder::ByKey:
            order_range(ranked, first, last, ByKey{});
            break;
        case detail::RankOrder::BySymbolAscending:
            order_range(ranked, first, last, BySymbol<true>{});
            break;
        case detail::RankOrder::BySymbolDescending:
            order_range(ranked, first, last, BySymbol<false>{});
            break;
        }
        scratch.ordered = first == 0 && last == ranked.size();
    }
    scratch.rows.clear();
    for (std::size_t i = first; i < last; ++i) scratch.rows.push_back(ranked[i].row);
    return scratch.rows;
}

std::span<const SymbolRow* const> visible_rows(const ScannerState& state, ViewScratch& scratch) {
    return order_rows(scratch, 0, select_rows(state, scratch));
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
    if (is_after_hours(state.tab)) {
        for (const AhRow& row : state.ah_rows) count += detail::matches_search_using(query, row.sym, row.name, upper) ? 1 : 0;
        return count;
    }
    const TabSpec& tab = TAB_SPECS[state.tab];
    const Keep keep{tab, query, upper};
    const std::span<const ScanFields> scan = state.rows.scan();
    for (std::size_t place = 0; place < scan.size(); ++place) count += keep(state.rows, place, scan[place]) ? 1 : 0;
    return std::min(count, state.max_rows);
}

std::size_t last_page_start(std::size_t count, std::size_t page) { return count > page ? count - page : 0; }

ScrollWindow scroll_window(std::size_t scroll, std::size_t count, std::size_t height) {
    if (count == 0) return {};
    const std::size_t start = std::min(scroll, count - 1);
    return {start, start + std::min(height, count - start)};
}

}  // namespace model
