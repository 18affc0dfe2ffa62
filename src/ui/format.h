#pragma once
// Number texts of the screen and the colour of a signed change. Pure functions.

#include <cstdint>
#include <string>

#include "tui/style.h"

namespace ui {

std::string format_price(double x);
std::string format_percent(double x);
std::string format_count(std::int64_t n);
std::string format_dollars(double x);
tui::Color change_color(double x);

}  // namespace ui
