#pragma once
// Small UTF-8 helpers for cell texts. Lengths count Unicode scalar values, not bytes.

#include <cstddef>
#include <string>
#include <string_view>

namespace ui {

// Number of Unicode scalar values in `text` (bytes that start a character).
std::size_t char_count(std::string_view text);
// The first `n` characters of `text`, never cut inside a character.
std::string_view first_chars(std::string_view text, std::size_t n);
// A blank, then `text` padded with blanks on the right to `width` characters.
std::string cell_left(std::string_view text, std::size_t width);
// A blank, then `text` right-aligned in `width` characters.
std::string cell_right(std::string_view text, std::size_t width);

}  // namespace ui
