#include <algorithm>

#include "tui/widgets.h"

namespace tui {

std::uint16_t render_line(const Line& line, Rect area, Buffer& buffer) {
    if (area.empty() || !buffer.contains(area.x, area.y)) return area.x;
    const std::uint16_t right =
        static_cast<std::uint16_t>(std::min<std::uint32_t>(std::uint32_t(area.x) + area.width, buffer.area().right()));
    std::uint16_t column = area.x;
    for (const Span& span : line) {
        const std::uint16_t start = column;
        column = buffer.set_string(column, area.y, span.content, span.style, static_cast<std::uint16_t>(right - column));
        // A span cut short ends the line, so a later span never fills the gap a wide character left.
        if (column >= right || std::size_t(column - start) < text_width(span.content)) break;
    }
    return column;
}

void render_paragraph(std::span<const Line> lines, Rect area, Buffer& buffer) {
    const std::size_t rows = std::min<std::size_t>(lines.size(), area.height);
    for (std::size_t i = 0; i < rows && area.y + i <= UINT16_MAX; ++i) {
        render_line(lines[i], Rect{area.x, static_cast<std::uint16_t>(area.y + i), area.width, 1}, buffer);
    }
}

}  // namespace tui
