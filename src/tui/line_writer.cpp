#include <algorithm>

#include "tui/drawn_text.h"
#include "tui/widgets.h"

namespace tui {

LineWriter::LineWriter(Rect area, Buffer& buffer)
    : buffer_(buffer),
      y_(area.y),
      start_(area.x),
      column_(area.x),
      right_(static_cast<std::uint16_t>(std::min<std::uint32_t>(std::uint32_t(area.x) + area.width, buffer.area().right()))),
      ended_(area.empty() || !buffer.contains(area.x, area.y)) {}

LineWriter& LineWriter::write(std::string_view text, const Style& style) {
    if (ended_) return *this;
    // What the text starts with that takes no cell of its own: combining marks join the last
    // cell written (the first cell of a double-width character), as they would in one text.
    while (!text.empty()) {
        const DrawnChar first = next_drawn_char(text);
        if (first.kind == DrawnKind::Spacing) break;
        if (first.kind == DrawnKind::Mark && column_ > start_) {
            const auto before = static_cast<std::uint16_t>(column_ - 1);
            Cell& last = buffer_.at(before, y_).symbol.empty() && before > start_ ? buffer_.at(static_cast<std::uint16_t>(before - 1), y_)
                                                                                  : buffer_.at(before, y_);
            (void)last.symbol.append(text.substr(0, first.length));  // what does not fit is dropped
        }
        text.remove_prefix(first.length);
    }
    const std::uint16_t start = column_;
    column_ = buffer_.set_string(column_, y_, text, style, static_cast<std::uint16_t>(right_ - column_));
    // A text cut short ends the line, so a later text never fills the gap a wide character left.
    ended_ = column_ >= right_ || std::size_t(column_ - start) < text_width(text);
    return *this;
}

}  // namespace tui
