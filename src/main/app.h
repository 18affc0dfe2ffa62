#pragma once

#include <chrono>

namespace app {

// The loop waits for input at most this long, then draws a frame.
inline constexpr std::chrono::milliseconds FRAME_INTERVAL{100};

// The whole program: runtime, options, terminal, state, feed task and the loop.
// Returns the process exit status.
int run(int argc, char** argv);

}  // namespace app
