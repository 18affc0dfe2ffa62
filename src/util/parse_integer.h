#pragma once
// Decimal integers as the command line and URLs write them.

#include <cstdint>
#include <string_view>

#include "util/result.h"

namespace util {

// ASCII digits after at most one leading "+", no larger than `max`. Read left to right, the first
// fault met gives the reason: "cannot parse integer from empty string", "invalid digit found in
// string" (also for a "+" alone) or "number too large to fit in target type".
inline Result<std::uint64_t> parse_decimal(std::string_view text, std::uint64_t max) {
    if (text.empty()) return make_error("cannot parse integer from empty string");
    if (text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return make_error("invalid digit found in string");
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return make_error("invalid digit found in string");
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (max - digit) / 10) return make_error("number too large to fit in target type");
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace util
