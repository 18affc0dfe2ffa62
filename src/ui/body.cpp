#include "ui/body.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/views.h"
#include "tui/drawn_text.h"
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
    // first lets their cache and page misses overlap instead of being waited for one by one
    // (ui_bench: the body after the wait is an eighth slower without).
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

// A tab's item in the tab bar: "[1:Volume]", or "[1]" with its label left out.
std::size_t tab_item_width(std::size_t tab, bool key_only) {
    return key_only ? 3 : 4 + tui::text_width(model::tab_label(tab));
}

void write_tab_item(tui::LineWriter& line, std::size_t tab, bool selected, bool key_only) {
    const tui::Color selected_bg = model::is_after_hours(tab) ? colors::CYAN : colors::WHITE;
    const tui::Style style = selected ? tui::fg(colors::BLACK).with_bg(selected_bg).with_bold() : tui::fg(colors::DARK_GRAY);
    const char key[] = {'[', model::tab_key(tab), ':'};
    if (key_only) {
        line.write(std::string_view(key, 2), style).write("]", style);
    } else {
        line.write(std::string_view(key, sizeof key), style).write(model::tab_label(tab), style).write("]", style);
    }
}

// The search after the tabs: typed ("Search: " and the cursor) or kept as a filter.
struct SearchText {
    std::string_view label;
    tui::Style style;
    bool cursor;
};

std::optional<SearchText> search_text(const model::ScannerState& state) {
    if (state.search_mode) return SearchText{"Search: ", tui::fg(colors::YELLOW), true};
    if (!state.search.empty()) return SearchText{"Filter: ", tui::fg(colors::CYAN), false};
    return std::nullopt;
}

constexpr std::string_view SEARCH_GAP = "  ";
constexpr std::string_view CUT_MARK = "…";  // before the end of a search text cut at its start

// The longest end of `text` that takes at most `room` columns and starts with a character of its
// own (not a combining mark).
std::string_view end_within(std::string_view text, std::size_t room) {
    std::size_t width = tui::text_width(text);
    while (!text.empty()) {
        const tui::DrawnChar first = tui::next_drawn_char(text);
        if (width <= room && first.kind == tui::DrawnKind::Spacing) return text;
        if (first.kind == tui::DrawnKind::Spacing) width -= static_cast<std::size_t>(first.width);
        text.remove_prefix(first.length);
    }
    return text;
}

// The tabs, then the search or filter text. When the line is wider than `width` and the cut at
// the right edge would hide the selected tab or the search text, the tabs that are not selected
// shrink to their keys first; a search text that still does not fit shows its end (with the
// cursor), after a mark. Otherwise the line is cut at the right edge.
void write_tab_bar(tui::LineWriter& line, const model::ScannerState& state, std::size_t width) {
    const std::size_t selected = std::min(state.tab, model::AFTER_HOURS_TAB);
    const auto search = search_text(state);

    std::size_t tabs_width = 0, selected_end = 0, tabs_key_only_width = 0;
    for (std::size_t i = 0; i < model::TAB_COUNT; ++i) {
        const std::size_t gap = i > 0 ? 1 : 0;
        tabs_width += gap + tab_item_width(i, false);
        tabs_key_only_width += gap + tab_item_width(i, i != selected);
        if (i == selected) selected_end = tabs_width;
    }
    const std::size_t search_width = search ? tui::text_width(state.search) : 0;
    const std::size_t search_part =
        search ? SEARCH_GAP.size() + search->label.size() + search_width + (search->cursor ? 1 : 0) : 0;
    const bool key_only = tabs_width + search_part > width && (selected_end > width || search.has_value());

    for (std::size_t i = 0; i < model::TAB_COUNT; ++i) {
        if (i > 0) line.write(" ");
        write_tab_item(line, i, i == selected, key_only && i != selected);
    }
    if (!search) return;
    std::string_view shown = state.search;
    bool cut = false;
    if (key_only) {
        const std::size_t fixed = tabs_key_only_width + SEARCH_GAP.size() + search->label.size() + (search->cursor ? 1 : 0);
        const std::size_t mark = tui::text_width(CUT_MARK);
        if (fixed + search_width > width && fixed + mark < width) {
            shown = end_within(state.search, width - fixed - mark);
            cut = true;
        }
    }
    // The search is typed text: a combining mark at its start joins the blank before it, as
    // anywhere else in a text (tui::LineWriter).
    line.write(SEARCH_GAP).write(search->label, search->style);
    if (cut) line.write(CUT_MARK, search->style);
    line.write(shown, search->style);
    if (search->cursor) line.write("_", search->style);
}

// One item of the key help: the key in yellow, then what it does. Where the line is too narrow,
// the items give way in the order of `gives_way` (1 first, the least needed), before the row
// position does.
struct KeyHelp {
    std::string_view key;
    std::string_view action;
    std::size_t gives_way;
};

constexpr KeyHelp KEY_HELP[] = {
    {TAB_KEYS, ":tabs  ", 3},   {"↑↓jk", ":scroll  ", 2}, {"PgUp/PgDn", ":page  ", 1},
    {"/", ":search  ", 5},      {"Esc", ":clear  ", 4},   {"q", ":quit  ", 6},
};

}  // namespace

void set_symbol_table_row(tui::Row& out, const model::SymbolRow& row, std::size_t k, std::string& text) {
    set_row<SymbolRow>(out, SYMBOL_COLUMNS, row, k, text);
}

void set_ah_table_row(tui::Row& out, const model::AhRow& row, std::size_t k, std::string& text) {
    set_row<AhRow>(out, AH_COLUMNS, row, k, text);
}

void draw_footer(std::size_t scroll, std::size_t count, tui::Buffer& buffer, tui::Rect area) {
    const std::size_t next = scroll == std::numeric_limits<std::size_t>::max() ? scroll : scroll + 1;
    const Digits position(std::min(count, next)), total(count);
    // The fewest items left out for the line to fit, the row position kept.
    const std::size_t position_width = std::string_view(position).size() + 1 + std::string_view(total).size();
    std::size_t given_way = 0;  // the items with gives_way up to this are left out
    for (; given_way < std::size(KEY_HELP); ++given_way) {
        std::size_t help_width = 0;
        for (const KeyHelp& help : KEY_HELP) {
            if (help.gives_way > given_way) help_width += tui::text_width(help.key) + help.action.size();
        }
        if (help_width + position_width <= area.width) break;
    }
    tui::LineWriter line(area, buffer);
    for (const KeyHelp& help : KEY_HELP) {
        if (help.gives_way > given_way) line.write(help.key, tui::fg(colors::YELLOW)).write(help.action);
    }
    const tui::Style dark = tui::fg(colors::DARK_GRAY);
    line.write(position, dark).write("/", dark).write(total, dark);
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
    write_tab_bar(tab_bar, state, layout.tab_bar.width);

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
