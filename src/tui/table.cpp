#include <algorithm>

#include "tui/widgets.h"

namespace tui {
namespace {

// One row: its style over the area's width, then each column's cell from the left edge, where
// the widths and the spacing place it; a column that starts past the right edge is not drawn,
// one crossing it is cut. The places are worked out again for each row, which costs less than
// the allocation a list of them would take every frame.
void render_row(const Table& table, const Row& row, Rect area, std::uint16_t y, Buffer& buffer) {
    buffer.set_style(Rect{area.x, y, area.width, 1}, row.style);
    const std::size_t count = std::min(table.widths.size(), row.cells.size());
    std::uint32_t x = area.x;
    for (std::size_t i = 0; i < count && x < area.right(); ++i) {
        const std::uint16_t width = table.widths[i];
        const auto cut = static_cast<std::uint16_t>(std::min<std::uint32_t>(width, area.right() - x));
        if (cut > 0) buffer.set_string(static_cast<std::uint16_t>(x), y, row.cells[i].content, row.cells[i].style, cut);
        x += std::uint32_t(width) + table.column_spacing;
    }
}

}  // namespace

void Table::render(Rect area, Buffer& buffer) const {
    const Rect r = area.intersection(buffer.area());
    if (r.empty()) return;
    std::uint16_t y = r.top();
    // A header without cells or style takes no line.
    if (!header.cells.empty() || header.style != Style{}) {
        render_row(*this, header, r, y, buffer);
        ++y;
    }
    for (const Row& row : rows) {
        if (y >= r.bottom()) break;
        render_row(*this, row, r, y, buffer);
        ++y;
    }
}

}  // namespace tui
