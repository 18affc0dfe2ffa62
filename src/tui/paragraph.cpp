/*
 * Draws lines of styled spans into the buffer, one row per line, without wrapping. A writer
 * carries the column from span to span, and once it has ended, the later spans of that line draw
 * nothing. Lines beyond the area's height are dropped.
 */
#include <algorithm>

#include "tui/widgets.h"

namespace tui {

LineWriter::LineWriter(Rect area, Buffer& buffer)
    : buffer_(buffer),
      y_(area.y),
      column_(area.x),
      right_(static_cast<std::uint16_t>(std::min<std::uint32_t>(std::uint32_t(area.x) + area.width, buffer.area().right()))),
      ended_(area.empty() || !buffer.contains(area.x, area.y)) {}

LineWriter& LineWriter::write(std::string_view text, const Style& style) {
    if (ended_) return *this;
    const std::uint16_t start = column_;
    // Cannot underflow: a writer that has not ended has column_ below right_.
    column_ = buffer_.set_string(column_, y_, text, style, static_cast<std::uint16_t>(right_ - column_));
    // A text cut short ends the line, so a later text never fills the gap a wide character left.
    ended_ = column_ >= right_ || std::size_t(column_ - start) < text_width(text);
    return *this;
}

// Returns the column after the last one written, or area.x when nothing was drawn.
std::uint16_t render_line(const Line& line, Rect area, Buffer& buffer) {
    LineWriter writer(area, buffer);
    for (const Span& span : line) writer.write(span.content, span.style);
    return writer.column();
}

void render_paragraph(std::span<const Line> lines, Rect area, Buffer& buffer) {
    const std::size_t rows = std::min<std::size_t>(lines.size(), area.height);
    // The second test stops before the cast below could wrap y back to the top rows.
    for (std::size_t i = 0; i < rows && area.y + i <= UINT16_MAX; ++i) {
        render_line(lines[i], Rect{area.x, static_cast<std::uint16_t>(area.y + i), area.width, 1}, buffer);
    }
}

}  // namespace tui
