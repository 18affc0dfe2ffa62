/*
 * Checks the characters and styles that the scanner's body puts on screen: a box holding the tab
 * bar, an empty line, the table and the footer. Most tests fill a ScannerState, render it with
 * draw into an in-memory buffer and compare lines with strings built from the shared constants,
 * then probe colours by searching for a text in a line. Single table rows and the footer are also
 * drawn on their own, which reaches cell texts before the columns cut them and footer widths
 * without a box. Tables of cases hold the boundary values for dollar amounts, tab bars and
 * footers.
 */
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "screen_helpers.h"
#include "ui/body.h"

// Named, so that its helpers stay apart from the other files' in a batch build.
namespace body_test {
namespace {

using screen::boxed;
using screen::expect_style;
using screen::repeat;
using screen::symbol_row;
namespace colors = tui::colors;

// The box takes two columns, which leaves 98 inside: enough for the tab bar (88) and for the
// footer keys (68) with a short position, so at this width neither has to give way.
constexpr std::uint16_t WIDTH = 100;
const tui::Color DEFAULT{};
const tui::Color STRIPE = tui::Color::rgb(20, 20, 28);

// 88 columns wide. The numbers shown are the keys, while state.tab counts from zero, so tab 7 is
// [8:All] and tab 8 is [9:AH].
const std::string TAB_BAR = "[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] [7:Vol/Min] [8:All] [9:AH]";
// 68 columns wide, with the two trailing blanks that separate the keys from the row position.
// Tests append the position directly.
const std::string FOOTER_KEYS = "1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  ";

// Draws into a buffer exactly as large as the body, so line numbers in the tests are body lines: 0
// border, 1 tab bar, 2 empty, 3 table header, 4 the first data row, height - 2 footer, height - 1
// border. That leaves height - 6 data rows, for example two at height 8.
tui::Buffer draw(const model::ScannerState& state, std::uint16_t height, std::uint16_t width = WIDTH) {
    tui::Buffer buffer(tui::Rect{0, 0, width, height});
    ui::draw_body(state, buffer, buffer.area());
    return buffer;
}

// The subtraction is unsigned, so width must be at least 2; a smaller one would wrap to a huge
// repeat count. The same holds for bottom_border.
std::string top_border(std::size_t width) { return "┌" + repeat("─", width - 2) + "┐"; }
std::string bottom_border(std::size_t width) { return "└" + repeat("─", width - 2) + "┘"; }

// Puts one blank between cells, as the table's column spacing does, so each cell passed in must
// already be padded to its full column width.
std::string join(const std::vector<std::string>& cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) line += (i ? " " : "") + cells[i];
    return line;
}

// The titles are padded to the column widths 7, 8, 8, 8, 7, 8, 8, 7, 8 and 7. These add up to 76,
// and nine separating blanks make 85.
const std::string SYMBOL_HEADER = join({" Sym   ", " Last   ", " Chg%   ", " Vol    ", " RVol  ", " Gap%   ", " HOD    ",
                                        " HOD#  ", " $Vol   ", " VPM   "});
const std::string AH_HEADER = join({" Sym   ", " Last   ", " Chg%   ", " Prev   ", " Vol    ", " $Vol   "});

void add(model::ScannerState& state, model::SymbolRow row) {
    state.rows.put(std::move(row));
}

// Rows S01 to S<n> on the All tab, which orders them by symbol.
model::ScannerState numbered_rows(std::size_t n) {
    // The argument is the row limit, set far above the counts used here so that it drops no row.
    model::ScannerState state(1000);
    state.tab = 7;
    for (std::size_t i = 1; i <= n; ++i) {
        // Zero padding makes the order by symbol equal the numeric order up to S99; without it S10
        // would come before S2.
        char sym[8];
        std::snprintf(sym, sizeof sym, "S%02zu", i);
        add(state, symbol_row(sym, 10.0));
    }
    return state;
}

// The base row that tests alter one field at a time. Its values reach the coloured branches: a
// positive change, a negative gap, a relative volume above 2 and a HOD count above zero. FULL_ROW
// below is its drawn form, so the two must change together.
model::SymbolRow full_row() {
    model::SymbolRow row = symbol_row("ABCD", 182.4);
    row.chg = 3.21;
    row.vol = 12'300'000;
    row.rvol = 2.43;
    row.gap = -1.5;
    row.hod = 190.0;
    row.hodc = 3;
    row.dvol = 48'200'000.0;
    row.vpm = 457'000;
    return row;
}

// Pure ASCII, so byte offsets equal columns and tests can cut it with substr. The $Vol cell starts
// at 69: the eight cells before it take 61 columns and the blanks another 8.
const std::string FULL_ROW = join({" ABCD  ", "  182.40", "   +3.2%", "   12.3M", "   2.4x", "   -1.5%", "  190.00",
                                   "      3", "  $48.2M", "   457K"});

// Builds one row without drawing it, so the result holds the full cell texts and only the styles
// that were set, before column widths and row style are applied. k is the row's position in the
// visible window.
tui::Row symbol_table_row(const model::SymbolRow& row, std::size_t k) {
    tui::Row out;
    std::string text;
    ui::set_symbol_table_row(out, row, k, text);
    return out;
}

tui::Row ah_table_row(const model::AhRow& row, std::size_t k) {
    tui::Row out;
    std::string text;
    ui::set_ah_table_row(out, row, k, text);
    return out;
}

// Leaves out the two border columns but covers the blanks between the table's columns and those
// after the last one, so a stripe with gaps fails.
void expect_row_background(const tui::Buffer& b, std::uint16_t y, tui::Color bg) {
    for (std::uint16_t x = 1; x + 1 < b.area().width; ++x) EXPECT_EQ(b.at(x, y).bg, bg) << "row " << y << " column " << x;
}

// Height 5 leaves three rows inside the box, one short of tab bar, empty line, header and footer.
// For heights 0 to 2 the test only requires that drawing returns.
TEST(Body, BoxOnlyWhenInsideIsUnderFourRows) {
    const model::ScannerState state = numbered_rows(3);
    const tui::Buffer b = draw(state, 5, 20);
    EXPECT_EQ(b.line_text(0), top_border(20));
    for (std::uint16_t y = 1; y < 4; ++y) EXPECT_EQ(b.line_text(y), boxed("", 20));
    EXPECT_EQ(b.line_text(4), bottom_border(20));
    for (std::uint16_t height : {0, 1, 2}) draw(state, height, 20);  // nothing to see, nothing breaks
}

// The body of a 12-row terminal: tab bar, empty line, table header alone, footer.
TEST(Body, SmallestFullBody) {
    // size() counts bytes, which equal columns here because the headers are ASCII. A mistyped
    // title stops the test at once instead of showing up as a puzzling line mismatch.
    ASSERT_EQ(SYMBOL_HEADER.size(), 85u);
    ASSERT_EQ(AH_HEADER.size(), 52u);
    const model::ScannerState empty(100);
    const tui::Buffer b = draw(empty, 6);
    EXPECT_EQ(b.line_text(0), top_border(WIDTH));
    EXPECT_EQ(b.line_text(1), boxed(TAB_BAR, WIDTH));
    EXPECT_EQ(b.line_text(2), boxed("", WIDTH));
    EXPECT_EQ(b.line_text(3), boxed(SYMBOL_HEADER, WIDTH));
    EXPECT_EQ(b.line_text(4), boxed(FOOTER_KEYS + "0/0", WIDTH));
    EXPECT_EQ(b.line_text(5), bottom_border(WIDTH));

    expect_style(b, 1, "[1:Volume]", colors::BLACK, colors::WHITE, true);
    expect_style(b, 1, "[2:Gainers]", colors::DARK_GRAY);
    expect_style(b, 1, "[8:All]", colors::DARK_GRAY);
    expect_style(b, 1, "[9:AH]", colors::DARK_GRAY);
    EXPECT_EQ(screen::cell_in(b, 1, "] [", 1).fg, DEFAULT);
    for (std::uint16_t x = 1; x < WIDTH - 1; ++x) {  // the header style spans the table area
        const tui::Cell& cell = b.at(x, 3);
        EXPECT_EQ(cell.fg, colors::WHITE) << x;
        EXPECT_TRUE(cell.bold && cell.underlined) << x;
        EXPECT_EQ(cell.bg, DEFAULT) << x;
    }
    expect_style(b, 4, "1-9", colors::YELLOW);
    expect_style(b, 4, ":tabs  ", DEFAULT);
    expect_style(b, 4, "↑↓jk", colors::YELLOW);
    expect_style(b, 4, "PgUp/PgDn", colors::YELLOW);
    // The line has an earlier slash inside PgUp/PgDn, so the text alone does not single out the
    // search key.
    expect_style(b, 4, "/", colors::YELLOW, {}, false, false, 1);
    expect_style(b, 4, "Esc", colors::YELLOW);
    expect_style(b, 4, "q", colors::YELLOW);
    expect_style(b, 4, ":quit  ", DEFAULT);
    expect_style(b, 4, "0/0", colors::DARK_GRAY);

    // With rows, the one-line table area still holds the header alone.
    const tui::Buffer with_rows = draw(numbered_rows(3), 6);
    EXPECT_EQ(with_rows.line_text(3), boxed(SYMBOL_HEADER, WIDTH));
    // The position comes from the scroll offset and the row count, not from what is visible:
    // scroll 0 of 3 rows reads 1/3 although no data row fits.
    EXPECT_EQ(with_rows.line_text(4), boxed(FOOTER_KEYS + "1/3", WIDTH));
}

TEST(Body, RowCellsAndColours) {
    model::ScannerState state(100);
    add(state, full_row());
    const tui::Buffer b = draw(state, 8);
    EXPECT_EQ(b.line_text(3), boxed(SYMBOL_HEADER, WIDTH));
    EXPECT_EQ(b.line_text(4), boxed(FULL_ROW, WIDTH));
    EXPECT_EQ(b.line_text(5), boxed("", WIDTH));
    EXPECT_EQ(b.line_text(6), boxed(FOOTER_KEYS + "1/1", WIDTH));
    expect_style(b, 4, " ABCD  ", colors::WHITE, {}, true);
    expect_style(b, 4, "  182.40", DEFAULT);
    expect_style(b, 4, "   +3.2%", colors::GREEN);
    expect_style(b, 4, "   12.3M", DEFAULT);
    expect_style(b, 4, "   2.4x", colors::CYAN);
    expect_style(b, 4, "   -1.5%", colors::RED);
    expect_style(b, 4, "  190.00", DEFAULT);
    expect_style(b, 4, "      3", colors::YELLOW);
    expect_style(b, 4, "  $48.2M", DEFAULT);
    expect_style(b, 4, "   457K", DEFAULT);
    expect_row_background(b, 4, DEFAULT);
}

// One altered field and the cell it must produce. The change is a plain function pointer, so the
// lambdas cannot capture. The text is the whole cell, which may be wider than its column, and
// DEFAULT as colour means that the cell sets none.
struct CellCase {
    const char* name;
    void (*change)(model::SymbolRow&);
    std::size_t column;
    const char* text;
    tui::Color fg;
};

// Colour follows the value, not the rounded text: 1.99 prints as 2.0x but stays white, since cyan
// starts at 2.0. Padding counts columns, not bytes, so the two-byte Ä still fills seven columns. A
// value too wide for its cell keeps one leading blank. An absent optional gives a dark grey dash,
// whereas a zero HOD gives a dash in the default colour.
const CellCase CELL_CASES[] = {
    {"absent change", [](model::SymbolRow& r) { r.chg.reset(); }, 2, "       -", colors::DARK_GRAY},
    {"zero change", [](model::SymbolRow& r) { r.chg = 0.0; }, 2, "   +0.0%", colors::WHITE},
    {"absent rvol", [](model::SymbolRow& r) { r.rvol.reset(); }, 4, "      -", colors::DARK_GRAY},
    {"rvol 2.0", [](model::SymbolRow& r) { r.rvol = 2.0; }, 4, "   2.0x", colors::CYAN},
    {"rvol 1.99", [](model::SymbolRow& r) { r.rvol = 1.99; }, 4, "   2.0x", colors::WHITE},
    {"rvol wide", [](model::SymbolRow& r) { r.rvol = 123456.0; }, 4, " 123456.0x", colors::CYAN},
    {"absent gap", [](model::SymbolRow& r) { r.gap.reset(); }, 5, "       -", colors::DARK_GRAY},
    {"positive gap", [](model::SymbolRow& r) { r.gap = 4.0; }, 5, "   +4.0%", colors::GREEN},
    {"hodc 0", [](model::SymbolRow& r) { r.hodc = 0; }, 7, "      0", colors::DARK_GRAY},
    {"zero hod", [](model::SymbolRow& r) { r.hod = 0.0; }, 6, "       -", DEFAULT},
    {"long symbol", [](model::SymbolRow& r) { r.sym = "ABCDEFGH"; }, 0, " ABCDEFGH", colors::WHITE},
    {"short symbol", [](model::SymbolRow& r) { r.sym = "Ä"; }, 0, " Ä     ", colors::WHITE},
    {"small price", [](model::SymbolRow& r) { r.last = 0.43121; }, 1, "  0.4312", DEFAULT},
};

TEST(Body, SymbolRowCells) {
    for (const CellCase& c : CELL_CASES) {
        model::SymbolRow row = full_row();
        c.change(row);
        const tui::Row cells = symbol_table_row(row, 0);
        // Must stop the test on failure, because the lines below index into the cells.
        ASSERT_EQ(cells.cells.size(), 10u) << c.name;
        EXPECT_EQ(cells.cells[c.column].content, c.text) << c.name;
        EXPECT_EQ(cells.cells[c.column].style.fg.value_or(DEFAULT), c.fg) << c.name;
        // A background set on the cell would lie over the row style and break the stripe, so it
        // has to stay unset.
        EXPECT_FALSE(cells.cells[c.column].style.bg.has_value()) << c.name;
        EXPECT_EQ(cells.cells[c.column].style.bold, c.column == 0) << c.name;
    }
}

// Odd positions get the stripe and even ones an empty style, in both tables.
TEST(Body, RowStripeByWindowPosition) {
    EXPECT_EQ(symbol_table_row(full_row(), 0).style, tui::Style{});
    EXPECT_EQ(symbol_table_row(full_row(), 1).style, tui::Style{}.with_bg(STRIPE));
    EXPECT_EQ(symbol_table_row(full_row(), 2).style, tui::Style{});
    model::AhRow ah{"AH", std::nullopt, 1.0, 1.0, 0.0, 0, 0.0};
    EXPECT_EQ(ah_table_row(ah, 0).style, tui::Style{});
    EXPECT_EQ(ah_table_row(ah, 3).style, tui::Style{}.with_bg(STRIPE));
}

// The $Vol cell, in both tables: millions up to what fits its seven characters, then billions with
// one decimal (ties to even, as every format rounds); an amount whose billions do not fit either is
// cut by the column as before. The header's leaders keep format_dollars (Header tests).
struct DollarCase {
    double dvol;
    const char* shown;  // the 8-column cell as drawn
};

// The switch to billions depends on the rounded millions: 999,949,999 still rounds to 999.9, while
// 999,950,000 would round to 1000.0 and need eight characters. 1.25 is exact in binary, so it is a
// real tie and goes to the even 1.2; the double nearest to 123.45 lies slightly above it and goes
// up to 123.5.
const DollarCase DOLLAR_CASES[] = {
    {999'900'000.0, " $999.9M"},      // the widest millions
    {999'949'999.0, " $999.9M"},
    {999'950'000.0, "   $1.0B"},      // would read $1000.0M
    {1'000'000'000.0, "   $1.0B"},    // $1,000.0M
    {1'250'000'000.0, "   $1.2B"},    // a tie, to even
    {4'778'300'000.0, "   $4.8B"},
    {9'999'900'000.0, "  $10.0B"},    // $9,999.9M
    {30'000'000'000.0, "  $30.0B"},
    {99'999'900'000.0, " $100.0B"},   // $99,999.9M
    {123'450'000'000.0, " $123.5B"},
    {999'949'999'999.0, " $999.9B"},
    {999'950'000'000.0, " $1000.0"},  // "$1000.0B" is cut by the column
    {5e15, " $500000"},               // "$5000000.0B" too
    {731'000.0, "   $731K"},
    {-12.0, "    $-12"},
};

TEST(Body, DollarVolumeCellInBothTables) {
    for (const DollarCase& c : DOLLAR_CASES) {
        model::ScannerState state(100);
        model::SymbolRow row = full_row();
        row.dvol = c.dvol;
        add(state, row);
        const std::string line = draw(state, 8).line_text(4);
        // Replaces just the eight columns of the $Vol cell, 69 to 76, so the VPM cell after it
        // must stay in place even when the amount is cut.
        const std::string expected = FULL_ROW.substr(0, 69) + c.shown + FULL_ROW.substr(77);
        EXPECT_EQ(line, boxed(expected, WIDTH)) << c.dvol;

        // The same state serves both tables: on this tab the body reads ah_rows and leaves the
        // regular rows alone.
        state.tab = 8;
        state.ah_rows = {{"ABCD", std::nullopt, 12.5, 10.0, 25.0, 1'500'000, c.dvol}};
        const std::string ah_line = draw(state, 8).line_text(4);
        EXPECT_EQ(ah_line, boxed(join({" ABCD  ", "   12.50", "  +25.0%", "   10.00", "    1.5M", c.shown}), WIDTH))
            << c.dvol;
    }
}

// The column width cuts a long symbol on screen: the blank and the first six characters.
TEST(Body, LongSymbolCutByColumn) {
    model::ScannerState state(100);
    model::SymbolRow row = full_row();
    row.sym = "ABCDEFGH";
    add(state, row);
    const tui::Buffer b = draw(state, 8);
    // The cell text is nine characters, a blank and the symbol, and the column keeps seven. With
    // the separating blank that makes eight, so the rest of the line resumes at offset 8.
    EXPECT_EQ(b.line_text(4), boxed(" ABCDEF " + FULL_ROW.substr(8), WIDTH));
}

TEST(Body, AfterHoursTable) {
    model::ScannerState state(1);  // the row limit does not apply to this view
    state.tab = 8;
    // The fields are symbol, optional name, last price, previous price, change in percent, volume
    // and dollar volume. On screen the change stands before the previous price.
    state.ah_rows = {
        {"ABCD", std::string("Abcd Corp"), 12.5, 10.0, 25.0, 1'500'000, 18'750'000.0},
        {"WXYZ", std::nullopt, 0.5, 0.55, -9.09, 999, 499.5},
        {"QRS", std::nullopt, 3.0, 3.0, 0.0, 0, 0.0},
    };
    const tui::Buffer b = draw(state, 10);
    EXPECT_EQ(b.line_text(1), boxed(TAB_BAR, WIDTH));
    EXPECT_EQ(b.line_text(3), boxed(AH_HEADER, WIDTH));
    EXPECT_EQ(b.line_text(4), boxed(join({" ABCD  ", "   12.50", "  +25.0%", "   10.00", "    1.5M", "  $18.8M"}), WIDTH));
    // Prices below 1 get four decimals, so 0.55 reads 0.5500. The amount 499.5 is a tie and rounds
    // to the even 500.
    EXPECT_EQ(b.line_text(5), boxed(join({" WXYZ  ", "  0.5000", "   -9.1%", "  0.5500", "     999", "    $500"}), WIDTH));
    EXPECT_EQ(b.line_text(6), boxed(join({" QRS   ", "    3.00", "   +0.0%", "    3.00", "       0", "      $0"}), WIDTH));
    EXPECT_EQ(b.line_text(8), boxed(FOOTER_KEYS + "1/3", WIDTH));

    expect_style(b, 1, "[9:AH]", colors::BLACK, colors::CYAN, true);
    expect_style(b, 1, "[1:Volume]", colors::DARK_GRAY);
    for (std::uint16_t x = 1; x < WIDTH - 1; ++x) {
        EXPECT_EQ(b.at(x, 3).fg, colors::CYAN) << x;
        EXPECT_TRUE(b.at(x, 3).bold && b.at(x, 3).underlined) << x;
    }
    expect_style(b, 4, " ABCD  ", colors::WHITE, {}, true);
    expect_style(b, 4, "  +25.0%", colors::GREEN);
    expect_style(b, 4, "   10.00", colors::DARK_GRAY);
    expect_style(b, 4, "    1.5M", DEFAULT);
    expect_style(b, 5, "   -9.1%", colors::RED, STRIPE);
    expect_style(b, 6, "   +0.0%", colors::WHITE);
    expect_row_background(b, 5, STRIPE);

    // Neither the symbol ABCD nor the name Abcd Corp contains the lower-case text as written, so
    // the match has to ignore case. The footer then counts the one remaining row, not all three.
    state.search = "abcd";  // narrows the after-hours list by name or symbol
    const tui::Buffer searched = draw(state, 10);
    EXPECT_EQ(searched.line_text(5), boxed("", WIDTH));
    EXPECT_EQ(searched.line_text(8), boxed(FOOTER_KEYS + "1/1", WIDTH));
}

// A selected regular tab has a white background; the after-hours tab has a cyan one when selected.
TEST(Body, SelectedRegularTab) {
    model::ScannerState state(100);
    state.tab = 7;
    const tui::Buffer b = draw(state, 6);
    expect_style(b, 1, "[8:All]", colors::BLACK, colors::WHITE, true);
    expect_style(b, 1, "[1:Volume]", colors::DARK_GRAY);
    expect_style(b, 1, "[9:AH]", colors::DARK_GRAY);
}

// At 120 columns there are 118 inside, and the tab bar with the longest text here needs 101, so no
// tab shrinks. Search mode shows its prompt and cursor even with an empty text; after leaving it,
// the kept text appears as a cyan filter without the cursor.
TEST(Body, SearchAndFilterTexts) {
    model::ScannerState state(100);
    state.search_mode = true;
    tui::Buffer b = draw(state, 6, 120);
    EXPECT_EQ(b.line_text(1), boxed(TAB_BAR + "  Search: _", 120));
    expect_style(b, 1, "Search: _", colors::YELLOW);
    // The two blanks before the text do not take its colour: this looks at the first one, the
    // filter check below at the second.
    EXPECT_EQ(screen::cell_in(b, 1, "]  S", 1).fg, DEFAULT);

    state.search = "NV";
    b = draw(state, 6, 120);
    EXPECT_EQ(b.line_text(1), boxed(TAB_BAR + "  Search: NV_", 120));
    expect_style(b, 1, "Search: NV_", colors::YELLOW);

    state.search_mode = false;
    b = draw(state, 6, 120);
    EXPECT_EQ(b.line_text(1), boxed(TAB_BAR + "  Filter: NV", 120));
    expect_style(b, 1, "Filter: NV", colors::CYAN);
    EXPECT_EQ(screen::cell_in(b, 1, "]  F", 2).fg, DEFAULT);
}

TEST(Body, ScrollBeyondTheEndShowsTheLastRow) {
    model::ScannerState state = numbered_rows(50);
    // An offset past the end is held at the last row, index 49, so S50 stands alone at the top of
    // the window. It has window position 0 there and thus no stripe.
    state.scroll = 60;
    const tui::Buffer b = draw(state, 20);
    // rfind with start 0 can match only at the beginning, which makes this a test for a prefix.
    EXPECT_EQ(b.line_text(4).rfind("│ S50 ", 0), 0u) << b.line_text(4);
    for (std::uint16_t y = 5; y < 18; ++y) EXPECT_EQ(b.line_text(y), boxed("", WIDTH)) << y;
    EXPECT_EQ(b.line_text(18), boxed(FOOTER_KEYS + "50/50", WIDTH));
    expect_row_background(b, 4, DEFAULT);
}

// A ten-row table area shows the header and nine rows.
TEST(Body, WindowFillsTheTableArea) {
    const model::ScannerState state = numbered_rows(50);
    const tui::Buffer b = draw(state, 15);
    EXPECT_EQ(b.line_text(3), boxed(SYMBOL_HEADER, WIDTH));
    for (std::uint16_t i = 1; i <= 9; ++i) {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "│ S%02u ", unsigned(i));
        EXPECT_EQ(b.line_text(std::uint16_t(3 + i)).rfind(prefix, 0), 0u) << b.line_text(std::uint16_t(3 + i));
    }
    EXPECT_EQ(b.line_text(13), boxed(FOOTER_KEYS + "1/50", WIDTH));
    // Looks at every line, borders and footer included, so a tenth row drawn past the table area
    // is caught wherever it lands.
    for (std::uint16_t y = 0; y < 15; ++y) EXPECT_FALSE(screen::find_column(b, y, "S10").has_value()) << y;
}

TEST(Body, StripesFollowTheWindow) {
    model::ScannerState state = numbered_rows(50);
    tui::Buffer b = draw(state, 10);
    EXPECT_TRUE(screen::find_column(b, 4, " S01 ").has_value());
    expect_row_background(b, 4, DEFAULT);
    expect_row_background(b, 5, STRIPE);
    expect_row_background(b, 6, DEFAULT);
    EXPECT_EQ(b.at(1, 3).bg, DEFAULT);  // the header has no stripe

    // One step down moves S02 from window position 1 to 0, and it loses the stripe. Stripes tied
    // to the row itself would leave this line striped.
    state.scroll = 1;
    b = draw(state, 10);
    EXPECT_TRUE(screen::find_column(b, 4, " S02 ").has_value());
    expect_row_background(b, 4, DEFAULT);
    expect_row_background(b, 5, STRIPE);
    EXPECT_EQ(b.line_text(8), boxed(FOOTER_KEYS + "2/50", WIDTH));
}

TEST(Body, FooterPosition) {
    const auto footer = [](std::size_t scroll, std::size_t count) {
        tui::Buffer buffer(tui::Rect{0, 0, 120, 1});
        ui::draw_footer(scroll, count, buffer, buffer.area());
        std::string text = buffer.line_text(0);
        // Drops the blanks after the text. For a line of blanks only, find_last_not_of returns
        // npos, and adding 1 wraps to 0, which gives an empty string.
        return text.substr(0, text.find_last_not_of(' ') + 1);
    };
    // Adding 1 to a scroll of MAX before limiting it would wrap to 0, so the limit must come
    // first. The expected digits are those of a 64-bit size_t.
    constexpr std::size_t MAX = std::numeric_limits<std::size_t>::max();
    EXPECT_EQ(footer(11, 50), FOOTER_KEYS + "12/50");
    EXPECT_EQ(footer(0, 0), FOOTER_KEYS + "0/0");
    EXPECT_EQ(footer(60, 50), FOOTER_KEYS + "50/50");
    EXPECT_EQ(footer(MAX, MAX), FOOTER_KEYS + "18446744073709551615/18446744073709551615");
    EXPECT_EQ(footer(MAX - 1, MAX), FOOTER_KEYS + "18446744073709551615/18446744073709551615");
}

// Narrow windows keep what the user acts on: the selected tab, and the search or filter text with
// its end and the cursor. The other tabs shrink to their keys first, and a text that still does not
// fit shows its end after a mark. Where nothing of that would be hidden, the line is cut at the
// right edge as it is.
struct TabBarCase {
    std::uint16_t width;  // the terminal's; the tab bar has two columns less
    std::size_t tab;
    bool typing;          // search mode, else a kept filter when `search` is not empty
    std::string search;
    std::string line;     // the tab bar as drawn
    std::string styled;   // a part of it with the style below
    tui::Color fg;
    // The defaults let cases for unselected tabs and for search texts end after the text colour.
    tui::Color bg = {};
    bool bold = false;
};

// These strings and TAB_BAR are used to initialize the cases below. Objects in one source file are
// initialized in the order of definition, so they must stay above the table.
const std::string ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const std::string KEYS_TO_7 = "[1] [2] [3] [4] [5] [6] [7:Vol/Min] [8] [9]";
const std::string KEYS_TO_1 = "[1:Volume] [2] [3] [4] [5] [6] [7] [8] [9]";
const std::string KEYS_TO_9 = "[1] [2] [3] [4] [5] [6] [7] [8] [9:AH]";

// The tabs are either all in full or shrunk together, and the text gets what is left. At 100
// columns 98 are inside: 88 for the tabs and 13 for the NV search make 101, so the tabs shrink. At
// 60 columns, 58 less 43 for the tabs and 10 for the blanks and label leaves 5: the mark, XYZ and
// the cursor. Wide characters count as two columns, so 6 free columns hold the mark, two of them
// and the cursor.
const TabBarCase TAB_BAR_CASES[] = {
    // No search, the selected tab in view: cut at the edge as it is.
    {60, 0, false, "", TAB_BAR.substr(0, 58), "[1:Volume]", colors::BLACK, colors::WHITE, true},
    {80, 0, false, "", TAB_BAR.substr(0, 78), "[2:Gainers]", colors::DARK_GRAY},
    {85, 0, false, "", TAB_BAR.substr(0, 83), "[3:Losers]", colors::DARK_GRAY},
    {100, 0, false, "", TAB_BAR, "[9:AH]", colors::DARK_GRAY},
    {120, 1, false, "", TAB_BAR, "[2:Gainers]", colors::BLACK, colors::WHITE, true},
    // The selected tab beyond the edge: the others shrink to their keys.
    {60, 8, false, "", KEYS_TO_9, "[9:AH]", colors::BLACK, colors::CYAN, true},
    {80, 8, false, "", KEYS_TO_9, "[8]", colors::DARK_GRAY},
    {85, 8, false, "", KEYS_TO_9, "[1]", colors::DARK_GRAY},
    {100, 8, false, "", TAB_BAR, "[9:AH]", colors::BLACK, colors::CYAN, true},
    // A short search or filter: the tabs shrink to make room, or nothing changes.
    {60, 6, true, "NV", KEYS_TO_7 + "  Search: NV_", "Search: NV_", colors::YELLOW},
    {80, 6, true, "NV", KEYS_TO_7 + "  Search: NV_", "[7:Vol/Min]", colors::BLACK, colors::WHITE, true},
    {100, 6, true, "NV", KEYS_TO_7 + "  Search: NV_", "[9]", colors::DARK_GRAY},
    {120, 6, true, "NV", TAB_BAR + "  Search: NV_", "Search: NV_", colors::YELLOW},
    {60, 0, true, "", KEYS_TO_1 + "  Search: _", "Search: _", colors::YELLOW},
    {120, 0, true, "", TAB_BAR + "  Search: _", "Search: _", colors::YELLOW},
    {60, 0, false, "AAPL", KEYS_TO_1 + "  Filter: AAPL", "Filter: AAPL", colors::CYAN},
    {100, 0, false, "AAPL", KEYS_TO_1 + "  Filter: AAPL", "[1:Volume]", colors::BLACK, colors::WHITE, true},
    {120, 0, false, "AAPL", TAB_BAR + "  Filter: AAPL", "Filter: AAPL", colors::CYAN},
    // A long text: its end, with the cursor, after a mark.
    {60, 6, true, ALPHABET, KEYS_TO_7 + "  Search: …XYZ_", "Search: …XYZ_", colors::YELLOW},
    {80, 6, true, ALPHABET, KEYS_TO_7 + "  Search: …DEFGHIJKLMNOPQRSTUVWXYZ_", "…DEF", colors::YELLOW},
    {100, 6, true, ALPHABET, KEYS_TO_7 + "  Search: " + ALPHABET + "_", "Search: ABC", colors::YELLOW},
    {120, 6, true, ALPHABET, KEYS_TO_7 + "  Search: " + ALPHABET + "_", "Z_", colors::YELLOW},
    {60, 8, false, ALPHABET, KEYS_TO_9 + "  Filter: …RSTUVWXYZ", "Filter: …RSTUVWXYZ", colors::CYAN},
    {60, 0, true, "中文字符串", KEYS_TO_1 + "  Search: …符串_", "…符串_", colors::YELLOW},
};

TEST(Body, TabBarInNarrowWindows) {
    for (const TabBarCase& c : TAB_BAR_CASES) {
        model::ScannerState state(100);
        state.tab = c.tab;
        state.search_mode = c.typing;
        state.search = c.search;
        const tui::Buffer b = draw(state, 6, c.width);
        // Names the failing case in the messages; the tab is given by its key, one above its
        // index.
        const std::string where = std::to_string(c.width) + " columns, tab " + std::to_string(c.tab + 1) + ", " +
                                  (c.typing ? "typing " : "filter ") + c.search;
        EXPECT_EQ(b.line_text(1), boxed(c.line, c.width)) << where;
        expect_style(b, 1, c.styled, c.fg, c.bg, c.bold);
        EXPECT_EQ(screen::cell_in(b, 1, "] [", 1).fg, DEFAULT) << where;  // the blanks between the tabs
    }
}

// The footer keeps the row position in view down to 40 columns; the key help gives way first,
// the least needed keys first. Where it fits it is as it is.
TEST(Body, FooterInNarrowWindows) {
    // Keys give way in the order PgUp/PgDn, arrows, 1-9, slash, Esc, q, until the rest fits with
    // the position. The full keys take 68 columns, so 12/50 just fits in 73 and costs the page
    // keys in 72. In 58 columns 9999/10000 needs 62 even without them, so the arrows go too. At 4
    // columns the position itself is cut.
    const struct {
        std::uint16_t width;  // of the footer: two columns less than the terminal's
        std::size_t scroll, count;
        std::string line;
    } cases[] = {
        {118, 11, 50, FOOTER_KEYS + "12/50"},
        {98, 11, 50, FOOTER_KEYS + "12/50"},
        {78, 11, 50, FOOTER_KEYS + "12/50"},
        {78, 9998, 10000, FOOTER_KEYS + "9999/10000"},
        {73, 11, 50, FOOTER_KEYS + "12/50"},
        {72, 11, 50, "1-9:tabs  ↑↓jk:scroll  /:search  Esc:clear  q:quit  12/50"},
        {58, 11, 50, "1-9:tabs  ↑↓jk:scroll  /:search  Esc:clear  q:quit  12/50"},
        {58, 9998, 10000, "1-9:tabs  /:search  Esc:clear  q:quit  9999/10000"},
        {38, 11, 50, "/:search  Esc:clear  q:quit  12/50"},
        {38, 0, 0, "/:search  Esc:clear  q:quit  0/0"},
        {20, 11, 50, "q:quit  12/50"},
        {8, 11, 50, "12/50"},
        {4, 11, 50, "12/5"},
        {78, std::numeric_limits<std::size_t>::max(), std::numeric_limits<std::size_t>::max(),
         "/:search  Esc:clear  q:quit  18446744073709551615/18446744073709551615"},
    };
    for (const auto& c : cases) {
        tui::Buffer buffer(tui::Rect{0, 0, c.width, 1});
        ui::draw_footer(c.scroll, c.count, buffer, buffer.area());
        std::string text = buffer.line_text(0);
        text = text.substr(0, text.find_last_not_of(' ') + 1);
        EXPECT_EQ(text, c.line) << c.width;
        // Takes the part after the last blank. When the line is the position alone, rfind returns
        // npos and adding 1 wraps to 0, so the whole line is taken.
        const std::string position = c.line.substr(c.line.rfind(' ') + 1);
        expect_style(buffer, 0, position, colors::DARK_GRAY);
        if (c.line.find("q:quit") != std::string::npos) {
            expect_style(buffer, 0, "q", colors::YELLOW);
            expect_style(buffer, 0, ":quit  ", DEFAULT);
        }
    }
}

// Narrow or short areas are cut, never overrun, on both tables.
TEST(Body, SmallAreas) {
    // One regular tab and the after-hours tab, each with 30 rows, more than the tallest area of 12
    // lines can show. Search mode adds its prompt to the tab bar, so that text is tried at the
    // edges as well.
    for (std::size_t tab : {0u, 8u}) {
        model::ScannerState state = numbered_rows(30);
        state.tab = tab;
        state.ah_rows.assign(30, model::AhRow{"AH", std::nullopt, 1.0, 1.0, 1.0, 1, 1.0});
        state.search_mode = true;
        for (std::uint16_t height = 0; height <= 12; ++height) {
            for (std::uint16_t width = 0; width <= 40; width += 4) {
                tui::Buffer buffer(tui::Rect{0, 0, 50, 16});
                ui::draw_body(state, buffer, tui::Rect{3, 2, width, height});
                for (std::uint16_t y = 0; y < 16; ++y) {
                    for (std::uint16_t x = 0; x < 50; ++x) {
                        const bool inside = x >= 3 && x < 3 + width && y >= 2 && y < 2 + height;
                        if (!inside) {
                            EXPECT_EQ(buffer.at(x, y), tui::Cell{}) << x << "," << y;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace body_test
