#pragma once
// The widgets this program draws with: a line of styled texts, a bordered block, a table.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tui/buffer.h"
#include "tui/style.h"

namespace tui {

struct Span {
    std::string content;
    Style style{};
};

// A line of styled texts, written one after another from the left of the first row of an area,
// not wrapped: cut at the area's width, and a text cut short ends the line. Each text continues
// the one before it, as one text would: combining marks at its start join the last cell written.
class LineWriter {
public:
    LineWriter(Rect area, Buffer& buffer);
    LineWriter& write(std::string_view text, const Style& style = {});
    // The next free column.
    std::uint16_t column() const { return column_; }

private:
    Buffer& buffer_;
    std::uint16_t y_;
    std::uint16_t start_;   // the first column
    std::uint16_t column_;
    std::uint16_t right_;  // one past the last column
    bool ended_;
};

enum class Alignment : std::uint8_t { Left, Right };
enum class TitlePosition : std::uint8_t { Top, Bottom };

struct Title {
    std::string text;
    Style style{};
    Alignment alignment = Alignment::Left;
    TitlePosition position = TitlePosition::Top;
};

// All four borders in the plain single-line set, titles on the border. On each border row, left
// titles start one cell in from the corner, right titles end one cell before it, with one border
// cell between neighbours; left titles are placed first and right titles get the room they leave.
// A title that does not fit is cut at its right end. Titles take the border style under their own.
struct Block {
    std::vector<Title> titles;
    Style border_style{};

    Rect inner(Rect area) const { return area.inner(1); }
    void render(Rect area, Buffer& buffer) const;
};

struct Row {
    std::vector<Span> cells;
    Style style{};  // laid over the whole row width first, then each cell's span
};

// Header row, then data rows, fixed column widths, `column_spacing` blank columns between.
// Each row's style covers the full width of the area, then each cell's span is written over it,
// cut at its column's width. A column that starts past the right edge is dropped, one crossing it
// is cut; rows past the bottom are not drawn. A header with no cells and no style takes no line.
struct Table {
    Row header;
    std::vector<Row> rows;
    std::vector<std::uint16_t> widths;
    std::uint16_t column_spacing = 1;

    void render(Rect area, Buffer& buffer) const;
};

}  // namespace tui
