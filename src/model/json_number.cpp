#include "model/json_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace model::detail {
namespace {

// Powers of ten that a double holds exactly.
constexpr double EXACT_POWERS[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr std::uint64_t MAX_EXACT_MANTISSA = std::uint64_t{1} << 53;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A number of at most 19 digits whose digits fit a double exactly and whose decimal exponent
// is within ±22 is one exact multiplication or division away, so one rounding: the nearest
// double (Clinger's fast path). Most prices and amounts are such numbers.
bool fast_path(std::string_view text, double& value) {
    const char* p = text.data();
    const char* end = p + text.size();
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    std::uint64_t mantissa = 0;
    int digits = 0;
    int exponent = 0;
    for (; p != end && is_digit(*p); ++p, ++digits) mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    if (p != end && *p == '.') {
        for (++p; p != end && is_digit(*p); ++p, ++digits, --exponent) {
            mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
        }
    }
    if (digits > 19) return false;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negative_exponent = p != end && *p == '-';
        if (p != end && (*p == '-' || *p == '+')) ++p;
        int written = 0;
        for (; p != end && is_digit(*p); ++p) {
            if (written > 1000) return false;
            written = written * 10 + (*p - '0');
        }
        exponent += negative_exponent ? -written : written;
    }
    if (p != end || mantissa > MAX_EXACT_MANTISSA || exponent < -22 || exponent > 22) return false;
    const double m = static_cast<double>(mantissa);
    value = exponent < 0 ? m / EXACT_POWERS[-exponent] : m * EXACT_POWERS[exponent];
    if (negative) value = -value;
    return true;
}

// The written exponent of `number`, a valid JSON number, held to at most MAX_EXPONENT_AND_DIGITS
// + 1 in absolute value (enough for the rule to tell), and the position of its "e" (the end when
// it has none).
std::int64_t written_exponent(std::string_view number, std::size_t& marker) {
    marker = std::min(number.find_first_of("eE"), number.size());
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
    std::size_t marker = 0;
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
    std::size_t marker = 0;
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
    if (fast_path(text, value)) return value;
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
