#include "main/app.h"

#include <chrono>
#include <optional>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <malloc.h>

#include <boost/asio/co_spawn.hpp>

#include "cli/args.h"
#include "feed/feed_options.h"
#include "feed/quic_feed.h"
#include "feed/runtime.h"
#include "feed/trusted_roots.h"
#include "feed/ws_feed.h"
#include "input/handle_key.h"
#include "main/draw_frame.h"
#include "main/fatal_hook.h"
#include "main/screen.h"
#include "main/terminal_look.h"
#include "main/wait_for_key.h"
#include "feed/api_key_url.h"
#include "model/scanner_state.h"
#include "term/locale.h"
#include "term/terminal.h"

namespace app {
namespace {

namespace asio = boost::asio;

// Fixed allocator thresholds, and one heap for every thread. glibc otherwise raises both
// thresholds after a large block is freed (up to 32 MiB and 64 MiB), and a feed thread's heap of
// its own kept tens of megabytes after one burst of long messages for good, which malloc_trim
// did not give back. With these, a block of 256 KiB or more is mapped on its own and unmapped
// when freed, the heap gives back its free top once it passes 1 MiB, and malloc_trim reaches
// all of it.
void give_memory_back_promptly() {
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
    mallopt(M_ARENA_MAX, 1);
}

void start_feed(feed::Runtime& runtime, const cli::Args& args, const feed::FeedOptions& options,
                model::StateHandle state) {
    const auto executor = runtime.feed_executor();
    // The reconnect cycle turns every failure of an attempt into a retry; an exception that still
    // escapes the task is a fault of the program: thrown on, it reaches the runtime's fatal path.
    auto ignore_outcome = [](std::exception_ptr error) {
        if (error) std::rethrow_exception(error);
    };
    if (cli::uses_quic(args)) {
        asio::co_spawn(executor,
                       feed::run_quic_feed(args.quic_url, args.api_key.value_or(""), std::move(state), options),
                       ignore_outcome);
    } else {
        asio::co_spawn(executor,
                       feed::run_ws_feed(feed::build_ws_url(args.url, args.api_key), std::move(state), options),
                       ignore_outcome);
    }
}

// Raw mode off, alternate screen left, mouse capture off: only what is on, and the screen steps
// even if raw mode could not be switched off.
void restore_terminal_best_effort() {
    (void)term::disable_raw_mode();
    (void)term::leave_full_screen();
}

util::Result<void> run_loop(Screen& screen, model::SharedState& shared, term::EventReader& events) {
    FrameScratch scratch;
    for (;;) {
        if (auto drawn = screen.draw([&](tui::Buffer& buffer) { draw_frame(shared, buffer, scratch); }); !drawn) return drawn;
        // The keys page by the size this frame was drawn at.
        const std::size_t page = page_size(screen.rows_read());

        // Events the program ignores (mouse reports, focus, pasted text) do not bring the next
        // frame forward: a moving mouse costs no frames. A key is drawn at once.
        auto key = wait_for_key(events, std::chrono::steady_clock::now() + FRAME_INTERVAL);
        if (!key) return key.error();
        if (*key) {
            std::lock_guard lock(shared.mutex);
            if (input::handle_key(**key, shared.state, page)) return {};
        }
    }
}

util::Result<void> quit_path(Screen& screen) {
    if (auto done = term::disable_raw_mode(); !done) return done;
    if (auto done = term::leave_full_screen(); !done) return done;
    return screen.show_cursor();
}

// Steps after option parsing. On failure the terminal may still be engaged.
util::Result<void> main_body(feed::Runtime& runtime, const cli::Args& args, const feed::FeedOptions& feed_options,
                             bool utf8, std::optional<Screen>& screen) {
    install_fatal_hook();
    // A closed standard output must surface as a write error, not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    if (auto raw = term::enable_raw_mode(); !raw) return raw;
    // Asked in raw mode, so that the replies are read as they come; keys typed meanwhile wait in
    // `events` for the loop.
    term::EventReader events;
    auto colors = term::ask_colors(events);
    if (!colors) return colors.error();
    if (auto entered = term::enter_full_screen(); !entered) return entered;

    auto created = Screen::create(screen_profile(*colors, utf8));
    if (!created) return created.error();
    screen.emplace(std::move(created.value()));

    auto shared = model::make_state(args.max_rows);
    start_feed(runtime, args, feed_options, shared);

    if (auto looped = run_loop(*screen, *shared, events); !looped) return looped;
    return quit_path(*screen);
}

int report_error(const util::Error& error) {
    std::fprintf(stderr, "Error: %s\n", error.description.c_str());
    return 1;
}

}  // namespace

int run(int argc, char** argv) {
    // Before any other thread runs: setlocale is not thread-safe.
    const bool utf8 = term::locale_is_utf8();
    give_memory_back_promptly();
    std::unique_ptr<feed::Runtime> runtime;
    try {
        runtime = std::make_unique<feed::Runtime>(fail_fatally);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Failed building the Runtime: %s\n", e.what());
        return 1;
    }

    std::vector<std::string_view> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto parsed = cli::parse_args(words);
    if (auto* exit = std::get_if<cli::Exit>(&parsed)) {
        std::fputs(exit->stdout_text.c_str(), stdout);
        std::fputs(exit->stderr_text.c_str(), stderr);
        return exit->status;
    }

    const cli::Args& args = std::get<cli::Args>(parsed);
    feed::FeedOptions feed_options;
    if (feed::verifies_server(cli::uses_quic(args), args.url)) {
        // Before the terminal is touched: a bad SSL_CERT_FILE is said plainly on standard error.
        auto roots = feed::trusted_roots_from_environment();
        if (!roots) return report_error(roots.error());
        feed_options.trusted_roots = std::move(roots.value());
    }

    std::optional<Screen> screen;
    util::Result<void> outcome = main_body(*runtime, args, feed_options, utf8, screen);
    if (!outcome) {
        restore_terminal_best_effort();
        screen.reset();  // shows the cursor if it is hidden, or says why it could not
        return report_error(outcome.error());
    }
    return 0;
}

}  // namespace app
