#include "ui/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <utility>

namespace ui {
namespace {

constexpr std::uint64_t POWERS_OF_TEN[] = {1, 10, 100, 1'000, 10'000};
constexpr int FAST_DECIMALS = static_cast<int>(std::size(POWERS_OF_TEN)) - 1;
constexpr double FAST_LIMIT = 1e9;
// |x| below FAST_LIMIT with at most FAST_DECIMALS decimals scales to below 2^44, where the
// product's rounding error is at most 2^-10; a fraction this far from one half rounds the same
// way whichever side of it the exact product lies.
constexpr double CLEAR_OF_HALF = 1.0 / 256;

// Appends the text of `x` rounded to `decimals` decimals, for the values the table shows, from
// integers alone: the general conversion costs several times more, and a frame formats hundreds
// of numbers (ui_bench: the body is a sixth to a quarter slower without). False, with nothing
// appended, when the scaled value lies too near a half to be sure of the rounding, which the
// general conversion then decides, ties to even included.
bool append_fixed_by_integers(std::string& out, double x, int decimals) {
    if (decimals > FAST_DECIMALS || !(std::fabs(x) < FAST_LIMIT)) return false;
    const std::uint64_t scale = POWERS_OF_TEN[decimals];
    const double scaled = std::fabs(x) * static_cast<double>(scale);
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;  // exact
    if (std::fabs(fraction - 0.5) < CLEAR_OF_HALF) return false;
    const auto rounded = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);

    char text[32];
    char* end = text + sizeof text;
    char* begin = end;
    std::uint64_t rest = rounded;
    for (int i = 0; i < decimals; ++i, rest /= 10) *--begin = static_cast<char>('0' + rest % 10);
    if (decimals > 0) *--begin = '.';
    do {
        *--begin = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (x < 0.0) *--begin = '-';
    out.append(begin, end);
    return true;
}

}  // namespace

void append_integer(std::string& out, std::int64_t n) {
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, n);
    out.append(text, result.ptr);
}

void append_fixed(std::string& out, double x, int decimals) {
    if (std::isnan(x)) {
        out += "NaN";
        return;
    }
    if (x == 0.0) x = 0.0;  // -0.0 is not negative
    decimals = std::clamp(decimals, 0, 17);
    if (append_fixed_by_integers(out, x, decimals)) return;
    // Largest double: a sign, 309 integer digits, a point and the decimals.
    char text[1 + 309 + 1 + 17];
    const auto result = std::to_chars(text, text + sizeof text, x, std::chars_format::fixed, decimals);
    if (result.ec != std::errc{}) {
        out += "NaN";
        return;
    }
    out.append(text, result.ptr);
}

void append_price(std::string& out, double x) {
    if (x == 0.0) {
        out += '-';
        return;
    }
    append_fixed(out, x, x >= 1.0 ? 2 : 4);
}

void append_percent(std::string& out, double x) {
    if (x >= 0.0) out += '+';
    append_fixed(out, x, 1);
    out += '%';
}

void append_count(std::string& out, std::int64_t n) {
    if (n >= 1'000'000) {
        append_fixed(out, double(n) / 1'000'000.0, 1);
        out += 'M';
    } else if (n >= 1'000) {
        append_fixed(out, double(n) / 1'000.0, 0);
        out += 'K';
    } else {
        append_integer(out, n);
    }
}

void append_dollars(std::string& out, double x) {
    out += '$';
    if (std::isinf(x)) {
        append_fixed(out, x, 0);  // no unit after an infinite amount
    } else if (x >= 1'000'000.0) {
        append_fixed(out, x / 1'000'000.0, 1);
        out += 'M';
    } else if (x >= 1'000.0) {
        append_fixed(out, x / 1'000.0, 0);
        out += 'K';
    } else {
        append_fixed(out, x, 0);
    }
}

namespace {

template <typename Number>
std::string formatted(void (*append)(std::string&, Number), Number x) {
    std::string text;
    append(text, x);
    return text;
}

}  // namespace

std::string format_fixed(double x, int decimals) {
    std::string text;
    append_fixed(text, x, decimals);
    return text;
}

std::string format_price(double x) { return formatted(append_price, x); }
std::string format_percent(double x) { return formatted(append_percent, x); }
std::string format_count(std::int64_t n) { return formatted(append_count, n); }
std::string format_dollars(double x) { return formatted(append_dollars, x); }

tui::Color change_color(double x) {
    if (x > 0.0) return tui::colors::GREEN;
    if (x < 0.0) return tui::colors::RED;
    return tui::colors::WHITE;
}

}  // namespace ui
