#include "term/modes.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include <termios.h>
#include <unistd.h>

namespace term {
namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "read from signal handlers");

// The mode before enable_raw_mode, and the raw mode made from it. Written only while
// `g_raw_on` is false, so a signal handler that sees the flag set reads complete copies.
struct termios g_saved_mode {};
struct termios g_raw_mode {};
std::atomic<bool> g_raw_on{false};
std::atomic<bool> g_alternate_screen_on{false};
std::atomic<bool> g_mouse_on{false};
std::atomic<bool> g_cursor_hidden{false};
// Set while suspend_terminal has switched the recorded modes off.
std::atomic<bool> g_suspended{false};
std::atomic<bool> g_redraw_requested{false};

util::Error os_error(std::string_view what, int error) {
    char text[256];
    // The GNU strerror_r returns the text, which may or may not be in `text`.
    return util::make_error(std::string(what) + ": " + strerror_r(error, text, sizeof text));
}

// Async-signal-safe: write(2) only. False when the bytes could not all be written.
bool write_all(std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

util::Result<void> write_or_error(std::string_view bytes) {
    if (write_all(bytes)) return {};
    return os_error("writing to the terminal", errno);
}

// Switches off what `on` says is on, without changing the records.
void switch_off(bool raw, bool alternate_screen, bool mouse, bool cursor_hidden) noexcept {
    const int saved_errno = errno;
    if (raw) (void)::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_mode);
    bool written = true;
    if (alternate_screen) written = write_all(LEAVE_ALTERNATE_SCREEN);
    if (written && mouse) written = write_all(DISABLE_MOUSE_CAPTURE);
    if (written && cursor_hidden) (void)write_all(SHOW_CURSOR);
    errno = saved_errno;
}

}  // namespace

util::Result<void> enable_raw_mode() {
    if (g_raw_on.load()) return {};  // already raw: keep the mode saved first
    struct termios mode {};
    if (::tcgetattr(STDIN_FILENO, &mode) != 0) return os_error("reading the terminal mode", errno);
    g_saved_mode = mode;
    g_raw_mode = mode;
    ::cfmakeraw(&g_raw_mode);
    g_raw_on.store(true);
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &g_raw_mode) != 0) {
        const int error = errno;
        g_raw_on.store(false);
        return os_error("enabling raw mode", error);
    }
    return {};
}

util::Result<void> disable_raw_mode() {
    if (!g_raw_on.load()) return {};
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_mode) != 0) return os_error("disabling raw mode", errno);
    g_raw_on.store(false);
    return {};
}

util::Result<void> enter_full_screen() {
    // Recorded first: a write that fails part-way may have switched the mode on.
    g_alternate_screen_on.store(true);
    if (auto entered = write_or_error(ENTER_ALTERNATE_SCREEN); !entered) return entered;
    g_mouse_on.store(true);
    return write_or_error(ENABLE_MOUSE_CAPTURE);
}

util::Result<void> leave_full_screen() {
    if (g_alternate_screen_on.load()) {
        if (auto done = write_or_error(LEAVE_ALTERNATE_SCREEN); !done) return done;
        g_alternate_screen_on.store(false);
    }
    if (g_mouse_on.load()) {
        if (auto done = write_or_error(DISABLE_MOUSE_CAPTURE); !done) return done;
        g_mouse_on.store(false);
    }
    return {};
}

void note_cursor_hidden(bool hidden) noexcept { g_cursor_hidden.store(hidden); }

void restore_terminal_emergency() noexcept {
    // Each record is taken once, so two handlers running together restore each mode once.
    const bool raw = g_raw_on.exchange(false);
    const bool alternate_screen = g_alternate_screen_on.exchange(false);
    const bool mouse = g_mouse_on.exchange(false);
    const bool cursor_hidden = g_cursor_hidden.exchange(false);
    if (g_suspended.load()) return;  // already switched off for the stop
    switch_off(raw, alternate_screen, mouse, cursor_hidden);
}

void suspend_terminal() noexcept {
    if (g_suspended.exchange(true)) return;
    switch_off(g_raw_on.load(), g_alternate_screen_on.load(), g_mouse_on.load(), g_cursor_hidden.load());
}

void resume_terminal() noexcept {
    const int saved_errno = errno;
    g_suspended.store(false);
    // The shell may have set its own mode while the program was stopped: raw mode again in any case.
    if (g_raw_on.load()) (void)::tcsetattr(STDIN_FILENO, TCSANOW, &g_raw_mode);
    bool written = true;
    if (g_alternate_screen_on.load()) written = write_all(ENTER_ALTERNATE_SCREEN);
    if (written && g_mouse_on.load()) (void)write_all(ENABLE_MOUSE_CAPTURE);
    g_redraw_requested.store(true);
    errno = saved_errno;
}

bool terminal_suspended() noexcept { return g_suspended.load(); }

bool take_redraw_request() noexcept { return g_redraw_requested.exchange(false); }

}  // namespace term
