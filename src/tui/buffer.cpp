#include "tui/buffer.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <utility>

#include "tui/drawn_text.h"
#include "util/utf8.h"

namespace tui {
namespace {

// Jamo and syllables, which may compose with the jamo after them.
constexpr bool is_hangul(char32_t c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0xA960 && c <= 0xA97F) || (c >= 0xAC00 && c <= 0xD7FF);
}

constexpr bool is_printable_ascii(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7F;
}

// Keeps `width` within 16 bits from `start`, so right() and bottom() never wrap.
std::uint16_t clamp_extent(std::uint16_t start, std::uint16_t extent) {
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(extent, UINT16_MAX - start));
}

}  // namespace

Rect Rect::inner(std::uint16_t margin) const {
    const std::uint32_t twice = 2u * margin;
    if (twice > width || twice > height) return Rect{x, y, 0, 0};
    return Rect{static_cast<std::uint16_t>(x + margin), static_cast<std::uint16_t>(y + margin),
                static_cast<std::uint16_t>(width - twice), static_cast<std::uint16_t>(height - twice)};
}

Rect Rect::intersection(const Rect& other) const {
    const std::uint16_t x1 = std::max(x, other.x);
    const std::uint16_t y1 = std::max(y, other.y);
    const std::uint16_t x2 = std::min(right(), other.right());
    const std::uint16_t y2 = std::min(bottom(), other.bottom());
    if (x2 <= x1 || y2 <= y1) return Rect{x1, y1, 0, 0};
    return Rect{x1, y1, static_cast<std::uint16_t>(x2 - x1), static_cast<std::uint16_t>(y2 - y1)};
}

std::ostream& operator<<(std::ostream& out, const CellSymbol& symbol) { return out << symbol.view(); }

Buffer::Buffer(Rect area) { resize(area); }

void Buffer::resize(Rect area) {
    area.width = clamp_extent(area.x, area.width);
    area.height = clamp_extent(area.y, area.height);
    area_ = area;
    cells_.assign(area_.area(), Cell{});
}

void Buffer::reset() { std::fill(cells_.begin(), cells_.end(), Cell{}); }

bool Buffer::contains(std::uint16_t x, std::uint16_t y) const {
    return x >= area_.left() && x < area_.right() && y >= area_.top() && y < area_.bottom();
}

std::size_t Buffer::index(std::uint16_t x, std::uint16_t y) const {
    return std::size_t(y - area_.y) * area_.width + std::size_t(x - area_.x);
}

Cell& Buffer::at(std::uint16_t x, std::uint16_t y) {
    return const_cast<Cell&>(std::as_const(*this).at(x, y));
}

const Cell& Buffer::at(std::uint16_t x, std::uint16_t y) const {
    if (!contains(x, y)) {
        throw std::out_of_range("cell (" + std::to_string(x) + ", " + std::to_string(y) + ") is outside the buffer");
    }
    return cells_[index(x, y)];
}

void Buffer::set_style(Rect rect, const Style& style) {
    const Rect r = rect.intersection(area_);
    // What the style sets, decided once for the whole rectangle.
    for (std::uint16_t y = r.top(); y < r.bottom(); ++y) {
        Cell* const first = &cells_[index(r.left(), y)];
        Cell* const end = first + r.width;
        if (style.fg) {
            for (Cell* c = first; c != end; ++c) c->fg = *style.fg;
        }
        if (style.bg) {
            for (Cell* c = first; c != end; ++c) c->bg = *style.bg;
        }
        if (style.bold) {
            for (Cell* c = first; c != end; ++c) c->bold = true;
        }
        if (style.underlined) {
            for (Cell* c = first; c != end; ++c) c->underlined = true;
        }
    }
}

std::uint16_t Buffer::set_string(std::uint16_t x, std::uint16_t y, std::string_view text, const Style& style,
                                 std::uint16_t max_width) {
    if (!contains(x, y)) return x;
    const std::uint32_t limit = std::min<std::uint32_t>(area_.right(), std::uint32_t(x) + max_width);
    Cell* row = &cells_[index(area_.x, y)];
    const auto cell = [&](std::uint32_t column) -> Cell& { return row[column - area_.x]; };

    std::uint32_t column = x;
    Cell* last = nullptr;  // the cell written last, which takes combining marks
    // The last character judged, for runs of the same one (borders, rules).
    DrawnChar judged{};
    std::string_view judged_bytes;
    while (!text.empty()) {
        // Printable ASCII, most of what a screen holds, is drawn as itself, one column a byte: a
        // whole run at once, as far as it fits.
        if (is_printable_ascii(text.front())) {
            if (column >= limit) break;
            std::size_t run = 1;
            const std::size_t room = limit - column;
            while (run < text.size() && run < room && is_printable_ascii(text[run])) ++run;
            const auto end = static_cast<std::uint32_t>(column + run);
            // Never leave half of a double-width character: blank the part this write does not
            // cover, which only the run's two ends can cut.
            if (cell(column).symbol.empty() && column > area_.x) cell(column - 1).symbol.assign(' ');
            if (end < area_.right() && cell(end).symbol.empty()) cell(end).symbol.assign(' ');
            for (std::size_t i = 0; i < run; ++i) {
                Cell& here = cell(column + static_cast<std::uint32_t>(i));
                here.symbol.assign(text[i]);
                here.apply(style);
            }
            last = &cell(end - 1);
            column = end;
            text.remove_prefix(run);
            continue;
        }

        if (judged_bytes.empty() || !text.starts_with(judged_bytes)) {
            judged = next_drawn_char(text);
            // Only one whole character judged alone stands for the next equal bytes: invalid
            // bytes and Hangul depend on what follows them.
            const bool alone = judged.as_is && !is_hangul(judged.shown);
            judged_bytes = alone ? text.substr(0, judged.length) : std::string_view{};
        }
        const DrawnChar drawn = judged;
        const std::string_view bytes = text.substr(0, drawn.length);
        text.remove_prefix(drawn.length);
        if (drawn.kind == DrawnKind::Skipped) continue;
        if (drawn.kind == DrawnKind::Mark) {
            // A cell holds at most CellSymbol::CAPACITY bytes, so hostile text cannot grow it.
            if (last != nullptr) (void)last->symbol.append(bytes);
            continue;
        }
        const int width = drawn.width;
        if (column + std::uint32_t(width) > limit) break;

        // Never leave half of a double-width character: blank the part this write does not cover.
        if (cell(column).symbol.empty() && column > area_.x) cell(column - 1).symbol.assign(' ');
        const std::uint32_t end = column + std::uint32_t(width);
        if (end < area_.right() && cell(end).symbol.empty()) cell(end).symbol.assign(' ');

        Cell& first = cell(column);
        if (drawn.as_is) {
            first.symbol.assign(bytes);
        } else {
            std::string shown;
            util::append_utf8(shown, drawn.shown);
            first.symbol.assign(shown);
        }
        first.apply(style);
        if (width == 2) {
            Cell& second = cell(column + 1);
            second.symbol.clear();
            second.apply(style);
        }
        last = &first;
        column = end;
    }
    return static_cast<std::uint16_t>(column);
}

void Buffer::fill(Rect rect, std::string_view text, const Style& style) {
    const Rect r = rect.intersection(area_);
    if (r.empty() || text.empty()) return;
    const DrawnChar drawn = next_drawn_char(text);
    const bool copied = drawn.kind == DrawnKind::Spacing && drawn.as_is && drawn.width == 1 &&
                        drawn.length == text.size() && !is_hangul(drawn.shown);
    for (std::uint16_t y = r.top(); y < r.bottom(); ++y) {
        if (!copied) {
            for (std::uint16_t x = r.left(); x < r.right(); ++x) set_string(x, y, text, style, 1);
            continue;
        }
        Cell* const first = &cells_[index(r.left(), y)];
        Cell* const end = first + r.width;
        // Never leave half of a double-width character: blank the parts the run cuts off.
        if (first->symbol.empty() && r.left() > area_.x) first[-1].symbol.assign(' ');
        if (r.right() < area_.right() && end->symbol.empty()) end->symbol.assign(' ');
        for (Cell* c = first; c != end; ++c) {
            c->symbol.assign(text);
            c->apply(style);
        }
    }
}

std::string Buffer::line_text(std::uint16_t y) const {
    std::string text;
    if (y < area_.top() || y >= area_.bottom()) return text;
    for (std::uint16_t x = area_.left(); x < area_.right(); ++x) text += cells_[index(x, y)].symbol;
    return text;
}

}  // namespace tui
