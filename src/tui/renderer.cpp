#include "tui/renderer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>

#include "tui/drawn_text.h"
#include "util/utf8.h"

namespace tui {
namespace {

// The attributes the terminal applies to the next character written.
struct Pen {
    Color fg{};
    Color bg{};
    bool bold = false;
    bool underlined = false;
    bool operator==(const Pen&) const = default;
};

// The pen that shows `cell`: its colours, with the profile's where the cell's are the default.
Pen pen_of(const Cell& cell, const TerminalProfile& profile) {
    const bool default_fg = cell.fg.kind == Color::Kind::Default, default_bg = cell.bg.kind == Color::Kind::Default;
    return Pen{default_fg ? profile.default_fg : cell.fg, default_bg ? profile.default_bg : cell.bg, cell.bold,
               cell.underlined};
}

// SGR parameters built without allocation; the longest is about 40 characters.
class Params {
public:
    void add(std::string_view text) {
        if (length_ > 0) put(';');
        for (char c : text) put(c);
    }
    void add_number(unsigned value) {
        char digits[12];
        const auto result = std::to_chars(digits, digits + sizeof digits, value);
        for (const char* p = digits; p != result.ptr; ++p) put(*p);
    }
    void add_color(const Color& color, bool background) {
        switch (color.kind) {
            case Color::Kind::Default:
                add(background ? "49" : "39");
                return;
            case Color::Kind::Indexed:
                add(background ? "48;5;" : "38;5;");
                add_number(color.index);
                return;
            case Color::Kind::Rgb:
                add(background ? "48;2;" : "38;2;");
                add_number(color.r);
                put(';');
                add_number(color.g);
                put(';');
                add_number(color.b);
                return;
        }
    }
    std::string_view view() const { return {text_, length_}; }
    std::size_t size() const { return length_; }

private:
    void put(char c) {
        if (length_ < sizeof text_) text_[length_++] = c;
    }
    char text_[64];
    std::size_t length_ = 0;
};

void append_number(std::string& out, unsigned value) {
    char digits[12];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

// Parameters that change only what differs, after `params` already holds.
void add_changes(Params& params, const Pen& from, const Pen& to) {
    if (from.bold != to.bold) params.add(to.bold ? "1" : "22");
    if (from.underlined != to.underlined) params.add(to.underlined ? "4" : "24");
    if (from.fg != to.fg) params.add_color(to.fg, false);
    if (from.bg != to.bg) params.add_color(to.bg, true);
}

// The shorter of the changes and a full reset followed by everything `to` sets.
void append_sgr(std::string& out, const Pen& from, const Pen& to) {
    if (from == to) return;
    Params changes;
    add_changes(changes, from, to);
    Params reset;
    reset.add("0");
    add_changes(reset, Pen{}, to);
    out += "\x1b[";
    out += reset.size() < changes.size() ? reset.view() : changes.view();
    out += 'm';
}

void append_move(std::string& out, std::uint16_t x, std::uint16_t y) {
    out += "\x1b[";
    if (x != 0 || y != 0) {
        append_number(out, unsigned(y) + 1);
        if (x != 0) {
            out += ';';
            append_number(out, unsigned(x) + 1);
        }
    }
    out += 'H';
}

// What a cell shows: its symbol when Buffer::set_string could have made it (one character drawn as
// itself by the rules of tui/drawn_text.h, then only combining marks), else a blank. Cells set
// directly through Buffer::at may hold anything; nothing of that reaches the terminal raw, and
// nothing whose width terminals disagree on.
struct Glyph {
    std::string_view text;
    int width;
};

constexpr Glyph BLANK_GLYPH{" ", 1};

Glyph glyph_of(std::string_view symbol) {
    if (symbol.size() == 1) {
        const unsigned char c = static_cast<unsigned char>(symbol[0]);
        return c >= 0x20 && c < 0x7F ? Glyph{symbol, 1} : BLANK_GLYPH;
    }
    if (symbol.empty()) return BLANK_GLYPH;
    std::string_view rest = symbol;
    const DrawnChar base = next_drawn_char(rest);
    if (base.kind != DrawnKind::Spacing || !base.as_is) return BLANK_GLYPH;
    rest.remove_prefix(base.length);
    while (!rest.empty()) {
        const DrawnChar mark = next_drawn_char(rest);
        if (mark.kind != DrawnKind::Mark) return BLANK_GLYPH;
        rest.remove_prefix(mark.length);
    }
    return Glyph{symbol, base.width};
}

// What a cell of a row shows: a wide glyph needs its "" continuation cell to its right, else it
// is shown as a blank.
Glyph shown_glyph(const Cell* row, std::size_t i, std::size_t width) {
    const std::string_view symbol = row[i].symbol;
    if (symbol.size() == 1) return glyph_of(symbol);  // the common case, no decoding
    const Glyph glyph = glyph_of(symbol);
    if (glyph.width == 2 && (i + 1 >= width || !row[i + 1].symbol.empty())) return BLANK_GLYPH;
    return glyph;
}

// The drawing characters of the screen and what stands for each where only ASCII is shown.
constexpr std::pair<std::string_view, std::string_view> ASCII_STAND_INS[] = {
    {"┌", "+"}, {"┐", "+"}, {"└", "+"}, {"┘", "+"}, {"│", "|"}, {"─", "-"}, {"●", "*"},
    {"▲", "^"}, {"▼", "v"}, {"·", "-"}, {"↑", "^"}, {"↓", "v"}, {"…", "<"},
};

// `glyph` in ASCII, as wide as it is.
Glyph ascii_glyph(Glyph glyph) {
    if (glyph.text.size() == 1) return glyph;  // printable ASCII already
    for (const auto& [character, stand_in] : ASCII_STAND_INS) {
        if (glyph.text == character) return Glyph{stand_in, 1};
    }
    return glyph.width == 2 ? Glyph{"??", 2} : Glyph{"?", 1};
}

// Writes the cells of `next`, row by row, from a terminal whose pen is `pen` and whose cursor
// position is unknown; leaves the style reset. With `previous` (of the same area), only what
// differs from it, and each row of `previous` is blanked once compared, while the compare has it
// in the cache (see Renderer::render_and_take). Without, every cell of a screen just cleared.
void write_rows(const Buffer& next, Buffer* previous, const TerminalProfile& profile, Pen pen, std::string& out) {
    const Rect area = next.area();
    const std::size_t width = area.width;
    static const Cell BLANK{};
    // A blank cell is what the clear drew, unless the profile paints the defaults.
    const bool every_cell = previous == nullptr && pen_of(BLANK, profile) != Pen{};

    bool cursor_known = false;
    std::uint16_t cursor_x = 0, cursor_y = 0;

    for (std::size_t row = 0; row < area.height; ++row) {
        const Cell* now = next.cells().data() + row * width;
        Cell* const was = previous != nullptr ? previous->cell_data() + row * width : nullptr;
        // Most rows of a frame are as they were: a row of equal cells writes nothing.
        if (was != nullptr && std::memcmp(now, was, width * sizeof(Cell)) == 0) {
            std::fill_n(was, width, BLANK);
            continue;
        }
        const auto y = static_cast<std::uint16_t>(area.y + row);
        int skip = 0;         // columns still covered by a wide glyph of the new screen
        int invalidated = 0;  // columns a wide glyph of the old screen covered: redrawn whatever they hold
        for (std::size_t i = 0; i < width; ++i) {
            const Cell& cell = now[i];
            const Cell& old = was != nullptr ? was[i] : BLANK;
            // The common case first: the same one-byte symbol and style, nothing wide around.
            if (!every_cell && skip == 0 && invalidated == 0 && cell.symbol.size() == 1 && cell == old) continue;
            const Glyph glyph = shown_glyph(now, i, width);
            int old_width = 1;
            if (was != nullptr) {
                // The same longer symbol beside the same kind of neighbour shows the same glyph: judged once.
                const bool same_glyph =
                    old.symbol.size() > 1 && old.symbol == cell.symbol &&
                    (i + 1 >= width || now[i + 1].symbol.empty() == was[i + 1].symbol.empty());
                old_width = same_glyph ? glyph.width : shown_glyph(was, i, width).width;
            }
            const bool changed = every_cell || glyph.width != old_width || cell != old;

            if (skip == 0 && (changed || invalidated > 0)) {
                const auto x = static_cast<std::uint16_t>(area.x + i);
                if (!cursor_known || cursor_x != x || cursor_y != y) append_move(out, x, y);
                const Pen wanted = pen_of(cell, profile);
                append_sgr(out, pen, wanted);
                pen = wanted;
                out += profile.ascii_only ? ascii_glyph(glyph).text : glyph.text;
                // At the last column the cursor waits to wrap: its position is no longer trusted.
                cursor_known = i + std::size_t(glyph.width) < width;
                cursor_x = static_cast<std::uint16_t>(x + glyph.width);
                cursor_y = y;
            }
            skip = skip > 0 ? skip - 1 : glyph.width - 1;
            invalidated = std::max(std::max(glyph.width, old_width), invalidated) - 1;
        }
        if (was != nullptr) std::fill_n(was, width, BLANK);
    }
    if (pen != Pen{}) out += "\x1b[0m";
}

}  // namespace

const std::string& Renderer::render_and_take(Buffer& next) {
    out_.clear();
    // The screen before is read row by row for the compare; blanking each row there and then
    // writes memory already in the cache, where a reset before the next frame would fetch the
    // whole buffer again after the wait.
    const bool compared = valid_ && shown_.area() == next.area();
    if (compared) {
        write_rows(next, &shown_, profile_, Pen{}, out_);
    } else {
        out_ += "\x1b[0m\x1b[2J";
        write_rows(next, nullptr, profile_, Pen{}, out_);
    }
    valid_ = true;
    std::swap(shown_, next);
    if (!compared) next.reset();
    return out_;
}

}  // namespace tui
