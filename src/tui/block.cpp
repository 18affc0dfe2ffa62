#include <algorithm>
#include <string>

#include "tui/widgets.h"

namespace tui {
namespace {

constexpr std::string_view TOP_LEFT = "┌", TOP_RIGHT = "┐", BOTTOM_LEFT = "└", BOTTOM_RIGHT = "┘";
constexpr std::string_view VERTICAL = "│", HORIZONTAL = "─";

// Titles of one border row: left ones from one cell in from the left corner, right ones ending one
// cell before the right corner, one blank between neighbours. Left titles are placed first; right
// titles get what they leave. A title that does not fit is cut at the right.
void render_titles(const Block& block, TitlePosition position, Rect area, std::uint16_t y, Buffer& buffer) {
    if (area.width < 3) return;
    const std::uint16_t first = static_cast<std::uint16_t>(area.x + 1);
    const std::uint16_t last = static_cast<std::uint16_t>(area.right() - 1);  // one past

    std::uint16_t left_end = first;  // one past the columns the left titles took
    for (const Title& title : block.titles) {
        if (title.position != position || title.alignment != Alignment::Left) continue;
        if (left_end >= last) break;
        const std::uint16_t end = buffer.set_string(left_end, y, title.text, block.border_style.patched(title.style),
                                                    static_cast<std::uint16_t>(last - left_end));
        left_end = static_cast<std::uint16_t>(std::min<std::uint32_t>(std::uint32_t(end) + 1, last));
    }

    const std::uint16_t lowest = left_end == first ? first : left_end;  // keeps the blank after a left title
    std::uint16_t right_end = last;  // one past the columns still free for the next right title
    for (auto it = block.titles.rbegin(); it != block.titles.rend(); ++it) {
        const Title& title = *it;
        if (title.position != position || title.alignment != Alignment::Right) continue;
        if (right_end <= lowest) break;
        const std::uint16_t room = static_cast<std::uint16_t>(right_end - lowest);
        const std::size_t width = text_width(title.text);
        const std::uint16_t start =
            width <= room ? static_cast<std::uint16_t>(right_end - width) : lowest;
        buffer.set_string(start, y, title.text, block.border_style.patched(title.style),
                          static_cast<std::uint16_t>(right_end - start));
        right_end = start > lowest ? static_cast<std::uint16_t>(start - 1) : lowest;
    }
}

}  // namespace

void Block::render(Rect area, Buffer& buffer) const {
    const Rect r = area.intersection(buffer.area());
    if (r.empty()) return;
    const std::uint16_t top = r.top(), bottom = static_cast<std::uint16_t>(r.bottom() - 1);
    const std::uint16_t left = r.left(), right = static_cast<std::uint16_t>(r.right() - 1);

    buffer.fill(Rect{left, top, r.width, 1}, HORIZONTAL, border_style);
    buffer.fill(Rect{left, bottom, r.width, 1}, HORIZONTAL, border_style);
    buffer.fill(Rect{left, top, 1, r.height}, VERTICAL, border_style);
    buffer.fill(Rect{right, top, 1, r.height}, VERTICAL, border_style);
    buffer.set_string(left, top, TOP_LEFT, border_style);
    buffer.set_string(right, top, TOP_RIGHT, border_style);
    buffer.set_string(left, bottom, BOTTOM_LEFT, border_style);
    buffer.set_string(right, bottom, BOTTOM_RIGHT, border_style);

    render_titles(*this, TitlePosition::Top, r, top, buffer);
    if (r.height > 1) render_titles(*this, TitlePosition::Bottom, r, bottom, buffer);
}

}  // namespace tui
