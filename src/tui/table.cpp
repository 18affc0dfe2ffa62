#include <algorithm>

#include "tui/widgets.h"

namespace tui {
namespace {

struct Column {
    std::uint16_t x;
    std::uint16_t width;
};

// Columns from the left edge; one that starts past the right edge is dropped, one crossing it is cut.
std::vector<Column> layout_columns(const Table& table, Rect area) {
    std::vector<Column> columns;
    std::uint32_t x = area.x;
    for (std::uint16_t width : table.widths) {
        if (x >= area.right()) break;
        const auto cut = static_cast<std::uint16_t>(std::min<std::uint32_t>(width, area.right() - x));
        columns.push_back(Column{static_cast<std::uint16_t>(x), cut});
        x += std::uint32_t(width) + table.column_spacing;
    }
    return columns;
}

void render_row(const Row& row, const std::vector<Column>& columns, Rect area, std::uint16_t y, Buffer& buffer) {
    buffer.set_style(Rect{area.x, y, area.width, 1}, row.style);
    const std::size_t count = std::min(columns.size(), row.cells.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (columns[i].width == 0) continue;
        buffer.set_string(columns[i].x, y, row.cells[i].content, row.cells[i].style, columns[i].width);
    }
}

}  // namespace

void Table::render(Rect area, Buffer& buffer) const {
    const Rect r = area.intersection(buffer.area());
    if (r.empty()) return;
    const std::vector<Column> columns = layout_columns(*this, r);

    std::uint16_t y = r.top();
    // A header without cells or style takes no line.
    if (!header.cells.empty() || header.style != Style{}) {
        render_row(header, columns, r, y, buffer);
        ++y;
    }
    for (const Row& row : rows) {
        if (y >= r.bottom()) break;
        render_row(row, columns, r, y, buffer);
        ++y;
    }
}

}  // namespace tui
