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

// One symbol's statistics for regular market hours.
struct SymbolRow {
    std::string sym;
    std::optional<std::string> name;
    double last = 0.0;
    std::optional<double> chg;
    std::int64_t vol = 0;
    std::optional<double> rvol;
    std::optional<double> float_shares;  // "float" on the wire
    std::optional<double> gap;
    double hod = 0.0;
    std::uint32_t hodc = 0;
    double dvol = 0.0;
    std::optional<double> mcap;
    std::optional<std::string> sector;
    std::int64_t tc = 0;
    std::int64_t vpm = 0;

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
