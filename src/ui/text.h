#pragma once
// Cell texts of the table. Widths count the columns a text takes on screen (tui::text_width).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ui {

enum class Align : std::uint8_t { Left, Right };

// `cell` becomes a blank, then `text` aligned in the `width` - 1 columns after it, filled with
// blanks; a text wider than that is kept whole, for the column to cut on screen. `cell` keeps its
// memory.
void set_cell(std::string& cell, std::string_view text, std::size_t width, Align align);

}  // namespace ui
