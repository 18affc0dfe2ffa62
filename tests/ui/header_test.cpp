#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "screen_helpers.h"
#include "ui/header.h"
#include "util/version.h"

// Named, so that its helpers stay apart from the other files' in a batch build.
namespace header_test {
namespace {

using screen::boxed;
using screen::expect_style;
using screen::symbol_row;
namespace colors = tui::colors;

// Used both for drawing and for padding the expected lines with boxed; the two must agree or the
// right border won't line up.
constexpr std::uint16_t WIDTH = 100;
// The value-initialised colour, expected wherever the header sets no foreground of its own.
const tui::Color DEFAULT{};

// Six rows hold the two borders and the four lines of figures. Each call starts from a fresh
// buffer, so nothing of an earlier drawing can remain.
tui::Buffer draw(const model::ScannerState& state, std::uint16_t width = WIDTH) {
    tui::Buffer buffer(tui::Rect{0, 0, width, 6});
    ui::draw_header(state, buffer.area(), buffer);
    return buffer;
}

// Takes the row by value: a caller may move it in, or pass a copy and keep its own.
void add(model::ScannerState& state, model::SymbolRow row) {
    state.rows.put(std::move(row));
}

// The price is fixed at 10.0 because a row without a positive price doesn't count as a symbol.
// Passing std::nullopt for chg makes a row with a sector but no change.
model::SymbolRow sector_row(std::string sym, std::string sector, std::optional<double> chg) {
    model::SymbolRow row = symbol_row(std::move(sym), 10.0);
    row.sector = std::move(sector);
    row.chg = chg;
    return row;
}

TEST(Header, EmptyAndDisconnected) {
    const model::ScannerState state(100);
    const tui::Buffer b = draw(state);
    const std::string version = std::string(" v") + util::VERSION + " ";

    // rfind with position 0 tests only whether the line starts with the text; the rest of the
    // border is left open here.
    EXPECT_EQ(b.line_text(0).rfind("┌ quillmark Scanner ─", 0), 0u) << b.line_text(0);
    EXPECT_EQ(b.line_text(1), boxed("● Disconnected  │  0 symbols  │  ▲ 0  ▼ 0  ─ 0", WIDTH));
    EXPECT_EQ(b.line_text(2), boxed("Sectors:  no data", WIDTH));
    EXPECT_EQ(b.line_text(3), boxed("$ Leaders:  no data", WIDTH));
    EXPECT_EQ(b.line_text(4), boxed("HOD Breaks:  0 symbols", WIDTH));
    const std::string bottom = b.line_text(5);
    EXPECT_EQ(bottom.rfind("└─", 0), 0u) << bottom;
    // The version must end right at the corner, whatever its length.
    EXPECT_TRUE(bottom.ends_with(version + "┘")) << bottom;

    expect_style(b, 0, " quillmark Scanner ", DEFAULT);
    expect_style(b, 5, version, colors::DARK_GRAY);
    expect_style(b, 0, "┌", DEFAULT);
    expect_style(b, 1, "●", colors::RED);
    expect_style(b, 1, " Disconnected  │  0 symbols  │  ", DEFAULT);
    expect_style(b, 1, "▲ 0", colors::GREEN);
    expect_style(b, 1, "▼ 0", colors::RED);
    expect_style(b, 1, "─ 0", colors::DARK_GRAY);
    expect_style(b, 2, "Sectors:  no data", colors::DARK_GRAY);
    expect_style(b, 3, "$ Leaders:  no data", colors::DARK_GRAY);
    expect_style(b, 4, "HOD Breaks:  ", colors::DARK_GRAY);
    expect_style(b, 4, "0 symbols", DEFAULT);
}

TEST(Header, ConnectedBreadth) {
    model::ScannerState state(100);
    state.connected = true;
    for (int i = 0; i < 512; ++i) {
        model::SymbolRow row = symbol_row("S" + std::to_string(i), 10.0);
        // Rows 0 to 300 rise (301) and rows 301 to 490 fall (190). Nine rows have a change of zero
        // and twelve have none, and both kinds count as unchanged: 9 + 12 = 21.
        if (i < 301) row.chg = 1.0;
        else if (i < 491) row.chg = -1.0;
        else if (i < 500) row.chg = 0.0;  // unchanged with a change value; the rest have none
        add(state, std::move(row));
    }
    const tui::Buffer b = draw(state);
    EXPECT_EQ(b.line_text(1), boxed("● Connected  │  512 symbols  │  ▲ 301  ▼ 190  ─ 21", WIDTH));
    expect_style(b, 1, "●", colors::GREEN);
    expect_style(b, 1, " Connected  │  512 symbols  │  ", DEFAULT);
    expect_style(b, 1, "▲ 301", colors::GREEN);
    // Looks at the first blank before the arrow, so the green of the rising count must not run on
    // into the gap.
    EXPECT_EQ(screen::cell_in(b, 1, "  ▼").fg, DEFAULT);
    expect_style(b, 1, "▼ 190", colors::RED);
    expect_style(b, 1, "─ 21", colors::DARK_GRAY);
}

// A row without a positive price is no symbol and no leader, but its change is counted.
TEST(Header, ChangesCountedWhateverThePrice) {
    model::ScannerState state(100);
    model::SymbolRow zero = symbol_row("ZERO", 0.0);
    zero.chg = 1.0;
    // Far more volume than DOWN has, so ZERO would lead the list if the price were ignored.
    zero.dvol = 1e9;
    model::SymbolRow down = symbol_row("DOWN", 5.0);
    down.chg = -1.0;
    add(state, zero);
    add(state, down);
    const tui::Buffer b = draw(state);
    EXPECT_EQ(b.line_text(1), boxed("● Disconnected  │  1 symbols  │  ▲ 1  ▼ 1  ─ 0", WIDTH));
    // DOWN was given no dollar volume and is still listed, with $0.
    EXPECT_EQ(b.line_text(3), boxed("$ Leaders:  DOWN $0", WIDTH));
}

TEST(Header, SectorsByLargestMeanMove) {
    model::ScannerState state(100);
    // Sectors are ranked by the size of the mean, whatever its sign: Energy has (-1.0 - 3.0) / 2 =
    // -2.0 and comes before Technology at +1.0. Only three are shown, so "energy" at 0.2 and Real
    // Estate at -0.1 drop out.
    add(state, sector_row("E1", "Energy", -1.0));
    add(state, sector_row("E2", "Energy", -3.0));
    add(state, sector_row("T1", "Technology", 1.0));
    // Counting this row as zero would halve the mean to +0.5.
    add(state, sector_row("T2", "Technology", std::nullopt));  // no change: left out of the mean
    add(state, sector_row("U1", "Utilities", 0.25));
    add(state, sector_row("U2", "Utilities", 0.75));
    add(state, sector_row("R1", "Real Estate", -0.1));
    add(state, sector_row("L1", "energy", 0.2));  // grouping is case-sensitive
    model::SymbolRow no_sector = symbol_row("X1", 10.0);
    // Large enough to head the list if rows without a sector formed a group.
    no_sector.chg = 9.0;
    add(state, no_sector);

    const tui::Buffer b = draw(state);
    EXPECT_EQ(b.line_text(2), boxed("Sectors:  Energy -2.0%  ·  Technology +1.0%  ·  Utilities +0.5%", WIDTH));
    expect_style(b, 2, "Sectors:  ", colors::DARK_GRAY);
    expect_style(b, 2, "Energy ", DEFAULT);
    expect_style(b, 2, "-2.0%", colors::RED);
    expect_style(b, 2, "  ·  ", DEFAULT);
    expect_style(b, 2, "+1.0%", colors::GREEN);
    expect_style(b, 2, "+0.5%", colors::GREEN);
}

TEST(Header, SectorWithZeroMeanIsWhite) {
    model::ScannerState state(100);
    // The two changes cancel exactly, (1.0 - 1.0) / 2 = 0, so the figure gets a plus sign and
    // white, not green or red.
    add(state, sector_row("A", "Flat", 1.0));
    add(state, sector_row("B", "Flat", -1.0));
    const tui::Buffer b = draw(state);
    EXPECT_EQ(b.line_text(2), boxed("Sectors:  Flat +0.0%", WIDTH));
    expect_style(b, 2, "+0.0%", colors::WHITE);
}

TEST(Header, SectorTextsCutToTwelveCharacters) {
    model::ScannerState state(100);
    // The cut falls after "Ünïcödé Séct", twelve characters with the space. Counting bytes would
    // cut earlier and could split a letter.
    add(state, sector_row("A", "Ünïcödé Séctörs", 2.0));  // 15 characters, 20 bytes
    // Sits right on the limit, 22 bytes long, and must stay whole.
    add(state, sector_row("B", "Консалтинг12", -1.0));    // exactly 12 characters
    const tui::Buffer b = draw(state);
    EXPECT_EQ(b.line_text(2), boxed("Sectors:  Ünïcödé Séct +2.0%  ·  Консалтинг12 -1.0%", WIDTH));
}

// Equal moves keep the order in which the sectors were met in the row map.
TEST(Header, SectorTiesKeepCollectionOrder) {
    model::ScannerState state(100);
    const char* sectors[] = {"Alpha", "Beta", "Gamma", "Delta", "Epsilon"};
    // The signs alternate while the size stays 1.5, so the sectors tie only if the sign is ignored
    // in the ranking.
    for (int i = 0; i < 5; ++i) add(state, sector_row("S" + std::to_string(i), sectors[i], i % 2 ? 1.5 : -1.5));
    // The order is read from the map, because insertion order need not be its iteration order.
    // Each row here has a sector, so the dereference is valid.
    std::vector<std::string> met;
    for (const model::SymbolRow& row : state.rows) met.push_back(*row.sector);

    const tui::Buffer b = draw(state);
    // Builds the expected entry for a sector. With one row per sector, the row's own change is the
    // mean.
    const auto text = [&](const std::string& sector) {
        for (const model::SymbolRow& row : state.rows) {
            if (*row.sector == sector) return sector + (*row.chg > 0 ? " +1.5%" : " -1.5%");
        }
        // Not reached for the names in met, which come from these same rows.
        return std::string();
    };
    EXPECT_EQ(b.line_text(2), boxed("Sectors:  " + text(met[0]) + "  ·  " + text(met[1]) + "  ·  " + text(met[2]), WIDTH));
}

// Many distinct sectors still group every row of a sector together.
TEST(Header, ManySectors) {
    model::ScannerState state(100);
    for (int i = 0; i < 40; ++i) {
        const std::string sector = "Sec" + std::to_string(i);
        // Sector i gets the changes i and i + 1, so its mean is i + 0.5, as in (39 + 40) / 2 =
        // 39.5. If its rows fell into two groups, a whole number such as +40.0% would appear.
        add(state, sector_row("A" + std::to_string(i), sector, double(i)));
        add(state, sector_row("B" + std::to_string(i), sector, double(i + 1)));
    }
    EXPECT_EQ(draw(state).line_text(2), boxed("Sectors:  Sec39 +39.5%  ·  Sec38 +38.5%  ·  Sec37 +37.5%", WIDTH));
}

TEST(Header, EmptySectorTextIsAGroup) {
    model::ScannerState state(100);
    // An empty sector text differs from a missing one: it forms a group and is ranked like the
    // others. The line then has three blanks after the colon, two from the label and one between
    // the empty name and its figure.
    add(state, sector_row("A", "", -5.0));
    add(state, sector_row("B", "Energy", 1.0));
    EXPECT_EQ(draw(state).line_text(2), boxed("Sectors:   -5.0%  ·  Energy +1.0%", WIDTH));
}

// Equal dollar volumes and equal new-high counts keep the row map's order.
TEST(Header, LeaderAndNewHighTiesKeepMapOrder) {
    model::ScannerState state(100);
    for (int i = 0; i < 6; ++i) {
        model::SymbolRow row = symbol_row("T" + std::to_string(i), 10.0);
        // With volume and count equal in all six rows, only the map's order can decide which three
        // are shown on either line.
        row.dvol = 2'000.0;
        row.hodc = 4;
        add(state, row);
    }
    std::vector<std::string> order;
    for (const model::SymbolRow& row : state.rows) order.push_back(row.sym);
    const tui::Buffer b = draw(state);
    EXPECT_EQ(b.line_text(3), boxed("$ Leaders:  " + order[0] + " $2K  ·  " + order[1] + " $2K  ·  " + order[2] + " $2K",
                                    WIDTH));
    // The count covers all six rows, although only three are named.
    EXPECT_EQ(b.line_text(4), boxed("HOD Breaks:  6 symbols  ·  Top: " + order[0] + " 4x  " + order[1] + " 4x  " +
                                        order[2] + " 4x",
                                    WIDTH));
}

TEST(Header, DollarLeaders) {
    model::ScannerState state(100);
    // Added out of order, so the header has to sort them. LOW has the fourth largest volume and
    // must be left out.
    const std::pair<const char*, double> leaders[] = {
        {"QRS", 731'000.0}, {"ABCD", 48'200'000.0}, {"LOW", 500.0}, {"WXYZ", 31'000'000.0}};
    for (const auto& [sym, dvol] : leaders) {
        model::SymbolRow row = symbol_row(sym, 10.0);
        row.dvol = dvol;
        add(state, row);
    }
    model::SymbolRow unpriced = symbol_row("NONE", 0.0);
    // The largest volume of all, but the price of zero keeps the row off the list.
    unpriced.dvol = 1e12;
    add(state, unpriced);

    const tui::Buffer b = draw(state);
    EXPECT_EQ(b.line_text(3), boxed("$ Leaders:  ABCD $48.2M  ·  WXYZ $31.0M  ·  QRS $731K", WIDTH));
    expect_style(b, 3, "$ Leaders:  ", colors::DARK_GRAY);
    // The empty braces stand for the default background and true asks for bold. The amount after
    // the symbol is checked without bold.
    expect_style(b, 3, "ABCD", colors::WHITE, {}, true);
    expect_style(b, 3, " $48.2M", DEFAULT);
    expect_style(b, 3, "  ·  ", DEFAULT);
    expect_style(b, 3, "QRS", colors::WHITE, {}, true);
}

TEST(Header, NewHighsOfDay) {
    model::ScannerState state(100);
    const std::pair<const char*, std::uint32_t> tops[] = {{"WXYZ", 9}, {"ABCD", 12}, {"QRS", 7}};
    for (const auto& [sym, hodc] : tops) {
        model::SymbolRow row = symbol_row(sym, 10.0);
        row.hodc = hodc;
        add(state, row);
    }
    for (int i = 0; i < 14; ++i) {
        model::SymbolRow row = symbol_row("H" + std::to_string(i), 10.0);
        // Gives counts from 1 to 5, all below the 7 of QRS. These rows raise the total to 3 + 14 =
        // 17 but can't enter the top three.
        row.hodc = 1 + i % 5;
        add(state, row);
    }
    // These five must not raise the total.
    for (int i = 0; i < 5; ++i) add(state, symbol_row("N" + std::to_string(i), 10.0));  // hodc 0

    const tui::Buffer b = draw(state);
    EXPECT_EQ(b.line_text(4), boxed("HOD Breaks:  17 symbols  ·  Top: ABCD 12x  WXYZ 9x  QRS 7x", WIDTH));
    expect_style(b, 4, "HOD Breaks:  ", colors::DARK_GRAY);
    expect_style(b, 4, "17 symbols  ·  Top: ", DEFAULT);
    expect_style(b, 4, "ABCD", colors::YELLOW, {}, true);
    expect_style(b, 4, " 12x", colors::YELLOW);
    // Offset 1 is the second blank, right before the next symbol, where the yellow or bold of a
    // neighbour would show if it spread.
    const tui::Cell& gap = screen::cell_in(b, 4, "  WXYZ", 1);
    EXPECT_EQ(gap.fg, DEFAULT);
    EXPECT_FALSE(gap.bold);
}

TEST(Header, SingleEntriesHaveNoSeparators) {
    model::ScannerState state(100);
    // One row feeds all three lists, each of which must then end after its first entry. The word
    // "symbols" stays plural for a count of one.
    model::SymbolRow row = sector_row("ONLY", "Energy", 0.4);
    row.dvol = 950.0;
    row.hodc = 1;
    add(state, row);
    const tui::Buffer b = draw(state);
    EXPECT_EQ(b.line_text(2), boxed("Sectors:  Energy +0.4%", WIDTH));
    EXPECT_EQ(b.line_text(3), boxed("$ Leaders:  ONLY $950", WIDTH));
    EXPECT_EQ(b.line_text(4), boxed("HOD Breaks:  1 symbols  ·  Top: ONLY 1x", WIDTH));
}

TEST(Header, FiguresFollowTheRowsEveryFrame) {
    model::ScannerState state(100);
    add(state, sector_row("A", "Energy", 1.0));
    EXPECT_EQ(draw(state).line_text(1), boxed("● Disconnected  │  1 symbols  │  ▲ 1  ▼ 0  ─ 0", WIDTH));
    // The same state is drawn again after its rows are gone. Counts or sectors kept from the first
    // drawing would show up here.
    state.rows.clear();
    state.connected = true;
    const tui::Buffer b = draw(state);
    EXPECT_EQ(b.line_text(1), boxed("● Connected  │  0 symbols  │  ▲ 0  ▼ 0  ─ 0", WIDTH));
    EXPECT_EQ(b.line_text(2), boxed("Sectors:  no data", WIDTH));
}

// Narrow or short areas are cut, never overrun.
TEST(Header, SmallAreas) {
    model::ScannerState state(100);
    add(state, sector_row("A", "Energy", 1.0));
    // Heights run from nothing to one row more than the header's six, and the widths are all too
    // small for the full lines.
    for (std::uint16_t height = 0; height <= 7; ++height) {
        for (std::uint16_t width = 0; width <= 30; width += 3) {
            // Larger than any area tried: the widest ends before column 32 and the tallest before
            // row 8, so untouched cells remain on every side to show an overrun.
            tui::Buffer buffer(tui::Rect{0, 0, 40, 10});
            // Starting at column 2, row 1 also exposes drawing that counts from the buffer's
            // corner instead of the area's.
            ui::draw_header(state, tui::Rect{2, 1, width, height}, buffer);
            for (std::uint16_t y = 0; y < 10; ++y) {
                for (std::uint16_t x = 0; x < 40; ++x) {
                    // The right and bottom edges are exclusive. With a width or height of 0 no
                    // cell is inside, so the whole buffer must stay blank.
                    const bool inside = x >= 2 && x < 2 + width && y >= 1 && y < 1 + height;
                    if (!inside) {
                        EXPECT_EQ(buffer.at(x, y), tui::Cell{}) << x << "," << y;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace header_test
