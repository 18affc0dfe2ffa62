// The renderer on a 200x60 frame: one changed cell, every cell changed, and a first full draw.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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

// The renderer's bytes for `after` with `before` on screen, timed alone: the frame is copied into
// the buffer the renderer hands back before each timing, as the program draws it there.
void time_render(benchmark::State& state, const tui::Buffer& before, const tui::Buffer& after) {
    tui::Renderer renderer;
    tui::Buffer drawn = before;
    std::size_t bytes = renderer.render_and_take(drawn).size();
    const tui::Buffer* frames[] = {&after, &before};
    std::size_t i = 0;
    for (auto _ : state) {
        const tui::Buffer& frame = *frames[i++ % 2];
        if (drawn.area() != frame.area()) drawn.resize(frame.area());
        std::copy(frame.cells().begin(), frame.cells().end(), drawn.cell_data());
        const auto start = std::chrono::steady_clock::now();
        bytes = renderer.render_and_take(drawn).size();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["bytes"] = double(bytes);
}

void BM_WriteDiffOneCell(benchmark::State& state) {
    const tui::Buffer before = frame(0);
    tui::Buffer after = before;
    after.set_string(100, 30, "X", tui::fg(tui::colors::YELLOW));
    time_render(state, before, after);
}
BENCHMARK(BM_WriteDiffOneCell)->UseManualTime();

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
    time_render(state, before, after);
}
BENCHMARK(BM_WriteDiffEveryCell)->UseManualTime();

// A first frame: every cell on a cleared screen.
void BM_WriteFull(benchmark::State& state) {
    const tui::Buffer next = frame(1);
    tui::Buffer drawn;
    std::size_t bytes = 0;
    for (auto _ : state) {
        tui::Renderer renderer;
        drawn = next;
        const auto start = std::chrono::steady_clock::now();
        bytes = renderer.render_and_take(drawn).size();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_WriteFull)->UseManualTime();

}  // namespace
