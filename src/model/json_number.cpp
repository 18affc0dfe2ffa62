#include "model/json_number.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace model::detail {

std::optional<double> json_number_to_double(std::string_view text, double approx) {
    double value = 0.0;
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
