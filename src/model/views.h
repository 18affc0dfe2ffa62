#pragma once
// The nine ranked views over the scanner state. All functions expect the state's lock held.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/feed_message.h"
#include "model/scanner_state.h"

namespace model {

enum class Tab : std::uint8_t { Volume, Gainers, Losers, Gaps, Active, Hod, VolPerMin, All, AfterHours };

inline constexpr std::size_t AFTER_HOURS_TAB = 8;
inline constexpr std::string_view AFTER_HOURS_LABEL = "[9:AH]";

enum class SortKey : std::uint8_t { Vol = 0, Chg = 1, Gap = 2, Tc = 3, Hodc = 4, Vpm = 5, Sym = 6 };

struct TabSpec {
    std::string_view label;
    bool (*filter)(const SymbolRow&);
    SortKey sort_key;
    bool ascending;
    bool by_magnitude;
};

extern const std::array<TabSpec, 8> TAB_SPECS;

// Full Unicode upper-case mapping of UTF-8 text ("ß" becomes "SS").
std::string to_upper(std::string_view text);

// `query` is already upper-cased. Empty query matches everything.
bool matches_search(std::string_view query, std::string_view sym, const std::optional<std::string>& name);

// Rows of the current regular tab (tab < 8): filtered, searched, ordered, cut to max_rows.
// Pointers into `state.rows`, valid while the lock is held and the rows are unchanged.
std::vector<const SymbolRow*> visible_rows(const ScannerState& state);

// After-hours rows that match the search, in list order; no limit.
std::vector<const AhRow*> visible_ah_rows(const ScannerState& state);

// Number of rows of the current tab's view, without copying rows.
std::size_t visible_count(const ScannerState& state);

}  // namespace model
