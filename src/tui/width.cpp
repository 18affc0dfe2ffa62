// Column widths of texts as drawn.

#include "tui/buffer.h"
#include "tui/drawn_text.h"

namespace tui {

std::size_t text_width(std::string_view utf8) {
    std::size_t width = 0;
    while (!utf8.empty()) {
        const unsigned char lead = static_cast<unsigned char>(utf8.front());
        // Printable ASCII takes one column per byte, so it skips next_drawn_char; control bytes
        // and DEL do not.
        if (lead >= 0x20 && lead < 0x7F) {
            ++width;
            utf8.remove_prefix(1);
            continue;
        }
        const DrawnChar drawn = next_drawn_char(utf8);
        width += static_cast<std::size_t>(drawn.width);
        // The loop ends only because each step removes at least one byte.
        utf8.remove_prefix(drawn.length);
    }
    return width;
}

}  // namespace tui
