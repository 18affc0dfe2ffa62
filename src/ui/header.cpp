#include "ui/header.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tui/widgets.h"
#include "ui/format.h"
#include "ui/text.h"
#include "ui/top_three.h"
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

// Every figure of the panel, gathered in one pass over the rows.
struct Figures {
    std::size_t symbols = 0;
    std::size_t advancers = 0;
    std::size_t decliners = 0;
    const SectorGroups* sectors = nullptr;
    TopThree<const model::SymbolRow*, double> leaders;
    std::size_t breaks = 0;
    TopThree<const model::SymbolRow*, std::uint32_t> top_breaks;
};

Figures gather(const model::ScannerState& state, SectorGroups& sectors) {
    // Counters in locals, so that they stay in registers through the loop.
    std::size_t symbols = 0, advancers = 0, decliners = 0, breaks = 0;
    TopThree<const model::SymbolRow*, double> leaders;
    TopThree<const model::SymbolRow*, std::uint32_t> top_breaks;
    sectors.clear();
    for (const model::SymbolRow& row : state.rows) {
        if (row.last > 0.0) {
            ++symbols;
            leaders.offer(&row, row.dvol);
        }
        if (row.chg) {
            const double chg = *row.chg;
            advancers += chg > 0.0 ? 1 : 0;
            decliners += chg < 0.0 ? 1 : 0;
            if (row.sector) sectors.add(*row.sector, chg);
        }
        if (row.hodc >= 1) {
            ++breaks;
            top_breaks.offer(&row, row.hodc);
        }
    }
    return Figures{symbols, advancers, decliners, &sectors, leaders, breaks, top_breaks};
}

double mean(const SectorSum& group) { return group.sum / static_cast<double>(group.count); }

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

Line sector_line(const Figures& f) {
    Line line{dark("Sectors:  ")};
    if (f.sectors->groups().empty()) {
        line.push_back(dark("no data"));
        return line;
    }
    TopThree<const SectorSum*, double> top;
    for (const SectorSum& group : f.sectors->groups()) top.offer(&group, std::fabs(mean(group)));
    for (std::size_t i = 0; i < top.size(); ++i) {
        const SectorSum& group = *top.item(i);
        if (i > 0) line.push_back(span(std::string(SEPARATOR)));
        line.push_back(span(std::string(first_chars(group.sector, SECTOR_CHARS)) + " "));
        line.push_back(span(format_percent(mean(group)), tui::fg(change_color(mean(group)))));
    }
    return line;
}

Line leaders_line(const Figures& f) {
    Line line{dark("$ Leaders:  ")};
    if (f.leaders.size() == 0) {
        line.push_back(dark("no data"));
        return line;
    }
    for (std::size_t i = 0; i < f.leaders.size(); ++i) {
        const model::SymbolRow& row = *f.leaders.item(i);
        if (i > 0) line.push_back(span(std::string(SEPARATOR)));
        line.push_back(span(row.sym, tui::fg(colors::WHITE).with_bold()));
        line.push_back(span(" " + format_dollars(row.dvol)));
    }
    return line;
}

Line new_highs_line(const Figures& f) {
    Line line{dark("HOD Breaks:  "), span(std::to_string(f.breaks) + " symbols")};
    if (f.breaks == 0) return line;
    line.push_back(span("  ·  Top: "));
    const tui::Style yellow = tui::fg(colors::YELLOW);
    for (std::size_t i = 0; i < f.top_breaks.size(); ++i) {
        const model::SymbolRow& row = *f.top_breaks.item(i);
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
    const Figures figures = gather(state, scratch.sectors);
    const Line lines[] = {status_line(state.connected, figures), sector_line(figures), leaders_line(figures),
                          new_highs_line(figures)};
    tui::render_paragraph(lines, block.inner(area), buffer);
}

}  // namespace ui
