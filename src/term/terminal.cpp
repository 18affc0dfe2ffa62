#include "term/terminal.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>
#include <variant>

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace term {
namespace {

// How long to wait for the rest of a sequence before taking the bytes as they are: after what may
// be a key (Esc, Alt with a key), and the longer wait for the rest of a paste, a terminal's reply
// or a sequence longer than a key, whose bytes must never become keys.
constexpr std::chrono::milliseconds ESCAPE_WAIT{30};
constexpr std::chrono::milliseconds REST_WAIT{500};

// The background colour (OSC 11), the foreground colour (OSC 10), then the primary device
// attributes (CSI c). BEL ends the queries, as the most terminals take it.
constexpr std::string_view COLOR_QUERY = "\x1b]11;?\x07\x1b]10;?\x07\x1b[c";

std::string errno_text(int error) {
    char text[256];
    // The GNU strerror_r returns the text, which may or may not be in `text`.
    return std::string(strerror_r(error, text, sizeof text));
}

util::Error os_error(std::string_view what, int error) {
    return util::make_error(std::string(what) + ": " + errno_text(error));
}

}  // namespace

util::Result<void> write_stdout(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A non-blocking standard output: wait until it takes more.
            pollfd out{STDOUT_FILENO, POLLOUT, 0};
            if (::poll(&out, 1, -1) < 0 && errno != EINTR) return os_error("writing to the terminal", errno);
            continue;
        }
        if (n == 0) return util::make_error("writing to the terminal: nothing was written");
        return os_error("writing to the terminal", errno);
    }
    return {};
}

util::Result<Size> terminal_size() {
    // Standard output first; when it is redirected (a pipe), the terminal the keys come from.
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 && ::ioctl(STDIN_FILENO, TIOCGWINSZ, &size) != 0) {
        return os_error("reading the terminal size", errno);
    }
    if (size.ws_col == 0 || size.ws_row == 0) {
        return util::make_error("reading the terminal size: the terminal reports " + std::to_string(size.ws_col) +
                                "x" + std::to_string(size.ws_row));
    }
    return Size{size.ws_col, size.ws_row};
}

bool EventReader::take_decoded() {
    auto event = decoder_.next();
    if (!event) return false;
    if (std::holds_alternative<DeviceAttributesReport>(*event)) replies_due_.reset();  // the last reply
    ready_.push_back(std::move(*event));
    return true;
}

util::Result<bool> EventReader::poll(std::chrono::milliseconds timeout) {
    if (!ready_.empty() || take_decoded()) return true;
    auto filled = fill(timeout);
    if (!filled) return filled.error();
    return *filled && take_decoded();
}

util::Result<Event> EventReader::read() {
    for (;;) {
        auto ready = poll(std::chrono::hours(1));
        if (!ready) return ready.error();
        if (*ready) {
            Event event = std::move(ready_.front());
            ready_.pop_front();
            return event;
        }
    }
}

void EventReader::put_back(std::vector<Event> events) {
    ready_.insert(ready_.begin(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
}

// Reads until the decoder has an event or `timeout` has passed. Incomplete input (a lone Esc)
// is flushed after ESCAPE_WAIT without more bytes; an open paste, terminal string or longer
// sequence, and any input while replies are due, after REST_WAIT.
util::Result<bool> EventReader::fill(std::chrono::milliseconds timeout) {
    using clock = std::chrono::steady_clock;
    const auto now = clock::now();
    const auto deadline = now + timeout;
    if (!last_input_) last_input_ = now;

    for (;;) {
        if (eof_) {
            decoder_.flush();
            if (decoder_.has_event()) return true;
            return util::make_error("reading the terminal: end of input");
        }
        const auto start = clock::now();
        auto wait = deadline > start ? deadline - start : clock::duration::zero();
        std::optional<clock::time_point> flush_at;
        if (decoder_.pending()) {
            if (replies_due_ && start >= *replies_due_) replies_due_.reset();
            const bool rest_due = decoder_.pending_more_than_a_key() || replies_due_.has_value();
            flush_at = *last_input_ + (rest_due ? REST_WAIT : ESCAPE_WAIT);
            wait = std::min(wait, *flush_at > start ? *flush_at - start : clock::duration::zero());
        }
        const auto wait_ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();

        pollfd in{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&in, 1, static_cast<int>(std::min<long long>(wait_ms, 1 << 30)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return os_error("waiting for terminal input", errno);
        }
        if (ready > 0) {
            if (in.revents & POLLNVAL) return util::make_error("waiting for terminal input: standard input is not open");
            char bytes[4096];
            const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
                return os_error("reading the terminal", errno);
            }
            if (n == 0) {
                eof_ = true;
                continue;
            }
            last_input_ = clock::now();
            decoder_.feed(std::string_view(bytes, static_cast<std::size_t>(n)));
            if (decoder_.has_event()) return true;
            continue;
        }
        const auto after = clock::now();
        if (flush_at && after >= *flush_at) {
            decoder_.flush();
            if (decoder_.has_event()) return true;
        }
        if (after >= deadline) return false;
    }
}

util::Result<TerminalColors> ask_colors(EventReader& events) {
    TerminalColors colors;
    if (::isatty(STDOUT_FILENO) == 0) return colors;
    using Clock = std::chrono::steady_clock;
    const auto asked = Clock::now();
    if (auto written = write_stdout(COLOR_QUERY); !written) return written.error();
    events.expect_replies_until(asked + LATE_REPLY_WAIT);

    const auto deadline = asked + COLOR_QUERY_WAIT;
    std::vector<Event> others;
    for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
        auto ready = events.poll(std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
        if (!ready) return ready.error();
        if (!*ready) break;
        auto event = events.read();
        if (!event) return event.error();
        if (const auto* report = std::get_if<ColorReport>(&*event)) {
            (report->which == ColorReport::Which::Background ? colors.background : colors.foreground) = report->color;
        } else if (std::holds_alternative<DeviceAttributesReport>(*event)) {
            break;  // the terminal has answered everything asked before it
        } else {
            others.push_back(std::move(*event));
        }
    }
    events.put_back(std::move(others));
    return colors;
}

}  // namespace term
