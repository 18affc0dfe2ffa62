#include "ui/header.h"

#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>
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

struct Breadth {
    std::size_t symbols = 0;
    std::size_t advancers = 0;
    std::size_t decliners = 0;
};

Breadth count_breadth(const model::ScannerState& state) {
    Breadth b;
    for (const auto& [sym, row] : state.rows) {
        if (row.last > 0.0) ++b.symbols;
        if (row.chg && *row.chg > 0.0) ++b.advancers;
        if (row.chg && *row.chg < 0.0) ++b.decliners;
    }
    return b;
}

Line status_line(const model::ScannerState& state) {
    const Breadth b = count_breadth(state);
    const std::size_t moved = b.advancers + b.decliners;
    const std::size_t unchanged = b.symbols > moved ? b.symbols - moved : 0;
    return {
        span("●", tui::fg(state.connected ? colors::GREEN : colors::RED)),
        span(std::string(" ") + (state.connected ? "Connected" : "Disconnected") + "  │  " +
             std::to_string(b.symbols) + " symbols  │  "),
        span("▲ " + std::to_string(b.advancers), tui::fg(colors::GREEN)),
        span("  "),
        span("▼ " + std::to_string(b.decliners), tui::fg(colors::RED)),
        span("  "),
        dark("─ " + std::to_string(unchanged)),
    };
}

struct SectorSum {
    std::string_view sector;
    double sum = 0.0;
    std::size_t count = 0;
    double mean = 0.0;
};

Line sector_line(const model::ScannerState& state) {
    // Groups in the order their sector is first met; views point into the locked rows.
    std::vector<SectorSum> groups;
    std::unordered_map<std::string_view, std::size_t> index;
    for (const auto& [sym, row] : state.rows) {
        if (!row.sector || !row.chg) continue;
        const auto [it, added] = index.try_emplace(*row.sector, groups.size());
        if (added) groups.push_back(SectorSum{*row.sector});
        groups[it->second].sum += *row.chg;
        groups[it->second].count += 1;
    }

    Line line{dark("Sectors:  ")};
    if (groups.empty()) {
        line.push_back(dark("no data"));
        return line;
    }
    TopThree<const SectorSum*, double> top;
    for (SectorSum& group : groups) {
        group.mean = group.sum / static_cast<double>(group.count);
        top.offer(&group, std::fabs(group.mean));
    }
    for (std::size_t i = 0; i < top.size(); ++i) {
        const SectorSum& group = *top.item(i);
        const double mean = group.mean;
        if (i > 0) line.push_back(span(std::string(SEPARATOR)));
        line.push_back(span(std::string(first_chars(group.sector, SECTOR_CHARS)) + " "));
        line.push_back(span(format_percent(mean), tui::fg(change_color(mean))));
    }
    return line;
}

Line leaders_line(const model::ScannerState& state) {
    TopThree<const model::SymbolRow*, double> top;
    for (const auto& [sym, row] : state.rows) {
        if (row.last > 0.0) top.offer(&row, row.dvol);
    }
    Line line{dark("$ Leaders:  ")};
    if (top.size() == 0) {
        line.push_back(dark("no data"));
        return line;
    }
    for (std::size_t i = 0; i < top.size(); ++i) {
        const model::SymbolRow& row = *top.item(i);
        if (i > 0) line.push_back(span(std::string(SEPARATOR)));
        line.push_back(span(row.sym, tui::fg(colors::WHITE).with_bold()));
        line.push_back(span(" " + format_dollars(row.dvol)));
    }
    return line;
}

Line new_highs_line(const model::ScannerState& state) {
    TopThree<const model::SymbolRow*, std::uint32_t> top;
    std::size_t breaks = 0;
    for (const auto& [sym, row] : state.rows) {
        if (row.hodc >= 1) {
            ++breaks;
            top.offer(&row, row.hodc);
        }
    }
    Line line{dark("HOD Breaks:  "), span(std::to_string(breaks) + " symbols")};
    if (breaks == 0) return line;
    line.push_back(span("  ·  Top: "));
    const tui::Style yellow = tui::fg(colors::YELLOW);
    for (std::size_t i = 0; i < top.size(); ++i) {
        const model::SymbolRow& row = *top.item(i);
        if (i > 0) line.push_back(span("  "));
        line.push_back(span(row.sym, yellow.with_bold()));
        line.push_back(span(" " + std::to_string(row.hodc) + "x", yellow));
    }
    return line;
}

}  // namespace

void draw_header(const model::ScannerState& state, tui::Rect area, tui::Buffer& buffer) {
    const tui::Block block{{
        tui::Title{" quillmark Scanner ", {}, tui::Alignment::Left, tui::TitlePosition::Top},
        tui::Title{std::string(" v") + util::VERSION + " ", tui::fg(colors::DARK_GRAY), tui::Alignment::Right,
                   tui::TitlePosition::Bottom},
    }};
    block.render(area, buffer);
    const Line lines[] = {status_line(state), sector_line(state), leaders_line(state), new_highs_line(state)};
    tui::render_paragraph(lines, block.inner(area), buffer);
}

}  // namespace ui
