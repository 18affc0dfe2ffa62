// Feed ingest throughput: scanner-sim sends a snapshot, then 50-row updates back to back (from
// a pregenerated set, so that the simulator's own work stays small) and closes after N
// messages. The client runs as in the program (run_ws_feed on a two-thread runtime) while
// another thread draws a 200x50 frame every frame interval, as the loop does. Time runs from `connected` true to
// `connected` false, which the client writes only after the last message was applied.
//
//   feed_ingest_bench [--messages N] [--rows R] [--symbols S]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "feed_runner.h"
#include "main/app.h"
#include "main/draw_frame.h"
#include "process_cpu.h"
#include "sim_process.h"
#include "tui/buffer.h"

namespace {

using Clock = std::chrono::steady_clock;

// "closed 1 messages=N rows=R" -> the value after `key=`.
unsigned long long field(const std::string& line, const std::string& key) {
    const auto at = line.find(key + "=");
    return at == std::string::npos ? 0 : std::strtoull(line.c_str() + at + key.size() + 1, nullptr, 10);
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t messages = 100000, rows = 50, symbols = 3000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        const std::size_t value = std::strtoull(argv[i + 1], nullptr, 10);
        if (name == "--messages") messages = value;
        else if (name == "--rows") rows = value;
        else if (name == "--symbols") symbols = value;
    }

    feed_test::SimProcess sim({"--rate", "0", "--rows", std::to_string(rows), "--symbols", std::to_string(symbols),
                               "--pregenerate", "2000", "--afterhours-interval", "100000",
                               "--close-after-messages", std::to_string(messages)});
    feed_test::FeedRunner feed(sim.url(), feed_test::test_options({}, std::chrono::hours(1)));

    std::atomic<bool> drawing{true};
    std::size_t frames = 0;
    double draw_seconds = 0;
    std::thread drawer([&] {
        tui::Buffer buffer(tui::Rect{0, 0, 200, 50});
        app::FrameScratch scratch;
        auto next = Clock::now();
        while (drawing) {
            const auto start = Clock::now();
            app::draw_frame(feed.shared(), buffer, scratch);
            draw_seconds += std::chrono::duration<double>(Clock::now() - start).count();
            ++frames;
            next += app::FRAME_INTERVAL;
            std::this_thread::sleep_until(next);
        }
    });

    using feed_test::wait_until;
    if (!wait_until([&] { return feed.connected(); }, std::chrono::seconds(30))) {
        std::fprintf(stderr, "no connection\n");
        return 1;
    }
    const auto start = Clock::now();
    const double cpu_start = bench::process_cpu_seconds();
    if (!wait_until([&] { return !feed.connected(); }, std::chrono::seconds(600))) {
        std::fprintf(stderr, "the feed did not end\n");
        return 1;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = bench::process_cpu_seconds() - cpu_start;
    drawing = false;
    drawer.join();

    if (!sim.wait_for_events("closed", 1, std::chrono::seconds(10))) {
        std::fprintf(stderr, "no count from the simulator\n");
        return 1;
    }
    const std::string closed = sim.events("closed").front().text;
    const auto sent = field(closed, "messages");
    const auto sent_rows = field(closed, "rows");
    // Less the snapshot and the one after-hours list.
    const double updates = double(sent) - 2;
    const double update_rows = double(sent_rows) - double(symbols);
    std::printf("feed ingest: %llu messages (%zu-row updates, %zu symbols) in %.2f s\n", sent, rows, symbols, seconds);
    std::printf("  %.0f messages/s, %.0f rows/s\n", updates / seconds, update_rows / seconds);
    std::printf("  client process CPU %.2f s (%.0f%% of one core), %.1f us per message\n", cpu, 100 * cpu / seconds,
                1e6 * cpu / updates);
    std::printf("  frames drawn: %zu, %.2f ms each on average\n", frames, frames ? 1e3 * draw_seconds / double(frames) : 0);
    return 0;
}
