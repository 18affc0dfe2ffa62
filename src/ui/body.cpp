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

using tui::Line;
using tui::Span;
namespace colors = tui::colors;

const tui::Color STRIPE = tui::Color::rgb(20, 20, 28);

constexpr std::array<const char*, 10> SYMBOL_HEADERS{" Sym   ",  " Last   ", " Chg%   ", " Vol    ", " RVol  ",
                                                     " Gap%   ", " HOD    ", " HOD#  ",  " $Vol   ", " VPM   "};
constexpr std::array<std::uint16_t, 10> SYMBOL_WIDTHS{7, 8, 8, 8, 7, 8, 8, 7, 8, 7};
constexpr std::array<const char*, 6> AH_HEADERS{" Sym   ", " Last   ", " Chg%   ", " Prev   ", " Vol    ", " $Vol   "};
constexpr std::array<std::uint16_t, 6> AH_WIDTHS{7, 8, 8, 8, 8, 8};

Span span(std::string text, tui::Style style = {}) { return Span{std::move(text), style}; }

// A table row's cells, moved in: a braced list would copy every text.
template <typename... Spans>
std::vector<Span> cells_of(Spans&&... spans) {
    std::vector<Span> cells;
    cells.reserve(sizeof...(spans));
    (cells.push_back(std::forward<Spans>(spans)), ...);
    return cells;
}

tui::Style stripe(std::size_t k) { return k % 2 == 1 ? tui::Style{}.with_bg(STRIPE) : tui::Style{}; }

Span symbol_cell(const std::string& sym) { return span(cell_left(sym, 6), tui::fg(colors::WHITE).with_bold()); }

// A signed change: green, red or white by sign; a dark gray "-" when absent.
Span change_cell(const std::optional<double>& value) {
    if (!value) return span(cell_right("-", 7), tui::fg(colors::DARK_GRAY));
    return span(cell_right(format_percent(*value), 7), tui::fg(change_color(*value)));
}

// Dollar volume in the 7 characters the cell shows after its blank: format_dollars, or, when that
// is longer (a thousand million or more), billions with one decimal and "B", so that the column
// never cuts "$4778.3M" to a plausible "$4778.3". What is longer still the column cuts as before.
Span dollars_cell(double dvol) {
    constexpr std::size_t CELL_CHARS = 7;
    std::string text = format_dollars(dvol);
    if (util::utf8_length(text) > CELL_CHARS) text = "$" + format_fixed(dvol / 1e9, 1) + "B";
    return span(cell_right(text, CELL_CHARS));
}

Span rvol_cell(const std::optional<double>& rvol) {
    if (!rvol) return span(cell_right("-", 6), tui::fg(colors::DARK_GRAY));
    return span(cell_right(format_fixed(*rvol, 1) + "x", 6), tui::fg(*rvol >= 2.0 ? colors::CYAN : colors::WHITE));
}

template <std::size_t N>
tui::Row header_row(const std::array<const char*, N>& texts, tui::Color color) {
    tui::Row row;
    for (const char* text : texts) row.cells.push_back(span(text));
    row.style = tui::fg(color).with_bold().with_underlined();
    return row;
}

Line tab_bar(const model::ScannerState& state) {
    Line line;
    const tui::Style dark = tui::fg(colors::DARK_GRAY);
    for (std::size_t i = 0; i < model::TAB_SPECS.size(); ++i) {
        if (i > 0) line.push_back(span(" "));
        const tui::Style style = i == state.tab ? tui::fg(colors::BLACK).with_bg(colors::WHITE).with_bold() : dark;
        line.push_back(span("[" + std::string(model::TAB_SPECS[i].label) + "]", style));
    }
    line.push_back(span(" "));
    line.push_back(span(std::string(model::AFTER_HOURS_LABEL),
                        state.tab == model::AFTER_HOURS_TAB
                            ? tui::fg(colors::BLACK).with_bg(colors::CYAN).with_bold()
                            : dark));
    if (state.search_mode) {
        line.push_back(span("  "));
        line.push_back(span("Search: " + state.search + "_", tui::fg(colors::YELLOW)));
    } else if (!state.search.empty()) {
        line.push_back(span("  "));
        line.push_back(span("Filter: " + state.search, tui::fg(colors::CYAN)));
    }
    return line;
}

// Table rows for the rows of the window, `window_list` holding just those, in order.
template <typename RowPtr, typename MakeRow>
std::vector<tui::Row> table_rows(std::span<const RowPtr> window_list, MakeRow make_row) {
    // The rows lie far apart in memory that the idle wait has left cold: asking for all of them
    // first lets their cache and page misses overlap instead of being waited for one by one.
    constexpr std::size_t LINE = 64;
    for (const RowPtr row : window_list) {
        const auto* bytes = reinterpret_cast<const char*>(row);
        for (std::size_t offset = 0; offset < sizeof(*row); offset += LINE) __builtin_prefetch(bytes + offset);
        __builtin_prefetch(bytes + sizeof(*row) - 1);  // the last line, when the row starts mid-line
    }
    std::vector<tui::Row> rows;
    rows.reserve(window_list.size());
    for (std::size_t k = 0; k < window_list.size(); ++k) rows.push_back(make_row(*window_list[k], k));
    return rows;
}

}  // namespace

tui::Row symbol_table_row(const model::SymbolRow& row, std::size_t k) {
    const tui::Style plain{};
    tui::Row out;
    out.cells = cells_of(
        symbol_cell(row.sym),
        span(cell_right(format_price(row.last), 7), plain),
        change_cell(row.chg),
        span(cell_right(format_count(row.vol), 7), plain),
        rvol_cell(row.rvol),
        change_cell(row.gap),
        span(cell_right(format_price(row.hod), 7), plain),
        span(cell_right(std::to_string(row.hodc), 6), tui::fg(row.hodc != 0 ? colors::YELLOW : colors::DARK_GRAY)),
        dollars_cell(row.dvol),
        span(cell_right(format_count(row.vpm), 6), plain));
    out.style = stripe(k);
    return out;
}

tui::Row ah_table_row(const model::AhRow& row, std::size_t k) {
    tui::Row out;
    out.cells = cells_of(
        symbol_cell(row.sym),
        span(cell_right(format_price(row.last), 7)),
        span(cell_right(format_percent(row.chg), 7), tui::fg(change_color(row.chg))),
        span(cell_right(format_price(row.prev), 7), tui::fg(colors::DARK_GRAY)),
        span(cell_right(format_count(row.vol), 7)),
        dollars_cell(row.dvol));
    out.style = stripe(k);
    return out;
}

void draw_footer(std::size_t scroll, std::size_t count, tui::Buffer& buffer, tui::Rect area) {
    const tui::Style key = tui::fg(colors::YELLOW);
    const std::size_t next = scroll == std::numeric_limits<std::size_t>::max() ? scroll : scroll + 1;
    const std::size_t position = std::min(count, next);
    const Line line{
        span("1-9", key),       span(":tabs  "),  span("↑↓jk", key), span(":scroll  "),
        span("PgUp/PgDn", key), span(":page  "),  span("/", key),    span(":search  "),
        span("Esc", key),       span(":clear  "), span("q", key),    span(":quit  "),
        span(std::to_string(position) + "/" + std::to_string(count), tui::fg(colors::DARK_GRAY)),
    };
    tui::render_line(line, area, buffer);
}

void draw_body(const model::ScannerState& state, tui::Buffer& buffer, tui::Rect area) {
    model::ViewScratch scratch;
    draw_body(state, buffer, area, scratch);
}

void draw_body(const model::ScannerState& state, tui::Buffer& buffer, tui::Rect area, model::ViewScratch& scratch) {
    tui::Block{}.render(area, buffer);
    const BodyLayout layout = body_layout(area);
    if (!layout.has_content) return;
    const tui::Rect table_area = layout.table;

    tui::render_line(tab_bar(state), layout.tab_bar, buffer);

    tui::Table table;
    std::size_t count = 0;
    if (state.tab >= model::AFTER_HOURS_TAB) {
        const auto list = model::visible_ah_rows(state, scratch);
        count = list.size();
        const model::ScrollWindow window = model::scroll_window(state.scroll, count, table_area.height);
        table.header = header_row(AH_HEADERS, colors::CYAN);
        table.rows = table_rows(list.subspan(window.start, window.end - window.start), ah_table_row);
        table.widths.assign(AH_WIDTHS.begin(), AH_WIDTHS.end());
    } else {
        // Only the rows on screen are put in order.
        count = model::select_rows(state, scratch);
        const model::ScrollWindow window = model::scroll_window(state.scroll, count, table_area.height);
        table.header = header_row(SYMBOL_HEADERS, colors::WHITE);
        table.rows = table_rows(model::order_rows(scratch, window.start, window.end), symbol_table_row);
        table.widths.assign(SYMBOL_WIDTHS.begin(), SYMBOL_WIDTHS.end());
    }
    table.column_spacing = 1;
    table.render(table_area, buffer);

    draw_footer(state.scroll, count, buffer, layout.footer);
}

}  // namespace ui
