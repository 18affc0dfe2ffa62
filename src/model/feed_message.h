#pragma once
// Feed messages as the scanner service sends them, and their decoder.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/result.h"

namespace model {

// One symbol's statistics for regular market hours. The members are laid out for the passes
// that every frame makes over all rows, not in the order of the feed: first the numbers the
// header and the views read, then the sector text the header groups by, the rest after them.
struct SymbolRow {
    double last = 0.0;
    std::optional<double> chg;
    std::int64_t vol = 0;
    std::uint32_t hodc = 0;
    double dvol = 0.0;
    std::optional<double> gap;
    std::int64_t tc = 0;
    std::int64_t vpm = 0;
    std::optional<std::string> sector;
    std::string sym;
    std::optional<std::string> name;
    std::optional<double> rvol;
    std::optional<double> float_shares;  // "float" on the wire
    double hod = 0.0;
    std::optional<double> mcap;

    bool operator==(const SymbolRow&) const = default;
};

// One after-hours gainer.
struct AhRow {
    std::string sym;
    std::optional<std::string> name;
    double last = 0.0;
    double prev = 0.0;
    double chg = 0.0;
    std::int64_t vol = 0;
    double dvol = 0.0;

    bool operator==(const AhRow&) const = default;
};

struct Snapshot {
    std::vector<SymbolRow> symbols;
};
struct Update {
    std::vector<SymbolRow> symbols;
};
struct AfterHoursGainers {
    std::vector<AhRow> symbols;
};
struct Ping {};

using WsMessage = std::variant<Snapshot, Update, AfterHoursGainers, Ping>;

// Decodes one feed message text. Keeps no state between calls; thread-safe.
util::Result<WsMessage> decode_message(std::string_view text);

}  // namespace model
