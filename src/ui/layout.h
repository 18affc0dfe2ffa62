#pragma once
// The screen's layout in one place: the header panel over the body box, and inside the box, top
// to bottom, the tab bar, an empty line, the table (its header row, then the data rows) and the
// footer. The frame is drawn into these rectangles, and the page that the scrolling keys move by
// is the number of data rows the table shows, read from the same layout.

#include <cstddef>
#include <cstdint>

#include "tui/buffer.h"

namespace ui {

// Rows of each part. The table takes the rows the others leave.
inline constexpr std::uint16_t HEADER_ROWS = 6;  // the header panel, its border included
inline constexpr std::uint16_t TAB_BAR_ROWS = 1;
inline constexpr std::uint16_t GAP_ROWS = 1;  // the empty line below the tab bar
inline constexpr std::uint16_t TABLE_HEADER_ROWS = 1;
inline constexpr std::uint16_t FOOTER_ROWS = 1;

struct BodyLayout {
    tui::Rect box;  // the body with its border
    // Whether the inside of the box has room for the tab bar, the gap, the table's header row and
    // the footer; when it has not, the body is an empty box and the rectangles below are empty.
    bool has_content = false;
    tui::Rect tab_bar;
    tui::Rect table;  // the table's header row, then its data rows
    tui::Rect footer;

    // Data rows the table shows: its rows less the header row.
    std::size_t table_rows() const { return table.height > TABLE_HEADER_ROWS ? table.height - TABLE_HEADER_ROWS : 0; }
};

struct FrameLayout {
    tui::Rect header;
    BodyLayout body;
};

BodyLayout body_layout(tui::Rect box);
FrameLayout frame_layout(tui::Rect screen);

// The data rows the table shows on a terminal `rows` high, at any width that shows the body box:
// the page of the scrolling keys.
std::size_t page_size(std::uint16_t rows);

}  // namespace ui
