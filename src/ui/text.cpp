/*
 * Pads table cell texts by screen columns, not bytes.
 */
#include "ui/text.h"

#include "tui/buffer.h"

namespace ui {

void set_cell(std::string& cell, std::string_view text, std::size_t width, Align align) {
    const std::size_t room = width > 0 ? width - 1 : 0;
    const std::size_t used = tui::text_width(text);
    // Width 6 leaves room 5, so "abc" gets 2 blanks; a wider text gets 0, not a wrapped
    // difference.
    const std::size_t fill = used < room ? room - used : 0;
    cell.assign(1, ' ');
    if (align == Align::Right) cell.append(fill, ' ');
    cell += text;
    if (align == Align::Left) cell.append(fill, ' ');
}

}  // namespace ui
