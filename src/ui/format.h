#pragma once
// Number texts of the screen and the colour of a signed change. Pure functions, thread-safe.
// All texts are plain decimals (no exponent, no thousands separators), rounded to nearest
// with ties to even on the binary value, exactly as printf's "%.*f".

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "tui/style.h"

namespace ui {

// `x` with `decimals` digits after the point (0 to 17). Zero never carries a sign ("-0.0"
// only for a negative value that rounds to zero); NaN reads "NaN", infinities "inf", "-inf".
std::string format_fixed(double x, int decimals);

// "-" for zero (either sign); 2 decimals from 1 up; 4 decimals below 1, negatives included.
std::string format_price(double x);
// "+3.2%" from 0 up (negative zero included), "-1.5%" below 0.
std::string format_percent(double x);
// "12.3M" from a million, "457K" from a thousand, else the integer ("-3").
std::string format_count(std::int64_t n);
// "$48.2M", "$731K", else "$" and the whole amount ("$950", "$-12").
std::string format_dollars(double x);
// The same texts appended to `out`, for a caller that builds many of them in one reused string.
void append_fixed(std::string& out, double x, int decimals);
void append_price(std::string& out, double x);
void append_percent(std::string& out, double x);
void append_count(std::string& out, std::int64_t n);
void append_dollars(std::string& out, double x);
// All the digits of `n`, as std::to_string writes them.
void append_integer(std::string& out, std::int64_t n);

// A whole number's digits, without allocation: a drawing writes it as a text.
class Digits {
public:
    explicit Digits(std::uint64_t n) : end_(std::to_chars(digits_, digits_ + sizeof digits_, n).ptr) {}
    operator std::string_view() const { return {digits_, static_cast<std::size_t>(end_ - digits_)}; }

private:
    char digits_[24];
    char* end_;
};

// Green above 0, red below 0, white otherwise (zero and NaN).
tui::Color change_color(double x);

}  // namespace ui
