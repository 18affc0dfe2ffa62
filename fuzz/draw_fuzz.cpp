// libFuzzer target: arbitrary text drawn by every widget into a small buffer, then written as a
// full frame and as a diff, for a plain terminal and for one that takes only ASCII. Checks that
// the bytes for the terminal hold no control character but the escape sequences' own Esc, so no
// drawn text can act on the terminal, no byte beyond ASCII where only ASCII is taken, and that the
// text between the sequences holds only characters drawn as themselves (tui/drawn_text.h), so
// the terminal gives it the width the cells have.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tui/drawn_text.h"
#include "tui/renderer.h"
#include "tui/widgets.h"

namespace {

void check(const std::string& bytes, bool ascii_only) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == 0x1b) {
            if (i + 1 >= bytes.size() || bytes[i + 1] != '[') std::abort();
            continue;
        }
        if (c < 0x20 || c == 0x7F || (ascii_only && c > 0x7F)) std::abort();
    }
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\x1b') {
            text += bytes[i];
            continue;
        }
        for (i += 2; i < bytes.size() && (bytes[i] < 0x40 || bytes[i] > 0x7E);) ++i;  // to the final byte
    }
    for (std::string_view rest = text; !rest.empty();) {
        const tui::DrawnChar drawn = tui::next_drawn_char(rest);
        if (drawn.kind == tui::DrawnKind::Skipped || !drawn.as_is) std::abort();
        rest.remove_prefix(drawn.length);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const tui::Rect area{0, 0, std::uint16_t(data[0] % 24), std::uint16_t(data[1] % 8)};
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::string half = text.substr(0, text.size() / 2);

    tui::Buffer first(area);
    tui::Block{{tui::Title{half}, tui::Title{text, tui::fg(tui::colors::RED), tui::Alignment::Right,
                                             tui::TitlePosition::Bottom}}}
        .render(area, first);
    const tui::Rect inside = area.inner(1);
    tui::LineWriter(inside, first).write(text);
    if (inside.height > 1) {
        tui::LineWriter(tui::Rect{inside.x, std::uint16_t(inside.y + 1), inside.width, 1}, first).write(half).write(text);
    }

    tui::Buffer second(area);
    tui::Table table{tui::Row{{tui::Span{half}}, tui::fg(tui::colors::WHITE)},
                     {tui::Row{{tui::Span{text}, tui::Span{half}}, tui::Style{}.with_bg(tui::colors::CYAN)}},
                     {3, std::uint16_t(size % 9)}};
    table.render(area, second);
    second.set_string(std::uint16_t(size % 5), 0, text, tui::Style{}.with_bold());

    // A first frame, then the second as a diff, as plain cells and for a terminal that takes
    // only ASCII with the screen's own colours.
    const tui::TerminalProfile ascii{tui::colors::WHITE, tui::colors::BLACK, true};
    for (const tui::TerminalProfile& profile : {tui::TerminalProfile{}, ascii}) {
        tui::Renderer renderer(profile);
        tui::Buffer frame = first;
        check(renderer.render_and_take(frame), profile.ascii_only);
        frame = second;
        check(renderer.render_and_take(frame), profile.ascii_only);
    }
    return 0;
}
