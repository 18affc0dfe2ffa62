#pragma once
// The OS side of the terminal: size, output and input on file descriptors; the modes are in
// term/modes.h.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "term/event.h"
#include "term/key_decoder.h"
#include "term/modes.h"
#include "util/result.h"

namespace term {

struct Size {
    std::uint16_t columns = 0, rows = 0;
};

// Writes all of `bytes` to standard output (retrying short writes and EINTR). A closed pipe is an
// error value (EPIPE) provided SIGPIPE is ignored, as the program does.
util::Result<void> write_stdout(std::string_view bytes);

// Columns and rows of the terminal on standard output, or on standard input when standard
// output is not a terminal; an error when neither is or it reports a zero size.
util::Result<Size> terminal_size();

// Reads events from standard input. A lone Esc is told from the start of a sequence by waiting a
// short time (30 ms) for more bytes; the rest of a paste, of a terminal's reply or of a longer
// sequence is given longer (500 ms). One thread at a time.
class EventReader {
public:
    // Waits up to `timeout` for an event; true when one is ready for read(). Once standard input
    // has ended and every buffered event has been read, fails with "end of input".
    util::Result<bool> poll(std::chrono::milliseconds timeout);
    // The ready event, or waits for the next one.
    util::Result<Event> read();
    // True when an event is decoded already, so that poll() returns at once without a system call.
    bool has_buffered_event() const { return !ready_.empty() || decoder_.has_event(); }
    // Puts `events`, read before, back in front of the events still to be read, in their order.
    void put_back(std::vector<Event> events);
    // The terminal's replies to a query are on their way until it answers a device attributes
    // request (CSI c), or until `until` at the latest: meanwhile any pending input is given the
    // longer wait, so that a reply split after its first bytes never turns into keys.
    void expect_replies_until(std::chrono::steady_clock::time_point until) { replies_due_ = until; }

private:
    util::Result<bool> fill(std::chrono::milliseconds timeout);
    // Moves a decoded event to `ready_`; false when there is none.
    bool take_decoded();
    KeyDecoder decoder_;
    std::deque<Event> ready_;
    std::optional<std::chrono::steady_clock::time_point> last_input_;
    std::optional<std::chrono::steady_clock::time_point> replies_due_;
    bool eof_ = false;
};

// The terminal's own colours, as far as it reported them.
struct TerminalColors {
    std::optional<Rgb> foreground;
    std::optional<Rgb> background;
};

// How long ask_colors waits for a terminal that answers nothing, and how long after the query a
// late reply is still waited for in whole (EventReader::expect_replies_until).
inline constexpr std::chrono::milliseconds COLOR_QUERY_WAIT{100};
inline constexpr std::chrono::milliseconds LATE_REPLY_WAIT{3000};

// Asks the terminal on standard output for its background and foreground colours (OSC 11, OSC 10),
// then for its device attributes (CSI c), which every terminal answers after the queries before
// it; reads standard input through `events` until that answer, at most COLOR_QUERY_WAIT. An answer
// to CSI c without a colour reply before it leaves that colour unknown at once. Whatever else
// arrives meanwhile (keys typed, a mouse report) stays in `events` for the caller, in order; a
// reply that comes later is read there as a reply and dropped by the caller. When standard output
// is not a terminal, asks nothing and knows nothing. Fails when writing or reading fails.
util::Result<TerminalColors> ask_colors(EventReader& events);

}  // namespace term
