#include "ui/text.h"

#include "util/utf8.h"

namespace ui {

void set_cell_left(std::string& cell, std::string_view text, std::size_t width) {
    const std::size_t count = util::utf8_length(text);
    cell.assign(1, ' ');
    cell += text;
    if (count < width) cell.append(width - count, ' ');
}

void set_cell_right(std::string& cell, std::string_view text, std::size_t width) {
    const std::size_t count = util::utf8_length(text);
    cell.assign(count < width ? width - count + 1 : 1, ' ');
    cell += text;
}

std::string cell_left(std::string_view text, std::size_t width) {
    std::string cell;
    set_cell_left(cell, text, width);
    return cell;
}

std::string cell_right(std::string_view text, std::size_t width) {
    std::string cell;
    set_cell_right(cell, text, width);
    return cell;
}

}  // namespace ui
