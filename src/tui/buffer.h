#pragma once
// A rectangle of styled cells that widgets draw into. Pure: no I/O.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tui/style.h"

namespace tui {

struct Rect {
    std::uint16_t x = 0, y = 0, width = 0, height = 0;

    constexpr std::uint32_t area() const { return std::uint32_t(width) * height; }
    constexpr std::uint16_t left() const { return x; }
    constexpr std::uint16_t top() const { return y; }
    constexpr std::uint16_t right() const { return std::uint16_t(x + width); }    // one past
    constexpr std::uint16_t bottom() const { return std::uint16_t(y + height); }  // one past
    constexpr bool empty() const { return width == 0 || height == 0; }
    // The rectangle less `margin` cells on every side (empty when too small).
    Rect inner(std::uint16_t margin) const;
    Rect intersection(const Rect& other) const;
    constexpr bool operator==(const Rect&) const = default;
};

struct Cell {
    // One grapheme's UTF-8 text; "" marks the second cell of a double-width character.
    std::string symbol = " ";
    Color fg{};
    Color bg{};
    bool bold = false;
    bool underlined = false;

    void apply(const Style& style);
    void reset() { *this = Cell{}; }
    bool operator==(const Cell&) const = default;
};

// C0 and C1 controls, DEL and the line and paragraph separators: never drawn.
constexpr bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// Columns the UTF-8 text takes as drawn (tui/drawn_text.h).
std::size_t text_width(std::string_view utf8);

class Buffer {
public:
    Buffer() = default;
    explicit Buffer(Rect area);

    const Rect& area() const { return area_; }
    // Resets every cell to blank default and takes the new area.
    void resize(Rect area);
    void reset();

    Cell& at(std::uint16_t x, std::uint16_t y);
    const Cell& at(std::uint16_t x, std::uint16_t y) const;
    bool contains(std::uint16_t x, std::uint16_t y) const;

    // Lays `style` over every cell of `rect` (clipped to the buffer).
    void set_style(Rect rect, const Style& style);

    // Writes UTF-8 `text` from (x, y), at most `max_width` columns, clipped to the buffer, drawn
    // by the rules of tui/drawn_text.h (invalid UTF-8 as U+FFFD, controls and zero-width joiners
    // skipped, combining marks in the cell before them, ...). A double-width character that does
    // not fit whole is not written. Returns the column after the last one written.
    std::uint16_t set_string(std::uint16_t x, std::uint16_t y, std::string_view text, const Style& style,
                             std::uint16_t max_width = UINT16_MAX);

    // Text of one row (cells' symbols joined), for tests and debugging.
    std::string line_text(std::uint16_t y) const;

    const std::vector<Cell>& cells() const { return cells_; }

private:
    std::size_t index(std::uint16_t x, std::uint16_t y) const;

    Rect area_{};
    std::vector<Cell> cells_;
};

}  // namespace tui
