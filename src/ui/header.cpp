#include "ui/header.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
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

struct SectorSum {
    std::string_view sector;  // points into the locked rows
    double sum = 0.0;
    std::size_t count = 0;
    double mean = 0.0;
};

// Every figure of the panel, gathered in one walk over the rows: the map's nodes lie scattered
// in memory, so each further walk would cost about as much as all the figures together.
struct Figures {
    std::size_t symbols = 0;
    std::size_t advancers = 0;
    std::size_t decliners = 0;
    std::vector<SectorSum> sectors;  // in the order each sector is first met
    TopThree<const model::SymbolRow*, double> leaders;
    std::size_t breaks = 0;
    TopThree<const model::SymbolRow*, std::uint32_t> top_breaks;
};

// Finds or adds the group of a sector text. A feed has a dozen or so sectors: a short linear
// search beats hashing every row's text; many distinct texts switch to a hash index.
class SectorGroups {
public:
    explicit SectorGroups(std::vector<SectorSum>& groups) : groups_(groups) {}

    SectorSum& group(std::string_view sector) {
        if (index_.empty()) {
            for (SectorSum& g : groups_) {
                if (g.sector.size() == sector.size() && g.sector == sector) return g;
            }
            groups_.push_back(SectorSum{sector});
            if (groups_.size() > LINEAR_LIMIT) {
                for (std::size_t i = 0; i < groups_.size(); ++i) index_.emplace(groups_[i].sector, i);
            }
            return groups_.back();
        }
        const auto [it, added] = index_.try_emplace(sector, groups_.size());
        if (added) groups_.push_back(SectorSum{sector});
        return groups_[it->second];
    }

private:
    static constexpr std::size_t LINEAR_LIMIT = 24;
    std::vector<SectorSum>& groups_;
    std::unordered_map<std::string_view, std::size_t> index_;
};

Figures gather(const model::ScannerState& state) {
    Figures f;
    SectorGroups sectors(f.sectors);
    for (const auto& [sym, row] : state.rows) {
        if (row.last > 0.0) {
            ++f.symbols;
            f.leaders.offer(&row, row.dvol);
        }
        if (row.chg) {
            if (*row.chg > 0.0) ++f.advancers;
            if (*row.chg < 0.0) ++f.decliners;
            if (row.sector) {
                SectorSum& group = sectors.group(*row.sector);
                group.sum += *row.chg;
                group.count += 1;
            }
        }
        if (row.hodc >= 1) {
            ++f.breaks;
            f.top_breaks.offer(&row, row.hodc);
        }
    }
    for (SectorSum& group : f.sectors) group.mean = group.sum / static_cast<double>(group.count);
    return f;
}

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
    if (f.sectors.empty()) {
        line.push_back(dark("no data"));
        return line;
    }
    TopThree<const SectorSum*, double> top;
    for (const SectorSum& group : f.sectors) top.offer(&group, std::fabs(group.mean));
    for (std::size_t i = 0; i < top.size(); ++i) {
        const SectorSum& group = *top.item(i);
        if (i > 0) line.push_back(span(std::string(SEPARATOR)));
        line.push_back(span(std::string(util::utf8_prefix(group.sector, SECTOR_CHARS)) + " "));
        line.push_back(span(format_percent(group.mean), tui::fg(change_color(group.mean))));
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
    const tui::Block block{{
        tui::Title{" quillmark Scanner ", {}, tui::Alignment::Left, tui::TitlePosition::Top},
        tui::Title{std::string(" v") + util::VERSION + " ", tui::fg(colors::DARK_GRAY), tui::Alignment::Right,
                   tui::TitlePosition::Bottom},
    }};
    block.render(area, buffer);
    const Figures figures = gather(state);
    const Line lines[] = {status_line(state.connected, figures), sector_line(figures), leaders_line(figures),
                          new_highs_line(figures)};
    tui::render_paragraph(lines, block.inner(area), buffer);
}

}  // namespace ui
