#include "ui/text.h"

namespace ui {
namespace {

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (char byte : text) count += is_continuation(byte) ? 0 : 1;
    return count;
}

std::string_view first_chars(std::string_view text, std::size_t n) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_continuation(text[i])) continue;
        if (seen == n) return text.substr(0, i);
        ++seen;
    }
    return text;
}

std::string cell_left(std::string_view text, std::size_t width) {
    const std::size_t count = char_count(text);
    std::string cell = " ";
    cell += text;
    if (count < width) cell.append(width - count, ' ');
    return cell;
}

std::string cell_right(std::string_view text, std::size_t width) {
    const std::size_t count = char_count(text);
    std::string cell(count < width ? width - count + 1 : 1, ' ');
    cell += text;
    return cell;
}

}  // namespace ui
