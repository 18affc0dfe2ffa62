/*
 * Turns a recording into the list of texts and due times that the servers walk through for each
 * connection.
 */
#include "replay.h"

#include "recording/recording.h"

namespace sim {
namespace {

// Keeps the clock arithmetic far from overflow.
constexpr double MAX_DUE_SECONDS = 366.0 * 24 * 3600;

}  // namespace

util::Result<Replay> load_replay(const std::string& path, double speed) {
    auto recorded = recording::load_recording(path);
    if (!recorded) return recorded.error();
    if (recorded->empty()) return util::make_error(path + ": holds no message");
    const double first = recorded->front().t;
    Replay replay;
    replay.reserve(recorded->size());
    for (auto& message : *recorded) {
        // At speed 2, messages recorded at 10 s and 16 s are due at 0 s and 3 s.
        const double seconds = speed > 0 ? (message.t - first) / speed : 0.0;
        // Must precede the cast to clock ticks, which a huge value could overflow. The message
        // number counts from 1.
        if (seconds > MAX_DUE_SECONDS) {
            return util::make_error(path + ": message " + std::to_string(replay.size() + 1) +
                                    " would be due more than a year after the first");
        }
        replay.push_back({std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(seconds)),
                          std::move(message.text)});
    }
    return replay;
}

}  // namespace sim
