/*
 * Splits the screen from the outside in: the header takes its rows first, the body box the rest,
 * and the table whatever the box's fixed rows leave.
 */
#include "ui/layout.h"

#include <algorithm>
#include <limits>

#include "tui/widgets.h"

namespace ui {

BodyLayout body_layout(tui::Rect box) {
    BodyLayout layout;
    layout.box = box;
    const tui::Rect inside = tui::Block{}.inner(box);
    constexpr std::uint16_t FIXED_ROWS = TAB_BAR_ROWS + GAP_ROWS + FOOTER_ROWS;
    // Also keeps the table height below from wrapping: 4 inside rows give a table of 1, its header
    // with no data rows.
    if (inside.height < FIXED_ROWS + TABLE_HEADER_ROWS) return layout;
    layout.has_content = true;
    layout.tab_bar = {inside.x, inside.y, inside.width, TAB_BAR_ROWS};
    layout.table = {inside.x, std::uint16_t(inside.y + TAB_BAR_ROWS + GAP_ROWS), inside.width,
                    std::uint16_t(inside.height - FIXED_ROWS)};
    layout.footer = {inside.x, std::uint16_t(inside.bottom() - FOOTER_ROWS), inside.width, FOOTER_ROWS};
    return layout;
}

FrameLayout frame_layout(tui::Rect screen) {
    // Without the cap, a screen shorter than the header would wrap the body's height to a huge
    // value.
    const std::uint16_t header_rows = std::min(HEADER_ROWS, screen.height);
    return FrameLayout{
        tui::Rect{screen.x, screen.y, screen.width, header_rows},
        body_layout(tui::Rect{screen.x, std::uint16_t(screen.y + header_rows), screen.width,
                              std::uint16_t(screen.height - header_rows)}),
    };
}

std::size_t page_size(std::uint16_t rows) {
    constexpr std::uint16_t ANY_WIDTH = std::numeric_limits<std::uint16_t>::max();
    return frame_layout(tui::Rect{0, 0, ANY_WIDTH, rows}).body.table_rows();
}

}  // namespace ui
