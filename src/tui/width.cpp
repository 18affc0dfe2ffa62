// Column widths of characters, from the Unicode data in ICU.

#include <unicode/uchar.h>

#include "tui/buffer.h"
#include "tui/drawn_text.h"

namespace tui {

int char_width(char32_t c) {
    if (c >= 0x20 && c < 0x7F) return 1;
    if (is_control(c) || c > 0x10FFFF) return 0;
    const auto scalar = static_cast<UChar32>(c);
    switch (u_charType(scalar)) {
        case U_NON_SPACING_MARK:
        case U_ENCLOSING_MARK:
            return 0;
        case U_FORMAT_CHAR:
            return c == 0xAD ? 1 : 0;  // the soft hyphen is shown
        default:
            break;
    }
    if (c >= 0x1160 && c <= 0x11FF) return 0;  // Hangul vowels and finals join the initial
    const auto east_asian = u_getIntPropertyValue(scalar, UCHAR_EAST_ASIAN_WIDTH);
    return east_asian == U_EA_WIDE || east_asian == U_EA_FULLWIDTH ? 2 : 1;
}

std::size_t text_width(std::string_view utf8) {
    std::size_t width = 0;
    while (!utf8.empty()) {
        const unsigned char lead = static_cast<unsigned char>(utf8.front());
        if (lead >= 0x20 && lead < 0x7F) {
            ++width;
            utf8.remove_prefix(1);
            continue;
        }
        const DrawnChar drawn = next_drawn_char(utf8);
        width += static_cast<std::size_t>(drawn.width);
        utf8.remove_prefix(drawn.length);
    }
    return width;
}

}  // namespace tui
