#include "model/json_number.h"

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

}  // namespace

std::optional<double> json_number_to_double(std::string_view text, double approx) {
    double value = 0.0;
    if (fast_path(text, value)) return value;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec == std::errc{} && ptr == end) return value;
    if (ec == std::errc::result_out_of_range && std::fabs(approx) < 1.0) {
        // Below the smallest subnormal: the nearest double is a zero.
        return !text.empty() && text.front() == '-' ? -0.0 : 0.0;
    }
    return std::nullopt;
}

}  // namespace model::detail
