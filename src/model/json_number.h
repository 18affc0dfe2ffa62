#pragma once
// Numbers as a JSON text writes them: the rule on their exponent, and their conversion to doubles.
// Internal to the decoder.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace model::detail {

// The rule on every number of a text, wherever it stands, ignored members included: its exponent
// as written, in absolute value, plus the count of its digits before the exponent, is at most
// this. Boost.JSON 1.81 refuses numbers past a bound near this one, which shifts with the
// number's digits and with how much text follows it, and later versions refuse none; this rule
// refuses every number that 1.81 refuses, and so gives one verdict with every version.
inline constexpr std::int64_t MAX_EXPONENT_AND_DIGITS = std::numeric_limits<std::int32_t>::max();

// Whether `number`, a valid JSON number, keeps the rule above.
bool exponent_in_range(std::string_view number);

// Whether `text` may hold a number whose exponent is written with `digits` digits or more (after
// an "e" that follows a digit, anywhere in the text, which is enough to be careful).
bool may_hold_exponent_of(std::string_view text, std::size_t digits);

// The double nearest to the JSON number written in `text`, a valid one that keeps the rule above
// (correctly rounded, as std::from_chars gives it). A value too small for a double becomes zero
// of its sign; a value too large has no finite double and gives nullopt.
std::optional<double> json_number_to_double(std::string_view text);

}  // namespace model::detail
