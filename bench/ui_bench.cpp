// Cost of one frame: the header's figures and the body's view, window and table, drawn into a
// 200 x 60 buffer over 10,000 rows, hot and as the program draws it after its wait. A frame
// comes every frame interval (app::FRAME_INTERVAL); the budget is 3 ms.
// The rows come from the reference snapshot applied as the feed would apply it (so the map's
// memory layout is the real one); without the file, from generated rows of the same kind.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "main/app.h"
#include "main/draw_frame.h"
#include "model/scanner_state.h"
#include "tui/buffer.h"
#include "tui/renderer.h"
#include "ui/body.h"
#include "ui/header.h"
#include "ui/layout.h"

namespace {

constexpr std::size_t ROWS = 10'000;
const char* const SECTORS[] = {"Technology", "Healthcare", "Financial Services", "Energy", "Utilities",
                               "Consumer Cyclical", "Consumer Defensive", "Industrials", "Basic Materials",
                               "Real Estate", "Communication Services", "Bienes Raíces"};

// Rows like a trading day's snapshot: every field, a dozen sectors, some values absent.
void generate(model::ScannerState& state) {
    std::mt19937_64 rng(20240613);
    std::lognormal_distribution<double> price(3.0, 1.2);
    std::normal_distribution<double> change(0.0, 4.0);
    std::lognormal_distribution<double> volume(13.0, 2.0);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> letter(0, 25);
    std::uniform_int_distribution<int> length(1, 5);
    state.rows.reserve(ROWS);
    while (state.rows.size() < ROWS) {
        model::SymbolRow row;
        const int n = length(rng);
        for (int i = 0; i < n; ++i) row.sym += char('A' + letter(rng));
        row.name = row.sym + " Holdings Inc.";
        row.last = percent(rng) < 2 ? 0.0 : price(rng);
        if (percent(rng) < 95) row.chg = change(rng);
        row.vol = static_cast<std::int64_t>(volume(rng));
        if (percent(rng) < 90) row.rvol = std::abs(change(rng)) / 2.0;
        if (percent(rng) < 80) row.gap = change(rng) / 2.0;
        row.hod = row.last * 1.02;
        row.hodc = percent(rng) < 30 ? std::uint32_t(percent(rng) / 5) : 0;
        row.dvol = row.last * static_cast<double>(row.vol);
        if (percent(rng) < 90) row.sector = SECTORS[percent(rng) % std::size(SECTORS)];
        row.tc = row.vol / 100;
        row.vpm = row.vol / 390;
        state.rows.put(std::move(row));
    }
}

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// range(0) is max_rows: 50 is the command line's default, 10,000 lists every row.
std::string snapshot_text() {
    std::ifstream in(SCANNER_BENCH_SNAPSHOT, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void fill(model::SharedState& shared) {
    static const std::string text = snapshot_text();
    if (!text.empty()) model::apply_message(shared, text);
    std::lock_guard lock(shared.mutex);
    if (shared.state.rows.size() < ROWS) generate(shared.state);
}

void frame(benchmark::State& bench, std::size_t tab) {
    model::SharedState shared(static_cast<std::size_t>(bench.range(0)));
    fill(shared);
    shared.state.tab = tab;
    shared.state.scroll = 100;
    tui::Buffer buffer(tui::Rect{0, 0, 200, 60});
    app::FrameScratch scratch;
    for (auto _ : bench) {
        buffer.reset();
        app::draw_frame(shared, buffer, scratch);
        benchmark::DoNotOptimize(buffer.cells().data());
    }
}

void BM_FrameVolume(benchmark::State& bench) { frame(bench, 0); }
void BM_FrameAll(benchmark::State& bench) { frame(bench, 7); }

// The two halves alone, to see which one dominates. The header is timed hot, and after the
// loop's wait (see BM_FrameAfterIdle): its pass over every row's scan fields is the frame's
// largest read.
void header(benchmark::State& bench, bool after_idle) {
    model::SharedState shared(ROWS);
    fill(shared);
    tui::Buffer buffer(tui::Rect{0, 0, 200, 6});
    ui::HeaderScratch scratch;
    for (auto _ : bench) {
        // The thread's CPU clock is a system call: read only where the time is taken by hand.
        double start = 0;
        if (after_idle) {
            std::this_thread::sleep_for(app::FRAME_INTERVAL);
            start = thread_cpu_seconds();
        }
        ui::draw_header(shared.state, buffer.area(), buffer, scratch);
        benchmark::DoNotOptimize(buffer.cells().data());
        if (after_idle) bench.SetIterationTime(thread_cpu_seconds() - start);
    }
}

void BM_Header(benchmark::State& bench) { header(bench, false); }
void BM_HeaderAfterIdle(benchmark::State& bench) { header(bench, true); }

void BM_BodyVolume(benchmark::State& bench) {
    model::SharedState shared(static_cast<std::size_t>(bench.range(0)));
    fill(shared);
    tui::Buffer buffer(tui::Rect{0, 0, 200, 54});
    ui::BodyScratch scratch;
    for (auto _ : bench) {
        ui::draw_body(shared.state, buffer, buffer.area(), scratch);
        benchmark::DoNotOptimize(buffer.cells().data());
    }
}

// A frame as the program draws it: after the loop's wait for input, which leaves the
// frame's memory and code cold, with the renderer's diff against the frame before. Timed in
// this thread's CPU time, as the process's CPU counts it. `in_parts` also times its three parts
// apart: the header, the body and the renderer's compare, each of which pays after the wait for
// the memory it reads (the scan fields, the rows on screen, the two buffers of cells) and for its
// code; the clock is read twice more for that, so only the whole frame is timed otherwise.
void frame_after_idle(benchmark::State& bench, bool in_parts) {
    model::SharedState shared(static_cast<std::size_t>(bench.range(0)));
    fill(shared);
    const tui::Rect area{0, 0, 200, 50};
    tui::Buffer buffer(area);
    tui::Renderer renderer;
    app::FrameScratch scratch;
    double header = 0, body = 0, compare = 0;
    for (auto _ : bench) {
        std::this_thread::sleep_for(app::FRAME_INTERVAL);
        const double start = thread_cpu_seconds();
        // The renderer hands back a blank buffer, empty at first, as the program's screen takes it.
        if (buffer.area() != area) buffer.resize(area);
        if (!in_parts) {
            app::draw_frame(shared, buffer, scratch);
            benchmark::DoNotOptimize(renderer.render_and_take(buffer).size());
            bench.SetIterationTime(thread_cpu_seconds() - start);
            continue;
        }
        const ui::FrameLayout layout = ui::frame_layout(buffer.area());
        double header_done = 0, body_done = 0;
        {
            std::lock_guard lock(shared.mutex);
            ui::draw_header(shared.state, layout.header, buffer, scratch.header);
            header_done = thread_cpu_seconds();
            ui::draw_body(shared.state, buffer, layout.body.box, scratch.body);
            body_done = thread_cpu_seconds();
        }
        benchmark::DoNotOptimize(renderer.render_and_take(buffer).size());
        const double end = thread_cpu_seconds();
        header += header_done - start;
        body += body_done - header_done;
        compare += end - body_done;
        bench.SetIterationTime(end - start);
    }
    if (!in_parts) return;
    const double per_frame_us = 1e6 / static_cast<double>(bench.iterations());
    bench.counters["header_us"] = header * per_frame_us;
    bench.counters["body_us"] = body * per_frame_us;
    bench.counters["compare_us"] = compare * per_frame_us;
}

void BM_FrameAfterIdle(benchmark::State& bench) { frame_after_idle(bench, false); }
void BM_FramePartsAfterIdle(benchmark::State& bench) { frame_after_idle(bench, true); }

BENCHMARK(BM_FrameVolume)->Arg(50)->Arg(ROWS)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameAfterIdle)->Arg(50)->UseManualTime()->Iterations(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FramePartsAfterIdle)->Arg(50)->UseManualTime()->Iterations(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameAll)->Arg(50)->Arg(ROWS)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Header)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeaderAfterIdle)->UseManualTime()->Iterations(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BodyVolume)->Arg(50)->Arg(ROWS)->Unit(benchmark::kMicrosecond);

}  // namespace
