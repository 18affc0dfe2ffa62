/*
 * Puts whole lines on stdout, each flushed before the call returns.
 */
#include "output.h"

#include <cstdio>

namespace sim {

void print_line(std::string_view line) {
    // Written by length, because a string_view need not end in a null.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace sim
