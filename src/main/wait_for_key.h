#pragma once
// The main loop's wait between two frames.

#include <chrono>
#include <optional>

#include "term/event.h"
#include "term/terminal.h"
#include "util/result.h"

namespace app {

// After an event the program ignores, the wait stops watching the terminal this long (or until the
// frame is due), so that a stream of mouse reports (a drag) wakes the program twenty times a second
// rather than once per report. A key typed meanwhile is read when the pause ends; a key typed with
// the mouse still is read at once.
inline constexpr std::chrono::milliseconds IGNORED_EVENT_PAUSE{50};

// Reads events until a key arrives or `due` has passed, and returns the key, or nothing at `due`.
// Every other event (mouse, focus, pasted text, a terminal's late reply) is read and dropped
// without ending the wait, so a stream of them draws no extra frame; a new size is read by the
// next frame itself. Fails when reading the terminal fails.
util::Result<std::optional<term::KeyEvent>> wait_for_key(term::EventReader& events,
                                                         std::chrono::steady_clock::time_point due);

}  // namespace app
