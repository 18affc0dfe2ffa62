#include "model/json_number.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <system_error>

namespace model::detail {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_marker(char c) { return c == 'e' || c == 'E'; }

// The position of the "e" or "E" of `number`, or its end when it has none.
std::size_t exponent_marker(std::string_view number) {
    std::size_t at = 0;
    while (at < number.size() && !is_marker(number[at])) ++at;
    return at;
}

// The exponent written after `marker` in `number`, a valid JSON number, held to at most
// MAX_EXPONENT_AND_DIGITS * 10 + 9 in absolute value (enough for the rule to tell).
std::int64_t written_exponent(std::string_view number, std::size_t marker) {
    std::int64_t exponent = 0;
    bool negative = false;
    for (std::size_t i = marker + 1; i < number.size(); ++i) {
        if (number[i] == '-') negative = true;
        if (is_digit(number[i]) && exponent <= MAX_EXPONENT_AND_DIGITS) exponent = exponent * 10 + (number[i] - '0');
    }
    return negative ? -exponent : exponent;
}

// Whether `number`, a valid JSON number too large or too small for a double, is the small kind:
// the power of ten of its first significant digit is below 0. (Such a number lies hundreds of
// powers of ten away from 1, so the sign of that power is clear.)
bool below_one(std::string_view number) {
    const std::size_t marker = exponent_marker(number);
    const std::int64_t exponent = written_exponent(number, marker);
    const std::string_view mantissa = number.substr(0, marker);
    std::size_t i = mantissa.starts_with('-') ? 1 : 0;
    std::int64_t power = -1;
    if (mantissa[i] != '0') {
        for (; i < mantissa.size() && is_digit(mantissa[i]); ++i) ++power;
    } else if (i + 1 < mantissa.size()) {  // "0." and a fraction
        for (i += 2; i < mantissa.size() && mantissa[i] == '0'; ++i) --power;
    }
    return power + exponent < 0;
}

}  // namespace

bool exponent_in_range(std::string_view number) {
    // Most numbers have no exponent, or one of fewer than ten digits, and far fewer digits than
    // a billion: they keep the rule, and are told by the digits at their end.
    std::size_t before = number.size();  // where the digits at the end begin
    while (before > 0 && is_digit(number[before - 1])) --before;
    const bool sign = before > 1 && (number[before - 1] == '-' || number[before - 1] == '+');
    const bool exponent_at_end = before > 0 && is_marker(number[before - 1 - (sign ? 1 : 0)]);
    if ((!exponent_at_end || number.size() - before < 10) && number.size() < 1'000'000'000) return true;
    const std::size_t marker = exponent_marker(number);
    const std::int64_t exponent = written_exponent(number, marker);
    const auto digits = std::count_if(number.begin(), number.begin() + static_cast<std::ptrdiff_t>(marker), is_digit);
    return (exponent < 0 ? -exponent : exponent) + digits <= MAX_EXPONENT_AND_DIGITS;
}

bool may_hold_exponent_of(std::string_view text, std::size_t digits) {
    for (const char marker : {'e', 'E'}) {
        for (std::size_t at = text.find(marker, 1); at != std::string_view::npos; at = text.find(marker, at + 1)) {
            if (!is_digit(text[at - 1])) continue;
            std::size_t first = at + 1;
            if (first < text.size() && (text[first] == '-' || text[first] == '+')) ++first;
            std::size_t end = first;
            while (end < text.size() && is_digit(text[end])) ++end;
            if (end - first >= digits) return true;
        }
    }
    return false;
}

std::optional<double> json_number_to_double(std::string_view text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec == std::errc{} && ptr == end) return value;
    if (ec == std::errc::result_out_of_range && below_one(text)) {
        // Below the smallest subnormal: the nearest double is a zero.
        return text.starts_with('-') ? -0.0 : 0.0;
    }
    return std::nullopt;
}

}  // namespace model::detail
