#pragma once
// A rectangle of styled cells that widgets draw into. Pure: no I/O.

#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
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

// The UTF-8 text of one cell, held in the cell itself: one character and the combining marks drawn
// with it, cut at CAPACITY bytes. The bytes after the text are always zero, so equal symbols are
// equal bytes and a whole row of cells compares as memory.
class CellSymbol {
public:
    // Room for a 4-byte character and three two-byte marks, or a Thai consonant with a vowel
    // sign and a tone mark; a cell of 24 bytes. Every frame clears one screen of cells and
    // compares it with the one before, memory that the idle wait has left cold.
    static constexpr std::size_t CAPACITY = 11;

    constexpr CellSymbol() noexcept = default;  // empty: the second cell of a double-width character
    constexpr CellSymbol(std::string_view text) noexcept { assign(text); }
    constexpr CellSymbol(const char* text) noexcept : CellSymbol(std::string_view(text)) {}
    CellSymbol(const std::string& text) noexcept : CellSymbol(std::string_view(text)) {}

    constexpr void assign(std::string_view text) noexcept {
        clear();
        append(text);
    }
    // One byte of printable ASCII, the common case.
    constexpr void assign(char c) noexcept {
        clear();
        bytes_[0] = c;
        size_ = 1;
    }
    // Appends what fits; false when `text` did not fit whole (nothing is appended then).
    constexpr bool append(std::string_view text) noexcept {
        if (text.size() > CAPACITY - size_) return false;
        for (char c : text) bytes_[size_++] = c;
        return true;
    }
    constexpr void clear() noexcept {
        for (char& c : bytes_) c = 0;
        size_ = 0;
    }
    CellSymbol& operator=(std::string_view text) noexcept {
        assign(text);
        return *this;
    }
    CellSymbol& operator=(const char* text) noexcept { return *this = std::string_view(text); }
    CellSymbol& operator=(const std::string& text) noexcept { return *this = std::string_view(text); }
    CellSymbol& operator+=(std::string_view text) noexcept {
        append(text);
        return *this;
    }

    constexpr std::size_t size() const noexcept { return size_; }
    constexpr bool empty() const noexcept { return size_ == 0; }
    constexpr const char* data() const noexcept { return bytes_; }
    constexpr char operator[](std::size_t i) const noexcept { return bytes_[i]; }
    constexpr std::string_view view() const noexcept { return {bytes_, size_}; }
    constexpr operator std::string_view() const noexcept { return view(); }
    constexpr std::string_view substr(std::size_t pos, std::size_t n = std::string_view::npos) const {
        return view().substr(pos, n);
    }

    constexpr bool operator==(const CellSymbol&) const noexcept = default;
    friend constexpr bool operator==(const CellSymbol& a, std::string_view b) noexcept { return a.view() == b; }
    friend constexpr bool operator==(const CellSymbol& a, const char* b) noexcept { return a.view() == b; }
    friend bool operator==(const CellSymbol& a, const std::string& b) noexcept { return a.view() == b; }

private:
    char bytes_[CAPACITY] = {};
    std::uint8_t size_ = 0;
};

std::ostream& operator<<(std::ostream& out, const CellSymbol& symbol);

struct Cell {
    // One grapheme's UTF-8 text; "" marks the second cell of a double-width character.
    CellSymbol symbol{" "};
    Color fg{};
    Color bg{};
    bool bold = false;
    bool underlined = false;

    void apply(const Style& style) {
        if (style.fg) fg = *style.fg;
        if (style.bg) bg = *style.bg;
        bold = bold || style.bold;
        underlined = underlined || style.underlined;
    }
    // Field by field, as one block of memory (see the assertions below).
    bool operator==(const Cell& other) const noexcept { return std::memcmp(this, &other, sizeof(Cell)) == 0; }
};
// Plain bytes without padding: buffers are cleared, copied and compared as memory.
static_assert(std::is_trivially_copyable_v<Cell> && std::has_unique_object_representations_v<Cell>);
static_assert(sizeof(Cell) == 24);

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

    // The cell at (x, y); throws std::out_of_range for a place outside the buffer.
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

    // Draws the one-column character `text` in every cell of `rect` (clipped to the buffer), as
    // set_string would draw it in each: judged once, then copied (borders and rules). Text that is
    // not one character drawn as itself in one column is drawn by set_string, cell by cell.
    void fill(Rect rect, std::string_view text, const Style& style);

    // Text of one row (cells' symbols joined), for tests and debugging.
    std::string line_text(std::uint16_t y) const;

    // Row after row, area().area() cells.
    const std::vector<Cell>& cells() const { return cells_; }
    // The same for a writer that fills whole rows (the renderer).
    Cell* cell_data() { return cells_.data(); }

private:
    std::size_t index(std::uint16_t x, std::uint16_t y) const;

    Rect area_{};
    std::vector<Cell> cells_;
};

}  // namespace tui
