#include "ui/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ui {

std::string format_fixed(double x, int decimals) {
    if (std::isnan(x)) return "NaN";
    if (x == 0.0) x = 0.0;  // -0.0 is not negative
    decimals = std::clamp(decimals, 0, 17);
    // Largest double: a sign, 309 integer digits, a point and the decimals.
    char text[1 + 309 + 1 + 17];
    const auto result = std::to_chars(text, text + sizeof text, x, std::chars_format::fixed, decimals);
    if (result.ec != std::errc{}) return "NaN";
    return std::string(text, result.ptr);
}

std::string format_price(double x) {
    if (x == 0.0) return "-";
    return format_fixed(x, x >= 1.0 ? 2 : 4);
}

std::string format_percent(double x) {
    if (x >= 0.0) return "+" + format_fixed(x, 1) + "%";
    return format_fixed(x, 1) + "%";
}

std::string format_count(std::int64_t n) {
    if (n >= 1'000'000) return format_fixed(double(n) / 1'000'000.0, 1) + "M";
    if (n >= 1'000) return format_fixed(double(n) / 1'000.0, 0) + "K";
    return std::to_string(n);
}

std::string format_dollars(double x) {
    if (std::isinf(x)) return "$" + format_fixed(x, 0);  // no unit after an infinite amount
    if (x >= 1'000'000.0) return "$" + format_fixed(x / 1'000'000.0, 1) + "M";
    if (x >= 1'000.0) return "$" + format_fixed(x / 1'000.0, 0) + "K";
    return "$" + format_fixed(x, 0);
}

tui::Color change_color(double x) {
    if (x > 0.0) return tui::colors::GREEN;
    if (x < 0.0) return tui::colors::RED;
    return tui::colors::WHITE;
}

}  // namespace ui
