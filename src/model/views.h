#pragma once
// The nine ranked views over the scanner state. All functions expect the state's lock held.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/feed_message.h"
#include "model/scanner_state.h"

namespace model {

enum class SortKey : std::uint8_t { Vol = 0, Chg = 1, Gap = 2, Tc = 3, Hodc = 4, Vpm = 5, Sym = 6 };

// What a regular tab keeps of the rows, besides what all of them keep: a positive last price and
// the rows that match the search.
enum class RowFilter : std::uint8_t { All, ChgAboveZero, ChgBelowZero, HodcNotZero };

// Whether a row with this change (absent or not) and this count of new highs passes `filter`.
constexpr bool passes(RowFilter filter, const std::optional<double>& chg, std::uint32_t hodc) {
    switch (filter) {
    case RowFilter::All: return true;
    case RowFilter::ChgAboveZero: return chg && *chg > 0.0;
    case RowFilter::ChgBelowZero: return chg && *chg < 0.0;
    case RowFilter::HodcNotZero: return hodc != 0;
    }
    return false;
}

// One regular tab: the view code reads nothing else, so a tab is one line of TAB_SPECS.
// `label` is the tab's name in the tab bar, after its key; `by_magnitude` orders numbers by
// their absolute value.
struct TabSpec {
    std::string_view label;
    RowFilter filter;
    SortKey sort_key;
    bool ascending;
    bool by_magnitude;
};

// The regular tabs in the order of their keys, "1" first; the after-hours tab comes after them.
inline constexpr std::array TAB_SPECS = {
    // label      filter                  order by       ascending  by_magnitude
    TabSpec{"Volume",  RowFilter::All,           SortKey::Vol,   false,     false},
    TabSpec{"Gainers", RowFilter::ChgAboveZero,  SortKey::Chg,   false,     false},
    TabSpec{"Losers",  RowFilter::ChgBelowZero,  SortKey::Chg,   true,      false},
    TabSpec{"Gaps",    RowFilter::All,           SortKey::Gap,   false,     true},
    TabSpec{"Active",  RowFilter::All,           SortKey::Tc,    false,     false},
    TabSpec{"HOD",     RowFilter::HodcNotZero,   SortKey::Hodc,  false,     false},
    TabSpec{"Vol/Min", RowFilter::All,           SortKey::Vpm,   false,     false},
    TabSpec{"All",     RowFilter::All,           SortKey::Sym,   true,      false},
};

// The after-hours tab, after the regular ones; every tab index from it on shows it (the keys
// never set one past it).
inline constexpr std::size_t AFTER_HOURS_TAB = TAB_SPECS.size();
inline constexpr std::string_view AFTER_HOURS_LABEL = "AH";
inline constexpr std::size_t TAB_COUNT = AFTER_HOURS_TAB + 1;
static_assert(TAB_COUNT <= 9, "each tab is picked by one digit key, 1 to 9");

constexpr bool is_after_hours(std::size_t tab) { return tab >= AFTER_HOURS_TAB; }
// The digit key that picks `tab` ('1' for the first), and the tab a key picks, if any.
constexpr char tab_key(std::size_t tab) { return static_cast<char>('1' + tab); }
constexpr std::optional<std::size_t> tab_of_key(char32_t key) {
    if (key < U'1' || key >= U'1' + TAB_COUNT) return std::nullopt;
    return static_cast<std::size_t>(key - U'1');
}
constexpr std::string_view tab_label(std::size_t tab) {
    return is_after_hours(tab) ? AFTER_HOURS_LABEL : TAB_SPECS[tab].label;
}

// Full Unicode upper-case mapping of UTF-8 text ("ß" becomes "SS").
std::string to_upper(std::string_view text);

// `query` is already upper-cased. Empty query matches everything.
bool matches_search(std::string_view query, std::string_view sym, const std::optional<std::string>& name);

namespace detail {
// A kept row, its sort key mapped to an unsigned integer in the view's order, and its place in
// the map's iteration order, which breaks ties.
struct RankedRow {
    std::uint64_t key;
    std::size_t pos;
    const SymbolRow* row;
};

// How ranked rows compare: by key, or, for symbols, by key and then the whole symbol.
enum class RankOrder : std::uint8_t { ByKey, BySymbolAscending, BySymbolDescending };
}  // namespace detail

// Working memory that a caller keeps from one call to the next, so that computing a view
// allocates nothing once it has grown to the data's size. One per thread.
struct ViewScratch {
    std::string query;
    std::string upper;  // an upper-cased name
    std::vector<detail::RankedRow> ranked;
    detail::RankOrder order = detail::RankOrder::ByKey;
    bool ordered = false;  // whether `ranked` is in order already
    std::vector<const SymbolRow*> rows;
    std::vector<const AhRow*> ah_rows;
};

// Rows of the current tab when it is a regular one (none on the after-hours tab): filtered by
// the tab's line, searched, cut to max_rows and ordered. Pointers into `state.rows`, valid while the lock is held and the rows are unchanged; the
// span lies in `scratch` and lasts until its next use.
std::span<const SymbolRow* const> visible_rows(const ScannerState& state, ViewScratch& scratch);
std::vector<const SymbolRow*> visible_rows(const ScannerState& state);

// visible_rows in two steps, for a caller that shows a few dozen rows of a long view:
// select_rows picks the rows of the view and returns how many there are; order_rows then gives
// the ones at ranks `first` up to `last` (at most that count) in the view's order, without
// ordering the rest. order_rows may be called again with other ranks until `scratch` is next used.
std::size_t select_rows(const ScannerState& state, ViewScratch& scratch);
std::span<const SymbolRow* const> order_rows(ViewScratch& scratch, std::size_t first, std::size_t last);

// After-hours rows that match the search, in list order; no limit.
std::span<const AhRow* const> visible_ah_rows(const ScannerState& state, ViewScratch& scratch);
std::vector<const AhRow*> visible_ah_rows(const ScannerState& state);

// Number of rows of the current tab's view, without ordering them.
std::size_t visible_count(const ScannerState& state);

// Scrolling a view of `count` rows; `scroll` is the state's, which may lie beyond either bound
// (the view shrank under it) and is never written back by the table.
// The keys move `scroll` no further than the start of the last full page of `page` rows.
std::size_t last_page_start(std::size_t count, std::size_t page);

// The rows the table turns into table rows: from `scroll`, held at the last row, at most
// `height` of them.
struct ScrollWindow {
    std::size_t start = 0;
    std::size_t end = 0;
};
ScrollWindow scroll_window(std::size_t scroll, std::size_t count, std::size_t height);

}  // namespace model
