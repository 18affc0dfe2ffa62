#pragma once
// Lines on stdout for the scripts and tests that drive the simulator.

#include <string_view>

namespace sim {

// Writes `line` and a line feed to stdout and flushes, so a reader sees it at once.
void print_line(std::string_view line);

}  // namespace sim
