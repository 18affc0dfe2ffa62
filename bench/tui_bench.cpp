// write_diff on a 200x60 frame: one changed cell, every cell changed, and a first full draw.

#include <benchmark/benchmark.h>

#include <string>

#include "tui/renderer.h"
#include "tui/widgets.h"

namespace {

constexpr tui::Rect AREA{0, 0, 200, 60};
constexpr tui::Color STRIPE = tui::Color::rgb(20, 20, 28);

// A screen-like frame: a box, a styled header row and striped table rows of coloured text.
tui::Buffer frame(int variant) {
    tui::Buffer buffer(AREA);
    tui::Block{{tui::Title{" quillmark Scanner "}}}.render(AREA, buffer);
    tui::Table table;
    table.header = tui::Row{{}, tui::Style{}.with_fg(tui::colors::WHITE).with_bold().with_underlined()};
    for (int c = 0; c < 22; ++c) {
        table.widths.push_back(8);
        table.header.cells.push_back(tui::Span{" Col" + std::to_string(c)});
    }
    for (int k = 0; k < 58; ++k) {
        tui::Row row;
        if (k % 2 == 1) row.style = tui::Style{}.with_bg(STRIPE);
        for (int c = 0; c < 22; ++c) {
            const int v = (k * 31 + c * 7 + variant) % 1000;
            row.cells.push_back(tui::Span{"  " + std::to_string(v) + ".25",
                                          tui::fg(v % 3 == 0 ? tui::colors::GREEN : v % 3 == 1 ? tui::colors::RED
                                                                                               : tui::colors::WHITE)});
        }
        row.cells[0].style = row.cells[0].style.with_bold();
        table.rows.push_back(row);
    }
    table.render(AREA.inner(1), buffer);
    return buffer;
}

void BM_WriteDiffOneCell(benchmark::State& state) {
    const tui::Buffer before = frame(0);
    tui::Buffer after = before;
    after.set_string(100, 30, "X", tui::fg(tui::colors::YELLOW));
    std::string out;
    for (auto _ : state) {
        out.clear();
        tui::write_diff(before, after, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(out.size());
}
BENCHMARK(BM_WriteDiffOneCell);

void BM_WriteDiffEveryCell(benchmark::State& state) {
    const tui::Buffer before = frame(0);
    tui::Buffer after(AREA);
    // Every cell differs from the frame before: new text, and the stripes move by one row.
    for (std::uint16_t y = 0; y < AREA.height; ++y) {
        for (std::uint16_t x = 0; x < AREA.width; ++x) {
            tui::Cell& cell = after.at(x, y);
            cell.symbol = std::string(1, char('a' + (x + y) % 26));
            if (cell.symbol == before.at(x, y).symbol) cell.symbol = "#";
            cell.fg = (x / 9) % 2 == 0 ? tui::colors::CYAN : tui::Color::indexed(208);
            if (y % 2 == 0) cell.bg = STRIPE;
        }
    }
    std::string out;
    for (auto _ : state) {
        out.clear();
        tui::write_diff(before, after, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(out.size());
}
BENCHMARK(BM_WriteDiffEveryCell);

void BM_WriteFull(benchmark::State& state) {
    const tui::Buffer next = frame(1);
    std::string out;
    for (auto _ : state) {
        out.clear();
        tui::write_full(next, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(out.size());
}
BENCHMARK(BM_WriteFull);

}  // namespace
