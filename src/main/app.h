#pragma once

namespace app {

// The whole program: runtime, options, terminal, state, feed task and the loop.
// Returns the process exit status.
int run(int argc, char** argv);

}  // namespace app
