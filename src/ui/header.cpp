#include "ui/header.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tui/widgets.h"
#include "ui/format.h"
#include "ui/layout.h"
#include "ui/top_three.h"
#include "util/utf8.h"
#include "util/version.h"

namespace ui {
namespace {

namespace colors = tui::colors;

constexpr std::size_t SECTOR_CHARS = 12;
constexpr std::string_view SEPARATOR = "  ·  ";

// Every figure of the panel, gathered from the rows' scan fields. Rows are named by their place
// in the row map.
struct Figures {
    std::size_t symbols = 0;
    std::size_t advancers = 0;
    std::size_t decliners = 0;
    TopThree<std::size_t, double> leaders;
    std::size_t breaks = 0;
    TopThree<std::size_t, std::uint32_t> top_breaks;
};

// Rows whose scan fields stay in the cache from the first loop over them to the second: a
// single loop that does both is a quarter slower after the loop's wait (ui_bench).
constexpr std::size_t GATHER_BLOCK_ROWS = 2048;

Figures gather(const model::RowMap& rows, HeaderScratch& scratch) {
    const std::span<const model::ScanFields> scan = rows.scan();
    std::size_t symbols = 0, advancers = 0, decliners = 0, breaks = 0;
    TopThree<std::size_t, double> leaders;
    TopThree<std::size_t, std::uint32_t> top_breaks;
    // A sector is met once at most. The loop writes each row's sector into the slot after the
    // ones kept, and keeps it only when new, so `met` has one slot more than there are sectors.
    scratch.sums.assign(rows.sector_count(), SectorSum{});
    scratch.met.resize(rows.sector_count() + 1);
    SectorSum* const sums = scratch.sums.data();
    std::uint32_t* const met = scratch.met.data();
    std::size_t met_count = 0;
    for (std::size_t begin = 0; begin < scan.size(); begin += GATHER_BLOCK_ROWS) {
        const std::size_t end = std::min(scan.size(), begin + GATHER_BLOCK_ROWS);
        // First the counts and the sector sums, in a loop without calls, so that its counters
        // stay in registers.
        for (std::size_t place = begin; place < end; ++place) {
            const model::ScanFields& f = scan[place];
            symbols += f.priced;
            breaks += f.hodc >= 1 ? 1 : 0;
            if (f.has_chg) {
                advancers += f.chg > 0.0 ? 1 : 0;
                decliners += f.chg < 0.0 ? 1 : 0;
                if (f.sector != model::ScanFields::NO_SECTOR) {
                    SectorSum& sum = sums[f.sector];
                    met[met_count] = f.sector;
                    met_count += sum.count++ == 0 ? 1 : 0;
                    sum.sum += f.chg;
                }
            }
        }
        // Then the top threes, where nearly every row is turned away by one comparison: whether
        // a row has new highs is as good as random, so that test comes second.
        for (std::size_t place = begin; place < end; ++place) {
            const model::ScanFields& f = scan[place];
            if (leaders.takes(f.dvol) && f.priced) leaders.offer(place, f.dvol);
            if (top_breaks.takes(f.hodc) && f.hodc >= 1) top_breaks.offer(place, f.hodc);
        }
    }
    scratch.met.resize(met_count);
    return Figures{symbols, advancers, decliners, leaders, breaks, top_breaks};
}

double mean(const SectorSum& sum) { return sum.sum / static_cast<double>(sum.count); }

// What the panel's lines are written from.
struct Panel {
    const model::ScannerState& state;
    const Figures& figures;
    const HeaderScratch& scratch;
};

void write_status(tui::LineWriter& line, const Panel& panel) {
    const bool connected = panel.state.connected;
    const Figures& f = panel.figures;
    const std::size_t moved = f.advancers + f.decliners;
    const std::size_t unchanged = f.symbols > moved ? f.symbols - moved : 0;
    const tui::Style green = tui::fg(colors::GREEN), red = tui::fg(colors::RED), dark = tui::fg(colors::DARK_GRAY);
    line.write("●", connected ? green : red)
        .write(connected ? " Connected" : " Disconnected")
        .write("  │  ")
        .write(Digits(f.symbols))
        .write(" symbols  │  ")
        .write("▲ ", green)
        .write(Digits(f.advancers), green)
        .write("  ")
        .write("▼ ", red)
        .write(Digits(f.decliners), red)
        .write("  ")
        .write("─ ", dark)
        .write(Digits(unchanged), dark);
}

void write_sectors(tui::LineWriter& line, const Panel& panel) {
    const model::RowMap& rows = panel.state.rows;
    const HeaderScratch& scratch = panel.scratch;
    const tui::Style dark = tui::fg(colors::DARK_GRAY);
    line.write("Sectors:  ", dark);
    if (scratch.met.empty()) {
        line.write("no data", dark);
        return;
    }
    TopThree<std::uint32_t, double> top;
    for (std::uint32_t sector : scratch.met) top.offer(sector, std::fabs(mean(scratch.sums[sector])));
    for (std::size_t i = 0; i < top.size(); ++i) {
        const std::uint32_t sector = top.item(i);
        const double change = mean(scratch.sums[sector]);
        if (i > 0) line.write(SEPARATOR);
        line.write(util::utf8_prefix(rows.sector_text(sector), SECTOR_CHARS)).write(" ");
        line.write(format_percent(change), tui::fg(change_color(change)));
    }
}

void write_leaders(tui::LineWriter& line, const Panel& panel) {
    const model::RowMap& rows = panel.state.rows;
    const Figures& f = panel.figures;
    const tui::Style dark = tui::fg(colors::DARK_GRAY);
    line.write("$ Leaders:  ", dark);
    if (f.leaders.size() == 0) {
        line.write("no data", dark);
        return;
    }
    for (std::size_t i = 0; i < f.leaders.size(); ++i) {
        const model::SymbolRow& row = rows.row(f.leaders.item(i));
        if (i > 0) line.write(SEPARATOR);
        line.write(row.sym, tui::fg(colors::WHITE).with_bold()).write(" ").write(format_dollars(row.dvol));
    }
}

void write_new_highs(tui::LineWriter& line, const Panel& panel) {
    const model::RowMap& rows = panel.state.rows;
    const Figures& f = panel.figures;
    line.write("HOD Breaks:  ", tui::fg(colors::DARK_GRAY)).write(Digits(f.breaks)).write(" symbols");
    if (f.breaks == 0) return;
    line.write("  ·  Top: ");
    const tui::Style yellow = tui::fg(colors::YELLOW);
    for (std::size_t i = 0; i < f.top_breaks.size(); ++i) {
        const model::SymbolRow& row = rows.row(f.top_breaks.item(i));
        if (i > 0) line.write("  ");
        line.write(row.sym, yellow.with_bold()).write(" ", yellow).write(Digits(row.hodc), yellow).write("x", yellow);
    }
}

// The border with the title and the version, the same on every frame: built once, so that a
// frame allocates nothing for it.
const tui::Block& panel_block() {
    static const tui::Block block{{
        tui::Title{" quillmark Scanner ", {}, tui::Alignment::Left, tui::TitlePosition::Top},
        tui::Title{std::string(" v") + util::VERSION + " ", tui::fg(colors::DARK_GRAY), tui::Alignment::Right,
                   tui::TitlePosition::Bottom},
    }};
    return block;
}

// The panel's lines, top to bottom, inside its border.
using WriteLine = void (*)(tui::LineWriter&, const Panel&);
constexpr WriteLine LINES[] = {write_status, write_sectors, write_leaders, write_new_highs};
static_assert(std::size(LINES) + 2 == HEADER_ROWS, "the layout leaves the panel room for each line and its border");

}  // namespace

void draw_header(const model::ScannerState& state, tui::Rect area, tui::Buffer& buffer) {
    HeaderScratch scratch;
    draw_header(state, area, buffer, scratch);
}

void draw_header(const model::ScannerState& state, tui::Rect area, tui::Buffer& buffer, HeaderScratch& scratch) {
    const tui::Block& block = panel_block();
    block.render(area, buffer);
    const Figures figures = gather(state.rows, scratch);
    // As many lines as the panel is high.
    const Panel panel{state, figures, scratch};
    const tui::Rect inner = block.inner(area);
    for (std::uint16_t i = 0; i < std::size(LINES) && i < inner.height; ++i) {
        tui::LineWriter line(tui::Rect{inner.x, static_cast<std::uint16_t>(inner.y + i), inner.width, 1}, buffer);
        LINES[i](line, panel);
    }
}

}  // namespace ui
