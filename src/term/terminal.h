#pragma once
// The OS side of the terminal: size, output and input on file descriptors; the modes are in
// term/modes.h.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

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

// Reads events from standard input. A lone Esc is told from the start of a sequence
// by waiting a short time (30 ms) for more bytes. One thread at a time.
class EventReader {
public:
    // Waits up to `timeout` for an event; true when one is ready for read(). Once standard input
    // has ended and every buffered event has been read, fails with "end of input".
    util::Result<bool> poll(std::chrono::milliseconds timeout);
    // The ready event, or waits for the next one.
    util::Result<Event> read();
    // True when an event is decoded already, so that poll() returns at once without a system call.
    bool has_buffered_event() const { return ready_.has_value() || decoder_.has_event(); }

private:
    util::Result<bool> fill(std::chrono::milliseconds timeout);
    KeyDecoder decoder_;
    std::optional<Event> ready_;
    std::optional<std::chrono::steady_clock::time_point> last_input_;
    bool eof_ = false;
};

}  // namespace term
