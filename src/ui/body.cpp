#include "ui/body.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "model/views.h"
#include "ui/format.h"
#include "ui/layout.h"
#include "ui/text.h"
#include "util/utf8.h"

namespace ui {
namespace {

namespace colors = tui::colors;

const tui::Color STRIPE = tui::Color::rgb(20, 20, 28);

constexpr std::array<const char*, 10> SYMBOL_HEADERS{" Sym   ",  " Last   ", " Chg%   ", " Vol    ", " RVol  ",
                                                     " Gap%   ", " HOD    ", " HOD#  ",  " $Vol   ", " VPM   "};
constexpr std::array<std::uint16_t, 10> SYMBOL_WIDTHS{7, 8, 8, 8, 7, 8, 8, 7, 8, 7};
constexpr std::array<const char*, 6> AH_HEADERS{" Sym   ", " Last   ", " Chg%   ", " Prev   ", " Vol    ", " $Vol   "};
constexpr std::array<std::uint16_t, 6> AH_WIDTHS{7, 8, 8, 8, 8, 8};

tui::Style stripe(std::size_t k) { return k % 2 == 1 ? tui::Style{}.with_bg(STRIPE) : tui::Style{}; }

// Sets the cells of a table row in place, so that a row kept from the frame before keeps the
// memory of its texts. Numbers are built in `number` first, then placed in their cell.
class RowWriter {
public:
    RowWriter(tui::Row& row, std::size_t cells, std::size_t k, std::string& number) : row_(row), number_(number) {
        row_.cells.resize(cells);
        row_.style = stripe(k);
    }

    void symbol(const std::string& sym) { left(sym, 6, tui::fg(colors::WHITE).with_bold()); }
    // A blank, then `text` padded to `width` characters.
    void left(std::string_view text, std::size_t width, tui::Style style = {}) {
        tui::Span& cell = next();
        set_cell_left(cell.content, text, width);
        cell.style = style;
    }
    // A blank, then what `append` writes, right-aligned in `width` characters.
    template <typename Append>
    void right(std::size_t width, tui::Style style, Append append) {
        number_.clear();
        append(number_);
        tui::Span& cell = next();
        set_cell_right(cell.content, number_, width);
        cell.style = style;
    }
    void absent(std::size_t width) {
        right(width, tui::fg(colors::DARK_GRAY), [](std::string& text) { text += '-'; });
    }
    // A signed change: green, red or white by sign; a dark gray "-" when absent.
    void change(const std::optional<double>& value) {
        if (!value) return absent(7);
        right(7, tui::fg(change_color(*value)), [&](std::string& text) { append_percent(text, *value); });
    }
    // Dollar volume in the 7 characters the cell shows after its blank: format_dollars, or, when
    // that is longer (a thousand million or more), billions with one decimal and "B", so that the
    // column never cuts "$4778.3M" to a plausible "$4778.3". What is longer still the column cuts
    // as before.
    void dollars(double dvol) {
        constexpr std::size_t CELL_CHARS = 7;
        right(CELL_CHARS, {}, [&](std::string& text) {
            append_dollars(text, dvol);
            if (util::utf8_length(text) <= CELL_CHARS) return;
            text.assign(1, '$');
            append_fixed(text, dvol / 1e9, 1);
            text += 'B';
        });
    }
    void rvol(const std::optional<double>& rvol) {
        if (!rvol) return absent(6);
        right(6, tui::fg(*rvol >= 2.0 ? colors::CYAN : colors::WHITE), [&](std::string& text) {
            append_fixed(text, *rvol, 1);
            text += 'x';
        });
    }
    void price(double x) {
        right(7, {}, [x](std::string& text) { append_price(text, x); });
    }
    void count(std::int64_t n, std::size_t width) {
        right(width, {}, [n](std::string& text) { append_count(text, n); });
    }

private:
    tui::Span& next() { return row_.cells[written_++]; }

    tui::Row& row_;
    std::string& number_;
    std::size_t written_ = 0;
};

void set_symbol_table_row(tui::Row& out, const model::SymbolRow& row, std::size_t k, std::string& number) {
    RowWriter cells(out, SYMBOL_WIDTHS.size(), k, number);
    cells.symbol(row.sym);
    cells.price(row.last);
    cells.change(row.chg);
    cells.count(row.vol, 7);
    cells.rvol(row.rvol);
    cells.change(row.gap);
    cells.price(row.hod);
    cells.right(6, tui::fg(row.hodc != 0 ? colors::YELLOW : colors::DARK_GRAY),
                [&](std::string& text) { append_integer(text, row.hodc); });
    cells.dollars(row.dvol);
    cells.count(row.vpm, 6);
}

void set_ah_table_row(tui::Row& out, const model::AhRow& row, std::size_t k, std::string& number) {
    RowWriter cells(out, AH_WIDTHS.size(), k, number);
    cells.symbol(row.sym);
    cells.price(row.last);
    cells.right(7, tui::fg(change_color(row.chg)), [&](std::string& text) { append_percent(text, row.chg); });
    cells.right(7, tui::fg(colors::DARK_GRAY), [&](std::string& text) { append_price(text, row.prev); });
    cells.count(row.vol, 7);
    cells.dollars(row.dvol);
}

template <std::size_t N>
void set_header_row(tui::Row& row, const std::array<const char*, N>& texts, tui::Color color) {
    row.cells.resize(N);
    for (std::size_t i = 0; i < N; ++i) {
        row.cells[i].content = texts[i];
        row.cells[i].style = {};
    }
    row.style = tui::fg(color).with_bold().with_underlined();
}

void write_tab_bar(tui::LineWriter& line, const model::ScannerState& state) {
    const tui::Style dark = tui::fg(colors::DARK_GRAY);
    for (std::size_t i = 0; i < model::TAB_SPECS.size(); ++i) {
        if (i > 0) line.write(" ");
        const tui::Style style = i == state.tab ? tui::fg(colors::BLACK).with_bg(colors::WHITE).with_bold() : dark;
        line.write("[", style).write(model::TAB_SPECS[i].label, style).write("]", style);
    }
    line.write(" ");
    line.write(model::AFTER_HOURS_LABEL, state.tab == model::AFTER_HOURS_TAB
                                             ? tui::fg(colors::BLACK).with_bg(colors::CYAN).with_bold()
                                             : dark);
    // The search is typed text, kept in one piece with its label: a combining mark at its start
    // joins the blank before it, as anywhere else in a text.
    if (state.search_mode) {
        line.write("  ").write("Search: " + state.search + "_", tui::fg(colors::YELLOW));
    } else if (!state.search.empty()) {
        line.write("  ").write("Filter: " + state.search, tui::fg(colors::CYAN));
    }
}

// The table's rows for the rows of the window, `window_list` holding just those, in order, each
// set in place by `set_row(row, source, k, number)`.
template <typename RowPtr, typename SetRow>
void set_table_rows(std::vector<tui::Row>& rows, std::span<const RowPtr> window_list, std::string& number,
                    SetRow set_row) {
    // The rows lie far apart in memory that the idle wait has left cold: asking for all of them
    // first lets their cache and page misses overlap instead of being waited for one by one.
    constexpr std::size_t LINE = 64;
    for (const RowPtr row : window_list) {
        const auto* bytes = reinterpret_cast<const char*>(row);
        for (std::size_t offset = 0; offset < sizeof(*row); offset += LINE) __builtin_prefetch(bytes + offset);
        __builtin_prefetch(bytes + sizeof(*row) - 1);  // the last line, when the row starts mid-line
    }
    rows.resize(window_list.size());
    for (std::size_t k = 0; k < window_list.size(); ++k) set_row(rows[k], *window_list[k], k, number);
}

}  // namespace

tui::Row symbol_table_row(const model::SymbolRow& row, std::size_t k) {
    tui::Row out;
    std::string number;
    set_symbol_table_row(out, row, k, number);
    return out;
}

tui::Row ah_table_row(const model::AhRow& row, std::size_t k) {
    tui::Row out;
    std::string number;
    set_ah_table_row(out, row, k, number);
    return out;
}

void draw_footer(std::size_t scroll, std::size_t count, tui::Buffer& buffer, tui::Rect area) {
    const tui::Style key = tui::fg(colors::YELLOW);
    const std::size_t next = scroll == std::numeric_limits<std::size_t>::max() ? scroll : scroll + 1;
    const std::size_t position = std::min(count, next);
    tui::LineWriter line(area, buffer);
    line.write("1-9", key).write(":tabs  ").write("↑↓jk", key).write(":scroll  ");
    line.write("PgUp/PgDn", key).write(":page  ").write("/", key).write(":search  ");
    line.write("Esc", key).write(":clear  ").write("q", key).write(":quit  ");
    const tui::Style dark = tui::fg(colors::DARK_GRAY);
    line.write(std::to_string(position), dark).write("/", dark).write(std::to_string(count), dark);
}

void draw_body(const model::ScannerState& state, tui::Buffer& buffer, tui::Rect area) {
    BodyScratch scratch;
    draw_body(state, buffer, area, scratch);
}

void draw_body(const model::ScannerState& state, tui::Buffer& buffer, tui::Rect area, BodyScratch& scratch) {
    tui::Block{}.render(area, buffer);
    const BodyLayout layout = body_layout(area);
    if (!layout.has_content) return;
    const tui::Rect table_area = layout.table;

    tui::LineWriter tab_bar(layout.tab_bar, buffer);
    write_tab_bar(tab_bar, state);

    tui::Table& table = scratch.table;
    std::size_t count = 0;
    if (state.tab >= model::AFTER_HOURS_TAB) {
        const auto list = model::visible_ah_rows(state, scratch.view);
        count = list.size();
        const model::ScrollWindow window = model::scroll_window(state.scroll, count, table_area.height);
        set_header_row(table.header, AH_HEADERS, colors::CYAN);
        set_table_rows(table.rows, list.subspan(window.start, window.end - window.start), scratch.number,
                       set_ah_table_row);
        table.widths.assign(AH_WIDTHS.begin(), AH_WIDTHS.end());
    } else {
        // Only the rows on screen are put in order.
        count = model::select_rows(state, scratch.view);
        const model::ScrollWindow window = model::scroll_window(state.scroll, count, table_area.height);
        set_header_row(table.header, SYMBOL_HEADERS, colors::WHITE);
        set_table_rows(table.rows, model::order_rows(scratch.view, window.start, window.end), scratch.number,
                       set_symbol_table_row);
        table.widths.assign(SYMBOL_WIDTHS.begin(), SYMBOL_WIDTHS.end());
    }
    table.column_spacing = 1;
    table.render(table_area, buffer);

    draw_footer(state.scroll, count, buffer, layout.footer);
}

}  // namespace ui
