#pragma once
// The OS side of the terminal: modes, size, output and input on file descriptors.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "term/event.h"
#include "term/key_decoder.h"
#include "util/result.h"

namespace term {

inline constexpr std::string_view ENTER_ALTERNATE_SCREEN = "\x1b[?1049h";
inline constexpr std::string_view LEAVE_ALTERNATE_SCREEN = "\x1b[?1049l";
// Normal tracking, button-event tracking, any-event tracking, SGR and urxvt encodings.
inline constexpr std::string_view ENABLE_MOUSE_CAPTURE = "\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1015h\x1b[?1006h";
inline constexpr std::string_view DISABLE_MOUSE_CAPTURE = "\x1b[?1006l\x1b[?1015l\x1b[?1003l\x1b[?1002l\x1b[?1000l";
inline constexpr std::string_view SHOW_CURSOR = "\x1b[?25h";
inline constexpr std::string_view HIDE_CURSOR = "\x1b[?25l";

struct Size {
    std::uint16_t columns = 0, rows = 0;
};

// Raw mode on standard input; the mode before it is saved and restored exactly. Enabling twice
// keeps the first saved mode; disabling when not enabled does nothing. Main thread only.
util::Result<void> enable_raw_mode();
util::Result<void> disable_raw_mode();

// Writes all of `bytes` to standard output (retrying short writes and EINTR). A closed pipe is an
// error value (EPIPE) provided SIGPIPE is ignored, as the program does.
util::Result<void> write_stdout(std::string_view bytes);

// Columns and rows of the terminal on standard output, or on standard input when standard
// output is not a terminal; an error when neither is or it reports a zero size.
util::Result<Size> terminal_size();

// Reads events from standard input. A lone Esc is told from the start of a sequence
// by waiting a short time (30 ms) for more bytes. One thread at a time.
class EventReader {
public:
    // Waits up to `timeout` for an event; true when one is ready for read(). Once standard input
    // has ended and every buffered event has been read, fails with "end of input".
    util::Result<bool> poll(std::chrono::milliseconds timeout);
    // The ready event, or waits for the next one.
    util::Result<Event> read();

private:
    util::Result<bool> fill(std::chrono::milliseconds timeout);
    KeyDecoder decoder_;
    std::optional<Event> ready_;
    std::optional<std::chrono::steady_clock::time_point> last_input_;
    bool eof_ = false;
};

// The async-signal-safe restore for crash and signal handlers: raw mode off (the mode saved by
// enable_raw_mode, if any), then on standard output leave the alternate screen, disable mouse
// capture, show the cursor. Each step is best effort; no allocation, no locks.
void restore_terminal_emergency() noexcept;

}  // namespace term
