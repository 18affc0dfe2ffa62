#include "ui/header.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tui/widgets.h"
#include "ui/format.h"
#include "ui/top_three.h"
#include "util/utf8.h"
#include "util/version.h"

namespace ui {
namespace {

using tui::Line;
using tui::Span;
namespace colors = tui::colors;

constexpr std::size_t SECTOR_CHARS = 12;
constexpr std::string_view SEPARATOR = "  ·  ";

Span span(std::string text, tui::Style style = {}) { return Span{std::move(text), style}; }
Span dark(std::string text) { return span(std::move(text), tui::fg(colors::DARK_GRAY)); }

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

// Rows whose scan fields stay in the cache from the first loop over them to the second.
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

Line status_line(bool connected, const Figures& f) {
    const std::size_t moved = f.advancers + f.decliners;
    const std::size_t unchanged = f.symbols > moved ? f.symbols - moved : 0;
    return {
        span("●", tui::fg(connected ? colors::GREEN : colors::RED)),
        span(std::string(" ") + (connected ? "Connected" : "Disconnected") + "  │  " + std::to_string(f.symbols) +
             " symbols  │  "),
        span("▲ " + std::to_string(f.advancers), tui::fg(colors::GREEN)),
        span("  "),
        span("▼ " + std::to_string(f.decliners), tui::fg(colors::RED)),
        span("  "),
        dark("─ " + std::to_string(unchanged)),
    };
}

Line sector_line(const model::RowMap& rows, const HeaderScratch& scratch) {
    Line line{dark("Sectors:  ")};
    if (scratch.met.empty()) {
        line.push_back(dark("no data"));
        return line;
    }
    TopThree<std::uint32_t, double> top;
    for (std::uint32_t sector : scratch.met) top.offer(sector, std::fabs(mean(scratch.sums[sector])));
    for (std::size_t i = 0; i < top.size(); ++i) {
        const std::uint32_t sector = top.item(i);
        const double change = mean(scratch.sums[sector]);
        if (i > 0) line.push_back(span(std::string(SEPARATOR)));
        line.push_back(span(std::string(util::utf8_prefix(rows.sector_text(sector), SECTOR_CHARS)) + " "));
        line.push_back(span(format_percent(change), tui::fg(change_color(change))));
    }
    return line;
}

Line leaders_line(const model::RowMap& rows, const Figures& f) {
    Line line{dark("$ Leaders:  ")};
    if (f.leaders.size() == 0) {
        line.push_back(dark("no data"));
        return line;
    }
    for (std::size_t i = 0; i < f.leaders.size(); ++i) {
        const model::SymbolRow& row = rows.row(f.leaders.item(i));
        if (i > 0) line.push_back(span(std::string(SEPARATOR)));
        line.push_back(span(row.sym, tui::fg(colors::WHITE).with_bold()));
        line.push_back(span(" " + format_dollars(row.dvol)));
    }
    return line;
}

Line new_highs_line(const model::RowMap& rows, const Figures& f) {
    Line line{dark("HOD Breaks:  "), span(std::to_string(f.breaks) + " symbols")};
    if (f.breaks == 0) return line;
    line.push_back(span("  ·  Top: "));
    const tui::Style yellow = tui::fg(colors::YELLOW);
    for (std::size_t i = 0; i < f.top_breaks.size(); ++i) {
        const model::SymbolRow& row = rows.row(f.top_breaks.item(i));
        if (i > 0) line.push_back(span("  "));
        line.push_back(span(row.sym, yellow.with_bold()));
        line.push_back(span(" " + std::to_string(row.hodc) + "x", yellow));
    }
    return line;
}

}  // namespace

void draw_header(const model::ScannerState& state, tui::Rect area, tui::Buffer& buffer) {
    HeaderScratch scratch;
    draw_header(state, area, buffer, scratch);
}

void draw_header(const model::ScannerState& state, tui::Rect area, tui::Buffer& buffer, HeaderScratch& scratch) {
    const tui::Block block{{
        tui::Title{" quillmark Scanner ", {}, tui::Alignment::Left, tui::TitlePosition::Top},
        tui::Title{std::string(" v") + util::VERSION + " ", tui::fg(colors::DARK_GRAY), tui::Alignment::Right,
                   tui::TitlePosition::Bottom},
    }};
    block.render(area, buffer);
    const Figures figures = gather(state.rows, scratch);
    const Line lines[] = {status_line(state.connected, figures), sector_line(state.rows, scratch),
                          leaders_line(state.rows, figures), new_highs_line(state.rows, figures)};
    tui::render_paragraph(lines, block.inner(area), buffer);
}

}  // namespace ui
