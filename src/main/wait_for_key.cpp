#include "main/wait_for_key.h"

#include <algorithm>
#include <thread>
#include <variant>

namespace app {

util::Result<std::optional<term::KeyEvent>> wait_for_key(term::EventReader& events,
                                                         std::chrono::steady_clock::time_point due) {
    using Clock = std::chrono::steady_clock;
    for (Clock::time_point now = Clock::now(); now < due; now = Clock::now()) {
        auto ready = events.poll(std::chrono::ceil<std::chrono::milliseconds>(due - now));
        if (!ready) return ready.error();
        if (!*ready) break;
        auto event = events.read();
        if (!event) return event.error();
        if (const auto* key = std::get_if<term::KeyEvent>(&*event)) return std::optional(*key);
        // What came with it is read at once; then more reports may gather before the next read.
        if (!events.has_buffered_event()) std::this_thread::sleep_until(std::min(due, Clock::now() + IGNORED_EVENT_PAUSE));
    }
    return std::optional<term::KeyEvent>();
}

}  // namespace app
