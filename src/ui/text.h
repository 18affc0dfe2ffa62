#pragma once
// Cell texts of the table. Lengths count Unicode scalar values, not bytes.

#include <cstddef>
#include <string>
#include <string_view>

namespace ui {

// A blank, then `text` padded with blanks on the right to `width` characters.
std::string cell_left(std::string_view text, std::size_t width);
// A blank, then `text` right-aligned in `width` characters.
std::string cell_right(std::string_view text, std::size_t width);
// The same into `cell`, replacing what it held (and keeping its memory).
void set_cell_left(std::string& cell, std::string_view text, std::size_t width);
void set_cell_right(std::string& cell, std::string_view text, std::size_t width);

}  // namespace ui
