#include "ui/text.h"

#include "util/utf8.h"

namespace ui {

std::string cell_left(std::string_view text, std::size_t width) {
    const std::size_t count = util::utf8_length(text);
    std::string cell = " ";
    cell += text;
    if (count < width) cell.append(width - count, ' ');
    return cell;
}

std::string cell_right(std::string_view text, std::size_t width) {
    const std::size_t count = util::utf8_length(text);
    std::string cell(count < width ? width - count + 1 : 1, ' ');
    cell += text;
    return cell;
}

}  // namespace ui
