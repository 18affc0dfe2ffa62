// visible_rows against a plain model of each tab's description (copy the kept rows in map order,
// stable sort, cut to max_rows) on random rows with many equal keys.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "model/views.h"

namespace model {
namespace {

// The plain model reads only the tab's description and follows it with plain code on whole rows.
bool plain_keep(RowFilter filter, const SymbolRow& r) {
    // A filter with no case here falls out of the switch to the failure below, so a filter added
    // to RowFilter has to be added to this model too.
    switch (filter) {
    case RowFilter::All: return true;
    // An absent chg passes neither signed filter, and neither does 0.0 or -0.0, because both
    // comparisons are strict.
    case RowFilter::ChgAboveZero: return r.chg.has_value() && *r.chg > 0;
    case RowFilter::ChgBelowZero: return r.chg.has_value() && *r.chg < 0;
    case RowFilter::HodcNotZero: return r.hodc > 0;
    }
    // ADD_FAILURE records the failure without ending the function, so a value still has to be
    // returned.
    ADD_FAILURE() << "a filter the plain model does not know";
    return false;
}

// -1, 0 or 1 comparing a's key with b's, as the tab orders them before any reversal.
template <class T>
int three_way(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

int plain_key_order(const TabSpec& tab, const SymbolRow& a, const SymbolRow& b) {
    // An absent number counts as 0.0 and so ties with rows that hold 0.0 or -0.0. With
    // by_magnitude, -2.0 and 2.0 both become 2.0 and tie as well.
    const auto number = [&tab](const std::optional<double>& value) {
        return tab.by_magnitude ? std::fabs(value.value_or(0.0)) : value.value_or(0.0);
    };
    switch (tab.sort_key) {
    case SortKey::Vol: return three_way(a.vol, b.vol);
    case SortKey::Chg: return three_way(number(a.chg), number(b.chg));
    case SortKey::Gap: return three_way(number(a.gap), number(b.gap));
    case SortKey::Tc: return three_way(a.tc, b.tc);
    case SortKey::Hodc: return three_way(a.hodc, b.hodc);
    case SortKey::Vpm: return three_way(a.vpm, b.vpm);
    // string_view compares bytes as unsigned values and takes the length into account, so \xc3
    // sorts after every ASCII letter and a NUL byte does not end the comparison.
    case SortKey::Sym: return three_way(std::string_view(a.sym), std::string_view(b.sym));
    }
    ADD_FAILURE() << "a sort key the plain model does not know";
    return 0;
}

// Copy the kept rows in map order, stable sort, cut.
std::vector<SymbolRow> plain_visible_rows(const ScannerState& state) {
    const TabSpec& tab = TAB_SPECS.at(state.tab);
    const std::string query = to_upper(state.search);
    std::vector<SymbolRow> kept;
    for (const SymbolRow& row : state.rows) {
        // The test on last applies on every tab, including those whose filter is All.
        if (plain_keep(tab.filter, row) && row.last > 0 && matches_search(query, row.sym, row.name)) {
            kept.push_back(row);
        }
    }
    // Ties have to stay in map order in both directions. The descending case therefore asks for
    // order > 0 within the same stable sort; sorting upward and reversing the result would turn
    // the ties around.
    std::stable_sort(kept.begin(), kept.end(), [&](const SymbolRow& a, const SymbolRow& b) {
        const int order = plain_key_order(tab, a, b);
        return tab.ascending ? order < 0 : order > 0;
    });
    // The cut follows the sort, so the rows that stay are the first of the ordered view and not
    // the first of the map.
    if (kept.size() > state.max_rows) kept.resize(state.max_rows);
    return kept;
}

// The distribution includes both ends, hence size() - 1, and values must not be empty. The result
// refers into values, so a temporary list is fine only while the calling expression lasts, as in
// the symbol loops below.
template <class T>
const T& pick(std::mt19937& rng, const std::vector<T>& values) {
    return values[std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(rng)];
}

ScannerState random_state(std::mt19937& rng, std::size_t count) {
    // The pool is small so that keys repeat. Absent, -0.0 and 0.0 tie as keys, and the pairs of
    // 1.5 and 2.0 with opposite signs tie by magnitude only.
    const std::vector<std::optional<double>> numbers = {std::nullopt, -2.0, -1.5, -0.0, 0.0, 1.5, 2.0, 3.0};
    const std::vector<std::optional<std::string>> names = {std::nullopt, "Apple", "straße", "ÉCOLE", "bank", "Sass"};
    // Two of the six prices are not positive, so about a third of the rows must be left out of
    // every view.
    const std::vector<double> lasts = {-1.0, 0.0, 0.5, 1.0, 2.0, 3.0};
    ScannerState state(0);
    for (std::size_t i = 0; i < count; ++i) {
        SymbolRow row;
        if (rng() % 4 == 0) {
            // Long symbols that share their first eight bytes, with NUL and non-ASCII bytes.
            const std::size_t length = 6 + rng() % 6;
            for (std::size_t c = 0; c < length; ++c) row.sym += pick(rng, std::vector<char>{'A', 'B', '\0', '\xc3'});
        } else {
            const std::size_t length = 1 + rng() % 4;
            for (std::size_t c = 0; c < length; ++c) row.sym += pick(rng, std::vector<char>{'A', 'a', 'B', 'S', 's'});
        }
        row.name = pick(rng, names);
        row.last = pick(rng, lasts);
        row.chg = pick(rng, numbers);
        row.gap = pick(rng, numbers);
        // The cast comes before the subtraction because rng() is unsigned: 0 - 1 has to give -1
        // here, not wrap around. The range is -1 to 3.
        row.vol = static_cast<std::int64_t>(rng() % 5) - 1;
        row.hodc = static_cast<std::uint32_t>(rng() % 4);
        row.tc = static_cast<std::int64_t>(rng() % 3);
        row.vpm = static_cast<std::int64_t>(rng() % 6) - 3;
        state.rows.put(std::move(row));
    }
    return state;
}

TEST(VisibleRowsRandom, EqualsPlainAlgorithmOnEveryTab) {
    // The fixed seed gives the same generator sequence on every run, so a failure can be repeated.
    std::mt19937 rng(12345);
    const std::vector<std::string> searches = {"", "a", "A", "ss", "é", "É", "ba", "zz"};
    // A state is filled from 20 to 419 times, so 100000 never cuts, while 0 asks for an empty
    // view.
    const std::vector<std::size_t> limits = {0, 1, 3, 10, 50, 100000};
    ViewScratch scratch;  // kept across every call, as the frame drawer keeps it
    for (int round = 0; round < 30; ++round) {
        ScannerState state = random_state(rng, 20 + rng() % 400);
        for (std::size_t tab = 0; tab < TAB_SPECS.size(); ++tab) {
            for (const std::string& search : searches) {
                for (std::size_t limit : limits) {
                    state.tab = tab;
                    state.search = search;
                    state.max_rows = limit;
                    const std::vector<SymbolRow> expected = plain_visible_rows(state);
                    const std::span<const SymbolRow* const> got = visible_rows(state, scratch);
                    ASSERT_EQ(got.size(), expected.size()) << "tab " << tab << " search " << search << " limit " << limit;
                    for (std::size_t i = 0; i < got.size(); ++i) {
                        // Whole rows are compared, so a tie put in the wrong order shows even
                        // though the sort keys are equal.
                        ASSERT_EQ(*got[i], expected[i]) << "tab " << tab << " search " << search << " limit " << limit
                                                        << " at " << i;
                    }
                    // This compares pointers: the overload without a scratch must name the very
                    // same row objects in the same order.
                    ASSERT_TRUE(std::ranges::equal(visible_rows(state), got));
                    // Windows of the same view, as the table asks for them, in turn on one selection.
                    const std::size_t n = select_rows(state, scratch);
                    ASSERT_EQ(n, expected.size());
                    for (int w = 0; w < 3; ++w) {
                        // With no rows the window is 0 to 0, which also avoids a remainder by
                        // zero. Otherwise it starts inside the view and holds 1 to 20 rows, cut at
                        // n.
                        const std::size_t first = n == 0 ? 0 : rng() % n;
                        const std::size_t last = std::min(n, first + 1 + rng() % 20);
                        const auto window = order_rows(scratch, first, last);
                        ASSERT_EQ(window.size(), last - first);
                        for (std::size_t i = 0; i < window.size(); ++i) {
                            ASSERT_EQ(*window[i], expected[first + i]) << "tab " << tab << " window " << first
                                                                      << " at " << i;
                        }
                    }
                    ASSERT_EQ(visible_count(state), expected.size());
                }
            }
        }
    }
}

}  // namespace
}  // namespace model
