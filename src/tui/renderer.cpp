#include "tui/renderer.h"

#include <charconv>

#include "tui/utf8.h"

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

Pen pen_of(const Cell& cell) { return Pen{cell.fg, cell.bg, cell.bold, cell.underlined}; }

void append_number(std::string& out, unsigned value) {
    char digits[12];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

void append_color(std::string& params, const Color& color, bool background) {
    if (!params.empty()) params += ';';
    switch (color.kind) {
        case Color::Kind::Default:
            params += background ? "49" : "39";
            return;
        case Color::Kind::Indexed:
            params += background ? "48;5;" : "38;5;";
            append_number(params, color.index);
            return;
        case Color::Kind::Rgb:
            params += background ? "48;2;" : "38;2;";
            append_number(params, color.r);
            params += ';';
            append_number(params, color.g);
            params += ';';
            append_number(params, color.b);
            return;
    }
}

void append_param(std::string& params, std::string_view param) {
    if (!params.empty()) params += ';';
    params += param;
}

// Parameters that change only what differs.
std::string changed_params(const Pen& from, const Pen& to) {
    std::string params;
    if (from.bold != to.bold) append_param(params, to.bold ? "1" : "22");
    if (from.underlined != to.underlined) append_param(params, to.underlined ? "4" : "24");
    if (from.fg != to.fg) append_color(params, to.fg, false);
    if (from.bg != to.bg) append_color(params, to.bg, true);
    return params;
}

// The shorter of the changes and a full reset followed by everything `to` sets.
void append_sgr(std::string& out, const Pen& from, const Pen& to) {
    if (from == to) return;
    std::string params = changed_params(from, to);
    std::string reset = "0";
    const std::string rest = changed_params(Pen{}, to);
    if (!rest.empty()) reset += ';' + rest;
    out += "\x1b[";
    out += reset.size() < params.size() ? reset : params;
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

// What a cell shows: its symbol when it is printable text one or two columns wide, else a blank.
// Cells set directly through Buffer::at may hold anything; nothing of that reaches the terminal raw.
struct Glyph {
    std::string_view text;
    int width;
};

Glyph glyph_of(const std::string& symbol) {
    if (symbol.size() == 1) {
        const unsigned char c = static_cast<unsigned char>(symbol[0]);
        return c >= 0x20 && c < 0x7F ? Glyph{symbol, 1} : Glyph{" ", 1};
    }
    if (symbol.empty()) return Glyph{" ", 1};
    std::string_view rest = symbol;
    int width = 0;
    bool first = true;
    while (!rest.empty()) {
        const Decoded d = decode_utf8(rest);
        const bool invalid = d.scalar == REPLACEMENT_CHARACTER && rest.substr(0, 3) != "\xEF\xBF\xBD";
        if (invalid || is_control(d.scalar)) return Glyph{" ", 1};
        const int w = char_width(d.scalar);
        if (first && w == 0) return Glyph{" ", 1};  // a lone combining mark
        width += w;
        first = false;
        rest.remove_prefix(d.length);
    }
    if (width < 1 || width > 2) return Glyph{" ", 1};
    return Glyph{symbol, width};
}

// Columns a cell takes on screen: 2 for a wide glyph followed by its "" continuation cell, else 1.
// A wide glyph without room for its second half is shown as a blank.
Glyph shown_glyph(const Buffer& buffer, std::uint16_t x, std::uint16_t y) {
    const Glyph glyph = glyph_of(buffer.at(x, y).symbol);
    if (glyph.width == 2) {
        const bool room = std::uint32_t(x) + 1 < buffer.area().right() && buffer.at(x + 1, y).symbol.empty();
        if (!room) return Glyph{" ", 1};
    }
    return glyph;
}

// Writes the cells of `next` that differ from `previous` (a blank screen when null).
// Assumes the terminal's style is reset and its cursor position unknown; leaves the style reset.
void write_cells(const Buffer* previous, const Buffer& next, std::string& out) {
    const Rect area = next.area();
    static const Buffer blank{};
    const Buffer& before = previous != nullptr ? *previous : blank;

    Pen pen{};
    bool cursor_known = false;
    std::uint16_t cursor_x = 0, cursor_y = 0;

    for (std::uint16_t y = area.top(); y < area.bottom(); ++y) {
        int skip = 0;         // columns still covered by a wide glyph just written
        int invalidated = 0;  // columns a wide glyph of the old screen covered: redrawn whatever they hold
        for (std::uint16_t x = area.left(); x < area.right(); ++x) {
            const Cell& cell = next.at(x, y);
            const Cell& old = before.at(x, y);
            const Glyph glyph = shown_glyph(next, x, y);
            const int old_width = previous != nullptr ? shown_glyph(before, x, y).width : 1;
            const bool changed = cell != old || glyph.width != old_width;

            if (skip == 0 && (changed || invalidated > 0)) {
                if (!cursor_known || cursor_x != x || cursor_y != y) append_move(out, x, y);
                const Pen wanted = pen_of(cell);
                append_sgr(out, pen, wanted);
                pen = wanted;
                out += glyph.text;
                // At the last column the cursor waits to wrap: its position is no longer trusted.
                cursor_known = std::uint32_t(x) + std::uint32_t(glyph.width) < area.right();
                cursor_x = static_cast<std::uint16_t>(x + glyph.width);
                cursor_y = y;
            }
            skip = skip > 0 ? skip - 1 : glyph.width - 1;
            invalidated = std::max(std::max(glyph.width, old_width), invalidated) - 1;
        }
    }
    if (pen != Pen{}) out += "\x1b[0m";
}

}  // namespace

void write_full(const Buffer& next, std::string& out) {
    out += "\x1b[0m\x1b[2J";
    write_cells(nullptr, next, out);
}

void write_diff(const Buffer& previous, const Buffer& next, std::string& out) {
    if (previous.area() != next.area()) {
        write_full(next, out);
        return;
    }
    write_cells(&previous, next, out);
}

const std::string& Renderer::render(const Buffer& next) {
    out_.clear();
    if (valid_) {
        write_diff(previous_, next, out_);
    } else {
        write_full(next, out_);
    }
    previous_ = next;
    valid_ = true;
    return out_;
}

void Renderer::invalidate() { valid_ = false; }

}  // namespace tui
