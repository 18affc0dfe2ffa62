#include "ui/body.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/views.h"
#include "ui/format.h"
#include "ui/layout.h"
#include "ui/text.h"

namespace ui {
namespace {

namespace colors = tui::colors;

const tui::Color STRIPE = tui::Color::rgb(20, 20, 28);
constexpr tui::Style SYMBOL_STYLE = tui::fg(colors::WHITE).with_bold();
constexpr tui::Style ABSENT_STYLE = tui::fg(colors::DARK_GRAY);

// One column of a table: its header text, its width on screen, how its texts align, and its cell
// for a row. Every cell, the header's too, is a blank and then its text aligned in the rest of
// the width (ui/text.h).
template <typename Record>
struct Column {
    std::string_view header;
    std::uint16_t width;
    Align align;
    // Appends the cell's text for `row` to `text`, which has `room` columns on screen, and
    // returns the cell's style.
    tui::Style (*write)(const Record& row, std::string& text, std::size_t room);
};

tui::Style symbol_cell(const std::string& sym, std::string& text) {
    text += sym;
    return SYMBOL_STYLE;
}

tui::Style price_cell(double x, std::string& text, tui::Style style = {}) {
    append_price(text, x);
    return style;
}

tui::Style count_cell(std::int64_t n, std::string& text) {
    append_count(text, n);
    return {};
}

// A signed change: green, red or white by sign; a dark gray "-" when absent.
tui::Style change_cell(const std::optional<double>& change, std::string& text) {
    if (!change) {
        text += '-';
        return ABSENT_STYLE;
    }
    append_percent(text, *change);
    return tui::fg(change_color(*change));
}

tui::Style rvol_cell(const std::optional<double>& rvol, std::string& text) {
    if (!rvol) {
        text += '-';
        return ABSENT_STYLE;
    }
    append_fixed(text, *rvol, 1);
    text += 'x';
    return tui::fg(*rvol >= 2.0 ? colors::CYAN : colors::WHITE);
}

tui::Style new_highs_cell(std::uint32_t hodc, std::string& text) {
    append_integer(text, hodc);
    return tui::fg(hodc != 0 ? colors::YELLOW : colors::DARK_GRAY);
}

// Dollar volume in the room the cell has: format_dollars, or, when that is longer (a thousand
// million or more), billions with one decimal and "B", so that the column never cuts "$4778.3M"
// to a plausible "$4778.3". What is longer still the column cuts as before.
tui::Style dollars_cell(double dvol, std::string& text, std::size_t room) {
    const std::size_t start = text.size();
    append_dollars(text, dvol);
    if (tui::text_width(std::string_view(text).substr(start)) <= room) return {};
    text.resize(start);
    text += '$';
    append_fixed(text, dvol / 1e9, 1);
    text += 'B';
    return {};
}

using model::AhRow;
using model::SymbolRow;

// The regular table, one line per column.
constexpr Column<SymbolRow> SYMBOL_COLUMNS[] = {
    {"Sym", 7, Align::Left, [](const SymbolRow& r, std::string& t, std::size_t) { return symbol_cell(r.sym, t); }},
    {"Last", 8, Align::Right, [](const SymbolRow& r, std::string& t, std::size_t) { return price_cell(r.last, t); }},
    {"Chg%", 8, Align::Right, [](const SymbolRow& r, std::string& t, std::size_t) { return change_cell(r.chg, t); }},
    {"Vol", 8, Align::Right, [](const SymbolRow& r, std::string& t, std::size_t) { return count_cell(r.vol, t); }},
    {"RVol", 7, Align::Right, [](const SymbolRow& r, std::string& t, std::size_t) { return rvol_cell(r.rvol, t); }},
    {"Gap%", 8, Align::Right, [](const SymbolRow& r, std::string& t, std::size_t) { return change_cell(r.gap, t); }},
    {"HOD", 8, Align::Right, [](const SymbolRow& r, std::string& t, std::size_t) { return price_cell(r.hod, t); }},
    {"HOD#", 7, Align::Right, [](const SymbolRow& r, std::string& t, std::size_t) { return new_highs_cell(r.hodc, t); }},
    {"$Vol", 8, Align::Right, [](const SymbolRow& r, std::string& t, std::size_t room) { return dollars_cell(r.dvol, t, room); }},
    {"VPM", 7, Align::Right, [](const SymbolRow& r, std::string& t, std::size_t) { return count_cell(r.vpm, t); }},
};

// The after-hours table, one line per column.
constexpr Column<AhRow> AH_COLUMNS[] = {
    {"Sym", 7, Align::Left, [](const AhRow& r, std::string& t, std::size_t) { return symbol_cell(r.sym, t); }},
    {"Last", 8, Align::Right, [](const AhRow& r, std::string& t, std::size_t) { return price_cell(r.last, t); }},
    {"Chg%", 8, Align::Right, [](const AhRow& r, std::string& t, std::size_t) { return change_cell(r.chg, t); }},
    {"Prev", 8, Align::Right, [](const AhRow& r, std::string& t, std::size_t) { return price_cell(r.prev, t, ABSENT_STYLE); }},
    {"Vol", 8, Align::Right, [](const AhRow& r, std::string& t, std::size_t) { return count_cell(r.vol, t); }},
    {"$Vol", 8, Align::Right, [](const AhRow& r, std::string& t, std::size_t room) { return dollars_cell(r.dvol, t, room); }},
};

tui::Style stripe(std::size_t k) { return k % 2 == 1 ? tui::Style{}.with_bg(STRIPE) : tui::Style{}; }

// Sets the cells of a table row in place, so that a row kept from the frame before keeps the
// memory of its texts. Each text is built in `text` first, then placed in its cell.
template <typename Record>
void set_row(tui::Row& out, std::span<const Column<Record>> columns, const Record& row, std::size_t k,
             std::string& text) {
    out.cells.resize(columns.size());
    out.style = stripe(k);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Column<Record>& column = columns[i];
        text.clear();
        const tui::Style style = column.write(row, text, column.width > 0 ? column.width - 1u : 0u);
        set_cell(out.cells[i].content, text, column.width, column.align);
        out.cells[i].style = style;
    }
}

// The table's header row, widths and data rows for the rows of the window, `window_list` holding
// just those, in order.
template <typename Record>
void set_table(tui::Table& table, std::span<const Column<Record>> columns, tui::Color header_color,
               std::span<const Record* const> window_list, std::string& text) {
    table.header.cells.resize(columns.size());
    table.widths.resize(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        set_cell(table.header.cells[i].content, columns[i].header, columns[i].width, Align::Left);
        table.header.cells[i].style = {};
        table.widths[i] = columns[i].width;
    }
    table.header.style = tui::fg(header_color).with_bold().with_underlined();
    table.column_spacing = 1;

    // The rows lie far apart in memory that the idle wait has left cold: asking for all of them
    // first lets their cache and page misses overlap instead of being waited for one by one.
    constexpr std::size_t LINE = 64;
    for (const Record* row : window_list) {
        const auto* bytes = reinterpret_cast<const char*>(row);
        for (std::size_t offset = 0; offset < sizeof(*row); offset += LINE) __builtin_prefetch(bytes + offset);
        __builtin_prefetch(bytes + sizeof(*row) - 1);  // the last line, when the row starts mid-line
    }
    table.rows.resize(window_list.size());
    for (std::size_t k = 0; k < window_list.size(); ++k) set_row(table.rows[k], columns, *window_list[k], k, text);
}

// "1-9": the keys of the first and the last tab.
constexpr char TAB_KEYS[] = {model::tab_key(0), '-', model::tab_key(model::TAB_COUNT - 1), '\0'};

void write_tab_bar(tui::LineWriter& line, const model::ScannerState& state) {
    const tui::Style dark = tui::fg(colors::DARK_GRAY);
    for (std::size_t i = 0; i < model::TAB_COUNT; ++i) {
        if (i > 0) line.write(" ");
        const tui::Color selected_bg = model::is_after_hours(i) ? colors::CYAN : colors::WHITE;
        const bool selected = model::is_after_hours(i) ? model::is_after_hours(state.tab) : i == state.tab;
        const tui::Style style = selected ? tui::fg(colors::BLACK).with_bg(selected_bg).with_bold() : dark;
        const char key[] = {'[', model::tab_key(i), ':'};
        line.write(std::string_view(key, sizeof key), style).write(model::tab_label(i), style).write("]", style);
    }
    // The search is typed text: a combining mark at its start joins the blank before it, as
    // anywhere else in a text (tui::LineWriter).
    if (state.search_mode) {
        const tui::Style yellow = tui::fg(colors::YELLOW);
        line.write("  ").write("Search: ", yellow).write(state.search, yellow).write("_", yellow);
    } else if (!state.search.empty()) {
        const tui::Style cyan = tui::fg(colors::CYAN);
        line.write("  ").write("Filter: ", cyan).write(state.search, cyan);
    }
}

}  // namespace

void set_symbol_table_row(tui::Row& out, const model::SymbolRow& row, std::size_t k, std::string& text) {
    set_row<SymbolRow>(out, SYMBOL_COLUMNS, row, k, text);
}

void set_ah_table_row(tui::Row& out, const model::AhRow& row, std::size_t k, std::string& text) {
    set_row<AhRow>(out, AH_COLUMNS, row, k, text);
}

void draw_footer(std::size_t scroll, std::size_t count, tui::Buffer& buffer, tui::Rect area) {
    const tui::Style key = tui::fg(colors::YELLOW);
    const std::size_t next = scroll == std::numeric_limits<std::size_t>::max() ? scroll : scroll + 1;
    const std::size_t position = std::min(count, next);
    tui::LineWriter line(area, buffer);
    line.write(TAB_KEYS, key).write(":tabs  ").write("↑↓jk", key).write(":scroll  ");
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

    tui::LineWriter tab_bar(layout.tab_bar, buffer);
    write_tab_bar(tab_bar, state);

    tui::Table& table = scratch.table;
    std::size_t count = 0;
    if (model::is_after_hours(state.tab)) {
        const auto list = model::visible_ah_rows(state, scratch.view);
        count = list.size();
        const model::ScrollWindow window = model::scroll_window(state.scroll, count, layout.table_rows());
        set_table<AhRow>(table, AH_COLUMNS, colors::CYAN, list.subspan(window.start, window.end - window.start),
                         scratch.text);
    } else {
        // Only the rows on screen are put in order.
        count = model::select_rows(state, scratch.view);
        const model::ScrollWindow window = model::scroll_window(state.scroll, count, layout.table_rows());
        set_table<SymbolRow>(table, SYMBOL_COLUMNS, colors::WHITE, model::order_rows(scratch.view, window.start, window.end),
                             scratch.text);
    }
    table.render(layout.table, buffer);

    draw_footer(state.scroll, count, buffer, layout.footer);
}

}  // namespace ui
